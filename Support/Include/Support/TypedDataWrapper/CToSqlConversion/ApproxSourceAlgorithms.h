// Application floats and doubles into SQL bits, integers, singles, exact numbers and
// single-field intervals. The range tests read the unrounded value; a NaN belongs to no range
// and is refused without a direction, an infinity by its sign.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_APPROXSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_APPROXSOURCEALGORITHMS_H

#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Support {

/// The functors of one approximate source: the value is read as its C type.
template <TDWType C, TDWType S>
class CToSqlApproxSource : public CToSqlFixedTarget<S> {
public:
    using Value = typename CValueOf<C>::Type;
    using CToSqlFixedTarget<S>::CToSqlFixedTarget;

protected:
    static Value Read(const void* in_source)
    {
        Value value;
        std::memcpy(&value, in_source, sizeof(value));
        return value;
    }
};

/// The number's text, without a terminator: its whole digits and any exponent form are never
/// cut, fraction digits beyond the column are dropped with a warning.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_TEXT, C, S>
    : public CToSqlEncodedTextTarget<C> {
public:
    using CToSqlEncodedTextTarget<C>::CToSqlEncodedTextTarget;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        if constexpr (IsWideCharSqlType(S))
            ApproxNumTypesConversion::ConvertToWChar<C, false>(
                in_source, in_sourceLength, in_target, io_length, this->m_encoding, in_listener);
        else
            ApproxNumTypesConversion::ConvertToChar<C, false>(in_source, in_sourceLength, in_target,
                                                              io_length, in_listener);
    }
};

/// 0 and 1 are bits; a fraction between 0 and 2 is cut with a warning.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_BIT, C, S> : public CToSqlApproxSource<C, S> {
public:
    using CToSqlApproxSource<C, S>::CToSqlApproxSource;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 1;
        const double value = this->Read(in_source);
        if (std::isnan(value) || (value >= 2) || (value < 0))
        {
            // A NaN is no truth value at all.
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
                std::isnan(value) ? OVERFLOW_UNSPECIFIED : OverflowBySign(value >= 2)));
            return;
        }
        WriteValue(in_target, static_cast<unsigned char>((value < 1) ? 0 : 1));
        if ((0 != value) && (1 != value))
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN));
    }
};

/// Whether a double lies beyond the range of the integer type T, and on which side.
template <typename T>
bool IsBeyondInteger(double in_value, bool& out_isAbove)
{
    constexpr int DIGITS = std::numeric_limits<T>::digits;
    // Bounds a double cannot hold exactly are met by the next power of two.
    const bool isAbove = (DIGITS < std::numeric_limits<double>::digits)
                             ? (in_value > static_cast<double>(std::numeric_limits<T>::max()))
                             : (in_value >= std::ldexp(1.0, DIGITS));
    out_isAbove = isAbove;
    return isAbove || (in_value < static_cast<double>(std::numeric_limits<T>::min()));
}

/// The value cut toward zero, without a warning, when it lies inside the target's range.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_INTEGER, C, S>
    : public CToSqlApproxSource<C, S> {
public:
    using CToSqlApproxSource<C, S>::CToSqlApproxSource;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        using Integer = typename CToSqlValueOf<S>::Type;
        io_length = sizeof(Integer);
        const double value = this->Read(in_source);
        bool isAbove = false;
        if (std::isnan(value) || IsBeyondInteger<Integer>(value, isAbove))
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(
                std::isnan(value) ? OVERFLOW_UNSPECIFIED : OverflowBySign(isAbove)));
            return;
        }
        WriteValue(in_target, static_cast<Integer>(value));
    }
};

/// A double as the nearest single; beyond the largest single it is out of range.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_REAL, C, S> : public CToSqlApproxSource<C, S> {
public:
    using CToSqlApproxSource<C, S>::CToSqlApproxSource;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = 4;
        const double value = this->Read(in_source);
        WriteValue(in_target, static_cast<float>(value));
        if ((value > FLT_MAX) || (value < -FLT_MAX))
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(value > 0)));
    }
};

/// The value's decimal digits at the column's scale; digits lost to the scale warn, digits
/// beyond the precision are out of range.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_EXACT, C, S>
    : public CToSqlApproxSource<C, S> {
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlApproxSource<C, S>(in_context),
          m_scale(in_context.target.GetScale()),
          m_precision(in_context.target.GetPrecision())
    {
    }
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        const auto value = this->Read(in_source);
        // No exact number holds an infinity or a NaN: refused by its sign bit before one is
        // built.
        if (!std::isfinite(value))
        {
            in_listener.Post(
                *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(!std::signbit(value))));
            return;
        }
        TDWExactNumericType number;
        number = value;
        bool lostDigits = false;
        if (number.GetScale() != m_scale)
        {
            bool overflow = false;
            lostDigits = number.SetScale(m_scale, overflow);
            if (overflow)
            {
                PostOutOfRange(number, in_listener);
                return;
            }
        }
        if (nullptr != in_target)
            *static_cast<TDWExactNumericType*>(in_target) = number;
        if (m_precision < number.GetPrecision())
            PostOutOfRange(number, in_listener);
        else if (lostDigits)
            in_listener.Post(
                *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(number.IsPositive())));
    }

private:
    static void PostOutOfRange(const TDWExactNumericType& in_number,
                               IConversionListener& in_listener)
    {
        in_listener.Post(
            *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OverflowBySign(in_number.IsPositive())));
    }

    std::int16_t m_scale;
    std::int16_t m_precision;
};

/// The value's whole part as the interval's leading field, within the leading precision; a
/// second interval keeps the fraction's digits up to its precision.
template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::APPROX_TO_INTERVAL, C, S>
    : public CToSqlApproxSource<C, S> {
public:
    using Value = typename CToSqlApproxSource<C, S>::Value;
    using Holder =
        std::conditional_t<TDW_SQL_INTERVAL_SECOND == S, TDWSecondInterval, TDWSingleFieldInterval>;

    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context)
        : CToSqlApproxSource<C, S>(in_context),
          m_leadingPrecision(in_context.target.GetLengthOrIntervalPrecision()),
          m_fractionalPrecision(ClampTimePrecision(in_context.target.GetPrecision()))
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = this->SIZE;
        const Value value = this->Read(in_source);
        // The whole holder is written: a reused holder keeps nothing of an earlier value.
        Holder holder;
        holder.m_isNegative = (value < 0);
        const Value magnitude = holder.m_isNegative ? -value : value;
        // The largest leading field has nine digits; a single's nearest bound is 10^9.
        const Value bound = std::is_same<Value, float>::value ? static_cast<Value>(1e9)
                                                              : static_cast<Value>(999999999);
        if (std::isnan(value) || (magnitude > bound))
        {
            Post(holder, in_target, std::isnan(value), in_listener);
            return;
        }
        const std::uint32_t whole = static_cast<std::uint32_t>(magnitude);
        if (DigitCount(whole) > m_leadingPrecision)
        {
            Post(holder, in_target, false, in_listener);
            return;
        }
        const Value fraction = magnitude - static_cast<Value>(whole);
        if constexpr (TDW_SQL_INTERVAL_SECOND == S)
        {
            holder.m_second = whole;
            // Digits beyond the precision are dropped without a word.
            holder.m_fraction = static_cast<std::uint32_t>(
                static_cast<Value>(std::pow(10.0, m_fractionalPrecision)) * fraction);
        }
        else
        {
            holder.m_value = whole;
        }
        WriteValue(in_target, holder);
        if constexpr (TDW_SQL_INTERVAL_SECOND != S)
        {
            if (0 != fraction)
                in_listener.Post(
                    *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(CutBySign(!holder.m_isNegative)));
        }
    }

private:
    static std::uint64_t DigitCount(std::uint32_t in_value)
    {
        std::uint64_t digits = 1;
        for (; in_value >= 10; in_value /= 10)
            ++digits;
        return digits;
    }

    /// The field overflow by the value's sign; a NaN has none.
    static void Post(const Holder& in_holder, void* in_target, bool in_isNan,
                     IConversionListener& in_listener)
    {
        WriteValue(in_target, in_holder);
        in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(
            in_isNan ? OVERFLOW_UNSPECIFIED : OverflowBySign(!in_holder.m_isNegative)));
    }

    std::uint64_t m_leadingPrecision;
    std::int16_t m_fractionalPrecision;
};

}
}

#endif
