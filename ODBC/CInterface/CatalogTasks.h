// The tasks of the catalog functions, narrow (false) and wide (true). Each converts the
// application's names into wide strings, puts every argument in ODBC order into a vector of
// Variants, with a filter in place of a NULL catalog where the data source has catalogs, and
// runs the function through the statement's connection. A task converts the names when it is
// built, so the application's buffers are free again once the call returns.
#ifndef QUARN_ODBC_CATALOGTASKS_H
#define QUARN_ODBC_CATALOGTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"
#include "CInterface/NarrowText.h"
#include "CatalogFunctions/CatalogFunctionId.h"
#include "Support/EncodingType.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"

#include <sqlext.h>

#include <vector>

namespace Quarn {
namespace ODBC {

// Runs a catalog function on the statement's connection with in_arguments.
SQLRETURN ExecuteCatalogFunction(Statement& io_statement, CatalogFunctionId in_functionId,
                                 const std::vector<Support::Variant>& in_arguments);

// The function descriptors below (TablesFunction...) are the table of the catalog functions
// with names: each gives its ODBC id, its task name, its row of the asynchronous
// configuration, the records of its arguments, and
//   template <bool WIDE>
//   static SQLRETURN Execute(Statement&, const Parameters<WIDE>&, const Cache&),
// its Do operation. VisitNames (below) walks the names of the parameters record.
template <SQLUSMALLINT ID, AsyncConfig::Row ROW, template <bool> class TParameters,
          typename TCached>
struct CatalogFunction {
    static constexpr SQLUSMALLINT FUNCTION_ID = ID;
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = ROW;
    template <bool WIDE>
    using Parameters = TParameters<WIDE>;
    using Cache = TCached;
};

// The task of the catalog function TFunction, narrow or wide.
template <typename TFunction, bool WIDE>
class CatalogTask : public StatementTask<CatalogTask<TFunction, WIDE>> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = TFunction::FUNCTION_ID;
    static constexpr const char* TASK_NAME = TFunction::TASK_NAME;
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = TFunction::ASYNC_CONFIG_ROW;

    using TaskParameters = typename TFunction::template Parameters<WIDE>;
    using CachedParameters = typename TFunction::Cache;

    // Converts the names at once, on the caller's thread.
    CatalogTask(Statement* in_statement, const TaskParameters& in_parameters);

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    // Narrow names are read in in_encoding, the connection's application encoding; wide ones
    // in the driver manager's, whatever in_encoding.
    static void CacheParameters(const TaskParameters& in_parameters,
                                Support::EncodingType in_encoding,
                                CachedParameters& out_cachedParameters);

private:
    friend class ODBCTask<Statement, CatalogTask>;

    // Run's operation: the names converted when the task was built, never the application's.
    SQLRETURN DoAsynchronously()
    {
        return TFunction::template Execute<WIDE>(*this->m_handle, m_parameters, m_cachedParameters);
    }

    TaskParameters m_parameters;
    CachedParameters m_cachedParameters;
};

template <typename TFunction, bool WIDE>
CatalogTask<TFunction, WIDE>::CatalogTask(Statement* in_statement,
                                          const TaskParameters& in_parameters)
    : StatementTask<CatalogTask>(in_statement),
      m_parameters(in_parameters)
{
    CacheParameters(m_parameters, in_statement->GetParentConnection()->GetAppCharEncoding(),
                    m_cachedParameters);
}

template <typename TFunction, bool WIDE>
SQLRETURN CatalogTask<TFunction, WIDE>::DoSynchronously(Statement& io_statement,
                                                        const TaskParameters& in_parameters)
{
    CachedParameters cached;
    CacheParameters(in_parameters, io_statement.GetParentConnection()->GetAppCharEncoding(),
                    cached);
    return TFunction::template Execute<WIDE>(io_statement, in_parameters, cached);
}

template <typename TFunction, bool WIDE>
void CatalogTask<TFunction, WIDE>::CacheParameters(const TaskParameters& in_parameters,
                                                   Support::EncodingType in_encoding,
                                                   CachedParameters& out_cachedParameters)
{
    VisitNames(in_parameters, out_cachedParameters,
               [in_encoding](const TaskChar<WIDE>* in_text, SQLSMALLINT in_length,
                             Support::quarn_wstring& out_name) {
                   ConvertCatalogName<WIDE>(in_text, in_length, in_encoding, out_name);
               });
}

// The records of the catalog functions' arguments, in ODBC order, and the caches of their names
// converted. A record that extends another derives from it, so that the names they share are
// declared once; each stays an aggregate, built from the export's arguments in order.

// The catalog and the schema that lead a table's or a procedure's names.
template <bool WIDE>
struct SchemaParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
};

struct SchemaCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
};

// The record of SQLTablePrivileges and SQLPrimaryKeys.
template <bool WIDE>
struct TableParameters : SchemaParameters<WIDE> {
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
};

struct TableCache : SchemaCache {
    Support::quarn_wstring m_tableName;
};

template <bool WIDE>
struct TablesParameters : TableParameters<WIDE> {
    TaskChar<WIDE>* m_tableType;
    SQLSMALLINT m_nameLength4;
};

struct TablesCache : TableCache {
    Support::quarn_wstring m_tableType;
};

// The record of SQLColumns and SQLColumnPrivileges.
template <bool WIDE>
struct ColumnsParameters : TableParameters<WIDE> {
    TaskChar<WIDE>* m_columnName;
    SQLSMALLINT m_nameLength4;
};

struct ColumnsCache : TableCache {
    Support::quarn_wstring m_columnName;
};

template <bool WIDE>
struct StatisticsParameters : TableParameters<WIDE> {
    SQLUSMALLINT m_unique;
    SQLUSMALLINT m_reserved;
};

// The identifier type comes first, so this record cannot extend a table's.
template <bool WIDE>
struct SpecialColumnsParameters {
    SQLUSMALLINT m_identifierType;
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
    SQLUSMALLINT m_scope;
    SQLUSMALLINT m_nullable;
};

template <bool WIDE>
struct ProceduresParameters : SchemaParameters<WIDE> {
    TaskChar<WIDE>* m_procName;
    SQLSMALLINT m_nameLength3;
};

struct ProceduresCache : SchemaCache {
    Support::quarn_wstring m_procName;
};

template <bool WIDE>
struct ProcedureColumnsParameters : ProceduresParameters<WIDE> {
    TaskChar<WIDE>* m_columnName;
    SQLSMALLINT m_nameLength4;
};

struct ProcedureColumnsCache : ProceduresCache {
    Support::quarn_wstring m_columnName;
};

template <bool WIDE>
struct ForeignKeysParameters {
    TaskChar<WIDE>* m_pkCatalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_pkSchemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_pkTableName;
    SQLSMALLINT m_nameLength3;
    TaskChar<WIDE>* m_fkCatalogName;
    SQLSMALLINT m_nameLength4;
    TaskChar<WIDE>* m_fkSchemaName;
    SQLSMALLINT m_nameLength5;
    TaskChar<WIDE>* m_fkTableName;
    SQLSMALLINT m_nameLength6;
};

struct ForeignKeysCache {
    Support::quarn_wstring m_pkCatalogName;
    Support::quarn_wstring m_pkSchemaName;
    Support::quarn_wstring m_pkTableName;
    Support::quarn_wstring m_fkCatalogName;
    Support::quarn_wstring m_fkSchemaName;
    Support::quarn_wstring m_fkTableName;
};

// VisitNames calls in_visit with (text, length, cached string) for each name of a record, in
// ODBC order.
template <typename TParameters, typename TCached, typename TVisit>
void VisitTableNames(const TParameters& in_parameters, TCached& io_cached, TVisit in_visit)
{
    in_visit(in_parameters.m_catalogName, in_parameters.m_nameLength1, io_cached.m_catalogName);
    in_visit(in_parameters.m_schemaName, in_parameters.m_nameLength2, io_cached.m_schemaName);
    in_visit(in_parameters.m_tableName, in_parameters.m_nameLength3, io_cached.m_tableName);
}

// Also the record of SQLStatistics, which extends a table's with numbers only.
template <bool WIDE, typename TVisit>
void VisitNames(const TableParameters<WIDE>& in_parameters, TableCache& io_cached, TVisit in_visit)
{
    VisitTableNames(in_parameters, io_cached, in_visit);
}

template <bool WIDE, typename TVisit>
void VisitNames(const SpecialColumnsParameters<WIDE>& in_parameters, TableCache& io_cached,
                TVisit in_visit)
{
    VisitTableNames(in_parameters, io_cached, in_visit);
}

template <bool WIDE, typename TVisit>
void VisitNames(const TablesParameters<WIDE>& in_parameters, TablesCache& io_cached,
                TVisit in_visit)
{
    VisitTableNames(in_parameters, io_cached, in_visit);
    in_visit(in_parameters.m_tableType, in_parameters.m_nameLength4, io_cached.m_tableType);
}

template <bool WIDE, typename TVisit>
void VisitNames(const ColumnsParameters<WIDE>& in_parameters, ColumnsCache& io_cached,
                TVisit in_visit)
{
    VisitTableNames(in_parameters, io_cached, in_visit);
    in_visit(in_parameters.m_columnName, in_parameters.m_nameLength4, io_cached.m_columnName);
}

template <bool WIDE, typename TVisit>
void VisitNames(const ProceduresParameters<WIDE>& in_parameters, ProceduresCache& io_cached,
                TVisit in_visit)
{
    in_visit(in_parameters.m_catalogName, in_parameters.m_nameLength1, io_cached.m_catalogName);
    in_visit(in_parameters.m_schemaName, in_parameters.m_nameLength2, io_cached.m_schemaName);
    in_visit(in_parameters.m_procName, in_parameters.m_nameLength3, io_cached.m_procName);
}

template <bool WIDE, typename TVisit>
void VisitNames(const ProcedureColumnsParameters<WIDE>& in_parameters,
                ProcedureColumnsCache& io_cached, TVisit in_visit)
{
    const ProceduresParameters<WIDE>& procedure = in_parameters;
    ProceduresCache& cachedProcedure = io_cached;
    VisitNames(procedure, cachedProcedure, in_visit);
    in_visit(in_parameters.m_columnName, in_parameters.m_nameLength4, io_cached.m_columnName);
}

template <bool WIDE, typename TVisit>
void VisitNames(const ForeignKeysParameters<WIDE>& in_parameters, ForeignKeysCache& io_cached,
                TVisit in_visit)
{
    in_visit(in_parameters.m_pkCatalogName, in_parameters.m_nameLength1, io_cached.m_pkCatalogName);
    in_visit(in_parameters.m_pkSchemaName, in_parameters.m_nameLength2, io_cached.m_pkSchemaName);
    in_visit(in_parameters.m_pkTableName, in_parameters.m_nameLength3, io_cached.m_pkTableName);
    in_visit(in_parameters.m_fkCatalogName, in_parameters.m_nameLength4, io_cached.m_fkCatalogName);
    in_visit(in_parameters.m_fkSchemaName, in_parameters.m_nameLength5, io_cached.m_fkSchemaName);
    in_visit(in_parameters.m_fkTableName, in_parameters.m_nameLength6, io_cached.m_fkTableName);
}

// The table of the catalog functions with names, one row each: NAME (NAMEFunction, whose
// task is SQLNAMETask), its ODBC id, its row of the asynchronous configuration, its parameters
// record and its cache. Execute of SQLTables escapes a NULL catalog's filter as a literal
// pattern unless the application declared ODBC 2.x; that of SQLForeignKeys passes both
// catalogs as plain names, never a filter.
#define QUARN_CATALOG_FUNCTIONS(ROW)                                                               \
    ROW(Tables, SQL_API_SQLTABLES, ROW_SQLTABLES, TablesParameters, TablesCache)                   \
    ROW(Columns, SQL_API_SQLCOLUMNS, ROW_SQLCOLUMNS, ColumnsParameters, ColumnsCache)              \
    ROW(ColumnPrivileges, SQL_API_SQLCOLUMNPRIVILEGES, ROW_SQLCOLUMNPRIVILEGES, ColumnsParameters, \
        ColumnsCache)                                                                              \
    ROW(TablePrivileges, SQL_API_SQLTABLEPRIVILEGES, ROW_SQLTABLEPRIVILEGES, TableParameters,      \
        TableCache)                                                                                \
    ROW(Procedures, SQL_API_SQLPROCEDURES, ROW_SQLPROCEDURES, ProceduresParameters,                \
        ProceduresCache)                                                                           \
    ROW(ProcedureColumns, SQL_API_SQLPROCEDURECOLUMNS, ROW_SQLPROCEDURECOLUMNS,                    \
        ProcedureColumnsParameters, ProcedureColumnsCache)                                         \
    ROW(PrimaryKeys, SQL_API_SQLPRIMARYKEYS, ROW_SQLPRIMARYKEYS, TableParameters, TableCache)      \
    ROW(Statistics, SQL_API_SQLSTATISTICS, ROW_SQLSTATISTICS, StatisticsParameters, TableCache)    \
    ROW(SpecialColumns, SQL_API_SQLSPECIALCOLUMNS, ROW_SQLSPECIALCOLUMNS,                          \
        SpecialColumnsParameters, TableCache)                                                      \
    ROW(ForeignKeys, SQL_API_SQLFOREIGNKEYS, ROW_SQLFOREIGNKEYS, ForeignKeysParameters,            \
        ForeignKeysCache)

// One row's descriptor and task; CatalogTasks.cpp defines each Execute.
#define QUARN_DECLARE_CATALOG_FUNCTION(NAME, ID, ROW, PARAMETERS, CACHE)                           \
    struct NAME##Function : CatalogFunction<ID, AsyncConfig::ROW, PARAMETERS, CACHE> {             \
        static constexpr const char* TASK_NAME = "SQL" #NAME "Task";                               \
        template <bool WIDE>                                                                       \
        static SQLRETURN Execute(Statement& io_statement, const PARAMETERS<WIDE>& in_parameters,   \
                                 const CACHE& in_cached);                                          \
    };                                                                                             \
    template <bool WIDE>                                                                           \
    using SQL##NAME##Task = CatalogTask<NAME##Function, WIDE>;

QUARN_CATALOG_FUNCTIONS(QUARN_DECLARE_CATALOG_FUNCTION)

#undef QUARN_DECLARE_CATALOG_FUNCTION

// SQLGetTypeInfo and SQLGetTypeInfoW: no text, one task class.
class SQLGetTypeInfoTask : public StatementTask<SQLGetTypeInfoTask> {
public:
    struct TaskParameters {
        SQLSMALLINT m_dataType;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLGETTYPEINFO;
    static constexpr const char* TASK_NAME = "SQLGetTypeInfoTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLGETTYPEINFO;

    SQLGetTypeInfoTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

private:
    friend class ODBCTask<Statement, SQLGetTypeInfoTask>;
    TaskParameters m_parameters;
};

}
}

#endif
