// Application intervals (SQL_INTERVAL_STRUCT) into text, intervals of their family and, for a
// single field, integers and exact numbers. Text is the body of an interval literal, the fetch
// side's text, written whole or not at all and without a terminator. The bound C type alone
// decides which fields are read; the structure's own type is not looked at.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_INTERVALSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_INTERVALSOURCEALGORITHMS_H

#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

class IConversionListener;

/// The fields of an application interval of kind in_kind; negative only with sign 1.
IntervalFields::IntervalValue ReadCInterval(IntervalType in_kind, const void* in_source);

/// The text of an application interval of kind in_kind, with leading precision in_leading and
/// fractional precision in_fraction (the application's), into a narrow target, or a wide one
/// of in_wideEncoding. io_length: the capacity in bytes in, the bytes written out. A field
/// beyond its limits, a leading field with more digits than in_leading or a precision
/// outside 0 to 9 posts 22015 and writes nothing; a fraction with more digits than
/// in_fraction posts 22015 and is written as zeros; a text that does not fit posts 22001.
void ConvertCIntervalToText(IntervalType in_kind, const void* in_source, std::uint64_t in_leading,
                            std::int16_t in_fraction, void* in_target, std::int64_t& io_length,
                            const EncodingType* in_wideEncoding, IConversionListener& in_listener);

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTERVAL_TO_TEXT, C, S>
    : public CToSqlEncodedTextTarget<C> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlEncodedTextTarget<C>(in_context),
          m_leading(in_context.source.GetLengthOrIntervalPrecision()),
          m_fraction(in_context.source.GetPrecision())
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        ConvertCIntervalToText(IntervalFields::KindOfCType(C), in_source, m_leading, m_fraction,
                               in_target, io_length,
                               IsWideCharSqlType(S) ? &this->m_encoding : nullptr, in_listener);
    }

private:
    std::uint64_t m_leading;
    std::int16_t m_fraction;
};

/// An application interval of kind in_from carried into the SQL holder of kind in_to (same
/// family) with the fetch side's fold: larger units folded into the leading field, a leading
/// field split into larger units. The fraction is re-expressed from the application's
/// precision in_cFraction to the column's in_fraction. A dropped non-zero part, a fraction
/// that cannot be carried or a leading field beyond 32 bits (stored as 0) posts 22015 with no
/// direction; a leading field with more digits than in_leading is kept and posts 22015 by
/// sign, last. The whole holder is always written.
void ConvertCIntervalToSqlInterval(IntervalType in_from, IntervalType in_to, const void* in_source,
                                   std::int16_t in_cFraction, std::int16_t in_fraction,
                                   std::uint64_t in_leading, void* in_target,
                                   IConversionListener& in_listener);

/// An application single-field interval into NUMERIC or DECIMAL with in_precision and
/// in_scale. Other fields go in whole at scale 0; SECOND goes in with its fraction, counted
/// in units of 10^-in_cFraction, at the column's scale. A non-zero whole part with more digits
/// than the column leaves for them, or a fraction with more decimal places than its scale,
/// posts 22003 and writes nothing; a SECOND fraction beyond its precision posts 22015.
void ConvertCIntervalToSqlExact(IntervalType in_kind, const void* in_source,
                                std::int16_t in_cFraction, std::int16_t in_precision,
                                std::int16_t in_scale, void* in_target,
                                IConversionListener& in_listener);

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTERVAL_TO_INTERVAL, C, S>
    : public CToSqlFixedTarget<S> {
public:
    /// No leading field has more than 9 digits; longer column precisions are taken as 9.
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          m_cFraction(in_context.source.GetPrecision()),
          m_fraction(ClampTimePrecision(in_context.target.GetPrecision())),
          m_leading(std::min<std::uint64_t>(in_context.target.GetLengthOrIntervalPrecision(), 9))
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        ConvertCIntervalToSqlInterval(IntervalFields::KindOfCType(C),
                                      IntervalFields::KindOfSqlType(S), in_source, m_cFraction,
                                      m_fraction, m_leading, in_target, in_listener);
    }

private:
    std::int16_t m_cFraction;
    std::int16_t m_fraction;
    std::uint64_t m_leading;
};

/// A single field as an integer; a SECOND's fraction is dropped without a word. A negative
/// value never fills an unsigned target, zero included.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTERVAL_TO_INTEGER, C, S>
    : public CToSqlFixedTarget<S> {
public:
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using To = typename CToSqlValueOf<S>::Type;
        constexpr IntervalType KIND = IntervalFields::KindOfCType(C);
        io_length = this->SIZE;
        const IntervalFields::IntervalValue value = ReadCInterval(KIND, in_source);
        const std::uint64_t magnitude = value.field[IntervalFields::DescriptorOf(KIND).first];
        const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<To>::max());
        const bool inRange = value.isNegative
                                 ? (std::is_signed<To>::value && (magnitude <= largest + 1))
                                 : (magnitude <= largest);
        if (!inRange)
        {
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(!value.isNegative)));
            return;
        }
        WriteValue(in_target, static_cast<To>(value.isNegative ? (0 - magnitude) : magnitude));
    }
};

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTERVAL_TO_EXACT, C, S> : public CToSqlFixedTarget<S> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlFixedTarget<S>(in_context),
          m_cFraction(in_context.source.GetPrecision()),
          m_precision(in_context.target.GetPrecision()),
          m_scale(in_context.target.GetScale())
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        ConvertCIntervalToSqlExact(IntervalFields::KindOfCType(C), in_source, m_cFraction,
                                   m_precision, m_scale, in_target, in_listener);
    }

private:
    std::int16_t m_cFraction;
    std::int16_t m_precision;
    std::int16_t m_scale;
};

}
}

#endif
