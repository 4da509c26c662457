/*
 * Answers questions about ODBC SQL type codes: which family a code belongs to, its column size,
 * its printable name, its OLE DB type number, and its verbose type and subcode. The functions keep
 * no state and depend only on their arguments, so they can be called in any order. The broad
 * family tests are built from the narrow ones, so a code added to a narrow test also changes the
 * broad ones, up to IsSupportedType. Most inputs are concise codes; GetStringForTDWType works on
 * the separate TDWType numbering instead. Unknown codes yield false, zero or a fallback name
 * rather than an error.
 */
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include "Support/AsciiWString.h"
#include "Support/TypedDataWrapper/TypeNameConstants.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace Support {

namespace {

// The enumerator names of the SQL-side values, from TDW_SQL_CHAR on. The name of
// TDW_SQL_INTERVAL_MINUTE carries a stray "case" that callers have always seen.
const char* const TDW_SQL_NAMES[] = {"TDW_SQL_CHAR",
                                     "TDW_SQL_VARCHAR",
                                     "TDW_SQL_LONGVARCHAR",
                                     "TDW_SQL_WCHAR",
                                     "TDW_SQL_WVARCHAR",
                                     "TDW_SQL_WLONGVARCHAR",
                                     "TDW_SQL_BIT",
                                     "TDW_SQL_BINARY",
                                     "TDW_SQL_VARBINARY",
                                     "TDW_SQL_LONGVARBINARY",
                                     "TDW_SQL_NUMERIC",
                                     "TDW_SQL_DECIMAL",
                                     "TDW_SQL_STINYINT",
                                     "TDW_SQL_UTINYINT",
                                     "TDW_SQL_SSMALLINT",
                                     "TDW_SQL_USMALLINT",
                                     "TDW_SQL_SINTEGER",
                                     "TDW_SQL_UINTEGER",
                                     "TDW_SQL_SBIGINT",
                                     "TDW_SQL_UBIGINT",
                                     "TDW_SQL_REAL",
                                     "TDW_SQL_FLOAT",
                                     "TDW_SQL_DOUBLE",
                                     "TDW_SQL_TYPE_DATE",
                                     "TDW_SQL_TYPE_TIME",
                                     "TDW_SQL_TYPE_TIMESTAMP",
                                     "TDW_SQL_INTERVAL_DAY",
                                     "TDW_SQL_INTERVAL_DAY_TO_HOUR",
                                     "TDW_SQL_INTERVAL_DAY_TO_MINUTE",
                                     "TDW_SQL_INTERVAL_DAY_TO_SECOND",
                                     "TDW_SQL_INTERVAL_HOUR",
                                     "TDW_SQL_INTERVAL_HOUR_TO_MINUTE",
                                     "TDW_SQL_INTERVAL_HOUR_TO_SECOND",
                                     "TDW_SQL_INTERVAL_MINUTEcase",
                                     "TDW_SQL_INTERVAL_MINUTE_TO_SECOND",
                                     "TDW_SQL_INTERVAL_MONTH",
                                     "TDW_SQL_INTERVAL_SECOND",
                                     "TDW_SQL_INTERVAL_YEAR",
                                     "TDW_SQL_INTERVAL_YEAR_TO_MONTH",
                                     "TDW_SQL_GUID"};

// Only the count is checked. GetStringForTDWType finds names by position, so the order must also
// follow TDWType.
static_assert(sizeof(TDW_SQL_NAMES) / sizeof(TDW_SQL_NAMES[0]) == TDW_SQL_GUID - TDW_SQL_CHAR + 1,
              "one name per SQL-side value");

}

bool SqlDataTypeUtilities::IsAnyCharacterType(std::int16_t in_sqlType)
{
    return IsCharacterType(in_sqlType) || IsWideCharacterType(in_sqlType);
}

bool SqlDataTypeUtilities::IsApproximateNumericType(std::int16_t in_sqlType)
{
    return (SQL_FLOAT == in_sqlType) || (SQL_REAL == in_sqlType) || (SQL_DOUBLE == in_sqlType);
}

bool SqlDataTypeUtilities::IsBinaryType(std::int16_t in_sqlType)
{
    return (SQL_BINARY == in_sqlType) || (SQL_VARBINARY == in_sqlType) ||
           (SQL_LONGVARBINARY == in_sqlType);
}

// Narrow types only; SQL_WCHAR and its relatives need IsWideCharacterType, or IsAnyCharacterType
// for both.
bool SqlDataTypeUtilities::IsCharacterType(std::int16_t in_sqlType)
{
    return (SQL_CHAR == in_sqlType) || (SQL_VARCHAR == in_sqlType) ||
           (SQL_LONGVARCHAR == in_sqlType);
}

bool SqlDataTypeUtilities::IsCharacterOrBinaryType(std::int16_t in_sqlType)
{
    return IsBinaryType(in_sqlType) || IsCharacterType(in_sqlType) ||
           IsWideCharacterType(in_sqlType);
}

// SQL_DATE has the same value, 9, as the verbose code SQL_DATETIME, so that code passes this test
// too.
bool SqlDataTypeUtilities::IsDatetimeType(std::int16_t in_sqlType)
{
    return (SQL_DATE == in_sqlType) || (SQL_TYPE_DATE == in_sqlType) || IsTimeType(in_sqlType);
}

// Integers are exact as well but are not counted here; IsNumericType adds them through
// IsIntegerType.
bool SqlDataTypeUtilities::IsExactNumericType(std::int16_t in_sqlType)
{
    return (SQL_NUMERIC == in_sqlType) || (SQL_DECIMAL == in_sqlType);
}

bool SqlDataTypeUtilities::IsIntegerType(std::int16_t in_sqlType)
{
    return (SQL_TINYINT == in_sqlType) || (SQL_BIGINT == in_sqlType) ||
           (SQL_INTEGER == in_sqlType) || (SQL_SMALLINT == in_sqlType);
}

// ODBC numbers the concise interval codes without gaps from 101 (SQL_INTERVAL_YEAR) to 113
// (SQL_INTERVAL_MINUTE_TO_SECOND), so a range test is enough. The verbose code SQL_INTERVAL is 10
// and fails it.
bool SqlDataTypeUtilities::IsIntervalType(std::int16_t in_sqlType)
{
    return (SQL_INTERVAL_YEAR <= in_sqlType) && (SQL_INTERVAL_MINUTE_TO_SECOND >= in_sqlType);
}

// These codes are also character or binary types, so a caller that treats long data differently
// must test for it before the wider families.
bool SqlDataTypeUtilities::IsLOBType(std::int16_t in_sqlType)
{
    return (SQL_LONGVARCHAR == in_sqlType) || (SQL_WLONGVARCHAR == in_sqlType) ||
           (SQL_LONGVARBINARY == in_sqlType);
}

// SQL_BIT is in none of the three groups and so does not count as numeric.
bool SqlDataTypeUtilities::IsNumericType(std::int16_t in_sqlType)
{
    return IsApproximateNumericType(in_sqlType) || IsExactNumericType(in_sqlType) ||
           IsIntegerType(in_sqlType);
}

bool SqlDataTypeUtilities::IsSupportedCustomType(std::int16_t)
{
    return false;
}

bool SqlDataTypeUtilities::IsSupportedType(std::int16_t in_sqlType)
{
    return IsCharacterOrBinaryType(in_sqlType) || IsNumericType(in_sqlType) ||
           IsDatetimeType(in_sqlType) || IsIntervalType(in_sqlType) || IsGUIDType(in_sqlType) ||
           IsSupportedCustomType(in_sqlType);
}

// Timestamps count as time types here, but plain dates do not; IsDatetimeType adds the dates. The
// old and new ODBC codes are both accepted, for example SQL_TIME (10) and SQL_TYPE_TIME (92).
bool SqlDataTypeUtilities::IsTimeType(std::int16_t in_sqlType)
{
    return (SQL_TIME == in_sqlType) || (SQL_TIMESTAMP == in_sqlType) ||
           (SQL_TYPE_TIME == in_sqlType) || (SQL_TYPE_TIMESTAMP == in_sqlType);
}

bool SqlDataTypeUtilities::IsGUIDType(std::int16_t in_sqlType)
{
    return SQL_GUID == in_sqlType;
}

bool SqlDataTypeUtilities::IsWideCharacterType(std::int16_t in_sqlType)
{
    return (SQL_WCHAR == in_sqlType) || (SQL_WVARCHAR == in_sqlType) ||
           (SQL_WLONGVARCHAR == in_sqlType);
}

bool SqlDataTypeUtilities::IsSupportedCustomMetadataField(std::int16_t, std::int16_t)
{
    return false;
}

// The answer ignores the field. IsSupportedCustomMetadataField accepts no field, so a caller that
// asks it first has no use for this value.
AttributeType SqlDataTypeUtilities::GetCustomMetadataFieldType(std::int16_t)
{
    return ATTR_UINT32;
}

// Sizes count decimal digits for the numbers and characters for GUIDs, dates and intervals. Note
// that the flag here is in_isUnsigned, while GetDBTYPEForSQLType takes the opposite, in_isSigned.
std::uint32_t SqlDataTypeUtilities::GetColumnSizeForSqlType(std::int16_t in_sqlType,
                                                            bool in_isUnsigned)
{
    switch (in_sqlType)
    {
    case SQL_GUID:
        // Thirty-two hexadecimal digits plus four hyphens.
        return 36;
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 3;
    case SQL_BIGINT:
        // Only this integer type gains a digit when unsigned: 9223372036854775807 has 19 digits
        // and 18446744073709551615 has 20. For SQL_INTEGER, 2147483647 and 4294967295 both have
        // 10.
        return in_isUnsigned ? 20 : 19;
    case SQL_INTEGER:
        return 10;
    case SQL_SMALLINT:
        return 5;
    case SQL_REAL:
        return 7;
    case SQL_DOUBLE:
        return 15;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        // The length of yyyy-mm-dd.
        return 10;
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
        return 2;
    case SQL_INTERVAL_SECOND:
        // Two digits of seconds, a point and six fractional digits: 2 + 1 + 6 = 9. The other
        // intervals ending in seconds include the same fraction.
        return 9;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        // Two two-digit fields and one separator: 2 + 1 + 2 = 5.
        return 5;
    case SQL_INTERVAL_DAY_TO_MINUTE:
        return 8;
    case SQL_INTERVAL_DAY_TO_SECOND:
        // A day, a space, hh:mm:ss and a six-digit fraction: 2 + 1 + 8 + 1 + 6 = 18. Without the
        // day and space it is 15, and without the hour and its colon 12, as below.
        return 18;
    case SQL_INTERVAL_HOUR_TO_SECOND:
        return 15;
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return 12;
    default:
        // Zero means that the type code alone fixes no size here, as with SQL_VARCHAR, SQL_DECIMAL
        // or SQL_TIMESTAMP. Callers must not take it for a real width.
        return 0;
    }
}

// Expects concise codes. The verbose codes share values with old date codes, so SQL_DATETIME (9)
// gets the name of SQL_DATE and SQL_INTERVAL (10) that of SQL_TIME; adding cases for them would
// not compile, as the labels would be duplicates.
quarn_wstring SqlDataTypeUtilities::GetStringForSqlType(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_CHAR:
        return TN_CHAR();
    case SQL_VARCHAR:
        return TN_VARCHAR();
    case SQL_LONGVARCHAR:
        return TN_LONGVARCHAR();
    case SQL_WCHAR:
        return TN_WCHAR();
    case SQL_WVARCHAR:
        return TN_WVARCHAR();
    case SQL_WLONGVARCHAR:
        return TN_WLONGVARCHAR();
    case SQL_BIT:
        return TN_BIT();
    case SQL_TINYINT:
        return TN_TINYINT();
    case SQL_SMALLINT:
        return TN_SMALLINT();
    case SQL_INTEGER:
        return TN_INTEGER();
    case SQL_BIGINT:
        return TN_BIGINT();
    case SQL_REAL:
        return TN_REAL();
    case SQL_FLOAT:
        return TN_FLOAT();
    case SQL_DOUBLE:
        return TN_DOUBLE();
    case SQL_NUMERIC:
        return TN_NUMERIC();
    case SQL_DECIMAL:
        return TN_DECIMAL();
    case SQL_BINARY:
        return TN_BINARY();
    case SQL_VARBINARY:
        return TN_VARBINARY();
    case SQL_LONGVARBINARY:
        return TN_LONGVARBINARY();
    case SQL_DATE:
        return TN_DATE();
    case SQL_TIME:
        return TN_TIME();
    case SQL_TIMESTAMP:
        return TN_TIMESTAMP();
    case SQL_TYPE_DATE:
        return TN_TYPE_DATE();
    case SQL_TYPE_TIME:
        return TN_TYPE_TIME();
    case SQL_TYPE_TIMESTAMP:
        return TN_TYPE_TIMESTAMP();
    case SQL_GUID:
        return TN_GUID();
    case SQL_INTERVAL_YEAR:
        return TN_INTERVAL_YEAR();
    case SQL_INTERVAL_MONTH:
        return TN_INTERVAL_MONTH();
    case SQL_INTERVAL_DAY:
        return TN_INTERVAL_DAY();
    case SQL_INTERVAL_HOUR:
        return TN_INTERVAL_HOUR();
    case SQL_INTERVAL_MINUTE:
        return TN_INTERVAL_MINUTE();
    case SQL_INTERVAL_SECOND:
        return TN_INTERVAL_SECOND();
    case SQL_INTERVAL_YEAR_TO_MONTH:
        return TN_INTERVAL_YEAR_TO_MONTH();
    case SQL_INTERVAL_DAY_TO_HOUR:
        return TN_INTERVAL_DAY_TO_HOUR();
    case SQL_INTERVAL_DAY_TO_MINUTE:
        return TN_INTERVAL_DAY_TO_MINUTE();
    case SQL_INTERVAL_DAY_TO_SECOND:
        return TN_INTERVAL_DAY_TO_SECOND();
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        return TN_INTERVAL_HOUR_TO_MINUTE();
    case SQL_INTERVAL_HOUR_TO_SECOND:
        return TN_INTERVAL_HOUR_TO_SECOND();
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return TN_INTERVAL_MINUTE_TO_SECOND();
    default:
        return TN_UNKNOWN();
    }
}

quarn_wstring SqlDataTypeUtilities::GetStringForTDWType(TDWType in_tdwType)
{
    // The range test guards the array offset; TDW_SQL_CHAR maps to entry 0 and TDW_SQL_GUID to the
    // last one.
    if ((TDW_SQL_CHAR <= in_tdwType) && (TDW_SQL_GUID >= in_tdwType))
        return MakeAsciiWString(TDW_SQL_NAMES[in_tdwType - TDW_SQL_CHAR]);
    if (TDW_SQL_CUSTOM == in_tdwType)
        return MakeAsciiWString("TDW_SQL_CUSTOM");
    // Every other value ends here, C-side types included, so this name does not prove that the
    // input was TDW_SQL_NOTYPE.
    return MakeAsciiWString("TDW_SQL_NOTYPE");
}

std::uint16_t SqlDataTypeUtilities::GetDBTYPEForSQLType(std::int16_t in_sqlType, bool in_isSigned)
{
    // OLE DB's DBTYPE numbers.
    switch (in_sqlType)
    {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    // Intervals with several fields or with fractional seconds do not fit one integer, so they are
    // reported as strings; the single-field ones further down are reported as 32-bit integers.
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return 129;  // DBTYPE_STR
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return 130;  // DBTYPE_WSTR
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return 128;  // DBTYPE_BYTES
    case SQL_NUMERIC:
        return 131;  // DBTYPE_NUMERIC
    case SQL_DECIMAL:
        return 14;  // DBTYPE_DECIMAL
    case SQL_BIT:
        return 11;  // DBTYPE_BOOL
    case SQL_TINYINT:
        // The signed number comes first in each of these four pairs: DBTYPE_I1 or DBTYPE_UI1 here,
        // then the I2, I4 and I8 pairs. For example, an unsigned SQL_INTEGER gives 19, DBTYPE_UI4.
        return in_isSigned ? 16 : 17;
    case SQL_SMALLINT:
        return in_isSigned ? 2 : 18;
    case SQL_INTEGER:
        return in_isSigned ? 3 : 19;
    case SQL_BIGINT:
        return in_isSigned ? 20 : 21;
    case SQL_FLOAT:
    case SQL_REAL:
        return 4;  // DBTYPE_R4
    case SQL_DOUBLE:
        return 5;  // DBTYPE_R8
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return 133;  // DBTYPE_DBDATE
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return 134;  // DBTYPE_DBTIME
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return 135;  // DBTYPE_DBTIMESTAMP
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
        return 3;  // DBTYPE_I4
    case SQL_GUID:
        return 72;  // DBTYPE_GUID
    default:
        // Zero is DBTYPE_EMPTY, so an unknown code is reported as having no type.
        return 0;
    }
}

// Apply this once, to a concise code. SQL_INTERVAL_DAY (103) gives SQL_INTERVAL (10), but feeding
// 10 back in matches SQL_TIME, which has the same value, and gives SQL_DATETIME (9).
std::int16_t SqlDataTypeUtilities::GetVerboseTypeFromConciseType(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return SQL_DATETIME;
    default:
        // A type that is neither datetime nor interval is its own verbose type and comes back
        // unchanged.
        return ((SQL_INTERVAL_YEAR <= in_sqlType) && (SQL_INTERVAL_MINUTE_TO_SECOND >= in_sqlType))
                   ? static_cast<std::int16_t>(SQL_INTERVAL)
                   : in_sqlType;
    }
}

// The subcode has meaning only together with the verbose type: 1 stands for a date under
// SQL_DATETIME but for a year under SQL_INTERVAL. Use GetVerboseTypeFromConciseType on the same
// code to tell them apart.
std::int16_t SqlDataTypeUtilities::GetIntervalCodeFromConciseType(std::int16_t in_sqlType)
{
    switch (in_sqlType)
    {
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_INTERVAL_YEAR:
        return 1;
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case SQL_INTERVAL_MONTH:
        return 2;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_DAY:
        return 3;
    default:
        // Concise interval codes are 100 plus their subcode, so SQL_INTERVAL_HOUR (104) gives 4
        // and SQL_INTERVAL_MINUTE_TO_SECOND (113) gives 13. Types without a subcode give 0.
        return ((SQL_INTERVAL_HOUR <= in_sqlType) && (SQL_INTERVAL_MINUTE_TO_SECOND >= in_sqlType))
                   ? static_cast<std::int16_t>(in_sqlType - 100)
                   : 0;
    }
}

}
}
