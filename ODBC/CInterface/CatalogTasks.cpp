/*
 * Builds the argument vector of a catalog function and runs it through the statement's connection.
 * The names arrive already converted in a cache; an Execute operation turns them, and the numbers
 * still held in the parameters record, into Variants whose position alone says which argument they
 * are. In front of the names goes the catalog, which AddCatalogParameter may replace by a filter
 * when it is null; SQLForeignKeys bypasses that step. The templates are defined here and
 * instantiated at the end for both widths, so a function's definition has to precede that list.
 */
#include "CInterface/CatalogTasks.h"

#include "Attributes/EnvironmentAttributes.h"
#include "Attributes/StatementAttributes.h"
#include "CInterface/CInterfaceUtilities.h"
#include "CatalogFunctions/CatalogFunctionUtilities.h"
#include "Environment/Environment.h"
#include "Support/AttributeData.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;
using Support::Variant;

namespace {

// Whether the statement's SQL_ATTR_METADATA_ID is SQL_TRUE.
bool IsMetadataId(Statement& io_statement)
{
    // The attribute is read at full SQLULEN width. The initial zero equals SQL_FALSE, so the
    // answer is false when the call stores nothing.
    SQLULEN value = 0;
    io_statement.GetAttributes()->GetAttribute(SQL_ATTR_METADATA_ID, &value, sizeof(value),
                                               nullptr);
    return SQL_TRUE == value;
}

// Whether the application declared ODBC 2.x on the statement's environment.
bool IsODBC2Application(Statement& io_statement)
{
    // The version belongs to the environment, two levels above the statement, so all statements
    // under one environment get the same answer.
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
    // This sets capacity, not size: the vector is still empty, and the first append becomes
    // argument 0. A count that is too low costs a reallocation but leaves the arguments correct.
    arguments.reserve(in_count);
    return arguments;
}

// Appends a table's catalog (or the filter in its place), schema and name.
void AddTableNames(Statement& io_statement, CatalogFunctionId in_functionId,
                   const TableCache& in_cached, bool in_escapeFilter,
                   std::vector<Variant>& io_arguments)
{
    // The function id is converted straight to a metadata table id, so the two numberings must
    // agree for the functions that come through here.
    CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID(in_functionId), io_statement,
                                             in_cached.m_catalogName, in_escapeFilter,
                                             io_arguments);
    io_arguments.emplace_back(in_cached.m_schemaName);
    io_arguments.emplace_back(in_cached.m_tableName);
}

}

// Appends exactly one Variant on every path, so the arguments after it keep their positions. A
// name such as SALES goes in unchanged; a null name becomes a filter when the data source has
// catalogs and SQL_ATTR_METADATA_ID is off, and a default-constructed string otherwise.
void CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID in_tableId,
                                              Statement& io_statement,
                                              const quarn_wstring& in_catalogName,
                                              bool in_escapeFilter,
                                              std::vector<Variant>& io_arguments)
{
    // The test is for null, not for emptiness: a name that is empty but not null is passed on as
    // the application gave it.
    if (!in_catalogName.IsNull())
    {
        io_arguments.emplace_back(in_catalogName);
        return;
    }
    Connection* connection = io_statement.GetParentConnection();
    QUARN_ASSERT(connection);
    // SQL_CATALOG_NAME answers "Y" or "N". An absent value or one without a string counts as no
    // catalogs, which keeps the comparison from dereferencing a null pointer.
    const Support::AttributeData* catalogName = connection->GetInfo(SQL_CATALOG_NAME);
    const bool hasCatalogs = catalogName && catalogName->GetWStringValue() &&
                             (quarn_wstring(L"Y") == *catalogName->GetWStringValue());
    // With SQL_ATTR_METADATA_ID on, the arguments are identifiers rather than patterns, so no
    // filter takes the place of the null. The statement attribute is read only when there are
    // catalogs.
    if (!hasCatalogs || IsMetadataId(io_statement))
    {
        io_arguments.emplace_back(quarn_wstring());
        return;
    }
    io_arguments.emplace_back(CatalogFunctionUtilities::GetFilterForNullCatalog(
        in_tableId, &io_statement, in_escapeFilter));
}

// The common last step of the operations in this file. The connection's return code goes back
// unchanged.
SQLRETURN ExecuteCatalogFunction(Statement& io_statement, CatalogFunctionId in_functionId,
                                 const std::vector<Variant>& in_arguments)
{
    return io_statement.GetParentConnection()->ExecuteCatalogFunction(&io_statement, in_functionId,
                                                                      in_arguments);
}

// The parameters record is unnamed because the four arguments are all names and come from the
// cache. A catalog the application gave makes escape false without a look at the environment; a
// null one makes it true, except for an ODBC 2.x application.
template <bool WIDE>
SQLRETURN TablesFunction::Execute(Statement& io_statement, const TablesParameters<WIDE>&,
                                  const TablesCache& in_cached)
{
    // An ODBC 3 application's NULL catalog means the current catalog itself, not a pattern.
    const bool escape = in_cached.m_catalogName.IsNull() && !IsODBC2Application(io_statement);
    std::vector<Variant> arguments = Arguments(4);
    AddTableNames(io_statement, CATALOG_FUNCTION_TABLES, in_cached, escape, arguments);
    // The table type list comes fourth, after catalog, schema and table.
    arguments.emplace_back(in_cached.m_tableType);
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_TABLES, arguments);
}

namespace {

// The functions whose arguments are a catalog, then plain names.
SQLRETURN ExecuteWithNames(Statement& io_statement, CatalogFunctionId in_functionId,
                           const quarn_wstring& in_catalogName,
                           const std::vector<const quarn_wstring*>& in_names)
{
    // One place for the catalog plus one for each name: SQLColumns has three names and so reserves
    // 4, SQLPrimaryKeys has two and reserves 3.
    std::vector<Variant> arguments = Arguments(1 + in_names.size());
    CInterfaceUtilities::AddCatalogParameter(DSI::DSIMetadataTableID(in_functionId), io_statement,
                                             in_catalogName, false, arguments);
    // The order of the pointers is the order of the arguments, so NamesAfterCatalog decides what
    // the connection sees at each position.
    for (const quarn_wstring* name : in_names)
        arguments.emplace_back(*name);
    return ExecuteCatalogFunction(io_statement, in_functionId, arguments);
}

// A cache's names after the catalog, in ODBC order.
std::vector<const quarn_wstring*> NamesAfterCatalog(const TableCache& in_cached)
{
    // These are pointers into the cache, not copies, so the cache has to outlive the vector.
    return {&in_cached.m_schemaName, &in_cached.m_tableName};
}

// ColumnsCache derives from TableCache, so without this overload the call would still compile,
// bind to the one above and drop the column name.
std::vector<const quarn_wstring*> NamesAfterCatalog(const ColumnsCache& in_cached)
{
    return {&in_cached.m_schemaName, &in_cached.m_tableName, &in_cached.m_columnName};
}

std::vector<const quarn_wstring*> NamesAfterCatalog(const ProceduresCache& in_cached)
{
    return {&in_cached.m_schemaName, &in_cached.m_procName};
}

// Needed for the same reason: ProcedureColumnsCache would otherwise convert to ProceduresCache and
// lose its column name.
std::vector<const quarn_wstring*> NamesAfterCatalog(const ProcedureColumnsCache& in_cached)
{
    return {&in_cached.m_schemaName, &in_cached.m_procName, &in_cached.m_columnName};
}

}

// The Do operation of a function whose arguments are a catalog, then plain names: the same for
// every such function but for its id.
#define QUARN_EXECUTE_WITH_NAMES(NAME, FUNCTION_ID)                                                \
    template <bool WIDE>                                                                           \
    SQLRETURN NAME##Function::Execute(Statement& io_statement, const Parameters<WIDE>&,            \
                                      const Cache& in_cached)                                      \
    {                                                                                              \
        return ExecuteWithNames(io_statement, FUNCTION_ID, in_cached.m_catalogName,                \
                                NamesAfterCatalog(in_cached));                                     \
    }

// The cache type of a row selects the NamesAfterCatalog overload. Columns and ColumnPrivileges
// share ColumnsCache and pass four arguments; TablePrivileges and PrimaryKeys share TableCache and
// pass three.
QUARN_EXECUTE_WITH_NAMES(Columns, CATALOG_FUNCTION_COLUMNS)
QUARN_EXECUTE_WITH_NAMES(ColumnPrivileges, CATALOG_FUNCTION_COLUMN_PRIVILEGES)
QUARN_EXECUTE_WITH_NAMES(TablePrivileges, CATALOG_FUNCTION_TABLE_PRIVILEGES)
QUARN_EXECUTE_WITH_NAMES(Procedures, CATALOG_FUNCTION_PROCEDURES)
QUARN_EXECUTE_WITH_NAMES(ProcedureColumns, CATALOG_FUNCTION_PROCEDURE_COLUMNS)
QUARN_EXECUTE_WITH_NAMES(PrimaryKeys, CATALOG_FUNCTION_PRIMARY_KEYS)

#undef QUARN_EXECUTE_WITH_NAMES

template <bool WIDE>
SQLRETURN StatisticsFunction::Execute(Statement& io_statement,
                                      const StatisticsParameters<WIDE>& in_parameters,
                                      const TableCache& in_cached)
{
    std::vector<Variant> arguments = Arguments(5);
    AddTableNames(io_statement, CATALOG_FUNCTION_STATISTICS, in_cached, false, arguments);
    // The cache holds converted names only, so the two numbers are taken from the parameters
    // record.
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
    // The identifier type leads the ODBC argument list, so it must be appended before the names;
    // the scope and nullable numbers follow them, which makes 1 + 3 + 2 = 6.
    arguments.emplace_back(in_parameters.m_identifierType);
    AddTableNames(io_statement, CATALOG_FUNCTION_SPECIAL_COLUMNS, in_cached, false, arguments);
    arguments.emplace_back(in_parameters.m_scope);
    arguments.emplace_back(in_parameters.m_nullable);
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_SPECIAL_COLUMNS, arguments);
}

template <bool WIDE>
SQLRETURN ForeignKeysFunction::Execute(Statement& io_statement, const ForeignKeysParameters<WIDE>&,
                                       const ForeignKeysCache& in_cached)
{
    // Both catalogs are appended directly, without AddCatalogParameter, so a null one stays null.
    // The primary key table's three names come before the foreign key table's, and swapping the
    // groups would reverse the relation asked for.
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
    // There are no names to convert, so the vector holds a single Variant with the requested data
    // type.
    const std::vector<Variant> arguments{Variant(in_parameters.m_dataType)};
    return ExecuteCatalogFunction(io_statement, CATALOG_FUNCTION_GET_TYPE_INFO, arguments);
}

// The Do operations of the narrow and wide tasks, which other files build.
#define QUARN_INSTANTIATE_EXECUTE(NAME, ID, ROW, PARAMETERS, CACHE)                                \
    template SQLRETURN NAME##Function::Execute<false>(Statement&, const PARAMETERS<false>&,        \
                                                      const CACHE&);                               \
    template SQLRETURN NAME##Function::Execute<true>(Statement&, const PARAMETERS<true>&,          \
                                                     const CACHE&);

// Ten rows give twenty instantiations, narrow and wide. A row added to the table needs an Execute
// defined above this line, or the program does not build.
QUARN_CATALOG_FUNCTIONS(QUARN_INSTANTIATE_EXECUTE)

#undef QUARN_INSTANTIATE_EXECUTE

}
}
