#include "Task/CatalogTasks.h"

#include "Attributes/EnvironmentAttributes.h"
#include "Attributes/StatementAttributes.h"
#include "CatalogFunctions/CatalogFunctionUtilities.h"
#include "Environment/Environment.h"
#include "Support/AttributeData.h"
#include "Support/QuarnAbort.h"
#include "Task/CInterfaceUtilities.h"

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;
using Support::Variant;

namespace {

// Whether the statement's SQL_ATTR_METADATA_ID is SQL_TRUE.
bool IsMetadataId(Statement& io_statement)
{
    SQLULEN value = 0;
    io_statement.GetAttributes()->GetAttribute(SQL_ATTR_METADATA_ID, &value, sizeof(value),
                                               nullptr);
    return SQL_TRUE == value;
}

// Whether the application declared ODBC 2.x on the statement's environment.
bool IsODBC2Application(Statement& io_statement)
{
    Environment* environment = io_statement.GetParentConnection()->GetParentEnvironment();
    QUARN_ASSERT(environment);
    Support::AttributeData* attrData =
        environment->GetAttributes()->GetAttribute(SQL_ATTR_ODBC_VERSION);
    QUARN_ASSERT(attrData);
    return SQL_OV_ODBC2 == attrData->GetInt32Value();
}

// A vector of the function's arguments, its storage allocated once.
std::vector<Variant> Arguments(std::size_t in_count)
{
    std::vector<Variant> arguments;
    arguments.reserve(in_count);
    return arguments;
}

}

void CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID in_tableId,
                                              Statement& io_statement,
                                              const quarn_wstring& in_catalogName,
                                              bool in_escapeFilter,
                                              std::vector<Variant>& io_arguments)
{
    if (!in_catalogName.IsNull())
    {
        io_arguments.emplace_back(in_catalogName);
        return;
    }
    Connection* connection = io_statement.GetParentConnection();
    QUARN_ASSERT(connection);
    Support::AttributeData* catalogName = connection->GetInfo(SQL_CATALOG_NAME);
    const bool hasCatalogs = catalogName && catalogName->GetWStringValue() &&
                             (quarn_wstring(L"Y") == *catalogName->GetWStringValue());
    if (!hasCatalogs || IsMetadataId(io_statement))
    {
        io_arguments.emplace_back(quarn_wstring());
        return;
    }
    io_arguments.emplace_back(CatalogFunctionUtilities::GetFilterForNullCatalog(
        in_tableId, &io_statement, in_escapeFilter));
}

SQLRETURN ExecuteCatalogFunction(Statement& io_statement, CatalogFunctionId in_functionId,
                                 const std::vector<Variant>& in_arguments)
{
    return io_statement.GetParentConnection()->ExecuteCatalogFunction(&io_statement,
                                                                      in_functionId, in_arguments);
}

template <bool WIDE>
SQLRETURN TablesFunction::Execute(Statement& io_statement, const TablesParameters<WIDE>&,
                                  const TablesCache& in_cached)
{
    // An ODBC 3 application's NULL catalog means the current catalog itself, not a pattern.
    const bool escape = in_cached.m_catalogName.IsNull() && !IsODBC2Application(io_statement);
    std::vector<Variant> arguments = Arguments(4);
    CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID(CATALOG_FUNCTION_TABLES),
                                             io_statement, in_cached.m_catalogName, escape,
                                             arguments);
    arguments.emplace_back(in_cached.m_schemaName);
    arguments.emplace_back(in_cached.m_tableName);
    arguments.emplace_back(in_cached.m_tableType);
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_TABLES, arguments);
}

namespace {

// The functions whose arguments are a catalog, then plain names.
SQLRETURN ExecuteWithNames(Statement& io_statement, CatalogFunctionId in_functionId,
                           const quarn_wstring& in_catalogName,
                           std::initializer_list<const quarn_wstring*> in_names)
{
    std::vector<Variant> arguments = Arguments(1 + in_names.size());
    CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID(in_functionId), io_statement,
                                             in_catalogName, false, arguments);
    for (const quarn_wstring* name : in_names)
        arguments.emplace_back(*name);
    return ExecuteCatalogFunction(io_statement, in_functionId, arguments);
}

}

template <bool WIDE>
SQLRETURN ColumnsFunction::Execute(Statement& io_statement, const ColumnsParameters<WIDE>&,
                                   const ColumnsCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_COLUMNS, in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_tableName,
                             &in_cached.m_columnName});
}

template <bool WIDE>
SQLRETURN ColumnPrivilegesFunction::Execute(Statement& io_statement,
                                            const ColumnsParameters<WIDE>&,
                                            const ColumnsCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_COLUMN_PRIVILEGES,
                            in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_tableName,
                             &in_cached.m_columnName});
}

template <bool WIDE>
SQLRETURN TablePrivilegesFunction::Execute(Statement& io_statement,
                                           const TableParameters<WIDE>&,
                                           const TableCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_TABLE_PRIVILEGES,
                            in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_tableName});
}

template <bool WIDE>
SQLRETURN ProceduresFunction::Execute(Statement& io_statement,
                                      const ProceduresParameters<WIDE>&,
                                      const ProceduresCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_PROCEDURES, in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_procName});
}

template <bool WIDE>
SQLRETURN ProcedureColumnsFunction::Execute(Statement& io_statement,
                                            const ProcedureColumnsParameters<WIDE>&,
                                            const ProcedureColumnsCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_PROCEDURE_COLUMNS,
                            in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_procName,
                             &in_cached.m_columnName});
}

template <bool WIDE>
SQLRETURN PrimaryKeysFunction::Execute(Statement& io_statement, const TableParameters<WIDE>&,
                                       const TableCache& in_cached)
{
    return ExecuteWithNames(io_statement, CATALOG_FUNCTION_PRIMARY_KEYS, in_cached.m_catalogName,
                            {&in_cached.m_schemaName, &in_cached.m_tableName});
}

template <bool WIDE>
SQLRETURN StatisticsFunction::Execute(Statement& io_statement,
                                      const StatisticsParameters<WIDE>& in_parameters,
                                      const TableCache& in_cached)
{
    std::vector<Variant> arguments = Arguments(5);
    CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID(CATALOG_FUNCTION_STATISTICS),
                                             io_statement, in_cached.m_catalogName, false,
                                             arguments);
    arguments.emplace_back(in_cached.m_schemaName);
    arguments.emplace_back(in_cached.m_tableName);
    arguments.emplace_back(in_parameters.m_unique);
    arguments.emplace_back(in_parameters.m_reserved);
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_STATISTICS, arguments);
}

template <bool WIDE>
SQLRETURN SpecialColumnsFunction::Execute(Statement& io_statement,
                                          const SpecialColumnsParameters<WIDE>& in_parameters,
                                          const TableCache& in_cached)
{
    std::vector<Variant> arguments = Arguments(6);
    arguments.emplace_back(in_parameters.m_identifierType);
    CInterfaceUtilities::AddCatalogParameter(
        DSI::DSIMetadataTableID(CATALOG_FUNCTION_SPECIAL_COLUMNS), io_statement,
        in_cached.m_catalogName, false, arguments);
    arguments.emplace_back(in_cached.m_schemaName);
    arguments.emplace_back(in_cached.m_tableName);
    arguments.emplace_back(in_parameters.m_scope);
    arguments.emplace_back(in_parameters.m_nullable);
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_SPECIAL_COLUMNS, arguments);
}

template <bool WIDE>
SQLRETURN ForeignKeysFunction::Execute(Statement& io_statement,
                                       const ForeignKeysParameters<WIDE>&,
                                       const ForeignKeysCache& in_cached)
{
    std::vector<Variant> arguments = Arguments(6);
    for (const quarn_wstring* name :
         {&in_cached.m_pkCatalogName, &in_cached.m_pkSchemaName, &in_cached.m_pkTableName,
          &in_cached.m_fkCatalogName, &in_cached.m_fkSchemaName, &in_cached.m_fkTableName})
    {
        arguments.emplace_back(*name);
    }
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_FOREIGN_KEYS, arguments);
}

SQLRETURN SQLGetTypeInfoTask::DoSynchronously(Statement& io_statement,
                                              const TaskParameters& in_parameters)
{
    const std::vector<Variant> arguments{Variant(in_parameters.m_dataType)};
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_GET_TYPE_INFO, arguments);
}

// The Do operations of the narrow and wide tasks, which other files build.
template SQLRETURN TablesFunction::Execute<false>(Statement&, const TablesParameters<false>&,
                                                  const TablesCache&);
template SQLRETURN TablesFunction::Execute<true>(Statement&, const TablesParameters<true>&,
                                                 const TablesCache&);
template SQLRETURN ColumnsFunction::Execute<false>(Statement&, const ColumnsParameters<false>&,
                                                   const ColumnsCache&);
template SQLRETURN ColumnsFunction::Execute<true>(Statement&, const ColumnsParameters<true>&,
                                                  const ColumnsCache&);
template SQLRETURN ColumnPrivilegesFunction::Execute<false>(Statement&,
                                                            const ColumnsParameters<false>&,
                                                            const ColumnsCache&);
template SQLRETURN ColumnPrivilegesFunction::Execute<true>(Statement&,
                                                           const ColumnsParameters<true>&,
                                                           const ColumnsCache&);
template SQLRETURN TablePrivilegesFunction::Execute<false>(Statement&,
                                                           const TableParameters<false>&,
                                                           const TableCache&);
template SQLRETURN TablePrivilegesFunction::Execute<true>(Statement&, const TableParameters<true>&,
                                                          const TableCache&);
template SQLRETURN ProceduresFunction::Execute<false>(Statement&,
                                                      const ProceduresParameters<false>&,
                                                      const ProceduresCache&);
template SQLRETURN ProceduresFunction::Execute<true>(Statement&, const ProceduresParameters<true>&,
                                                     const ProceduresCache&);
template SQLRETURN ProcedureColumnsFunction::Execute<false>(Statement&,
                                                            const ProcedureColumnsParameters<false>&,
                                                            const ProcedureColumnsCache&);
template SQLRETURN ProcedureColumnsFunction::Execute<true>(Statement&,
                                                           const ProcedureColumnsParameters<true>&,
                                                           const ProcedureColumnsCache&);
template SQLRETURN PrimaryKeysFunction::Execute<false>(Statement&, const TableParameters<false>&,
                                                       const TableCache&);
template SQLRETURN PrimaryKeysFunction::Execute<true>(Statement&, const TableParameters<true>&,
                                                      const TableCache&);
template SQLRETURN StatisticsFunction::Execute<false>(Statement&,
                                                      const StatisticsParameters<false>&,
                                                      const TableCache&);
template SQLRETURN StatisticsFunction::Execute<true>(Statement&, const StatisticsParameters<true>&,
                                                     const TableCache&);
template SQLRETURN SpecialColumnsFunction::Execute<false>(Statement&,
                                                          const SpecialColumnsParameters<false>&,
                                                          const TableCache&);
template SQLRETURN SpecialColumnsFunction::Execute<true>(Statement&,
                                                         const SpecialColumnsParameters<true>&,
                                                         const TableCache&);
template SQLRETURN ForeignKeysFunction::Execute<false>(Statement&,
                                                       const ForeignKeysParameters<false>&,
                                                       const ForeignKeysCache&);
template SQLRETURN ForeignKeysFunction::Execute<true>(Statement&,
                                                      const ForeignKeysParameters<true>&,
                                                      const ForeignKeysCache&);

}
}
