// SQL-to-SQL converters with an interval on one side: text read into any interval, intervals
// written as text or as numbers, and intervals carried into intervals of the same family. The
// fields of every kind are handled through their descriptors, so each direction is one routine
// over the kind of its source and target; the classes only name the pair.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_INTERVALSQLTOSQLCONVERTERS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_INTERVALSQLTOSQLCONVERTERS_H

#include "Support/IntervalType.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

namespace Quarn {
namespace Support {

namespace IntervalSqlToSql {
/// Text (narrow, or wide in the source's encoding) read as bare interval fields of in_kind and
/// carried into its fields: lost fields and a leading field beyond the target's leading
/// precision are 22015, fraction digits beyond its fractional precision are cut (01S07).
AutoPtr<ConversionResult> TextToInterval(IntervalType in_kind, bool in_isWide, SqlData& in_source,
                                         SqlData& io_target);

/// The interval's text (narrow, or wide in the target's encoding); a target that grants less
/// keeps what fits (01004).
AutoPtr<ConversionResult> IntervalToText(IntervalType in_kind, bool in_isWide, SqlData& in_source,
                                         SqlData& io_target);

/// A single-field interval, or INTERVAL SECOND, into an integer type T or a decimal
/// (TDWExactNumericType); a multi-field interval into any number is 07006.
template <typename T>
AutoPtr<ConversionResult> IntervalToNumber(IntervalType in_kind, SqlData& in_source,
                                           SqlData& io_target);

/// An interval carried into one of the same family: a non-zero part the target has no field
/// for is 22015 (invalid), a leading field beyond the target's leading precision 22015 by sign
/// (the value written either way), and fraction digits dropped between precisions 01S07.
AutoPtr<ConversionResult> IntervalToInterval(IntervalType in_from, IntervalType in_to,
                                             SqlData& in_source, SqlData& io_target);
}

/// Text into the interval type T.
template <bool IS_WIDE, TDWType T>
class TextToIntervalCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        return IntervalSqlToSql::TextToInterval(IntervalFields::KindOfSqlType(T), IS_WIDE,
                                                in_source, io_target);
    }
};

/// The interval type S into text (char*, wchar_t*) or a number (an integer type or
/// TDWExactNumericType).
template <TDWType S, typename T>
class IntervalToValueCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        constexpr IntervalType KIND = IntervalFields::KindOfSqlType(S);
        if constexpr (std::is_same<T, char*>::value || std::is_same<T, wchar_t*>::value)
            return IntervalSqlToSql::IntervalToText(KIND, std::is_same<T, wchar_t*>::value,
                                                    in_source, io_target);
        else
            return IntervalSqlToSql::IntervalToNumber<T>(KIND, in_source, io_target);
    }
};

/// The interval type S into the interval type T of the same family.
template <TDWType S, TDWType T>
class IntervalToIntervalCvt : public ISqlToSqlConverter {
public:
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override
    {
        return IntervalSqlToSql::IntervalToInterval(IntervalFields::KindOfSqlType(S),
                                                    IntervalFields::KindOfSqlType(T), in_source,
                                                    io_target);
    }
};

template <typename S, TDWType T>
using CharToIntervalCvt = TextToIntervalCvt<std::is_same<S, wchar_t*>::value, T>;

template <typename T>
using STSIntervalSingleFieldCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_DAY, T>;
template <typename T>
using STSIntervalSecondCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_SECOND, T>;
template <typename T>
using STSIntervalDayHourCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_DAY_TO_HOUR, T>;
template <typename T>
using STSIntervalDayMinuteCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_DAY_TO_MINUTE, T>;
template <typename T>
using STSIntervalDaySecondCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_DAY_TO_SECOND, T>;
template <typename T>
using STSIntervalHourMinuteCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_HOUR_TO_MINUTE, T>;
template <typename T>
using STSIntervalHourSecondCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_HOUR_TO_SECOND, T>;
template <typename T>
using STSIntervalMinuteSecondCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_MINUTE_TO_SECOND, T>;
template <typename T>
using STSIntervalYearMonthCvt = IntervalToValueCvt<TDW_SQL_INTERVAL_YEAR_TO_MONTH, T>;

template <TDWType T>
using STSIntervalDayToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_DAY, T>;
template <TDWType T>
using STSIntervalDayHourToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_DAY_TO_HOUR, T>;
template <TDWType T>
using STSIntervalDayMinuteToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_DAY_TO_MINUTE, T>;
template <TDWType T>
using STSIntervalDaySecondToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_DAY_TO_SECOND, T>;
template <TDWType T>
using STSIntervalHourToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_HOUR, T>;
template <TDWType T>
using STSIntervalHourMinuteToIntervalCvt =
    IntervalToIntervalCvt<TDW_SQL_INTERVAL_HOUR_TO_MINUTE, T>;
template <TDWType T>
using STSIntervalHourSecondToIntervalCvt =
    IntervalToIntervalCvt<TDW_SQL_INTERVAL_HOUR_TO_SECOND, T>;
template <TDWType T>
using STSIntervalMinuteToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_MINUTE, T>;
template <TDWType T>
using STSIntervalMinuteSecondToIntervalCvt =
    IntervalToIntervalCvt<TDW_SQL_INTERVAL_MINUTE_TO_SECOND, T>;
template <TDWType T>
using STSIntervalSecondToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_SECOND, T>;
template <TDWType T>
using STSIntervalMonthToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_MONTH, T>;
template <TDWType T>
using STSIntervalYearToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_YEAR, T>;
template <TDWType T>
using STSIntervalYearMonthToIntervalCvt = IntervalToIntervalCvt<TDW_SQL_INTERVAL_YEAR_TO_MONTH, T>;

}
}

#endif
