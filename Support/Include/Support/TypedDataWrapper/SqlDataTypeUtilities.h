// Questions about ODBC SQL type codes: classification, names, verbose and interval codes, fixed
// column sizes and OLE DB type numbers. Stateless; a driver that knows custom types replaces it
// with a subclass, so the composite predicates call the simple ones through virtual dispatch.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATATYPEUTILITIES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATATYPEUTILITIES_H

#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlDataTypeUtilities {
public:
    virtual ~SqlDataTypeUtilities() = default;

    /// Character or wide character.
    virtual bool IsAnyCharacterType(std::int16_t in_sqlType);
    /// SQL_FLOAT, SQL_REAL, SQL_DOUBLE.
    virtual bool IsApproximateNumericType(std::int16_t in_sqlType);
    /// SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY.
    virtual bool IsBinaryType(std::int16_t in_sqlType);
    /// SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR.
    virtual bool IsCharacterType(std::int16_t in_sqlType);
    /// Binary, character or wide character.
    virtual bool IsCharacterOrBinaryType(std::int16_t in_sqlType);
    /// SQL_DATE, SQL_TYPE_DATE or a time type.
    virtual bool IsDatetimeType(std::int16_t in_sqlType);
    /// SQL_NUMERIC, SQL_DECIMAL.
    virtual bool IsExactNumericType(std::int16_t in_sqlType);
    /// SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT; not SQL_BIT.
    virtual bool IsIntegerType(std::int16_t in_sqlType);
    /// 101 to 113.
    virtual bool IsIntervalType(std::int16_t in_sqlType);
    /// SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARBINARY.
    virtual bool IsLOBType(std::int16_t in_sqlType);
    /// Approximate, exact or integer.
    virtual bool IsNumericType(std::int16_t in_sqlType);
    /// Hook for drivers: false.
    virtual bool IsSupportedCustomType(std::int16_t in_sqlType);
    /// Character, binary, numeric, datetime, interval, GUID or custom; so SQL_BIT is not.
    virtual bool IsSupportedType(std::int16_t in_sqlType);
    /// SQL_TIME, SQL_TIMESTAMP, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP.
    virtual bool IsTimeType(std::int16_t in_sqlType);
    /// SQL_GUID.
    virtual bool IsGUIDType(std::int16_t in_sqlType);
    /// SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR.
    virtual bool IsWideCharacterType(std::int16_t in_sqlType);
    /// Hook for drivers: false.
    virtual bool IsSupportedCustomMetadataField(std::int16_t in_sqlType, std::int16_t in_fieldId);
    /// Hook for drivers: ATTR_UINT32 for every field.
    virtual AttributeType GetCustomMetadataFieldType(std::int16_t in_fieldId);

    /// The size that the type alone fixes (interval sizes for leading precision 2 and six
    /// fractional digits); 0 for every other type.
    virtual std::uint32_t GetColumnSizeForSqlType(std::int16_t in_sqlType, bool in_isUnsigned);

    /// "SQL_CHAR" ... for the standard codes, "UNKNOWN" for any other.
    virtual quarn_wstring GetStringForSqlType(std::int16_t in_sqlType);

    /// The enumerator name of a SQL-side value; "TDW_SQL_NOTYPE" for C-side values and 79.
    virtual quarn_wstring GetStringForTDWType(TDWType in_tdwType);

    /// The OLE DB type number of the catalog rowsets; 0 for types it has none for.
    std::uint16_t GetDBTYPEForSQLType(std::int16_t in_sqlType, bool in_isSigned);

    /// SQL_DATETIME for the date and time codes, SQL_INTERVAL for the interval codes, the code
    /// itself otherwise.
    std::int16_t GetVerboseTypeFromConciseType(std::int16_t in_sqlType);

    /// SQL_DESC_DATETIME_INTERVAL_CODE of a concise type; 0 when it has none.
    std::int16_t GetIntervalCodeFromConciseType(std::int16_t in_sqlType);
};

}
}

#endif
