// What the result set's source files share: the component id, logging and the Raziv type maps.
#ifndef QUARN_DSII_DRRESULTSETINTERNALS_H
#define QUARN_DSII_DRRESULTSETINTERNALS_H

#include "DSII/DRLog.h"

#include <sqlext.h>

#include <cstdint>
#include <string>

// QUARN_DR_LOG for the result set's entries.
#define RS_LOG(log, level, function, ...)                                                          \
    QUARN_DR_LOG(log, level, "DRResultSet", function, __VA_ARGS__)

// RS_LOG at trace level for entries made once per row: the level is asked first, so that
// with tracing off the arguments are not evaluated and no variadic call is made.
#define RS_TRACE(log, function, ...)                                                               \
    do                                                                                             \
    {                                                                                              \
        if ((nullptr != (log)) && (::Quarn::Support::LOG_TRACE <= (log)->GetLogLevel()))           \
            RS_LOG(log, Trace, function, __VA_ARGS__);                                             \
    } while (0)

namespace Raziv {
class SlicedByteBuf;
class ValueVectorBase;
class ValueVectorVarWidth;
}

namespace Quarn {
namespace Orvan {

struct Settings;

namespace ResultSetDetail {

// The width of a number as the batch stores it and its SqlData holds it; 0 for other types.
// A BIT's holder is one byte, while the batch keeps it as one bit.
inline std::uint32_t NumberWidth(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The SQL type a batch column of the minor type is read as; 0 for a type the driver has no
// reader for. The unsigned integers read as the integer type of their width, unsigned.
std::int16_t ReadableSqlType(int in_minorType);
bool IsUnsignedMinorType(int in_minorType);
// Whether the data mode is one the driver reads: required or optional.
bool IsReadableMode(int in_dataMode);
inline bool IsIntegerSqlType(std::int16_t in_sqlType)
{
    return (SQL_TINYINT == in_sqlType) || (SQL_SMALLINT == in_sqlType) ||
           (SQL_INTEGER == in_sqlType) || (SQL_BIGINT == in_sqlType);
}

inline bool IsNumberSqlType(std::int16_t in_sqlType)
{
    return IsIntegerSqlType(in_sqlType) || (SQL_REAL == in_sqlType) || (SQL_DOUBLE == in_sqlType) ||
           (SQL_DECIMAL == in_sqlType);
}

// Whether a later batch's value of type in_from is read into a column of type in_to: an
// integer into any integer or a decimal (22003 where the value does not fit), any number into
// a REAL or a DOUBLE (its nearest value; 22003 beyond a REAL's range), a character value into
// any number (its text read as that number; 22018 when it is none, 22003 when it does not fit),
// a decimal into a decimal of another precision or scale (exact at its scale; 22003 where it does
// not fit) and a date into a timestamp (midnight of its day).
inline bool CanConvertValue(std::int16_t in_from, std::int16_t in_to)
{
    if (IsIntegerSqlType(in_from) && (IsIntegerSqlType(in_to) || (SQL_DECIMAL == in_to)))
        return true;
    if (IsNumberSqlType(in_from) && ((SQL_REAL == in_to) || (SQL_DOUBLE == in_to)))
        return true;
    if ((SQL_VARCHAR == in_from) && IsNumberSqlType(in_to))
        return true;
    if ((SQL_DECIMAL == in_from) && (SQL_DECIMAL == in_to))
        return true;
    return (SQL_TYPE_DATE == in_from) && (SQL_TYPE_TIMESTAMP == in_to);
}

// Whether a later batch's value of type in_from is read into a column of type in_to as its
// text: a number, date, time or timestamp into a character column.
inline bool CanConvertToText(std::int16_t in_from, std::int16_t in_to)
{
    return (SQL_VARCHAR == in_to) &&
           (IsNumberSqlType(in_from) || (SQL_TYPE_DATE == in_from) || (SQL_TYPE_TIME == in_from) ||
            (SQL_TYPE_TIMESTAMP == in_from));
}

// Names for messages; empty for a value without one.
std::string MinorTypeName(int in_minorType);
std::string DataModeName(int in_dataMode);
// Status names for traces; empty for a status without one.
const char* StatusName(int in_status);

// Writes row in_row of a fixed-size column as the value holder of its SQL type (what the
// column's SqlData holds) to out_value; false for the character and binary types, which are
// read otherwise. Both fetch roads read through it, so they hand the converters the same bytes.
bool ReadFixedSizeValue(std::int16_t in_sqlType, int in_sourceType,
                        const Raziv::ValueVectorBase& in_vector,
                        const Raziv::SlicedByteBuf& in_bytes, std::uint64_t in_row,
                        const Settings* in_settings, unsigned char* out_value);

// What an empty value points at: the converters may copy from it, never from null.
extern const unsigned char EMPTY_VALUE[1];
}
}
}

#endif
