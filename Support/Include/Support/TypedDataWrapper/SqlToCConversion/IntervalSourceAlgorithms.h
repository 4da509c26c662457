// Interval sources into text, intervals, integers and numeric structures, and character
// sources read as intervals. Every pair works on the interval's fields as the descriptors of
// its two kinds give them.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_INTERVALSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_INTERVALSOURCEALGORITHMS_H

#include "Support/AutoPtr.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/NumberSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqltypes.h>

#include <cstring>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

namespace SqlToCInterval {

/// 01S07 for digits cut from a value of this sign.
inline void PostCut(bool in_isNegative, IConversionListener& in_listener)
{
    in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(!in_isNegative)));
}

/// 22015 for a leading field too large for a value of this sign.
inline void PostFieldOverflow(bool in_isNegative, IConversionListener& in_listener)
{
    in_listener.Post(
        *ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowBySign(!in_isNegative)));
}

/// Posts what reading interval text ended with: invalid text 22018, fraction digits 22015,
/// leading overflow 22015 by sign, lost digits 01S07 by sign.
inline void PostStatus(ConversionStatus in_status, IConversionListener& in_listener)
{
    switch (in_status)
    {
    case CONVERSION_INVALID_TEXT:
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        break;
    case CONVERSION_FRACTION_OVERFLOW:
        in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
        break;
    case CONVERSION_LEADING_OVERFLOW_NEGATIVE:
    case CONVERSION_LEADING_OVERFLOW_POSITIVE:
        PostFieldOverflow(CONVERSION_LEADING_OVERFLOW_NEGATIVE == in_status, in_listener);
        break;
    case CONVERSION_LOST_NEGATIVE:
    case CONVERSION_LOST_POSITIVE:
        PostCut(CONVERSION_LOST_NEGATIVE == in_status, in_listener);
        break;
    default:
        break;
    }
}

inline bool IsUsable(ConversionStatus in_status)
{
    return (CONVERSION_SUCCESS == in_status) || (CONVERSION_LOST_NEGATIVE == in_status) ||
           (CONVERSION_LOST_POSITIVE == in_status);
}

inline bool IsPrecisionUsable(std::int16_t in_precision)
{
    return (0 <= in_precision) && (in_precision <= 9);
}

}

/// Text read as an interval literal or bare fields, folded into the target's fields.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::CHAR_TO_INTERVAL, S, T>
    : public SqlToCSourceText<S>, public SqlToCIntervalPrecisions {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCSourceText<S>(in_context),
          SqlToCIntervalPrecisions(in_context),
          m_facade(new IntervalParserFacade())
    {
    }
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        constexpr IntervalType KIND = IntervalFields::KindOfCType(T);
        constexpr IntervalFields::IntervalDescriptor DESCRIPTOR =
            IntervalFields::DescriptorOf(KIND);
        io_length = SqlIntervalStruct::SIZE;
        StringTypesConversion::NarrowText buffer;
        const char* text = nullptr;
        std::size_t length = 0;
        if (!this->ReadText(in_source, in_sourceLength, buffer, text, length, in_listener))
            return;
        if (DESCRIPTOR.HasSeconds() && !SqlToCInterval::IsPrecisionUsable(m_cPrecision))
        {
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
            return;
        }
        unsigned char scratch[SqlIntervalStruct::SIZE];
        void* target = (nullptr == in_target) ? scratch : in_target;
        std::memset(target, 0, SqlIntervalStruct::SIZE);
        IntervalFields::IntervalValue value;
        std::int16_t digits = 0;
        ConversionStatus status = CharToIntervalTypesConversion::ReadInterval(
            text, length, KIND, DESCRIPTOR.HasSeconds() ? m_cPrecision : 0, *m_facade, value,
            digits);
        if (!SqlToCInterval::IsUsable(status))
        {
            if (!DESCRIPTOR.HasSeconds())
                SqlIntervalStruct::Start(target, IntervalFields::CodeOf(KIND), false);
            SqlToCInterval::PostStatus(status, in_listener);
            return;
        }
        // A leading field beyond the application's precision is an error even when lower
        // fields were lost as well.
        if (static_cast<std::uint64_t>(IntervalFields::DigitCount(value.field[DESCRIPTOR.first])) >
            m_cLeadingPrecision)
        {
            SqlToCInterval::PostFieldOverflow(value.isNegative, in_listener);
            return;
        }
        if (DESCRIPTOR.HasSeconds() && (digits > m_cPrecision))
        {
            bool cut = false;
            value.fraction =
                IntervalFields::ScaleFraction(value.fraction, digits, m_cPrecision, cut);
            if (cut && (CONVERSION_SUCCESS == status))
                status = CharToIntervalTypesConversion::BySign(CONVERSION_LOST_POSITIVE,
                                                               value.isNegative);
        }
        IntervalToOtherTypesConversion::WriteCInterval(KIND, value, target);
        SqlToCInterval::PostStatus(status, in_listener);
    }

private:
    AutoPtr<IntervalParserFacade> m_facade;
};

/// The precisions of the SQL interval type: the leading field's digits and the fraction's.
class SqlToCSourceIntervalPrecisions : public SqlToCCapacityField {
public:
    explicit SqlToCSourceIntervalPrecisions(const SqlToCBuildContext& in_context)
        : SqlToCCapacityField(in_context),
          m_sqlLeadingPrecision(in_context.source.GetLengthOrIntervalPrecision()),
          m_sqlPrecision(in_context.source.GetPrecision())
    {
    }

protected:
    std::uint64_t m_sqlLeadingPrecision;
    std::int16_t m_sqlPrecision;
};

/// The interval's text, wide text in the driver manager's encoding.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INTERVAL_TO_TEXT, S, T>
    : public SqlToCSourceIntervalPrecisions {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCSourceIntervalPrecisions(in_context),
          m_encoding(in_context.driverManagerEncoding)
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        constexpr IntervalType KIND = IntervalFields::KindOfSqlType(S);
        const IntervalFields::IntervalValue value =
            IntervalToOtherTypesConversion::ReadHolder(KIND, in_source);
        io_length = NormalizeLength(m_capacity);
        if constexpr (TDW_C_WCHAR == T)
        {
            IntervalToOtherTypesConversion::ConvertToWChar(KIND, value, m_sqlLeadingPrecision,
                                                           m_sqlPrecision, m_encoding, in_target,
                                                           io_length, in_listener);
        }
        else
        {
            IntervalToOtherTypesConversion::ConvertToChar(KIND, value, m_sqlLeadingPrecision,
                                                          m_sqlPrecision, in_target, io_length,
                                                          in_listener);
        }
    }

private:
    EncodingType m_encoding;
};

/// Fields carried between interval kinds of one family, the fraction scaled from the SQL
/// precision to the C one.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INTERVAL_TO_INTERVAL, S, T> {
public:
    /// The default C type describes no precisions: ODBC's defaults stand in for them.
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : m_cLeadingPrecision((TDW_C_DEFAULT == in_context.target.GetTDWType())
                                  ? 2
                                  : in_context.target.GetLengthOrIntervalPrecision()),
          m_sqlPrecision(in_context.source.GetPrecision()),
          m_cPrecision((TDW_C_DEFAULT == in_context.target.GetTDWType())
                           ? 6
                           : in_context.target.GetPrecision())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using namespace IntervalFields;
        constexpr IntervalType FROM = KindOfSqlType(S);
        constexpr IntervalType TO = KindOfCType(T);
        constexpr IntervalDescriptor SOURCE = DescriptorOf(FROM);
        constexpr IntervalDescriptor TARGET = DescriptorOf(TO);
        io_length = SqlIntervalStruct::SIZE;
        const IntervalValue source = IntervalToOtherTypesConversion::ReadHolder(FROM, in_source);
        IntervalValue value;
        bool lost = Fold(SOURCE, source, TARGET, value);
        bool invalid = false;
        if (SOURCE.HasSeconds() && TARGET.HasSeconds())
        {
            invalid = !SqlToCInterval::IsPrecisionUsable(m_sqlPrecision) ||
                      !SqlToCInterval::IsPrecisionUsable(m_cPrecision) ||
                      (source.fraction >= PowerOfTen(m_sqlPrecision));
            bool cut = false;
            value.fraction =
                invalid ? 0 : ScaleFraction(source.fraction, m_sqlPrecision, m_cPrecision, cut);
            lost = lost || cut;
        }
        const std::uint64_t leading = value.field[TARGET.first];
        // The seconds total is held to the leading precision, and so are the hours of a day
        // and hour value; no total may pass the 32-bit field.
        const bool overflow =
            (leading > UINT32_MAX) ||
            ((INTERVAL_SECOND == TO) &&
             (static_cast<std::uint64_t>(DigitCount(leading)) > m_cLeadingPrecision)) ||
            ((INTERVAL_DAY_TO_HOUR == FROM) && (DAY == TARGET.first) && (HOUR <= TARGET.last) &&
             (static_cast<std::uint64_t>(DigitCount(value.field[HOUR])) > m_cLeadingPrecision));
        if (leading > UINT32_MAX)
            value.field[TARGET.first] = 0;
        if (nullptr != in_target)
            IntervalToOtherTypesConversion::WriteCInterval(TO, value, in_target);
        if (invalid)
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
        else if (overflow)
            SqlToCInterval::PostFieldOverflow(value.isNegative, in_listener);
        else if (lost)
            SqlToCInterval::PostCut(value.isNegative, in_listener);
    }

private:
    std::uint64_t m_cLeadingPrecision;
    std::int16_t m_sqlPrecision;
    std::int16_t m_cPrecision;
};

/// A single-field interval, or the whole seconds, as an integer.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INTERVAL_TO_INTEGER, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using To = typename CValueOf<T>::Type;
        constexpr IntervalType KIND = IntervalFields::KindOfSqlType(S);
        io_length = m_capacity;
        if (m_capacity < static_cast<std::int64_t>(sizeof(To)))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        const IntervalFields::IntervalValue value =
            IntervalToOtherTypesConversion::ReadHolder(KIND, in_source);
        const std::uint64_t magnitude = value.field[IntervalFields::DescriptorOf(KIND).first];
        // The low-order bits of the signed value; out of range they are no value.
        const std::uint64_t bits = value.isNegative ? (0 - magnitude) : magnitude;
        WriteValue(in_target, static_cast<To>(bits));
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
        if (0 != value.fraction)
            SqlToCInterval::PostCut(value.isNegative, in_listener);
    }
};

/// A single-field interval, or seconds with their fraction, as a numeric structure.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::INTERVAL_TO_NUMERIC, S, T>
    : public SqlToCSourceIntervalPrecisions {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : SqlToCSourceIntervalPrecisions(in_context),
          m_cPrecision(in_context.target.GetPrecision()),
          m_cScale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using namespace IntervalFields;
        constexpr IntervalType KIND = KindOfSqlType(S);
        const IntervalValue value = IntervalToOtherTypesConversion::ReadHolder(KIND, in_source);
        const std::uint64_t whole = value.field[DescriptorOf(KIND).first];
        if (DigitCount(whole) > m_cPrecision - m_cScale)
        {
            if (INTERVAL_SECOND != KIND)
                io_length = sizeof(SQL_NUMERIC_STRUCT);
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(!value.isNegative)));
            return;
        }
        SQL_NUMERIC_STRUCT numeric;
        std::memset(&numeric, 0, sizeof(numeric));
        numeric.sign = value.isNegative ? 0 : 1;
        unsigned __int128 magnitude = whole;
        if (INTERVAL_SECOND != KIND)
        {
            // The leading field as it is, described at the interval's own precision.
            numeric.precision = static_cast<SQLCHAR>(m_sqlLeadingPrecision);
        }
        else
        {
            // A scale the structure cannot carry, or one beyond its 38 digits, has no value.
            if ((m_cScale < 0) || (m_cPrecision > 38))
            {
                in_listener.Post(
                    *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
                return;
            }
            if (!SqlToCInterval::IsPrecisionUsable(m_sqlPrecision) ||
                (value.fraction >= PowerOfTen(m_sqlPrecision)))
            {
                in_listener.Post(
                    *ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
                return;
            }
            numeric.precision = static_cast<SQLCHAR>(m_cPrecision);
            numeric.scale = static_cast<SQLSCHAR>(m_cScale);
            for (int i = 0; i < m_cScale; ++i)
                magnitude *= 10;
            // The fraction is f / 10^d seconds once its trailing zeros are gone.
            std::uint64_t fraction = value.fraction;
            int places = m_sqlPrecision;
            while ((0 != fraction) && (0 == fraction % 10))
            {
                fraction /= 10;
                --places;
            }
            if (0 == fraction)
                places = 0;
            if (places > m_cScale)
            {
                magnitude += fraction / PowerOfTen(places - m_cScale);
                SqlToCInterval::PostCut(value.isNegative, in_listener);
            }
            else
            {
                unsigned __int128 scaled = fraction;
                for (int i = places; i < m_cScale; ++i)
                    scaled *= 10;
                magnitude += scaled;
            }
        }
        for (std::size_t i = 0; i < sizeof(numeric.val); ++i, magnitude >>= 8)
            numeric.val[i] = static_cast<SQLCHAR>(magnitude & 0xFF);
        io_length = sizeof(SQL_NUMERIC_STRUCT);
        WriteValue(in_target, numeric);
    }

private:
    std::int16_t m_cPrecision;
    std::int16_t m_cScale;
};

}
}

#endif
