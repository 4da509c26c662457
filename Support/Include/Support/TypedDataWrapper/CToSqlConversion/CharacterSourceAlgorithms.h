// Application text into SQL numbers, bits, GUIDs, binary strings, dates and times. Wide text
// is narrowed first (a unit above 0xFF is 22018), then read as narrow text would be; the
// parsers run in the parameter mode, where losing a digit is an error, not a warning.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CHARACTERSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CHARACTERSOURCEALGORITHMS_H

#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntervalSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <algorithm>

namespace Quarn {
namespace Support {

/// The application's text as narrow text; wide functors hold the C buffer's encoding.
template <TDWType C>
class CToSqlSourceText
    : public SqlToCSourceText<(TDW_C_WCHAR == C) ? TDW_SQL_WCHAR : TDW_SQL_CHAR> {
    using Base = SqlToCSourceText<(TDW_C_WCHAR == C) ? TDW_SQL_WCHAR : TDW_SQL_CHAR>;

public:
    explicit CToSqlSourceText(const CToSqlBuildContext& in_context)
        : Base(in_context.source.GetEncoding())
    {
    }

    /// Runs in_body(text, length) on the narrow text, unless narrowing posted 22018.
    template <typename Body>
    void WithText(const void* in_source, std::int64_t in_sourceLength,
                  IConversionListener& in_listener, Body&& in_body) const
    {
        // Declared outside the read so that it outlives in_body: text may point into it, and a
        // body must not keep the pointer after it returns.
        StringTypesConversion::NarrowText buffer;
        const char* text = nullptr;
        std::size_t length = 0;
        // When narrowing fails in_body never runs, so whatever the caller set beforehand, such as
        // io_length, stands and the body's write to the target does not happen.
        if (this->ReadText(in_source, in_sourceLength, buffer, text, length, in_listener))
            in_body(text, length);
    }
};

/// Text into a fixed-length target.
template <TDWType C, TDWType S>
class CToSqlTextToFixed : public CToSqlFixedTarget<S>, public CToSqlSourceText<C> {
public:
    // The context feeds both bases: the target side takes what it needs of the column, the source
    // side the encoding of the application's buffer.
    explicit CToSqlTextToFixed(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          CToSqlSourceText<C>(in_context)
    {
    }
};

/// Writes into the SQL value's holder, or into a scratch holder when there is no target.
template <typename T>
T& HolderOr(void* in_target, T& in_scratch)
{
    // The scratch belongs to the caller and must live as long as the returned reference. With it a
    // parser can run and post its errors even when no value is wanted. A target that is given must
    // already be a T.
    return (nullptr == in_target) ? in_scratch : *static_cast<T*>(in_target);
}

// Parses into a local integer of the column's machine type, then hands it to WriteValue. The
// parser's outcome is not looked at here, so errors are known from the listener alone.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_INTEGER, C, S> : public CToSqlTextToFixed<C, S> {
public:
    using CToSqlTextToFixed<C, S>::CToSqlTextToFixed;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        using Integer = typename CToSqlValueOf<S>::Type;
        // Set before the text is read, so the length is the integer's size even when narrowing
        // refuses the text.
        io_length = sizeof(Integer);
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           // Starts at zero so that the write below has a defined value even if
                           // the parser stores nothing.
                           Integer value = 0;
                           StringTypesConversion::StringToInteger<Integer>(
                               in_text, static_cast<std::int64_t>(in_length), true, value,
                               in_listener);
                           // Runs after every parse, refused or not; a caller must consult the
                           // listener before it uses the target.
                           WriteValue(in_target, value);
                       });
    }
};

// Lets the parser write straight into the target, with no local copy between. io_length already
// holds the size of the column's type when the parser receives it.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_APPROX, C, S> : public CToSqlTextToFixed<C, S> {
public:
    using CToSqlTextToFixed<C, S>::CToSqlTextToFixed;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = sizeof(typename CToSqlValueOf<S>::Type);
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           // The last flag is false for REAL and true for the other approximate
                           // types, which is how one parser tells the two kinds of target apart.
                           StringTypesConversion::ConvertCharToApproxNum(
                               in_text, static_cast<std::int64_t>(in_length), in_target, io_length,
                               in_listener, TDW_SQL_REAL != S);
                       });
    }
};

// Parses into a local number and assigns it to the target after success, so a refused text leaves
// the earlier value in place.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_EXACT, C, S> : public CToSqlTextToFixed<C, S> {
public:
    // Precision and scale come from the column, not from the application's buffer, and are read
    // once here for all the values this functor converts.
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlTextToFixed<C, S>(in_context),
          m_precision(in_context.target.GetPrecision()),
          m_scale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // The base depends on template parameters, so its members are reached through this; the
        // bare name would not be looked up there.
        io_length = this->SIZE;
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           // The conversion runs before the target is tested for null, so a call
                           // without a target still posts the errors of its text. The assignment
                           // needs a constructed TDWExactNumericType at in_target, not raw memory.
                           TDWExactNumericType value;
                           if (StringTypesConversion::ConvertCCharToSqlExactNumeric<S>(
                                   in_text, in_length, m_precision, m_scale, value, in_listener) &&
                               (nullptr != in_target))
                               *static_cast<TDWExactNumericType*>(in_target) = value;
                       });
    }

private:
    std::int16_t m_precision;
    std::int16_t m_scale;
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_BIT, C, S> : public CToSqlTextToFixed<C, S> {
public:
    using CToSqlTextToFixed<C, S>::CToSqlTextToFixed;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // A bit takes one byte in its holder, whatever the length of the text.
        io_length = 1;
        unsigned char scratch = 0;
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           StringTypesConversion::ConvertCharToBit(
                               in_text, static_cast<std::int64_t>(in_length),
                               HolderOr(in_target, scratch), in_listener);
                       });
    }
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_GUID, C, S> : public CToSqlTextToFixed<C, S> {
public:
    using CToSqlTextToFixed<C, S>::CToSqlTextToFixed;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        // Stands in for a null target, so the text is still parsed and its errors are still
        // posted.
        TDWGuid scratch;
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           StringTypesConversion::ConvertCharToSqlGuid(
                               in_text, static_cast<std::int64_t>(in_length),
                               &HolderOr(in_target, scratch), io_length, in_listener);
                       });
    }
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_DATE, C, S> : public CToSqlTextToFixed<C, S> {
public:
    using CToSqlTextToFixed<C, S>::CToSqlTextToFixed;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWDate scratch;
        // The parser fills the year, month and day through this reference, directly in the target
        // when there is one. No copy follows, and nothing here restores the old fields if the text
        // is refused.
        TDWDate& date = HolderOr(in_target, scratch);
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           StringTypesConversion::StringToDate(in_text, in_length, true,
                                                               date.m_year, date.m_month,
                                                               date.m_day, in_listener);
                       });
    }
};

/// The time and timestamp targets keep the fraction digits of their SQL type's precision.
template <TDWType C, TDWType S>
class CToSqlTextToTimeOfDay : public CToSqlTextToFixed<C, S> {
public:
    explicit CToSqlTextToTimeOfDay(const CToSqlBuildContext& in_context)
        : CToSqlTextToFixed<C, S>(in_context),
          // A precision beyond nanoseconds keeps nanoseconds.
          m_precision(ClampTimePrecision(in_context.target.GetPrecision()))
    {
    }

protected:
    // Fraction digits to keep, from 0 to 9: a column precision of 12 becomes 9, one of 3 stays 3.
    // The time and timestamp conversions below pass it to their parsers.
    std::int16_t m_precision;
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_TIME, C, S>
    : public CToSqlTextToTimeOfDay<C, S> {
public:
    using CToSqlTextToTimeOfDay<C, S>::CToSqlTextToTimeOfDay;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWTime scratch;
        TDWTime& time = HolderOr(in_target, scratch);
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           // The four fields are passed one by one and land directly in the
                           // holder; the fraction is read under the clamped precision.
                           StringTypesConversion::StringToTime(
                               in_text, in_length, true, this->m_precision, time.m_hour,
                               time.m_minute, time.m_second, time.m_fraction, in_listener);
                       });
    }
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_TIMESTAMP, C, S>
    : public CToSqlTextToTimeOfDay<C, S> {
public:
    using CToSqlTextToTimeOfDay<C, S>::CToSqlTextToTimeOfDay;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        TDWTimestamp scratch;
        // Unlike the date and time conversions, this one passes the address of the whole holder,
        // which is never null thanks to the scratch.
        TDWTimestamp& timestamp = HolderOr(in_target, scratch);
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           StringTypesConversion::StringToTimestamp(in_text, in_length, true,
                                                                    this->m_precision, &timestamp,
                                                                    in_listener);
                       });
    }
};

/// Text read as an interval literal of the column's kind or as bare fields, folded into the
/// column's fields. Unlike fetching, a parameter loses nothing silently: fields the column
/// cannot hold and fraction digits beyond its precision are field overflows.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_INTERVAL, C, S>
    : public CToSqlTextToFixed<C, S> {
public:
    // The parser facade is created once and reused for each value. The two precisions have
    // different sources: fraction digits come from the column's precision, leading-field digits
    // from its length or interval precision.
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlTextToFixed<C, S>(in_context),
          m_fractionalPrecision(ClampTimePrecision(in_context.target.GetPrecision())),
          m_leadingPrecision(in_context.target.GetLengthOrIntervalPrecision()),
          m_facade(new IntervalParserFacade())
    {
    }

    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           Convert(in_text, in_length, in_target, in_listener);
                       });
    }

private:
    // Fixed at compile time by the SQL type, so the tests on DESCRIPTOR below have the same answer
    // for every value of one instantiation.
    static constexpr IntervalType KIND = IntervalFields::KindOfSqlType(S);
    static constexpr IntervalFields::IntervalDescriptor DESCRIPTOR =
        IntervalFields::DescriptorOf(KIND);

    // Reads the text, tests the leading field, shortens the fraction, writes the holder and then
    // reports losses. The early returns leave the target untouched; a loss found at the end is
    // posted after the reduced value has been written.
    void Convert(const char* in_text, std::size_t in_length, void* in_target,
                 IConversionListener& in_listener)
    {
        // A column without seconds keeps no fraction digits, whatever precision its metadata
        // carries.
        const std::int16_t precision = DESCRIPTOR.HasSeconds() ? m_fractionalPrecision : 0;
        IntervalFields::IntervalValue value;
        std::int16_t digits = 0;
        const ConversionStatus status = CharToIntervalTypesConversion::ReadInterval(
            in_text, in_length, KIND, precision, *m_facade, value, digits);
        // A status can be usable without being a success: such a value goes on, and its loss is
        // reported at the end.
        if (!SqlToCInterval::IsUsable(status))
        {
            SqlToCInterval::PostStatus(status, in_listener);
            return;
        }
        // Taken now because each overflow below is reported by the side of zero the value lies on.
        const TypeConversionOverflowSpecifier bySign = OverflowBySign(!value.isNegative);
        const std::uint64_t leading = value.field[DESCRIPTOR.first];
        // Lost fields of a coarser column stand before the precision test.
        if (((CONVERSION_SUCCESS == status) || DESCRIPTOR.HasSeconds()) &&
            (static_cast<std::uint64_t>(IntervalFields::DigitCount(leading)) > m_leadingPrecision))
        {
            // A leading field of 123 under a leading precision of 2 has three digits and stops
            // here unwritten. When a column without seconds has lost fields, this test is skipped:
            // the value is written and the overflow is posted at the end.
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(bySign));
            return;
        }
        // Stays false when the column has no seconds or the fraction already fits, so only
        // ScaleFraction can raise it. With six digits read and three kept, the fraction is scaled
        // down by three.
        bool cut = false;
        if (DESCRIPTOR.HasSeconds() && (digits > precision))
            value.fraction = IntervalFields::ScaleFraction(value.fraction, digits, precision, cut);
        // No holder keeps a leading field of ten digits.
        if (leading >= 1000000000u)
        {
            // 999999999 still passes. A longer field gets here when the leading precision allowed
            // it or its test was skipped, and it is refused as a bad character value, not as a
            // field overflow.
            in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
            return;
        }
        if (nullptr != in_target)
            WriteIntervalHolder(KIND, value, in_target);
        // Lost fields and a cut fraction share one post, so a value with both is reported once.
        if ((CONVERSION_SUCCESS != status) || cut)
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(bySign));
    }

    std::int16_t m_fractionalPrecision;
    // Unsigned and 64 bits wide to match the digit count it is compared with.
    std::uint64_t m_leadingPrecision;
    AutoPtr<IntervalParserFacade> m_facade;
};

/// Hexadecimal text into binary: two digits make a byte, and the SQL length caps the bytes.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::CHAR_TO_BINARY, C, S> : public CToSqlSourceText<C> {
public:
    // The size of a code unit is raised to at least 1, so the divisor used by SizeFor can never be
    // zero.
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlSourceText<C>(in_context),
          m_byteCap(static_cast<std::uint64_t>(CToSqlByteCap(in_context.target))),
          m_valueLength(0),
          m_digitPairBytes(2u * std::max<std::uint8_t>(1, EncodingInfo::GetNumBytesInCodeUnit(
                                                              in_context.source.GetEncoding())))
    {
    }

    /// The bytes this value's digit pairs can make, within the cap; kept for the conversion.
    std::int64_t SizeFor(std::int64_t in_sourceLength)
    {
        // The source length is in bytes and must not be negative, since the cast would make it
        // huge. The division drops an odd digit: seven bytes of narrow text give three bytes.
        std::uint64_t bytes = static_cast<std::uint64_t>(in_sourceLength) / m_digitPairBytes;
        // A cap of 0 means no cap. With a cap of 2, text for three bytes is sized at 2.
        if ((0 != m_byteCap) && (m_byteCap < bytes))
            bytes = m_byteCap;
        m_valueLength = static_cast<std::int64_t>(bytes);
        return m_valueLength;
    }

    // SizeFor must have run for this same value first: the length used here is the one it stored,
    // which is 0 before the first call and the previous value's afterwards.
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_valueLength;
        this->WithText(in_source, in_sourceLength, in_listener,
                       [&](const char* in_text, std::size_t in_length) {
                           // After narrowing, in_length counts characters: 12 bytes of two-byte
                           // units arrive as 6 digits, while io_length already counts the 3 target
                           // bytes.
                           StringTypesConversion::ConvertHexaStringToBinary(
                               in_text, static_cast<std::int64_t>(in_length), in_target, io_length,
                               false, in_listener);
                       });
    }

private:
    std::uint64_t m_byteCap;
    // Carries the size from SizeFor to the conversion, so a functor handles one value at a time.
    std::int64_t m_valueLength;
    // Source bytes that make one target byte: 2 for one-byte code units, 4 for two-byte units.
    std::uint64_t m_digitPairBytes;
};

}
}

#endif
