// Translates the ODBC type codes that applications pass into TDWType values, says which codes
// the driver supports, what SQL_C_DEFAULT means for each SQL type, which ODBC code a TDWType
// has, and names a type description for messages. One per DSI connection, and one process-wide.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPECONVERSIONINFO_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TYPECONVERSIONINFO_H

#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>

namespace Quarn {
namespace Support {

class SqlCDataTypeUtilities;
class SqlConverterFactory;
class SqlDataTypeUtilities;
class TypeMetadata;

class TypeConversionInfo {
public:
    /// The lowest code the maps cover (SQL_C_UTINYINT); they reach up to 113.
    static constexpr std::int16_t C_TYPE_MIN = -28;
    static constexpr std::int16_t C_TYPE_MAX = 113;

    /// The process-wide instance, without utility objects; built while the library loads.
    static TypeConversionInfo s_instance;

    /// Stores the three pointers (not owned; null means the process-wide object of that class).
    TypeConversionInfo(SqlCDataTypeUtilities* in_sqlCDataTypeUtilities,
                       SqlDataTypeUtilities* in_sqlDataTypeUtilities,
                       SqlConverterFactory* in_sqlConverterFactory);

    /// The same with three null pointers.
    TypeConversionInfo();

    /// Whether the ODBC SQL type code is supported; codes outside -11 to 113 go to the SQL type
    /// utilities' custom hook.
    bool IsSupportedSQLType(std::int16_t in_sqlType) const;

    /// Whether the ODBC C type code is supported; driver codes (16384 and above) go to the C
    /// type utilities' custom hook.
    bool IsSupportedCType(std::int16_t in_cType) const;

    /// True for the SQL-side values (above 38).
    static bool IsSqlType(TDWType in_tdwType) { return in_tdwType > TDW_C_NOTYPE; }

    /// What SQL_C_DEFAULT means for a value of the SQL type. Any other value throws
    /// InvalidArgumentException naming "in_srcTDWType".
    TDWType GetCDefaultType(TDWType in_srcTDWType) const;

    /// The ODBC code of a type; 0 for types without one and for values outside 0 to 79.
    static std::int16_t GetSqlTypeForTDWType(TDWType in_tdwType);

    /// A printable type name for messages.
    quarn_wstring GetNameStringForTypeMetadata(const TypeMetadata* in_metadata) const;

    /// The TDWType of an ODBC SQL type code; TDW_SQL_NOTYPE for unknown codes.
    TDWType GetTDWTypeForSqlType(std::int16_t in_sqlType) const;

    /// The TDWType of an ODBC C type code; TDW_SQL_NOTYPE for unknown codes.
    TDWType GetTDWTypeForCType(std::int16_t in_cType) const;

    SqlConverterFactory* GetSqlConverterFactory() const { return m_sqlConverterFactory; }

    /// Whether the registry has a converter from one TDWType to the other, in the table of the
    /// pair's direction; a C-to-C pair never converts. Both must be below TDW_SQL_NOTYPE.
    bool CanConvert(TDWType in_sourceType, TDWType in_targetType) const;

    /// Whether a value of the ODBC SQL type can be delivered into a buffer of the ODBC C type.
    /// SQL_C_DEFAULT and SQL codes beyond the map answer true; driver C types go to the
    /// registry's hook. A mapped code without a type throws SupportException
    /// (SI_ERR_TDW_SQL_TYPE_NOT_FOUND or SI_ERR_TDW_C_TYPE_NOT_FOUND, the name and the code).
    bool CanConvertSqlToC(std::int16_t in_sqlType, std::int16_t in_cType) const;

    /// Whether an application value of the C type can be sent as the SQL type; the same rules,
    /// and a SQL type of SQL_C_DEFAULT throws SupportException (SI_ERR_INVALID_PARAM_SQL_TYPE).
    bool CanConvertCToSql(std::int16_t in_cType, std::int16_t in_sqlType) const;

private:
    static constexpr int MAP_SIZE = C_TYPE_MAX - C_TYPE_MIN + 1;

    /// The default C type of every SQL-side value: what SQL_C_DEFAULT means for it.
    static const std::map<TDWType, TDWType>& DefaultTypes();

    void FillMaps();

    SqlCDataTypeUtilities& GetSqlCDataTypeUtilities() const;
    SqlDataTypeUtilities& GetSqlDataTypeUtilities() const;
    /// The instance's registry, else the process-wide one.
    SqlConverterFactory& GetConverterFactory() const;
    /// The TDWType of a SQL code inside the map; an unmapped one throws.
    TDWType MapSqlTypeForCheck(std::int16_t in_sqlType) const;
    /// The TDWType of a C code inside the map; an unmapped one throws.
    TDWType MapCTypeForCheck(std::int16_t in_cType) const;

    TDWType m_sqlToTDWMap[MAP_SIZE];
    TDWType m_cToTDWMap[MAP_SIZE];
    SqlConverterFactory* m_sqlConverterFactory;
    SqlCDataTypeUtilities* m_sqlCDataTypeUtilities;
    SqlDataTypeUtilities* m_sqlDataTypeUtilities;
};

}
}

#endif
