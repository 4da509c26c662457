/*
 * Converts between numeric SQL types and copies values that need no change of form. Exact targets
 * go through FitExactNumeric, which rescales a value already copied into the target and then
 * checks its precision. The fixed-size Convert methods first call StartFixedTarget and stop
 * without an outcome when it returns false, while variable-length data runs through a callback
 * given to ConvertIntoVariableTarget. The converters for text reuse ConvertNumeric and
 * IdentVarLenCvt, so a change to either affects them too.
 */
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/VariableTarget.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cfloat>

namespace Quarn {
namespace Support {

namespace {
// SQL_DECIMAL: a precision of at least the declared one.
constexpr std::int16_t SQL_DECIMAL_CODE = 3;
}

// Adjusts the value in place, so it stays rescaled even when an error is returned. The sign comes
// in separately because rescaling can erase it: -0.004 cut to scale 2 is 0, yet the outcome must
// still be that of a negative number.
AutoPtr<ConversionResult> FitExactNumeric(TDWExactNumericType& io_value, bool in_isNegative,
                                          const SqlTypeMetadata& in_targetMetadata,
                                          bool in_checkPrecision)
{
    AutoPtr<ConversionResult> result;
    if (io_value.GetScale() != in_targetMetadata.GetScale())
    {
        bool overflow = false;
        const bool dropped = io_value.SetScale(in_targetMetadata.GetScale(), overflow);
        // Overflow is tested before dropped digits because a value that does not fit outweighs a
        // lost fraction.
        if (overflow)
            return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(
                OverflowOfSign(in_isNegative));
        if (dropped)
            result = ConversionResult::FRACTIONAL_TRUNCATION_CONV_RESULT(
                TruncationOfSign(in_isNegative));
    }
    // Precision is compared only after the rescale, since that changes the digit count. Bringing
    // 123.456 to scale 2 leaves five digits: a target precision of 5 returns the truncation, and
    // one of 4 returns out of range in its place.
    if (in_checkPrecision && (in_targetMetadata.GetPrecision() < io_value.GetPrecision()))
        return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OverflowOfSign(in_isNegative));
    return result;
}

AutoPtr<ConversionResult>
TAVExactNumToTAVExactNumCvt::ConvertNumeric(const TDWExactNumericType& in_source, short,
                                            TDWExactNumericType& io_target,
                                            const SqlTypeMetadata& in_targetMetadata)
{
    io_target = in_source;
    // The sign is read from the source rather than from the target that is being rescaled. A
    // SQL_DECIMAL target skips the precision check because it may hold more digits than it
    // declares.
    return FitExactNumeric(io_target, !in_source.IsPositive(), in_targetMetadata,
                           SQL_DECIMAL_CODE != in_targetMetadata.GetSqlType());
}

AutoPtr<ConversionResult> TAVExactNumToTAVExactNumCvt::Convert(SqlData& in_source,
                                                               SqlData& io_target)
{
    if (!StartFixedTarget<TDWExactNumericType>(in_source, io_target))
        return AutoPtr<ConversionResult>();
    return ConvertNumeric(SqlValueRef<TDWExactNumericType>(in_source), 0,
                          SqlValueRef<TDWExactNumericType>(io_target), *io_target.GetMetadata());
}

AutoPtr<ConversionResult> DoubleToSingleCvt::Convert(SqlData& in_source, SqlData& io_target)
{
    if (!StartFixedTarget<float>(in_source, io_target))
        return AutoPtr<ConversionResult>();
    // NaN fails both comparisons below and is simply cast, giving a float NaN.
    const double value = ReadSqlValue<double>(in_source);
    // A double beyond the float range has no float value; the infinity is written explicitly
    // rather than through an out-of-range cast.
    if ((value > FLT_MAX) || (value < -FLT_MAX))
    {
        const bool isNegative = value < 0;
        // 1e39 becomes positive infinity and -1e39 negative infinity, each reported as out of
        // range. The target is therefore written even though an error is returned.
        WriteSqlValue(io_target, isNegative ? -HUGE_VALF : HUGE_VALF);
        return ConversionResult::NUMERIC_OUT_OF_RANGE_CONV_RESULT(OverflowOfSign(isNegative));
    }
    // Rounding to the nearest float is not reported, nor is a tiny value such as 1e-50 turning
    // into 0.
    WriteSqlValue(io_target, static_cast<float>(value));
    return AutoPtr<ConversionResult>();
}

// The callback captures locals by reference, so it must run before Convert returns and must not be
// kept.
AutoPtr<ConversionResult> IdentVarLenCvt::Convert(SqlData& in_source, SqlData& io_target)
{
    const std::int64_t length = in_source.GetLength();
    return ConvertIntoVariableTarget(
        in_source, io_target, length,
        [&](void* in_target, std::int64_t& io_length, std::int64_t& out_written,
            IConversionListener& in_listener) {
            // On entry io_length is the room in the target, on exit the full source length. With
            // 10 bytes of source and room for 6, 6 are copied, the truncation is posted,
            // out_written is 6 and io_length becomes 10.
            out_written = std::min(io_length, length);
            if (0 != out_written)
                std::memcpy(in_target, in_source.GetBuffer(),
                            static_cast<std::size_t>(out_written));
            if (out_written < length)
                in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
            io_length = length;
        });
}

// Each specialisation passes on only the types its class varies with. An exact numeric side has
// one fixed representation, so the families that involve one leave that side's type out.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_NUMBER, S, T> {
    using Type = NumToNumCvt<SqlValue<S>, SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::APPROX_TO_INTEGER, S, T> {
    using Type = ApproxNumToNumCvt<SqlValue<S>, SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::EXACT_TO_NUMBER, S, T> {
    using Type = TAVExactNumToNumCvt<SqlValue<T>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::NUMBER_TO_EXACT, S, T> {
    using Type = NumToTAVExactNumCvt<SqlValue<S>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::EXACT_TO_EXACT, S, T> {
    using Type = TAVExactNumToTAVExactNumCvt;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::DOUBLE_TO_SINGLE, S, T> {
    using Type = DoubleToSingleCvt;
};
// One value type is enough, as source and target share the same representation.
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::IDENT_FIXED, S, T> {
    using Type = IdentFixedLenCvt<SqlValue<S>>;
};
template <TDWType S, TDWType T>
struct SqlToSqlClassOf<SqlToSqlFamily::IDENT_VARLEN, S, T> {
    using Type = IdentVarLenCvt;
};

// A family needs both a specialisation above and a line here; adding only the specialisation
// leaves its table cells unset by this function.
void RegisterNumberSqlToSqlConverters(SqlToSqlBuilderTable& io_table)
{
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_NUMBER>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::APPROX_TO_INTEGER>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::EXACT_TO_NUMBER>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::NUMBER_TO_EXACT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::EXACT_TO_EXACT>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::DOUBLE_TO_SINGLE>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::IDENT_FIXED>(io_table);
    RegisterSqlToSqlFamily<SqlToSqlFamily::IDENT_VARLEN>(io_table);
}

}
}
