// The conversion of one SQL value into one application C value. Every supported pair
// (source SQL type, target C type) has a functor SqlToCFunctor<S, T>; the pair catalogue below
// names the algorithm that converts it, and the algorithm, one template for all its pairs,
// holds the fields its builder copies out of the two type descriptions.
//
// The call, the same for every functor and for both the per-value and the column-wise callers:
//   functor(source, sourceLength, target, io_targetLength, listener)
// source: the value as the SqlData holds it (bytes for character and binary types, else one
// value holder); sourceLength: bytes, read only by character and binary sources; target: the
// application's buffer, or null to ask for the length only; io_targetLength: the capacity in,
// the value's length out; listener: where the outcomes are posted. Bad data is posted, never
// thrown.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCFUNCTOR_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCFUNCTOR_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TDWType.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IConversionListener;
class SqlCTypeMetadata;
class SqlTypeMetadata;

/// What a builder hands a functor to copy its fields from.
struct SqlToCBuildContext {
    const SqlTypeMetadata& source;
    const SqlCTypeMetadata& target;
    /// The C type's fixed size for fixed-length C types, else the application's octet length.
    std::int64_t capacity;
    /// The driver manager's encoding when the converter was built.
    EncodingType driverManagerEncoding;
};

/// The algorithms; each converts a family of pairs alike.
enum class SqlToCAlgorithm
{
    NONE,
    // Binary and GUID sources, and every value image into a binary buffer.
    BYTES_TO_BINARY,
    BINARY_TO_CHAR,
    BINARY_TO_WCHAR,
    GUID_TO_CHAR,
    GUID_TO_WCHAR,
    GUID_TO_GUID,
    IMAGE_TO_BINARY,
    // Character sources (the character targets have their own builder).
    CHAR_TO_INTEGER,
    CHAR_TO_NUMERIC,
    CHAR_TO_APPROX,
    CHAR_TO_BIT,
    CHAR_TO_GUID,
    CHAR_TO_DATE,
    CHAR_TO_TIME,
    CHAR_TO_TIMESTAMP,
    // Bit source.
    BIT_TO_CHAR,
    BIT_TO_WCHAR,
    BIT_TO_BIT,
    BIT_TO_FIXED,
    BIT_TO_SINGLE_INTERVAL,
    // Exact numeric sources.
    EXACT_TO_CHAR,
    EXACT_TO_WCHAR,
    EXACT_TO_BIT,
    EXACT_TO_NUMERIC,
    EXACT_TO_INTEGER,
    EXACT_TO_APPROX,
    EXACT_TO_SINGLE_INTERVAL,
    // Integer sources.
    INT_TO_CHAR,
    INT_TO_WCHAR,
    INT_TO_BIT,
    INT_TO_NUMERIC,
    INT_TO_INTEGER,
    INT_TO_APPROX,
    INT_TO_SINGLE_INTERVAL,
    // Shared: a numeric source into a multi-field interval is always refused.
    REFUSE_MULTI_INTERVAL,
    // Date, time and timestamp sources.
    DATETIME_TO_CHAR,
    DATETIME_TO_WCHAR,
    DATETIME_TO_DATE,
    DATETIME_TO_TIME,
    DATETIME_TO_TIMESTAMP,
    // Approximate sources.
    APPROX_TO_CHAR,
    APPROX_TO_WCHAR,
    APPROX_TO_BIT,
    APPROX_TO_NUMERIC,
    APPROX_TO_INTEGER,
    APPROX_TO_APPROX,
    APPROX_TO_SINGLE_INTERVAL,
    // Interval sources, and text read as an interval.
    CHAR_TO_INTERVAL,
    INTERVAL_TO_TEXT,
    INTERVAL_TO_INTERVAL,
    INTERVAL_TO_INTEGER,
    INTERVAL_TO_NUMERIC
};

constexpr bool IsNarrowCharSqlType(TDWType in_type)
{
    return (TDW_SQL_CHAR <= in_type) && (in_type <= TDW_SQL_LONGVARCHAR);
}
constexpr bool IsWideCharSqlType(TDWType in_type)
{
    return (TDW_SQL_WCHAR <= in_type) && (in_type <= TDW_SQL_WLONGVARCHAR);
}
constexpr bool IsCharSqlType(TDWType in_type)
{
    return IsNarrowCharSqlType(in_type) || IsWideCharSqlType(in_type);
}
constexpr bool IsBinarySqlType(TDWType in_type)
{
    return (TDW_SQL_BINARY <= in_type) && (in_type <= TDW_SQL_LONGVARBINARY);
}
constexpr bool IsExactSqlType(TDWType in_type)
{
    return (TDW_SQL_NUMERIC == in_type) || (TDW_SQL_DECIMAL == in_type);
}
constexpr bool IsIntegerSqlType(TDWType in_type)
{
    return (TDW_SQL_STINYINT <= in_type) && (in_type <= TDW_SQL_UBIGINT);
}
constexpr bool IsApproxSqlType(TDWType in_type)
{
    return (TDW_SQL_REAL <= in_type) && (in_type <= TDW_SQL_DOUBLE);
}
constexpr bool IsDateTimeSqlType(TDWType in_type)
{
    return (TDW_SQL_TYPE_DATE <= in_type) && (in_type <= TDW_SQL_TYPE_TIMESTAMP);
}
constexpr bool IsIntervalSqlType(TDWType in_type)
{
    return (TDW_SQL_INTERVAL_DAY <= in_type) && (in_type <= TDW_SQL_INTERVAL_YEAR_TO_MONTH);
}
constexpr bool IsIntegerCType(TDWType in_type)
{
    return (TDW_C_STINYINT <= in_type) && (in_type <= TDW_C_LONG);
}
constexpr bool IsApproxCType(TDWType in_type)
{
    return (TDW_C_FLOAT == in_type) || (TDW_C_DOUBLE == in_type);
}
constexpr bool IsIntervalCType(TDWType in_type)
{
    return (TDW_C_INTERVAL_DAY <= in_type) && (in_type <= TDW_C_INTERVAL_YEAR_TO_MONTH);
}
/// The SQLINTERVAL code of a single-field interval C type (1 year ... 6 second), else 0.
constexpr int SingleFieldIntervalCode(TDWType in_type)
{
    switch (in_type)
    {
    case TDW_C_INTERVAL_YEAR:
        return 1;
    case TDW_C_INTERVAL_MONTH:
        return 2;
    case TDW_C_INTERVAL_DAY:
        return 3;
    case TDW_C_INTERVAL_HOUR:
        return 4;
    case TDW_C_INTERVAL_MINUTE:
        return 5;
    case TDW_C_INTERVAL_SECOND:
        return 6;
    default:
        return 0;
    }
}

/// The SQL-to-C support matrix: bit T set when source S converts to C type T.
constexpr std::uint64_t SqlToCTargetsOf(TDWType in_source)
{
    constexpr std::uint64_t ALL = (std::uint64_t(1) << (TDW_C_GUID + 1)) - 1;
    constexpr std::uint64_t LONG = std::uint64_t(1) << TDW_C_LONG;
    constexpr std::uint64_t NUMBERS =
        ((std::uint64_t(1) << (TDW_C_DOUBLE + 1)) - 1) |
        (((std::uint64_t(1) << (TDW_C_INTERVAL_YEAR_TO_MONTH + 1)) - 1) &
         ~((std::uint64_t(1) << TDW_C_INTERVAL_DAY) - 1));
    constexpr std::uint64_t TEXT_AND_BINARY = (std::uint64_t(1) << TDW_C_CHAR) |
                                              (std::uint64_t(1) << TDW_C_WCHAR) |
                                              (std::uint64_t(1) << TDW_C_BINARY);
    auto bit = [](TDWType in_t) { return std::uint64_t(1) << in_t; };
    auto range = [](TDWType in_first, TDWType in_last) {
        return ((std::uint64_t(1) << (in_last + 1)) - 1) & ~((std::uint64_t(1) << in_first) - 1);
    };
    const std::uint64_t dayTimeIntervals =
        range(TDW_C_INTERVAL_DAY, TDW_C_INTERVAL_MINUTE_TO_SECOND) | bit(TDW_C_INTERVAL_SECOND);
    const std::uint64_t yearMonthIntervals =
        bit(TDW_C_INTERVAL_MONTH) | bit(TDW_C_INTERVAL_YEAR) | bit(TDW_C_INTERVAL_YEAR_TO_MONTH);
    const std::uint64_t integersAndText = TEXT_AND_BINARY | range(TDW_C_NUMERIC, TDW_C_LONG);
    switch (in_source)
    {
    case TDW_SQL_CHAR:
    case TDW_SQL_LONGVARCHAR:
        return ALL;
    case TDW_SQL_VARCHAR:
    case TDW_SQL_WCHAR:
    case TDW_SQL_WVARCHAR:
    case TDW_SQL_WLONGVARCHAR:
        return ALL & ~LONG;
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY:
    case TDW_SQL_LONGVARBINARY:
        return TEXT_AND_BINARY;
    case TDW_SQL_SINTEGER:
        return NUMBERS & ~bit(TDW_C_INTERVAL_MINUTE_TO_SECOND);
    case TDW_SQL_BIT:
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL:
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT:
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT:
    case TDW_SQL_UINTEGER:
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT:
    case TDW_SQL_REAL:
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE:
        return NUMBERS;
    case TDW_SQL_TYPE_DATE:
        return TEXT_AND_BINARY | bit(TDW_C_TYPE_DATE) | bit(TDW_C_TYPE_TIMESTAMP);
    case TDW_SQL_TYPE_TIME:
        return TEXT_AND_BINARY | bit(TDW_C_TYPE_TIME) | bit(TDW_C_TYPE_TIMESTAMP);
    case TDW_SQL_TYPE_TIMESTAMP:
        return TEXT_AND_BINARY | range(TDW_C_TYPE_DATE, TDW_C_TYPE_TIMESTAMP);
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_SECOND:
        return (integersAndText & ~bit(TDW_C_BIT)) | dayTimeIntervals;
    case TDW_SQL_INTERVAL_MINUTE:
        return (integersAndText & ~bit(TDW_C_BIT) & ~bit(TDW_C_TINYINT)) | dayTimeIntervals;
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_YEAR:
        return (integersAndText & ~bit(TDW_C_BIT)) | yearMonthIntervals;
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
        return TEXT_AND_BINARY | dayTimeIntervals;
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
        return TEXT_AND_BINARY | yearMonthIntervals;
    case TDW_SQL_GUID:
        return TEXT_AND_BINARY | bit(TDW_C_GUID);
    default:
        return 0;
    }
}

constexpr bool IsSqlToCSupported(TDWType in_source, TDWType in_target)
{
    return (in_target <= TDW_C_GUID) && (0 != (SqlToCTargetsOf(in_source) >> in_target & 1));
}

/// The pair catalogue: the algorithm of each supported pair that is built so far, NONE for the
/// rest. The character-to-character pairs are chosen by encodings instead (their own builder).
constexpr SqlToCAlgorithm SqlToCAlgorithmOf(TDWType in_source, TDWType in_target)
{
    if (!IsSqlToCSupported(in_source, in_target))
        return SqlToCAlgorithm::NONE;
    const bool multiInterval =
        IsIntervalCType(in_target) && (0 == SingleFieldIntervalCode(in_target));
    if (TDW_C_BINARY == in_target)
    {
        return (IsCharSqlType(in_source) || IsBinarySqlType(in_source))
                   ? SqlToCAlgorithm::BYTES_TO_BINARY
                   : SqlToCAlgorithm::IMAGE_TO_BINARY;
    }
    if (IsBinarySqlType(in_source))
    {
        return (TDW_C_CHAR == in_target) ? SqlToCAlgorithm::BINARY_TO_CHAR
                                         : SqlToCAlgorithm::BINARY_TO_WCHAR;
    }
    if (TDW_SQL_GUID == in_source)
    {
        return (TDW_C_CHAR == in_target)    ? SqlToCAlgorithm::GUID_TO_CHAR
               : (TDW_C_WCHAR == in_target) ? SqlToCAlgorithm::GUID_TO_WCHAR
                                            : SqlToCAlgorithm::GUID_TO_GUID;
    }
    // Interval sources, and text read as an interval.
    if (IsCharSqlType(in_source) && IsIntervalCType(in_target))
        return SqlToCAlgorithm::CHAR_TO_INTERVAL;
    if (IsIntervalSqlType(in_source))
    {
        if ((TDW_C_CHAR == in_target) || (TDW_C_WCHAR == in_target))
            return SqlToCAlgorithm::INTERVAL_TO_TEXT;
        if (IsIntervalCType(in_target))
            return SqlToCAlgorithm::INTERVAL_TO_INTERVAL;
        if (TDW_C_NUMERIC == in_target)
            return SqlToCAlgorithm::INTERVAL_TO_NUMERIC;
        return SqlToCAlgorithm::INTERVAL_TO_INTEGER;
    }
    if (IsCharSqlType(in_source))
    {
        if (IsIntegerCType(in_target))
            return SqlToCAlgorithm::CHAR_TO_INTEGER;
        if (IsApproxCType(in_target))
            return SqlToCAlgorithm::CHAR_TO_APPROX;
        if (TDW_C_NUMERIC == in_target)
            return SqlToCAlgorithm::CHAR_TO_NUMERIC;
        if (TDW_C_BIT == in_target)
            return SqlToCAlgorithm::CHAR_TO_BIT;
        if (TDW_C_GUID == in_target)
            return SqlToCAlgorithm::CHAR_TO_GUID;
        if (TDW_C_TYPE_DATE == in_target)
            return SqlToCAlgorithm::CHAR_TO_DATE;
        if (TDW_C_TYPE_TIME == in_target)
            return SqlToCAlgorithm::CHAR_TO_TIME;
        if (TDW_C_TYPE_TIMESTAMP == in_target)
            return SqlToCAlgorithm::CHAR_TO_TIMESTAMP;
        return SqlToCAlgorithm::NONE;
    }
    if (TDW_SQL_BIT == in_source)
    {
        if (TDW_C_CHAR == in_target)
            return SqlToCAlgorithm::BIT_TO_CHAR;
        if (TDW_C_WCHAR == in_target)
            return SqlToCAlgorithm::BIT_TO_WCHAR;
        if (TDW_C_BIT == in_target)
            return SqlToCAlgorithm::BIT_TO_BIT;
        if (multiInterval)
            return SqlToCAlgorithm::REFUSE_MULTI_INTERVAL;
        if (IsIntervalCType(in_target))
            return SqlToCAlgorithm::BIT_TO_SINGLE_INTERVAL;
        return SqlToCAlgorithm::BIT_TO_FIXED;
    }
    if (IsExactSqlType(in_source))
    {
        if (TDW_C_CHAR == in_target)
            return SqlToCAlgorithm::EXACT_TO_CHAR;
        if (TDW_C_WCHAR == in_target)
            return SqlToCAlgorithm::EXACT_TO_WCHAR;
        if (TDW_C_BIT == in_target)
            return SqlToCAlgorithm::EXACT_TO_BIT;
        if (TDW_C_NUMERIC == in_target)
            return SqlToCAlgorithm::EXACT_TO_NUMERIC;
        if (IsIntegerCType(in_target))
            return SqlToCAlgorithm::EXACT_TO_INTEGER;
        if (IsApproxCType(in_target))
            return SqlToCAlgorithm::EXACT_TO_APPROX;
        if (multiInterval)
            return SqlToCAlgorithm::REFUSE_MULTI_INTERVAL;
        return SqlToCAlgorithm::EXACT_TO_SINGLE_INTERVAL;
    }
    if (IsIntegerSqlType(in_source))
    {
        if (TDW_C_CHAR == in_target)
            return SqlToCAlgorithm::INT_TO_CHAR;
        if (TDW_C_WCHAR == in_target)
            return SqlToCAlgorithm::INT_TO_WCHAR;
        if (TDW_C_BIT == in_target)
            return SqlToCAlgorithm::INT_TO_BIT;
        if (TDW_C_NUMERIC == in_target)
            return SqlToCAlgorithm::INT_TO_NUMERIC;
        if (IsIntegerCType(in_target))
            return SqlToCAlgorithm::INT_TO_INTEGER;
        if (IsApproxCType(in_target))
            return SqlToCAlgorithm::INT_TO_APPROX;
        if (multiInterval)
            return SqlToCAlgorithm::REFUSE_MULTI_INTERVAL;
        return SqlToCAlgorithm::INT_TO_SINGLE_INTERVAL;
    }
    if (IsDateTimeSqlType(in_source))
    {
        if (TDW_C_CHAR == in_target)
            return SqlToCAlgorithm::DATETIME_TO_CHAR;
        if (TDW_C_WCHAR == in_target)
            return SqlToCAlgorithm::DATETIME_TO_WCHAR;
        if (TDW_C_TYPE_DATE == in_target)
            return SqlToCAlgorithm::DATETIME_TO_DATE;
        if (TDW_C_TYPE_TIME == in_target)
            return SqlToCAlgorithm::DATETIME_TO_TIME;
        return SqlToCAlgorithm::DATETIME_TO_TIMESTAMP;
    }
    if (IsApproxSqlType(in_source))
    {
        if (TDW_C_CHAR == in_target)
            return SqlToCAlgorithm::APPROX_TO_CHAR;
        if (TDW_C_WCHAR == in_target)
            return SqlToCAlgorithm::APPROX_TO_WCHAR;
        if (TDW_C_BIT == in_target)
            return SqlToCAlgorithm::APPROX_TO_BIT;
        if (TDW_C_NUMERIC == in_target)
            return SqlToCAlgorithm::APPROX_TO_NUMERIC;
        if (IsIntegerCType(in_target))
            return SqlToCAlgorithm::APPROX_TO_INTEGER;
        if (IsApproxCType(in_target))
            return SqlToCAlgorithm::APPROX_TO_APPROX;
        if (multiInterval)
            return SqlToCAlgorithm::REFUSE_MULTI_INTERVAL;
        return SqlToCAlgorithm::APPROX_TO_SINGLE_INTERVAL;
    }
    return SqlToCAlgorithm::NONE;
}

/// One algorithm for all its pairs; specialised in the algorithm headers.
template <SqlToCAlgorithm A, TDWType S, TDWType T>
class SqlToCAlgorithmImpl;

/// The functor of one pair: the catalogue's algorithm with the pair fixed. Held by value and
/// called directly; the third parameter is always void.
template <TDWType S, TDWType T, typename V = void>
class SqlToCFunctor : public SqlToCAlgorithmImpl<SqlToCAlgorithmOf(S, T), S, T> {
public:
    explicit SqlToCFunctor(const SqlToCBuildContext& in_context)
        : SqlToCAlgorithmImpl<SqlToCAlgorithmOf(S, T), S, T>(in_context)
    {
    }
};

}
}

#endif
