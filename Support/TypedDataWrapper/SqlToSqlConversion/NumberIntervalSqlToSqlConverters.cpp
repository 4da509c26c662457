/*
 * Turns numeric SQL values into interval values that hold either a single field or seconds with a
 * fraction. FromExact and FromApprox split a number into sign, whole part and fraction. Both pass
 * the whole part to StoreLeading, which checks it against the target's leading precision, and they
 * store a fraction only after that succeeded. Outcomes come back as a ConversionResult, where a
 * null pointer means that nothing was lost. The specialisations near the end tie converter
 * families to classes, and the register function enters those families in the table.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberIntervalSqlToSqlConverters.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <cmath>

namespace Quarn {
namespace Support {

namespace NumberToInterval {
namespace {
// Nine digits cap a leading field even when the target declares a higher precision, which also
// keeps the cast to 32 bits in StoreLeading lossless.
constexpr std::uint64_t LARGEST_FIELD = 999999999u;

void SetLeading(TDWSingleFieldInterval& io_holder, std::uint32_t in_value)
{
    io_holder.m_value = in_value;
}
// Clearing the fraction matters to callers that return early: FromExact leaves at once for a scale
// of 0 or less and relies on this 0.
void SetLeading(TDWSecondInterval& io_holder, std::uint32_t in_value)
{
    io_holder.m_second = in_value;
    io_holder.m_fraction = 0;
}

/// The fractional seconds precision, or -1 when no 32-bit fraction holds it.
int FractionDigits(SqlData& in_target)
{
    const int digits = in_target.GetMetadata()->GetPrecision();
    // Nine digits reach at most 999999999, which fits 32 bits; ten could reach 9999999999, beyond
    // the limit of 4294967295.
    return (digits < 0 || digits > 9) ? -1 : digits;
}
}

template <typename Holder>
AutoPtr<ConversionResult> StoreLeading(SqlData& io_target, std::uint64_t in_magnitude,
                                       bool in_isNegative)
{
    Holder& holder = SqlValueRef<Holder>(io_target);
    // The sign is written before the range check, so after an overflow the target has the new sign
    // while its field keeps its earlier content.
    holder.m_isNegative = in_isNegative;
    const std::uint64_t precision = io_target.GetMetadata()->GetLengthOrIntervalPrecision();
    // With a leading precision of 2, 99 passes while 100 has three digits and overflows. With a
    // precision of 12, 1000000000 passes the digit test and is stopped by LARGEST_FIELD.
    if ((static_cast<std::uint64_t>(IntegerRange::DigitCount(in_magnitude)) > precision) ||
        (in_magnitude > LARGEST_FIELD))
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OverflowOfSign(in_isNegative));
    SetLeading(holder, static_cast<std::uint32_t>(in_magnitude));
    return AutoPtr<ConversionResult>();
}

template <typename Holder>
AutoPtr<ConversionResult> FromExact(const TDWExactNumericType& in_value, SqlData& io_target)
{
    const bool isNegative = !in_value.IsPositive();
    bool overflow = false;
    const std::int64_t whole = in_value.GetInt64(overflow);
    if (overflow)
    {
        // StoreLeading is not reached on this path, so the sign is set here to leave the target as
        // its own overflow exit would.
        SqlValueRef<Holder>(io_target).m_isNegative = isNegative;
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OverflowOfSign(isNegative));
    }
    AutoPtr<ConversionResult> result =
        StoreLeading<Holder>(io_target, IntegerRange::Magnitude(whole), isNegative);
    if (!result.IsNull())
        return result;
    // A value between -1 and 0 keeps its sign.
    SqlValueRef<Holder>(io_target).m_isNegative = isNegative;
    if constexpr (std::is_same<Holder, TDWSingleFieldInterval>::value)
    {
        // A single field has no room for a fraction: 7.25 stores 7 and reports the truncation.
        if (in_value.HasFraction())
            result =
                ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(TruncationOfSign(isNegative));
    }
    else
    {
        if (in_value.GetScale() <= 0)
            return result;
        // Looked up only for a value with a scale above 0, so a whole number converts even if the
        // target's precision is unusable. With 2 digits, a value of scale 3 such as 1.500 counts
        // as truncated although only a zero goes.
        const int digits = FractionDigits(io_target);
        if (digits < 0)
            return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OVERFLOW_UNSPECIFIED);
        // The scale alone says whether digits were dropped, zeros included.
        if (in_value.GetScale() > digits)
            result =
                ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(TruncationOfSign(isNegative));
        bool truncated = false;
        bool fractionOverflow = false;
        SqlValueRef<Holder>(io_target).m_fraction =
            in_value.GetFraction(truncated, fractionOverflow, static_cast<unsigned short>(digits));
        if (truncated)
            result =
                ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(TruncationOfSign(isNegative));
    }
    return result;
}

template <typename Holder, typename F>
AutoPtr<ConversionResult> FromApprox(F in_value, SqlData& io_target)
{
    Holder& holder = SqlValueRef<Holder>(io_target);
    int digits = 0;
    if constexpr (std::is_same<Holder, TDWSecondInterval>::value)
    {
        // Unlike in FromExact, an unusable precision is refused before anything is written, for
        // whole numbers too.
        digits = FractionDigits(io_target);
        if (digits < 0)
            return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OVERFLOW_UNSPECIFIED);
    }
    // NaN has no field: 0, not negative, reported as a cut value, decided before any cast.
    if (std::isnan(in_value))
    {
        // Comparisons with NaN are false, so the range test below would let it through to an
        // integer cast that is undefined for it.
        holder.m_isNegative = false;
        SetLeading(holder, 0);
        return ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(FRACTIONAL_ROUNDED_DOWN);
    }
    // Minus zero is not below 0, so it is stored as not negative.
    const bool isNegative = in_value < 0;
    const F magnitude = isNegative ? -in_value : in_value;
    // Compared exactly: the nearest float to 999999999 is 10^9, beyond the largest field.
    if (static_cast<double>(magnitude) > static_cast<double>(LARGEST_FIELD))
    {
        // Infinities leave here as well. Without this exit a huge magnitude would reach the cast
        // to a 64-bit integer, which is undefined for values that type cannot hold.
        holder.m_isNegative = isNegative;
        return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OverflowOfSign(isNegative));
    }
    AutoPtr<ConversionResult> result =
        StoreLeading<Holder>(io_target, static_cast<std::uint64_t>(magnitude), isNegative);
    if (!result.IsNull())
        return result;
    const F fraction = magnitude - std::floor(magnitude);
    if constexpr (std::is_same<Holder, TDWSecondInterval>::value)
    {
        // For 12.75 the fraction is 0.75. With 2 digits it scales to 75 and nothing is lost; with
        // 1 digit it scales to 7.5, 7 is stored, and 7.5 > 7 reports the truncation.
        const F scaled = static_cast<F>(std::pow(10.0, digits)) * fraction;
        holder.m_fraction = static_cast<std::uint32_t>(scaled);
        if (scaled > static_cast<F>(holder.m_fraction))
            result =
                ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(TruncationOfSign(isNegative));
    }
    else if (0 != fraction)
    {
        result = ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(TruncationOfSign(isNegative));
    }
    return result;
}

// The template bodies live in this source file, so a holder or floating type used from another one
// must be instantiated here or the link fails.
template AutoPtr<ConversionResult> StoreLeading<TDWSingleFieldInterval>(SqlData&, std::uint64_t,
                                                                        bool);
template AutoPtr<ConversionResult> StoreLeading<TDWSecondInterval>(SqlData&, std::uint64_t, bool);
template AutoPtr<ConversionResult> FromExact<TDWSingleFieldInterval>(const TDWExactNumericType&,
                                                                     SqlData&);
template AutoPtr<ConversionResult> FromExact<TDWSecondInterval>(const TDWExactNumericType&,
                                                                SqlData&);
template AutoPtr<ConversionResult> FromApprox<TDWSingleFieldInterval, float>(float, SqlData&);
template AutoPtr<ConversionResult> FromApprox<TDWSingleFieldInterval, double>(double, SqlData&);
template AutoPtr<ConversionResult> FromApprox<TDWSecondInterval, float>(float, SqlData&);
template AutoPtr<ConversionResult> FromApprox<TDWSecondInterval, double>(double, SqlData&);
}

// Refuses any number without reading the source or touching the target.
AutoPtr<ConversionResult> NumToIntervalCvt::Convert(SqlData&, SqlData&)
{
    return ConversionResult::INTERVAL_FIELD_OVERFLOW_CONV_RESULT(OVERFLOW_UNSPECIFIED);
}

// These specialisations must stand before the register function, because C++ requires a
// specialisation to be declared before the first use that would instantiate it.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_SINGLE_INTERVAL, S, T> {
    using Type = NumToSingleFieldIntervalCvt<SqlValue<S>, T>;
};
// The target type is not passed on: the class varies with the source type alone.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_SECOND_INTERVAL, S, T> {
    using Type = NumToSecondIntervalCvt<SqlValue<S>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::APPROX_TO_INTERVAL, S, T> {
    using Type = ApproxNumToSingleFieldIntervalCvt<SqlValue<S>, T>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_MULTI_INTERVAL, S, T> {
    using Type = NumToIntervalCvt;
};

void RegisterNumberIntervalSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_SINGLE_INTERVAL>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_SECOND_INTERVAL>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::APPROX_TO_INTERVAL>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_MULTI_INTERVAL>(io_table);
}

}
}
