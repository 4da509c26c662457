// The fields of interval values, described once for every interval kind, and the one fold
// that carries the fields of one kind into another: larger units folded into a smaller leading
// field, a leading field split into larger units, and what falls below the finest field
// reported as lost. Totals are formed in 64 bits, so no fold wraps; the caller decides what a
// leading field beyond its own range means.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALFIELDS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_INTERVALFIELDS_H

#include "Support/IntervalType.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstdint>

namespace Quarn {
namespace Support {
namespace IntervalFields {

/// Field indexes: day-time kinds use DAY to SECOND, year-month kinds YEAR and MONTH.
enum : int
{
    DAY = 0,
    HOUR = 1,
    MINUTE = 2,
    SECOND = 3,
    YEAR = 0,
    MONTH = 1
};

/// Which fields an interval kind has: first (leading) to last (finest), both inclusive.
struct IntervalDescriptor {
    bool isYearMonth;
    int first;
    int last;

    constexpr bool HasSeconds() const { return !isYearMonth && (SECOND == last); }
    constexpr bool Has(int in_field) const { return (first <= in_field) && (in_field <= last); }
};

/// The descriptor of an interval kind; INTERVAL_INVALID gives the whole day-time range.
constexpr IntervalDescriptor DescriptorOf(IntervalType in_type)
{
    switch (in_type)
    {
    case INTERVAL_YEAR:
        return {true, YEAR, YEAR};
    case INTERVAL_MONTH:
        return {true, MONTH, MONTH};
    case INTERVAL_YEAR_TO_MONTH:
        return {true, YEAR, MONTH};
    case INTERVAL_DAY:
        return {false, DAY, DAY};
    case INTERVAL_HOUR:
        return {false, HOUR, HOUR};
    case INTERVAL_MINUTE:
        return {false, MINUTE, MINUTE};
    case INTERVAL_SECOND:
        return {false, SECOND, SECOND};
    case INTERVAL_DAY_TO_HOUR:
        return {false, DAY, HOUR};
    case INTERVAL_DAY_TO_MINUTE:
        return {false, DAY, MINUTE};
    case INTERVAL_DAY_TO_SECOND:
        return {false, DAY, SECOND};
    case INTERVAL_HOUR_TO_MINUTE:
        return {false, HOUR, MINUTE};
    case INTERVAL_HOUR_TO_SECOND:
        return {false, HOUR, SECOND};
    case INTERVAL_MINUTE_TO_SECOND:
        return {false, MINUTE, SECOND};
    default:
        return {false, DAY, SECOND};
    }
}

/// The ODBC SQLINTERVAL code (SQL_IS_YEAR 1 ... SQL_IS_MINUTE_TO_SECOND 13) of a kind.
constexpr int CodeOf(IntervalType in_type)
{
    switch (in_type)
    {
    case INTERVAL_YEAR:
        return 1;
    case INTERVAL_MONTH:
        return 2;
    case INTERVAL_DAY:
        return 3;
    case INTERVAL_HOUR:
        return 4;
    case INTERVAL_MINUTE:
        return 5;
    case INTERVAL_SECOND:
        return 6;
    case INTERVAL_YEAR_TO_MONTH:
        return 7;
    case INTERVAL_DAY_TO_HOUR:
        return 8;
    case INTERVAL_DAY_TO_MINUTE:
        return 9;
    case INTERVAL_DAY_TO_SECOND:
        return 10;
    case INTERVAL_HOUR_TO_MINUTE:
        return 11;
    case INTERVAL_HOUR_TO_SECOND:
        return 12;
    case INTERVAL_MINUTE_TO_SECOND:
        return 13;
    default:
        return 0;
    }
}

/// The kind of a C interval type (TDW_C_INTERVAL_*), else INTERVAL_INVALID.
constexpr IntervalType KindOfCType(TDWType in_type)
{
    switch (in_type)
    {
    case TDW_C_INTERVAL_DAY:
        return INTERVAL_DAY;
    case TDW_C_INTERVAL_DAY_TO_HOUR:
        return INTERVAL_DAY_TO_HOUR;
    case TDW_C_INTERVAL_DAY_TO_MINUTE:
        return INTERVAL_DAY_TO_MINUTE;
    case TDW_C_INTERVAL_DAY_TO_SECOND:
        return INTERVAL_DAY_TO_SECOND;
    case TDW_C_INTERVAL_HOUR:
        return INTERVAL_HOUR;
    case TDW_C_INTERVAL_HOUR_TO_MINUTE:
        return INTERVAL_HOUR_TO_MINUTE;
    case TDW_C_INTERVAL_HOUR_TO_SECOND:
        return INTERVAL_HOUR_TO_SECOND;
    case TDW_C_INTERVAL_MINUTE:
        return INTERVAL_MINUTE;
    case TDW_C_INTERVAL_MINUTE_TO_SECOND:
        return INTERVAL_MINUTE_TO_SECOND;
    case TDW_C_INTERVAL_MONTH:
        return INTERVAL_MONTH;
    case TDW_C_INTERVAL_SECOND:
        return INTERVAL_SECOND;
    case TDW_C_INTERVAL_YEAR:
        return INTERVAL_YEAR;
    case TDW_C_INTERVAL_YEAR_TO_MONTH:
        return INTERVAL_YEAR_TO_MONTH;
    default:
        return INTERVAL_INVALID;
    }
}

/// The kind of a SQL interval type (TDW_SQL_INTERVAL_*), else INTERVAL_INVALID.
constexpr IntervalType KindOfSqlType(TDWType in_type)
{
    switch (in_type)
    {
    case TDW_SQL_INTERVAL_DAY:
        return INTERVAL_DAY;
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
        return INTERVAL_DAY_TO_HOUR;
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
        return INTERVAL_DAY_TO_MINUTE;
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
        return INTERVAL_DAY_TO_SECOND;
    case TDW_SQL_INTERVAL_HOUR:
        return INTERVAL_HOUR;
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
        return INTERVAL_HOUR_TO_MINUTE;
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
        return INTERVAL_HOUR_TO_SECOND;
    case TDW_SQL_INTERVAL_MINUTE:
        return INTERVAL_MINUTE;
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
        return INTERVAL_MINUTE_TO_SECOND;
    case TDW_SQL_INTERVAL_MONTH:
        return INTERVAL_MONTH;
    case TDW_SQL_INTERVAL_SECOND:
        return INTERVAL_SECOND;
    case TDW_SQL_INTERVAL_YEAR:
        return INTERVAL_YEAR;
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
        return INTERVAL_YEAR_TO_MONTH;
    default:
        return INTERVAL_INVALID;
    }
}

/// A field's size in the finest unit of its family (seconds or months).
constexpr std::uint64_t UnitOf(bool in_isYearMonth, int in_field)
{
    if (in_isYearMonth)
        return (YEAR == in_field) ? 12 : 1;
    return (DAY == in_field) ? 86400 : (HOUR == in_field) ? 3600 : (MINUTE == in_field) ? 60 : 1;
}

/// An interval's fields, fields the kind lacks being 0. The fraction counts units of 10^-p for
/// a precision p the caller keeps.
struct IntervalValue {
    std::uint64_t field[4] = {0, 0, 0, 0};
    std::uint32_t fraction = 0;
    bool isNegative = false;
};

/// The value in the finest unit of its family, exact for fields below 2^32.
constexpr std::uint64_t Total(const IntervalDescriptor& in_kind, const IntervalValue& in_value)
{
    std::uint64_t total = 0;
    for (int f = in_kind.first; f <= in_kind.last; ++f)
        total += in_value.field[f] * UnitOf(in_kind.isYearMonth, f);
    return total;
}

/// Carries in_value of kind in_from into the fields of kind in_to (same family): the leading
/// field takes every larger unit, the later fields what remains. The sign and fraction are
/// copied (the fraction unscaled; dropped when in_to has no seconds). Returns true when a
/// non-zero part is dropped.
constexpr bool Fold(const IntervalDescriptor& in_from, const IntervalValue& in_value,
                    const IntervalDescriptor& in_to, IntervalValue& out_value)
{
    std::uint64_t rest = Total(in_from, in_value);
    out_value = IntervalValue();
    out_value.isNegative = in_value.isNegative;
    for (int f = in_to.first; f <= in_to.last; ++f)
    {
        const std::uint64_t unit = UnitOf(in_to.isYearMonth, f);
        out_value.field[f] = rest / unit;
        rest %= unit;
    }
    if (in_to.HasSeconds())
        out_value.fraction = in_value.fraction;
    return (0 != rest) || (!in_to.HasSeconds() && (0 != in_value.fraction));
}

/// The number of decimal digits of a value; zero has one.
constexpr int DigitCount(std::uint64_t in_value)
{
    int digits = 1;
    for (; in_value >= 10; in_value /= 10)
        ++digits;
    return digits;
}

/// 10^n for n of 0 to 19.
constexpr std::uint64_t PowerOfTen(int in_exponent)
{
    std::uint64_t power = 1;
    for (int i = 0; i < in_exponent; ++i)
        power *= 10;
    return power;
}

/// A fraction of in_from digits (below 10^in_from) re-expressed in in_to digits (both 0 to 9):
/// scaled up exactly, or cut toward zero; out_lost tells whether the cut dropped non-zero
/// digits.
constexpr std::uint32_t ScaleFraction(std::uint32_t in_fraction, int in_from, int in_to,
                                      bool& out_lost)
{
    out_lost = false;
    if (in_to >= in_from)
        return static_cast<std::uint32_t>(in_fraction * PowerOfTen(in_to - in_from));
    const std::uint64_t divisor = PowerOfTen(in_from - in_to);
    out_lost = 0 != (in_fraction % divisor);
    return static_cast<std::uint32_t>(in_fraction / divisor);
}

}
}
}

#endif
