// SQL-to-SQL converters of numbers (BIT, integers, decimals, approximate numbers) into
// intervals: the number becomes the one field of a single-field interval, or the seconds of an
// INTERVAL SECOND. A number never becomes a multi-field interval. The leading precision and
// the fractional seconds precision are read from the target's metadata.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_NUMBERINTERVALSQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_NUMBERINTERVALSQLTOSQLCONVERTERS_H

#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/NumberSqlToSqlConverters.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <type_traits>

namespace Quarn {
namespace Support {

namespace NumberToInterval {
/// Stores the leading field (the field of a single-field holder, the seconds of a second
/// holder, whose fraction becomes 0) and the sign, unless the magnitude has more digits than
/// the target's leading precision or more than nine (22015 by the sign).
template <typename Holder>
AutoPtr<ConversionResult> StoreLeading(SqlData& io_target, std::uint64_t in_magnitude,
                                       bool in_isNegative);

/// A decimal's whole part as the leading field; its fraction, cut, as the second's fraction
/// or reported (01S07 by the sign).
template <typename Holder>
AutoPtr<ConversionResult> FromExact(const TDWExactNumericType& in_value, SqlData& io_target);

/// An approximate value's whole part as the leading field, and its fraction likewise.
template <typename Holder, typename F>
AutoPtr<ConversionResult> FromApprox(F in_value, SqlData& io_target);
}

/// An integer, BIT or decimal into a single-field interval (DAY, HOUR, MINUTE, MONTH, YEAR:
/// the unit changes nothing) or, with Holder TDWSecondInterval, into INTERVAL SECOND.
template <typename T, typename Holder>
class NumberToLeadingFieldCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        if (!StartFixedTarget<Holder>(in_source, io_target))
            return AutoPtr<ConversionResult>();
        if constexpr (std::is_same<T, TDWExactNumericType>::value)
            return NumberToInterval::FromExact<Holder>(SqlValueRef<TDWExactNumericType>(in_source),
                                                       io_target);
        else if constexpr (std::is_floating_point<T>::value)
            return NumberToInterval::FromApprox<Holder>(ReadSqlValue<T>(in_source), io_target);
        else
        {
            const T value = ReadSqlValue<T>(in_source);
            return NumberToInterval::StoreLeading<Holder>(io_target, IntegerRange::Magnitude(value),
                                                          IntegerRange::Less(value, 0));
        }
    }
};

template <typename T, int t>
using NumToSingleFieldIntervalCvt = NumberToLeadingFieldCvt<T, TDWSingleFieldInterval>;
template <typename T>
using NumToSecondIntervalCvt = NumberToLeadingFieldCvt<T, TDWSecondInterval>;
template <typename F, int t>
using ApproxNumToSingleFieldIntervalCvt = NumberToLeadingFieldCvt<
    F, std::conditional_t<TDW_SQL_INTERVAL_SECOND == t, TDWSecondInterval, TDWSingleFieldInterval>>;

/// A number or BIT into a multi-field interval: refused, NULL included (22015), the target
/// untouched.
class NumToIntervalCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
};

}
}

#endif
