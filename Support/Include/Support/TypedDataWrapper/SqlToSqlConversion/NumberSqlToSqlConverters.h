// Number-to-number SQL-to-SQL converters, the decimal rescaler and the identity copies of
// fixed-size and binary values. Every class reads the target's precision, scale and SQL type
// from the target's metadata at Convert time, holds nothing and reports problems only through
// the result it returns.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_NUMBERSQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_NUMBERSQLTOSQLCONVERTERS_H

#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace Quarn {
namespace Support {

class SqlTypeMetadata;

/// The direction of an overflow or a dropped fraction by the sign of the value.
inline TypeConversionOverflowSpecifier OverflowOfSign(bool in_isNegative)
{
    return in_isNegative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE;
}
inline TypeConversionFractionalTruncationSpecifier TruncationOfSign(bool in_isNegative)
{
    return in_isNegative ? FRACTIONAL_ROUNDED_UP : FRACTIONAL_ROUNDED_DOWN;
}

/// An integer into any integer type, or an integer or REAL into a floating type. Only the
/// bounds the source type can cross are tested; a floating target takes the nearest value.
template <typename S, typename T>
class NumToNumCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<T>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const S value = ReadSqlValue<S>(in_source);
        if constexpr (std::is_integral<T>::value)
        {
            if constexpr (IntegerRange::CanUnderflow<S, T>())
            {
                if (IntegerRange::Less(value, std::numeric_limits<T>::min()))
                    return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_SMALL);
            }
            if constexpr (IntegerRange::CanOverflow<S, T>())
            {
                if (IntegerRange::Less(std::numeric_limits<T>::max(), value))
                    return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_LARGE);
            }
        }
        WriteSqlValue(io_target, static_cast<T>(value));
        return AutoPtr<ConversionResult>();
    }
};

// The integer grid's kinds (identity apart) are the one algorithm above: which bounds are
// tested follows from the two types.
template <typename S, typename T>
using NumToNumMaxCvt = NumToNumCvt<S, T>;
template <typename S, typename T>
using NumToNumMinCvt = NumToNumCvt<S, T>;
template <typename S, typename T>
using NumToNumRangeCvt = NumToNumCvt<S, T>;

/// REAL, FLOAT or DOUBLE into an integer: the value truncated toward zero when that fits.
/// NaN fits nowhere and is refused before any cast.
template <typename F, typename T>
class ApproxNumToNumCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<T>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const F value = ReadSqlValue<F>(in_source);
        if (std::isnan(value))
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_UNSPECIFIED);
        // One past the largest value, and the smallest of a signed type, are powers of two
        // and exact in F, so the tests are exact.
        const F limit = std::ldexp(F(1), std::numeric_limits<T>::digits);
        const F whole = std::trunc(value);
        if (whole >= limit)
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_LARGE);
        if (std::is_signed<T>::value ? (whole < -limit) : (value < 0))
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OVERFLOW_TOO_SMALL);
        WriteSqlValue(io_target, static_cast<T>(whole));
        if (static_cast<double>(value) != static_cast<double>(whole))
            return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                TruncationOfSign(std::is_signed<T>::value && (value < 0)));
        return AutoPtr<ConversionResult>();
    }
};

/// NUMERIC or DECIMAL into an integer (digits after the point dropped toward zero) or into a
/// floating type (the nearest value).
template <typename T>
class TAVExactNumToNumCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<T>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const TDWExactNumericType& value = SqlValueRef<TDWExactNumericType>(in_source);
        bool overflow = false;
        const T number = Read(value, overflow);
        if (overflow)
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(
                OverflowOfSign(!value.IsPositive()));
        WriteSqlValue(io_target, number);
        if (std::is_integral<T>::value && value.HasFraction())
            return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                TruncationOfSign(!value.IsPositive()));
        return AutoPtr<ConversionResult>();
    }

private:
    static T Read(const TDWExactNumericType& in_value, bool& out_overflow)
    {
        if constexpr (std::is_same<T, signed char>::value)
            return in_value.GetInt8(out_overflow);
        else if constexpr (std::is_same<T, unsigned char>::value)
            return in_value.GetUInt8(out_overflow);
        else if constexpr (std::is_same<T, short>::value)
            return in_value.GetInt16(out_overflow);
        else if constexpr (std::is_same<T, unsigned short>::value)
            return in_value.GetUInt16(out_overflow);
        else if constexpr (std::is_same<T, int>::value)
            return in_value.GetInt32(out_overflow);
        else if constexpr (std::is_same<T, unsigned int>::value)
            return in_value.GetUInt32(out_overflow);
        else if constexpr (std::is_same<T, long long>::value)
            return in_value.GetInt64(out_overflow);
        else if constexpr (std::is_same<T, unsigned long long>::value)
            return in_value.GetUInt64(out_overflow);
        else if constexpr (std::is_same<T, float>::value)
            return in_value.GetSingle(out_overflow);
        else
            return in_value.GetDouble(out_overflow);
    }
};

/// NUMERIC or DECIMAL into NUMERIC or DECIMAL.
class TAVExactNumToTAVExactNumCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;

    /// Copies the source into the target and fits it to the target's scale and, unless the
    /// target is a DECIMAL (whose precision is a least one), its precision. The short is not
    /// read.
    static AutoPtr<ConversionResult> ConvertNumeric(const TDWExactNumericType& in_source, short,
                                                    TDWExactNumericType& io_target,
                                                    const SqlTypeMetadata& in_targetMetadata);
};

/// Fits a decimal to the target's scale (digits dropped toward zero give 01S07) and, when
/// asked, its precision (22003); the directions follow in_isNegative.
AutoPtr<ConversionResult> FitExactNumeric(TDWExactNumericType& io_value, bool in_isNegative,
                                          const SqlTypeMetadata& in_targetMetadata,
                                          bool in_checkPrecision);

/// A number into NUMERIC or DECIMAL, fitted to the target's scale and precision. An infinite
/// or NaN source has no decimal value: 22003 by its sign bit.
template <typename S>
class NumToTAVExactNumCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<TDWExactNumericType>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        const S value = ReadSqlValue<S>(in_source);
        if constexpr (std::is_floating_point<S>::value)
        {
            if (!std::isfinite(value))
                return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(
                    OverflowOfSign(std::signbit(value)));
        }
        TDWExactNumericType& target = SqlValueRef<TDWExactNumericType>(io_target);
        target = value;
        return FitExactNumeric(target, !target.IsPositive(), *io_target.GetMetadata(), true);
    }
};

/// FLOAT or DOUBLE into REAL; beyond the largest float the target holds an infinity and the
/// result is 22003.
class DoubleToSingleCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
};

/// A fixed-size value into the same type.
template <typename T>
class IdentFixedLenCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (StartFixedTarget<T>(in_source, io_target))
            SqlValueRef<T>(io_target) = SqlValueRef<T>(in_source);
        return AutoPtr<ConversionResult>();
    }
};

/// The bytes of a binary value, or of text between equal encodings. A target that grants
/// fewer bytes than asked keeps what fits, with 01004.
class IdentVarLenCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
};

}
}

#endif
