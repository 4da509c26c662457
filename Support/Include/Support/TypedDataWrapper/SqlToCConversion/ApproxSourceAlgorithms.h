// REAL, FLOAT and DOUBLE sources into every C type but binary. The range of a target is tested
// on the value itself, before its fraction drops: 127.5 does not fit a signed byte. A NaN has no
// place in an integer, numeric or interval target and is refused without a direction.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_APPROXSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_APPROXSOURCEALGORITHMS_H

#include "Support/NumberConverter.h"
#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/NumberSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

namespace ApproxRange {
/// Whether v lies above the largest value of the integer type To, exactly: a bound that has
/// no double (2^63 - 1, 2^64 - 1) is passed by every double from the next power of two up.
template <typename To>
inline bool AboveMax(double in_value)
{
    constexpr int BITS = std::numeric_limits<To>::digits;
    if constexpr (BITS <= std::numeric_limits<double>::digits)
        return in_value > static_cast<double>(std::numeric_limits<To>::max());
    else
        return in_value >= std::ldexp(1.0, BITS);
}

/// Whether v lies below the smallest value of To (every integer minimum has a double).
template <typename To>
inline bool BelowMin(double in_value)
{
    return in_value < static_cast<double>(std::numeric_limits<To>::min());
}
}

/// Integer targets: the whole part, or nothing when the value leaves the range.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_INTEGER, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using To = typename CValueOf<T>::Type;
        io_length = sizeof(To);
        const double value = ReadApprox<S>(in_source);
        if (std::isnan(value))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        if (ApproxRange::AboveMax<To>(value))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        if (ApproxRange::BelowMin<To>(value))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        if (value != std::floor(value))
            in_listener.Post(*ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(value >= 0)));
        WriteValue(in_target, static_cast<To>(value));
    }
};

/// 0 and 1 as themselves; below 2 the whole part with 01S07 (a NaN counts as 1).
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_BIT, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        const double value = ReadApprox<S>(in_source);
        if (value >= 2)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE));
            return;
        }
        if (value < 0)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
            return;
        }
        const unsigned char bit = (value < 1) ? 0 : 1;
        if ((0 != value) && (1 != value))
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        WriteValue(in_target, bit);
    }
};

/// FLOAT and DOUBLE targets: a double is rounded into its nearest float (a subnormal or a zero
/// below the normal ones), refused where that is beyond the largest.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_APPROX, S, T> {
public:
    /// Only a double into a float can be out of range.
    static constexpr bool NEVER_POSTS = !((TDW_C_FLOAT == T) && (TDW_SQL_REAL != S));
    /// A double into a double is its own bytes (a float widened and narrowed again is not, for a
    /// signalling NaN): their size, else 0.
    static constexpr std::size_t IMAGE_SIZE =
        (std::is_same_v<typename ApproxNumOf<S>::Type, double> && (TDW_C_DOUBLE == T))
            ? sizeof(double)
            : 0;

    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using To = typename CValueOf<T>::Type;
        io_length = sizeof(To);
        const double value = ReadApprox<S>(in_source);
        const To converted = static_cast<To>(value);
        if constexpr ((TDW_C_FLOAT == T) && (TDW_SQL_REAL != S))
        {
            if (std::isinf(converted) && std::isfinite(value))
            {
                in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
                    (value < 0) ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE));
                return;
            }
        }
        WriteValue(in_target, converted);
    }
};

/// SQL_NUMERIC_STRUCT at the C precision and scale, through the exact number of the value.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_NUMERIC, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext& in_context)
        : m_cPrecision(in_context.target.GetPrecision()),
          m_cScale(in_context.target.GetScale())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 19;
        const typename ApproxNumOf<S>::Type value = ReadApproxAs<S>(in_source);
        // No structure holds a NaN or an infinity, whatever digits their bits would read as.
        if (!std::isfinite(value))
        {
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(!std::signbit(value))));
            return;
        }
        const TDWExactNumericType number(value);
        NumericTypesConversion::ConvertToExactNumeric(&number, in_target, m_cPrecision, m_cScale,
                                                      in_listener);
    }

private:
    std::int16_t m_cPrecision;
    std::int16_t m_cScale;
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_CHAR, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        ApproxNumTypesConversion::ConvertToChar<S, true>(in_source, in_sourceLength, in_target,
                                                         io_length, in_listener,
                                                         TextCutReport::AS_FETCHED);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_WCHAR, S, T> : public SqlToCTargetEncoding {
public:
    using SqlToCTargetEncoding::SqlToCTargetEncoding;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        ApproxNumTypesConversion::ConvertToWChar<S, true>(in_source, in_sourceLength, in_target,
                                                          io_length, m_cEncoding, in_listener,
                                                          TextCutReport::AS_FETCHED);
    }
};

/// The whole part becomes the interval's one field; the second keeps the fraction at the C
/// precision, cut, never rounded. REAL works in single precision throughout.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::APPROX_TO_SINGLE_INTERVAL, S, T>
    : public SqlToCIntervalPrecisions {
public:
    using SqlToCIntervalPrecisions::SqlToCIntervalPrecisions;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using Value = typename ApproxNumOf<S>::Type;
        constexpr int CODE = SingleFieldIntervalCode(T);
        io_length = SqlIntervalStruct::SIZE;
        const Value value = ReadApproxAs<S>(in_source);
        // A NaN has no field; a fraction digit count past nine has no 32-bit fraction.
        if (std::isnan(value) || ((6 == CODE) && ((m_cPrecision < 0) || (m_cPrecision > 9))))
        {
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
            return;
        }
        const bool isNegative = value < 0;
        const Value magnitude = isNegative ? -value : value;
        if (nullptr != in_target)
            SqlIntervalStruct::Start(in_target, CODE, isNegative);
        // Compared exactly: the nearest single to the largest field, 10^9, is beyond it.
        if (static_cast<double>(magnitude) > 999999999.0)
        {
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
            return;
        }
        const std::uint32_t whole = static_cast<std::uint32_t>(magnitude);
        if (static_cast<std::uint64_t>(NumberConverter::GetNumberOfDigits<unsigned int>(whole)) >
            m_cLeadingPrecision)
        {
            in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
            return;
        }
        if (nullptr != in_target)
            SqlIntervalStruct::SetField(in_target, SqlIntervalStruct::FieldOfCode(CODE), whole);
        const Value fraction = magnitude - std::floor(magnitude);
        if constexpr (6 != CODE)
        {
            if (0 != fraction)
                in_listener.Post(
                    *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        }
        else
        {
            const Value scaled = static_cast<Value>(std::pow(10.0, m_cPrecision)) * fraction;
            const std::uint32_t digits = static_cast<std::uint32_t>(scaled);
            if (nullptr != in_target)
                SqlIntervalStruct::SetField(in_target, 4, digits);
            if (scaled > static_cast<Value>(digits))
                in_listener.Post(
                    *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
        }
    }
};

}
}

#endif
