#include "CatalogFunctions/CatalogFunctionInfo.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace ODBC {

namespace {

const char* const NAMES[] = {
    "SQLTables",           "SQLTables (catalogs)", "SQLTables (schemas)", "SQLTables (table types)",
    "SQLTablePrivileges",  "SQLColumns",           "SQLColumnPrivileges", "SQLForeignKeys",
    "SQLPrimaryKeys",      "SQLSpecialColumns",    "SQLStatistics",       "SQLProcedures",
    "SQLProcedureColumns", "SQLGetTypeInfo",
};

const int FUNCTION_COUNT = static_cast<int>(sizeof(NAMES) / sizeof(NAMES[0]));

}

const CatalogFunctionInfo& CatalogFunctionInfo::GetInstance()
{
    // Made by a lambda, which may call the private constructor.
    static const Support::NeverDestroyed<CatalogFunctionInfo> s_instance(
        Support::MADE_BY, [] { return CatalogFunctionInfo(); });
    return s_instance.Get();
}

CatalogFunctionInfo::CatalogFunctionInfo()
{
    // Every function's metadata table carries its own number.
    for (int id = 0; id < FUNCTION_COUNT; ++id)
        m_tableIds.emplace(static_cast<CatalogFunctionId>(id),
                           static_cast<DSI::DSIMetadataTableID>(id));
}

const char* CatalogFunctionInfo::GetString(CatalogFunctionId in_functionId) const
{
    // Only a log line reads the name: an id out of range must not read past the table.
    if ((in_functionId < 0) || (FUNCTION_COUNT <= in_functionId))
        return "Unknown catalog function";
    return NAMES[in_functionId];
}

DSI::DSIMetadataTableID CatalogFunctionInfo::GetDSIMetadataTableIdForCatalogFunctionId(
    CatalogFunctionId in_functionId) const
{
    const auto found = m_tableIds.find(in_functionId);
    if (m_tableIds.end() == found)
        QUARN_THROW(ODBCInternalException(
            Support::quarn_wstring(L"MetadataTableIDNotFoundForCatalogFunctionId")));
    return found->second;
}

}
}
