// The value type each SQL type's SqlData holds, and the reading and writing of those values.
// Text and binary types are named by tags: char* for narrow text, wchar_t* for wide text in
// the metadata's encoding (never read as wchar_t), unsigned char* for binary.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLVALUES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLVALUES_H

#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDayHourInterval.h"
#include "Support/TypedDataWrapper/TDWDayMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWHourMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

#include <cstring>
#include <type_traits>

namespace Quarn {
namespace Support {

template <TDWType S>
struct SqlValueOf;
#define QUARN_SQL_VALUE(TDW, VALUE)                                                                \
    template <>                                                                                    \
    struct SqlValueOf<TDW> {                                                                       \
        using Type = VALUE;                                                                        \
    }
QUARN_SQL_VALUE(TDW_SQL_CHAR, char*);
QUARN_SQL_VALUE(TDW_SQL_VARCHAR, char*);
QUARN_SQL_VALUE(TDW_SQL_LONGVARCHAR, char*);
QUARN_SQL_VALUE(TDW_SQL_WCHAR, wchar_t*);
QUARN_SQL_VALUE(TDW_SQL_WVARCHAR, wchar_t*);
QUARN_SQL_VALUE(TDW_SQL_WLONGVARCHAR, wchar_t*);
QUARN_SQL_VALUE(TDW_SQL_BIT, unsigned char);
QUARN_SQL_VALUE(TDW_SQL_BINARY, unsigned char*);
QUARN_SQL_VALUE(TDW_SQL_VARBINARY, unsigned char*);
QUARN_SQL_VALUE(TDW_SQL_LONGVARBINARY, unsigned char*);
QUARN_SQL_VALUE(TDW_SQL_NUMERIC, TDWExactNumericType);
QUARN_SQL_VALUE(TDW_SQL_DECIMAL, TDWExactNumericType);
QUARN_SQL_VALUE(TDW_SQL_STINYINT, signed char);
QUARN_SQL_VALUE(TDW_SQL_UTINYINT, unsigned char);
QUARN_SQL_VALUE(TDW_SQL_SSMALLINT, short);
QUARN_SQL_VALUE(TDW_SQL_USMALLINT, unsigned short);
QUARN_SQL_VALUE(TDW_SQL_SINTEGER, int);
QUARN_SQL_VALUE(TDW_SQL_UINTEGER, unsigned int);
QUARN_SQL_VALUE(TDW_SQL_SBIGINT, long long);
QUARN_SQL_VALUE(TDW_SQL_UBIGINT, unsigned long long);
QUARN_SQL_VALUE(TDW_SQL_REAL, float);
QUARN_SQL_VALUE(TDW_SQL_FLOAT, double);
QUARN_SQL_VALUE(TDW_SQL_DOUBLE, double);
QUARN_SQL_VALUE(TDW_SQL_TYPE_DATE, TDWDate);
QUARN_SQL_VALUE(TDW_SQL_TYPE_TIME, TDWTime);
QUARN_SQL_VALUE(TDW_SQL_TYPE_TIMESTAMP, TDWTimestamp);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_DAY, TDWSingleFieldInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_DAY_TO_HOUR, TDWDayHourInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_DAY_TO_MINUTE, TDWDayMinuteInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_DAY_TO_SECOND, TDWDaySecondInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_HOUR, TDWSingleFieldInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_HOUR_TO_MINUTE, TDWHourMinuteInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_HOUR_TO_SECOND, TDWHourSecondInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_MINUTE, TDWSingleFieldInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_MINUTE_TO_SECOND, TDWMinuteSecondInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_MONTH, TDWSingleFieldInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_SECOND, TDWSecondInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_YEAR, TDWSingleFieldInterval);
QUARN_SQL_VALUE(TDW_SQL_INTERVAL_YEAR_TO_MONTH, TDWYearMonthInterval);
QUARN_SQL_VALUE(TDW_SQL_GUID, TDWGuid);
#undef QUARN_SQL_VALUE

template <TDWType S>
using SqlValue = typename SqlValueOf<S>::Type;

/// The value object a fixed-size SqlData holds in place.
template <typename V>
inline V& SqlValueRef(SqlData& in_data)
{
    return *reinterpret_cast<V*>(in_data.GetBuffer());
}

/// A copy of a plain value, whatever the buffer's alignment.
template <typename V>
inline V ReadSqlValue(SqlData& in_data)
{
    static_assert(std::is_trivially_copyable<V>::value, "class holders are read in place");
    V value;
    std::memcpy(&value, in_data.GetBuffer(), sizeof(V));
    return value;
}

template <typename V>
inline void WriteSqlValue(SqlData& io_data, V in_value)
{
    static_assert(std::is_trivially_copyable<V>::value, "class holders are assigned in place");
    std::memcpy(io_data.GetBuffer(), &in_value, sizeof(V));
}

/// The start every fixed-size target shares: the target's converted length becomes its
/// value's size; a NULL source makes the target NULL. Returns whether there is a value to
/// convert (the target's NULL flag is then cleared).
template <typename V>
inline bool StartFixedTarget(SqlData& in_source, SqlData& io_target)
{
    io_target.SetConvertedLength(sizeof(V));
    io_target.SetNull(in_source.IsNull());
    return !in_source.IsNull();
}

}
}

#endif
