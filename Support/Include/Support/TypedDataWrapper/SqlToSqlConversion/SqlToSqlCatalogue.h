// The SQL-to-SQL pair catalogue: for every pair of SQL types, the family of converter that
// turns a value of the first into a value of the second, or NONE. The one list the table's
// cells, the builders and the tests all come from.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLCATALOGUE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLCATALOGUE_H

#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TDWType.h"

namespace Quarn {
namespace Support {

// Sorts each pair of SQL types into one conversion family at compile time, so that a caller can
// pick a converter without testing types itself. SqlToSqlFamilyOf settles the source group first
// and the target second, leaning on the small type predicates below, and IsSqlToSqlSupported only
// asks whether its answer differs from NONE. Nothing here holds state or sees a value: a family
// names the kind of converter, and a value can still be refused when it is converted.
enum class SqlToSqlFamily
{
    NONE,
    // Text sources.
    CHAR_TO_CHAR,  // chosen by the encodings at build time
    CHAR_TO_BIT,
    CHAR_TO_BINARY,
    CHAR_TO_EXACT,
    CHAR_TO_INTEGER,
    CHAR_TO_APPROX,
    CHAR_TO_DATE,
    CHAR_TO_TIME,
    CHAR_TO_TIMESTAMP,
    CHAR_TO_INTERVAL,
    CHAR_TO_GUID,
    // Bit and binary sources.
    BIT_TO_VALUE,
    BINARY_TO_TEXT,
    // Copies of a value of the same representation.
    IDENT_FIXED,
    // Chosen only for binary into binary. Text into text stays CHAR_TO_CHAR even between equal
    // encodings, since the encodings are not known from the two types.
    IDENT_VARLEN,
    // Number sources.
    NUMBER_TO_NUMBER,  // integer to integer, and integer or REAL widened to a floating type
    APPROX_TO_INTEGER,
    EXACT_TO_NUMBER,
    NUMBER_TO_EXACT,
    EXACT_TO_EXACT,
    DOUBLE_TO_SINGLE,
    NUMBER_TO_TEXT,
    NUMBER_TO_BIT,
    // Shared by number, date/time and interval sources; a BIT goes into binary through
    // BIT_TO_VALUE instead.
    FIXED_TO_BINARY,
    NUMBER_TO_SINGLE_INTERVAL,
    NUMBER_TO_SECOND_INTERVAL,
    // Covers INTERVAL SECOND as well as the single-field intervals, where integers, decimals and
    // BIT have a family for each.
    APPROX_TO_INTERVAL,
    NUMBER_TO_MULTI_INTERVAL,  // refuses every value
    // Date, time, timestamp and GUID sources.
    DATETIME_TO_VALUE,
    GUID_TO_TEXT,
    // Interval sources.
    INTERVAL_TO_VALUE,
    DAY_TIME_TO_INTERVAL,
    YEAR_MONTH_TO_INTERVAL
};

constexpr bool IsYearMonthSqlType(TDWType in_type)
{
    return (TDW_SQL_INTERVAL_MONTH == in_type) || (TDW_SQL_INTERVAL_YEAR == in_type) ||
           (TDW_SQL_INTERVAL_YEAR_TO_MONTH == in_type);
}
// A range test, so it depends on the order of the TDWType enumerators: every day-time interval
// must lie between DAY and YEAR_TO_MONTH. The year-month types inside that range are taken out
// again.
constexpr bool IsDayTimeSqlType(TDWType in_type)
{
    return (TDW_SQL_INTERVAL_DAY <= in_type) && (in_type <= TDW_SQL_INTERVAL_YEAR_TO_MONTH) &&
           !IsYearMonthSqlType(in_type);
}
/// The interval types with one field: DAY, HOUR, MINUTE, MONTH, YEAR (SECOND apart).
constexpr bool IsSingleFieldSqlType(TDWType in_type)
{
    return (TDW_SQL_INTERVAL_DAY == in_type) || (TDW_SQL_INTERVAL_HOUR == in_type) ||
           (TDW_SQL_INTERVAL_MINUTE == in_type) || (TDW_SQL_INTERVAL_MONTH == in_type) ||
           (TDW_SQL_INTERVAL_YEAR == in_type);
}
// Defined by exclusion: an interval type added to TDWType counts as multi-field, and so refuses
// numbers, until it is listed as single-field.
constexpr bool IsMultiFieldSqlType(TDWType in_type)
{
    return IsIntervalSqlType(in_type) && !IsSingleFieldSqlType(in_type) &&
           (TDW_SQL_INTERVAL_SECOND != in_type);
}
/// Integers, exact and approximate numbers.
constexpr bool IsNumberSqlType(TDWType in_type)
{
    return IsExactSqlType(in_type) || IsIntegerSqlType(in_type) || IsApproxSqlType(in_type);
}

// The first matching test wins, so the order of the branches is part of the rule. Each source
// group returns on every path, which lets later branches assume that the earlier groups are gone.
constexpr SqlToSqlFamily SqlToSqlFamilyOf(TDWType in_source, TDWType in_target)
{
    using F = SqlToSqlFamily;
    const bool text = IsCharSqlType(in_target);
    if (IsCharSqlType(in_source))
    {
        if (text)
            return F::CHAR_TO_CHAR;
        if (TDW_SQL_BIT == in_target)
            return F::CHAR_TO_BIT;
        if (IsBinarySqlType(in_target))
            return F::CHAR_TO_BINARY;
        if (IsExactSqlType(in_target))
            return F::CHAR_TO_EXACT;
        if (IsIntegerSqlType(in_target))
            return F::CHAR_TO_INTEGER;
        if (IsApproxSqlType(in_target))
            return F::CHAR_TO_APPROX;
        if (TDW_SQL_TYPE_DATE == in_target)
            return F::CHAR_TO_DATE;
        if (TDW_SQL_TYPE_TIME == in_target)
            return F::CHAR_TO_TIME;
        if (TDW_SQL_TYPE_TIMESTAMP == in_target)
            return F::CHAR_TO_TIMESTAMP;
        if (IsIntervalSqlType(in_target))
            return F::CHAR_TO_INTERVAL;
        if (TDW_SQL_GUID == in_target)
            return F::CHAR_TO_GUID;
        return F::NONE;
    }
    if (IsBinarySqlType(in_source))
    {
        if (text)
            return F::BINARY_TO_TEXT;
        return IsBinarySqlType(in_target) ? F::IDENT_VARLEN : F::NONE;
    }
    // Must come before the BIT and number branches: both answer NONE for a target that is not
    // text, binary, BIT or a number, so INTEGER into INTERVAL DAY would be lost there.
    const bool numberOrBit = (TDW_SQL_BIT == in_source) || IsNumberSqlType(in_source);
    if (numberOrBit && IsIntervalSqlType(in_target))
    {
        // Still a family rather than NONE, so the pair counts as supported although its converter
        // refuses every value with 22015.
        if (IsMultiFieldSqlType(in_target))
            return F::NUMBER_TO_MULTI_INTERVAL;
        if (IsApproxSqlType(in_source))
            return F::APPROX_TO_INTERVAL;
        return (TDW_SQL_INTERVAL_SECOND == in_target) ? F::NUMBER_TO_SECOND_INTERVAL
                                                      : F::NUMBER_TO_SINGLE_INTERVAL;
    }
    if (TDW_SQL_BIT == in_source)
    {
        if (TDW_SQL_BIT == in_target)
            return F::IDENT_FIXED;
        const bool valueTarget = text || IsBinarySqlType(in_target) || IsNumberSqlType(in_target);
        return valueTarget ? F::BIT_TO_VALUE : F::NONE;
    }
    if (IsNumberSqlType(in_source))
    {
        if (text)
            return F::NUMBER_TO_TEXT;
        if (TDW_SQL_BIT == in_target)
            return F::NUMBER_TO_BIT;
        if (IsBinarySqlType(in_target))
            return F::FIXED_TO_BINARY;
        if (!IsNumberSqlType(in_target))
            return F::NONE;
        const bool sourceDouble = (TDW_SQL_FLOAT == in_source) || (TDW_SQL_DOUBLE == in_source);
        const bool targetDouble = (TDW_SQL_FLOAT == in_target) || (TDW_SQL_DOUBLE == in_target);
        // A decimal is fitted to its target's precision and scale, even into its own type.
        if (IsExactSqlType(in_source))
            return IsExactSqlType(in_target) ? F::EXACT_TO_EXACT : F::EXACT_TO_NUMBER;
        // FLOAT and DOUBLE share one representation, so FLOAT into DOUBLE is a plain copy. REAL
        // into DOUBLE is not, and falls through to NUMBER_TO_NUMBER.
        if ((in_source == in_target) || (sourceDouble && targetDouble))
            return F::IDENT_FIXED;
        if (IsExactSqlType(in_target))
            return F::NUMBER_TO_EXACT;
        if (sourceDouble && (TDW_SQL_REAL == in_target))
            return F::DOUBLE_TO_SINGLE;
        if (IsApproxSqlType(in_source) && IsIntegerSqlType(in_target))
            return F::APPROX_TO_INTEGER;
        // What is left is an integer into a different integer type, an integer into a floating
        // type, or REAL into FLOAT or DOUBLE.
        return F::NUMBER_TO_NUMBER;
    }
    if (IsDateTimeSqlType(in_source))
    {
        if (IsBinarySqlType(in_target))
            return F::FIXED_TO_BINARY;
        if (TDW_SQL_TYPE_DATE == in_source && TDW_SQL_TYPE_DATE == in_target)
            return F::IDENT_FIXED;
        // TIME into TIME and TIMESTAMP into TIMESTAMP are converted, not copied, because the
        // fraction must be cut to the target's precision. DATE into TIME and TIME into DATE match
        // no case and give NONE.
        const bool dateTimeTarget =
            (TDW_SQL_TYPE_TIMESTAMP == in_target) ||
            (TDW_SQL_TYPE_TIMESTAMP == in_source && IsDateTimeSqlType(in_target)) ||
            (TDW_SQL_TYPE_TIME == in_source && TDW_SQL_TYPE_TIME == in_target);
        return (text || dateTimeTarget) ? F::DATETIME_TO_VALUE : F::NONE;
    }
    if (IsIntervalSqlType(in_source))
    {
        // Multi-field intervals are included for number targets too; the converter answers those
        // with 07006. An approximate number or BIT target reaches NONE below.
        if (text || IsExactSqlType(in_target) || IsIntegerSqlType(in_target))
            return F::INTERVAL_TO_VALUE;
        if (IsBinarySqlType(in_target))
            return F::FIXED_TO_BINARY;
        // An interval into its own type also lands here instead of in IDENT_FIXED, since the
        // target's leading or fractional precision may be smaller. Crossing the families, as in
        // DAY into MONTH, gives NONE.
        if (IsDayTimeSqlType(in_source) && IsDayTimeSqlType(in_target))
            return F::DAY_TIME_TO_INTERVAL;
        if (IsYearMonthSqlType(in_source) && IsYearMonthSqlType(in_target))
            return F::YEAR_MONTH_TO_INTERVAL;
        return F::NONE;
    }
    if (TDW_SQL_GUID == in_source)
    {
        if (text)
            return F::GUID_TO_TEXT;
        return (TDW_SQL_GUID == in_target) ? F::IDENT_FIXED : F::NONE;
    }
    return F::NONE;
}

// True means that a converter family exists for the pair, not that a given value will convert.
constexpr bool IsSqlToSqlSupported(TDWType in_source, TDWType in_target)
{
    return SqlToSqlFamily::NONE != SqlToSqlFamilyOf(in_source, in_target);
}

}
}

#endif
