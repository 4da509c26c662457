/*
 * Answers questions about ODBC C type codes: which family a code belongs to, whether it is
 * unsigned, whether it needs a precision and how it is spelled in text. The answers come from
 * plain tests on the code, with no state kept between calls. The metadata factory asks
 * RequiresPrecision and IsSupportedCustomType while it builds metadata. ChangeSignedness also
 * looks at the SQL side and combines both type codes to decide a sign.
 */
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"

#include "Support/AsciiWString.h"
#include "Support/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace Support {

bool SqlCDataTypeUtilities::IsCharacterOrBinaryType(std::int16_t in_cType)
{
    return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType) || (SQL_C_BINARY == in_cType);
}

bool SqlCDataTypeUtilities::IsApproximateNumericType(std::int16_t in_cType)
{
    return (SQL_C_FLOAT == in_cType) || (SQL_C_DOUBLE == in_cType);
}

bool SqlCDataTypeUtilities::IsExactNumericType(std::int16_t in_cType)
{
    return SQL_C_NUMERIC == in_cType;
}

// IsTimeType also covers both timestamp codes, so this call brings in timestamps as well as
// SQL_C_TIME. The factory's defaults table does mark SQL_C_DATE with F_DATETIME, so this answer
// and that flag differ for it.
bool SqlCDataTypeUtilities::IsDatetimeType(std::int16_t in_cType)
{
    // SQL_C_DATE is left out, unlike SQL_DATE on the SQL side; callers rely on that.
    return (SQL_C_TYPE_DATE == in_cType) || (SQL_C_TYPE_TIME == in_cType) || IsTimeType(in_cType);
}

bool SqlCDataTypeUtilities::IsIntegerType(std::int16_t in_cType)
{
    switch (in_cType)
    {
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_TINYINT:
    case SQL_C_LONG:
    case SQL_C_SHORT:
        return true;
    default:
        return false;
    }
}

bool SqlCDataTypeUtilities::IsIntervalType(std::int16_t in_cType)
{
    // The ODBC interval codes run without gaps from 101 (year) to 113 (minute to second), so two
    // bounds cover all thirteen.
    return (SQL_C_INTERVAL_YEAR <= in_cType) && (SQL_C_INTERVAL_MINUTE_TO_SECOND >= in_cType);
}

bool SqlCDataTypeUtilities::IsSupportedCustomType(std::int16_t)
{
    // With false for each code, the factory's test for custom types also comes out false when it
    // asks this method.
    return false;
}

bool SqlCDataTypeUtilities::IsSupportedCustomMetadataField(std::int16_t, std::int16_t)
{
    return false;
}

AttributeType SqlCDataTypeUtilities::GetCustomMetadataFieldType(std::int16_t)
{
    // No custom field is reported as supported above, so this is one fixed answer whatever the
    // field id.
    return ATTR_UINT32;
}

bool SqlCDataTypeUtilities::IsTimeType(std::int16_t in_cType)
{
    return (SQL_C_TIME == in_cType) || (SQL_C_TIMESTAMP == in_cType) ||
           (SQL_C_TYPE_TIME == in_cType) || (SQL_C_TYPE_TIMESTAMP == in_cType);
}

// Codes without a case, such as SQL_C_GUID and SQL_C_DEFAULT, come back as their number, so an
// unknown code still gives usable text instead of an error.
quarn_wstring SqlCDataTypeUtilities::GetStringForCType(std::int16_t in_cType)
{
    const char* name = nullptr;
    switch (in_cType)
    {
    case SQL_C_CHAR:
        name = "SQL_C_CHAR";
        break;
    case SQL_C_WCHAR:
        name = "SQL_C_WCHAR";
        break;
    case SQL_C_BINARY:
        name = "SQL_C_BINARY";
        break;
    case SQL_C_BIT:
        name = "SQL_C_BIT";
        break;
    case SQL_C_TINYINT:
        name = "SQL_C_TINYINT";
        break;
    case SQL_C_STINYINT:
        name = "SQL_C_STINYINT";
        break;
    case SQL_C_UTINYINT:
        name = "SQL_C_UTINYINT";
        break;
    case SQL_C_SHORT:
        name = "SQL_C_SHORT";
        break;
    case SQL_C_SSHORT:
        name = "SQL_C_SSHORT";
        break;
    case SQL_C_USHORT:
        name = "SQL_C_USHORT";
        break;
    case SQL_C_LONG:
        name = "SQL_C_LONG";
        break;
    case SQL_C_SLONG:
        name = "SQL_C_SLONG";
        break;
    case SQL_C_ULONG:
        name = "SQL_C_ULONG";
        break;
    case SQL_C_SBIGINT:
        name = "SQL_C_SBIGINT";
        break;
    case SQL_C_UBIGINT:
        name = "SQL_C_UBIGINT";
        break;
    case SQL_C_FLOAT:
        name = "SQL_C_FLOAT";
        break;
    case SQL_C_DOUBLE:
        name = "SQL_C_DOUBLE";
        break;
    case SQL_C_NUMERIC:
        name = "SQL_C_NUMERIC";
        break;
    case SQL_C_DATE:
        name = "SQL_C_DATE";
        break;
    case SQL_C_TIME:
        name = "SQL_C_TIME";
        break;
    case SQL_C_TIMESTAMP:
        name = "SQL_C_TIMESTAMP";
        break;
    case SQL_C_TYPE_DATE:
        name = "SQL_C_TYPE_DATE";
        break;
    case SQL_C_TYPE_TIME:
        name = "SQL_C_TYPE_TIME";
        break;
    case SQL_C_TYPE_TIMESTAMP:
        name = "SQL_C_TYPE_TIMESTAMP";
        break;
    case SQL_C_INTERVAL_YEAR:
        name = "SQL_C_INTERVAL_YEAR";
        break;
    case SQL_C_INTERVAL_MONTH:
        name = "SQL_C_INTERVAL_MONTH";
        break;
    case SQL_C_INTERVAL_DAY:
        name = "SQL_C_INTERVAL_DAY";
        break;
    case SQL_C_INTERVAL_HOUR:
        name = "SQL_C_INTERVAL_HOUR";
        break;
    case SQL_C_INTERVAL_MINUTE:
        name = "SQL_C_INTERVAL_MINUTE";
        break;
    case SQL_C_INTERVAL_SECOND:
        name = "SQL_C_INTERVAL_SECOND";
        break;
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
        name = "SQL_C_INTERVAL_YEAR_TO_MONTH";
        break;
    case SQL_C_INTERVAL_DAY_TO_HOUR:
        name = "SQL_C_INTERVAL_DAY_TO_HOUR";
        break;
    case SQL_C_INTERVAL_DAY_TO_MINUTE:
        name = "SQL_C_INTERVAL_DAY_TO_MINUTE";
        break;
    case SQL_C_INTERVAL_DAY_TO_SECOND:
        name = "SQL_C_INTERVAL_DAY_TO_SECOND";
        break;
    case SQL_C_INTERVAL_HOUR_TO_MINUTE:
        name = "SQL_C_INTERVAL_HOUR_TO_MINUTE";
        break;
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
        name = "SQL_C_INTERVAL_HOUR_TO_SECOND";
        break;
    case SQL_C_INTERVAL_MINUTE_TO_SECOND:
        name = "SQL_C_INTERVAL_MINUTE_TO_SECOND";
        break;
    default:
        return NumberConverter::ConvertInt16ToWString(in_cType);
    }
    return MakeAsciiWString(name);
}

bool SqlCDataTypeUtilities::RequiresPrecision(std::int16_t in_cType)
{
    switch (in_cType)
    {
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_CHAR:
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
    case SQL_C_DEFAULT:
        return false;
    default:
        // Whatever is not listed above and is not an integer needs a precision. That covers
        // numeric, floats, times, timestamps and intervals, but also SQL_C_BIT, SQL_C_GUID and
        // codes this class does not know.
        return !IsIntegerType(in_cType);
    }
}

// The plain SQL_C_TINYINT, SQL_C_SHORT and SQL_C_LONG count as signed here, and ChangeSignedness
// relies on that.
bool SqlCDataTypeUtilities::IsUnsigned(std::int16_t in_cType)
{
    return (SQL_C_UTINYINT == in_cType) || (SQL_C_UBIGINT == in_cType) ||
           (SQL_C_ULONG == in_cType) || (SQL_C_USHORT == in_cType);
}

// Returns true when the C type settles the sign, which is then in io_isUnsigned. Unsigned codes
// settle it for any SQL type; most signed ones depend on the SQL type's width. SQL_C_SLONG with
// SQL_INTEGER returns true and clears the flag. With SQL_SMALLINT it returns false and leaves the
// flag alone, since four signed bytes can hold a smallint of either sign.
bool SqlCDataTypeUtilities::ChangeSignedness(const SqlCTypeMetadata& in_cMetadata,
                                             const SqlTypeMetadata& in_sqlMetadata,
                                             bool& io_isUnsigned)
{
    const std::int16_t cType = in_cMetadata.GetSqlCType();
    const std::int16_t sqlType = in_sqlMetadata.GetSqlType();
    // A signed C type narrower than the SQL type says nothing about the SQL type's sign.
    bool change = false;
    switch (cType)
    {
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
        io_isUnsigned = true;
        return true;
    // One byte is the narrowest width, so a signed tinyint decides whatever the SQL type is.
    case SQL_C_STINYINT:
        io_isUnsigned = false;
        return true;
    case SQL_C_TINYINT:
        io_isUnsigned = IsUnsigned(cType);
        return true;
    case SQL_C_SBIGINT:
        change = (SQL_BIGINT == sqlType);
        break;
    case SQL_C_SLONG:
        change = (SQL_BIGINT == sqlType) || (SQL_INTEGER == sqlType);
        break;
    // Two signed bytes are wider than a tinyint only, so any other SQL type is settled as signed,
    // SQL_BIGINT included.
    case SQL_C_SSHORT:
        change = (SQL_TINYINT != sqlType);
        break;
    // The plain codes take their sign from IsUnsigned, which is false for them, so the result
    // rests on the same SQL type tests as for SQL_C_SLONG.
    case SQL_C_LONG:
        io_isUnsigned = IsUnsigned(cType);
        return io_isUnsigned || (SQL_BIGINT == sqlType) || (SQL_INTEGER == sqlType);
    case SQL_C_SHORT:
        io_isUnsigned = IsUnsigned(cType);
        return io_isUnsigned || (SQL_TINYINT != sqlType);
    default:
        return false;
    }
    if (change)
        io_isUnsigned = false;
    return change;
}

}
}
