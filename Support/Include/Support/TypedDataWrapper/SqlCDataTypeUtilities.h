// Questions about ODBC C type codes, and how a bound C type fixes the signedness of a
// parameter's SQL type. Stateless; drivers with custom C types replace it with a subclass.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATATYPEUTILITIES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCDATATYPEUTILITIES_H

#include "Support/AttributeData.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class SqlCTypeMetadata;
class SqlTypeMetadata;

class SqlCDataTypeUtilities {
public:
    virtual ~SqlCDataTypeUtilities() = default;

    /// SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY.
    virtual bool IsCharacterOrBinaryType(std::int16_t in_cType);
    /// SQL_C_FLOAT, SQL_C_DOUBLE.
    virtual bool IsApproximateNumericType(std::int16_t in_cType);
    /// SQL_C_NUMERIC.
    virtual bool IsExactNumericType(std::int16_t in_cType);
    /// SQL_C_TYPE_DATE, SQL_C_TYPE_TIME or a time type; not SQL_C_DATE.
    virtual bool IsDatetimeType(std::int16_t in_cType);
    /// The eleven signed, unsigned and plain integer codes; not SQL_C_BIT.
    virtual bool IsIntegerType(std::int16_t in_cType);
    /// 101 to 113.
    virtual bool IsIntervalType(std::int16_t in_cType);
    /// Hook for drivers: false.
    virtual bool IsSupportedCustomType(std::int16_t in_cType);
    /// Hook for drivers: false.
    virtual bool IsSupportedCustomMetadataField(std::int16_t in_cType, std::int16_t in_fieldId);
    /// Hook for drivers: ATTR_UINT32 for every field.
    virtual AttributeType GetCustomMetadataFieldType(std::int16_t in_fieldId);
    /// SQL_C_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP.
    virtual bool IsTimeType(std::int16_t in_cType);
    /// "SQL_C_CHAR" ... for the named codes; the code in decimal for any other (SQL_C_GUID and
    /// SQL_C_DEFAULT included).
    virtual quarn_wstring GetStringForCType(std::int16_t in_cType);
    /// False for the integer, character, binary and date codes and SQL_C_DEFAULT; true for all
    /// others, unknown codes included.
    virtual bool RequiresPrecision(std::int16_t in_cType);
    /// The four unsigned integer codes.
    virtual bool IsUnsigned(std::int16_t in_cType);

    /// True when binding the C type makes the parameter's SQL signedness equal to what is written
    /// to io_isUnsigned; false when the signedness is to be left alone.
    virtual bool ChangeSignedness(const SqlCTypeMetadata& in_cMetadata,
                                  const SqlTypeMetadata& in_sqlMetadata, bool& io_isUnsigned);
};

}
}

#endif
