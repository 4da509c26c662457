// The tasks of the catalog functions, narrow (false) and wide (true). Each converts the
// application's names into wide strings, puts every argument in ODBC order into a vector of
// Variants, with a filter in place of a NULL catalog where the data source has catalogs, and
// runs the function through the statement's connection. A task converts the names when it is
// built, so the application's buffers are free again once the call returns.
#ifndef QUARN_ODBC_CATALOGTASKS_H
#define QUARN_ODBC_CATALOGTASKS_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "Support/EncodingType.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"
#include "Task/AsyncConfig.h"
#include "Task/HandleTasks.h"
#include "Task/NarrowText.h"

#include <sqlext.h>

#include <vector>

namespace Quarn {
namespace ODBC {

// Runs a catalog function on the statement's connection with in_arguments.
SQLRETURN ExecuteCatalogFunction(Statement& io_statement, CatalogFunctionId in_functionId,
                                 const std::vector<Support::Variant>& in_arguments);

// The frame of the catalog tasks with names. TTask provides the constants of every task and
//   static SQLRETURN Execute(Statement&, const TParameters&, const TCached&), its Do operation;
// VisitNames (below) walks the names of TParameters.
template <typename TTask, bool WIDE, typename TParameters, typename TCached>
class CatalogTask : public StatementTask<TTask> {
public:
    using TaskParameters = TParameters;
    using CachedParameters = TCached;

    // Converts the names at once, on the caller's thread.
    CatalogTask(Statement* in_statement, const TaskParameters& in_parameters);

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    // Narrow names are read in in_encoding, the connection's application encoding; wide ones
    // in the driver manager's, whatever in_encoding.
    static void CacheParameters(const TaskParameters& in_parameters,
                                Support::EncodingType in_encoding,
                                CachedParameters& out_cachedParameters);

private:
    friend class ODBCTask<Statement, TTask>;

    // Run's operation: the names converted when the task was built, never the application's.
    SQLRETURN DoAsynchronously()
    {
        return TTask::Execute(*this->m_handle, m_parameters, m_cachedParameters);
    }

    TaskParameters m_parameters;
    CachedParameters m_cachedParameters;
};

template <typename TTask, bool WIDE, typename TParameters, typename TCached>
CatalogTask<TTask, WIDE, TParameters, TCached>::CatalogTask(Statement* in_statement,
                                                            const TaskParameters& in_parameters)
    : StatementTask<TTask>(in_statement), m_parameters(in_parameters)
{
    CacheParameters(m_parameters, in_statement->GetParentConnection()->GetAppCharEncoding(),
                    m_cachedParameters);
}

template <typename TTask, bool WIDE, typename TParameters, typename TCached>
SQLRETURN CatalogTask<TTask, WIDE, TParameters, TCached>::DoSynchronously(
    Statement& io_statement, const TaskParameters& in_parameters)
{
    CachedParameters cached;
    CacheParameters(in_parameters, io_statement.GetParentConnection()->GetAppCharEncoding(),
                    cached);
    return TTask::Execute(io_statement, in_parameters, cached);
}

template <typename TTask, bool WIDE, typename TParameters, typename TCached>
void CatalogTask<TTask, WIDE, TParameters, TCached>::CacheParameters(
    const TaskParameters& in_parameters, Support::EncodingType in_encoding,
    CachedParameters& out_cachedParameters)
{
    VisitNames(in_parameters, out_cachedParameters,
                      [in_encoding](const TaskChar<WIDE>* in_text, SQLSMALLINT in_length,
                                    Support::quarn_wstring& out_name) {
                          ConvertCatalogName<WIDE>(in_text, in_length, in_encoding, out_name);
                      });
}

template <bool WIDE>
struct TablesParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
    TaskChar<WIDE>* m_tableType;
    SQLSMALLINT m_nameLength4;
};

struct TablesCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_tableName;
    Support::quarn_wstring m_tableType;
};

// The record of SQLColumns and SQLColumnPrivileges.
template <bool WIDE>
struct ColumnsParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
    TaskChar<WIDE>* m_columnName;
    SQLSMALLINT m_nameLength4;
};

struct ColumnsCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_tableName;
    Support::quarn_wstring m_columnName;
};

// The record of SQLTablePrivileges and SQLPrimaryKeys.
template <bool WIDE>
struct TableParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
};

struct TableCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_tableName;
};

template <bool WIDE>
struct ProceduresParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_procName;
    SQLSMALLINT m_nameLength3;
};

struct ProceduresCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_procName;
};

template <bool WIDE>
struct ProcedureColumnsParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_procName;
    SQLSMALLINT m_nameLength3;
    TaskChar<WIDE>* m_columnName;
    SQLSMALLINT m_nameLength4;
};

struct ProcedureColumnsCache {
    Support::quarn_wstring m_catalogName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_procName;
    Support::quarn_wstring m_columnName;
};

template <bool WIDE>
struct StatisticsParameters {
    TaskChar<WIDE>* m_catalogName;
    SQLSMALLINT m_nameLength1;
    TaskChar<WIDE>* m_schemaName;
    SQLSMALLINT m_nameLength2;
    TaskChar<WIDE>* m_tableName;
    SQLSMALLINT m_nameLength3;
    SQLUSMALLINT m_unique;
    SQLUSMALLINT m_reserved;
};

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
void VisitNames(const TableParameters<WIDE>& in_parameters, TableCache& io_cached,
                TVisit in_visit)
{
    VisitTableNames(in_parameters, io_cached, in_visit);
}

template <bool WIDE, typename TVisit>
void VisitNames(const StatisticsParameters<WIDE>& in_parameters, TableCache& io_cached,
                TVisit in_visit)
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
    in_visit(in_parameters.m_catalogName, in_parameters.m_nameLength1, io_cached.m_catalogName);
    in_visit(in_parameters.m_schemaName, in_parameters.m_nameLength2, io_cached.m_schemaName);
    in_visit(in_parameters.m_procName, in_parameters.m_nameLength3, io_cached.m_procName);
    in_visit(in_parameters.m_columnName, in_parameters.m_nameLength4, io_cached.m_columnName);
}

template <bool WIDE, typename TVisit>
void VisitNames(const ForeignKeysParameters<WIDE>& in_parameters, ForeignKeysCache& io_cached,
                TVisit in_visit)
{
    in_visit(in_parameters.m_pkCatalogName, in_parameters.m_nameLength1,
             io_cached.m_pkCatalogName);
    in_visit(in_parameters.m_pkSchemaName, in_parameters.m_nameLength2, io_cached.m_pkSchemaName);
    in_visit(in_parameters.m_pkTableName, in_parameters.m_nameLength3, io_cached.m_pkTableName);
    in_visit(in_parameters.m_fkCatalogName, in_parameters.m_nameLength4,
             io_cached.m_fkCatalogName);
    in_visit(in_parameters.m_fkSchemaName, in_parameters.m_nameLength5, io_cached.m_fkSchemaName);
    in_visit(in_parameters.m_fkTableName, in_parameters.m_nameLength6, io_cached.m_fkTableName);
}

template <bool WIDE>
class SQLTablesTask
    : public CatalogTask<SQLTablesTask<WIDE>, WIDE, TablesParameters<WIDE>, TablesCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLTABLES;
    static constexpr const char* TASK_NAME = "SQLTablesTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLTABLES;

    using CatalogTask<SQLTablesTask, WIDE, TablesParameters<WIDE>, TablesCache>::CatalogTask;

    // A NULL catalog's filter is escaped as a literal pattern unless the application declared
    // ODBC 2.x.
    static SQLRETURN DoTables(Statement& io_statement, const TablesCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const TablesParameters<WIDE>&,
                             const TablesCache& in_cached)
    {
        return DoTables(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLColumnsTask
    : public CatalogTask<SQLColumnsTask<WIDE>, WIDE, ColumnsParameters<WIDE>, ColumnsCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLCOLUMNS;
    static constexpr const char* TASK_NAME = "SQLColumnsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLCOLUMNS;

    using CatalogTask<SQLColumnsTask, WIDE, ColumnsParameters<WIDE>, ColumnsCache>::CatalogTask;

    static SQLRETURN DoColumns(Statement& io_statement, const ColumnsCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const ColumnsParameters<WIDE>&,
                             const ColumnsCache& in_cached)
    {
        return DoColumns(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLColumnPrivilegesTask : public CatalogTask<SQLColumnPrivilegesTask<WIDE>, WIDE,
                                                   ColumnsParameters<WIDE>, ColumnsCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLCOLUMNPRIVILEGES;
    static constexpr const char* TASK_NAME = "SQLColumnPrivilegesTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLCOLUMNPRIVILEGES;

    using CatalogTask<SQLColumnPrivilegesTask, WIDE, ColumnsParameters<WIDE>,
                      ColumnsCache>::CatalogTask;

    static SQLRETURN DoColumnPrivileges(Statement& io_statement, const ColumnsCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const ColumnsParameters<WIDE>&,
                             const ColumnsCache& in_cached)
    {
        return DoColumnPrivileges(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLTablePrivilegesTask : public CatalogTask<SQLTablePrivilegesTask<WIDE>, WIDE,
                                                  TableParameters<WIDE>, TableCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLTABLEPRIVILEGES;
    static constexpr const char* TASK_NAME = "SQLTablePrivilegesTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLTABLEPRIVILEGES;

    using CatalogTask<SQLTablePrivilegesTask, WIDE, TableParameters<WIDE>, TableCache>::CatalogTask;

    static SQLRETURN DoTablePrivileges(Statement& io_statement, const TableCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const TableParameters<WIDE>&,
                             const TableCache& in_cached)
    {
        return DoTablePrivileges(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLProceduresTask : public CatalogTask<SQLProceduresTask<WIDE>, WIDE,
                                             ProceduresParameters<WIDE>, ProceduresCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPROCEDURES;
    static constexpr const char* TASK_NAME = "SQLProceduresTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPROCEDURES;

    using CatalogTask<SQLProceduresTask, WIDE, ProceduresParameters<WIDE>,
                      ProceduresCache>::CatalogTask;

    static SQLRETURN DoProcedures(Statement& io_statement, const ProceduresCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const ProceduresParameters<WIDE>&,
                             const ProceduresCache& in_cached)
    {
        return DoProcedures(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLProcedureColumnsTask
    : public CatalogTask<SQLProcedureColumnsTask<WIDE>, WIDE, ProcedureColumnsParameters<WIDE>,
                         ProcedureColumnsCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPROCEDURECOLUMNS;
    static constexpr const char* TASK_NAME = "SQLProcedureColumnsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPROCEDURECOLUMNS;

    using CatalogTask<SQLProcedureColumnsTask, WIDE, ProcedureColumnsParameters<WIDE>,
                      ProcedureColumnsCache>::CatalogTask;

    static SQLRETURN DoProcedureColumns(Statement& io_statement,
                                        const ProcedureColumnsCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const ProcedureColumnsParameters<WIDE>&,
                             const ProcedureColumnsCache& in_cached)
    {
        return DoProcedureColumns(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLPrimaryKeysTask
    : public CatalogTask<SQLPrimaryKeysTask<WIDE>, WIDE, TableParameters<WIDE>, TableCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPRIMARYKEYS;
    static constexpr const char* TASK_NAME = "SQLPrimaryKeysTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPRIMARYKEYS;

    using CatalogTask<SQLPrimaryKeysTask, WIDE, TableParameters<WIDE>, TableCache>::CatalogTask;

    static SQLRETURN DoPrimaryKeys(Statement& io_statement, const TableCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const TableParameters<WIDE>&,
                             const TableCache& in_cached)
    {
        return DoPrimaryKeys(io_statement, in_cached);
    }
};

template <bool WIDE>
class SQLStatisticsTask : public CatalogTask<SQLStatisticsTask<WIDE>, WIDE,
                                             StatisticsParameters<WIDE>, TableCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLSTATISTICS;
    static constexpr const char* TASK_NAME = "SQLStatisticsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLSTATISTICS;

    using CatalogTask<SQLStatisticsTask, WIDE, StatisticsParameters<WIDE>, TableCache>::CatalogTask;

    static SQLRETURN DoStatistics(Statement& io_statement,
                                  const StatisticsParameters<WIDE>& in_parameters,
                                  const TableCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement,
                             const StatisticsParameters<WIDE>& in_parameters,
                             const TableCache& in_cached)
    {
        return DoStatistics(io_statement, in_parameters, in_cached);
    }
};

template <bool WIDE>
class SQLSpecialColumnsTask : public CatalogTask<SQLSpecialColumnsTask<WIDE>, WIDE,
                                                 SpecialColumnsParameters<WIDE>, TableCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLSPECIALCOLUMNS;
    static constexpr const char* TASK_NAME = "SQLSpecialColumnsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLSPECIALCOLUMNS;

    using CatalogTask<SQLSpecialColumnsTask, WIDE, SpecialColumnsParameters<WIDE>,
                      TableCache>::CatalogTask;

    static SQLRETURN DoSpecialColumns(Statement& io_statement,
                                      const SpecialColumnsParameters<WIDE>& in_parameters,
                                      const TableCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement,
                             const SpecialColumnsParameters<WIDE>& in_parameters,
                             const TableCache& in_cached)
    {
        return DoSpecialColumns(io_statement, in_parameters, in_cached);
    }
};

// Both catalogs travel as plain names: a NULL one is never replaced by a filter.
template <bool WIDE>
class SQLForeignKeysTask : public CatalogTask<SQLForeignKeysTask<WIDE>, WIDE,
                                              ForeignKeysParameters<WIDE>, ForeignKeysCache> {
public:
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLFOREIGNKEYS;
    static constexpr const char* TASK_NAME = "SQLForeignKeysTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLFOREIGNKEYS;

    using CatalogTask<SQLForeignKeysTask, WIDE, ForeignKeysParameters<WIDE>,
                      ForeignKeysCache>::CatalogTask;

    static SQLRETURN DoForeignKeys(Statement& io_statement, const ForeignKeysCache& in_cached);

    static SQLRETURN Execute(Statement& io_statement, const ForeignKeysParameters<WIDE>&,
                             const ForeignKeysCache& in_cached)
    {
        return DoForeignKeys(io_statement, in_cached);
    }
};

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
        : StatementTask(in_statement), m_parameters(in_parameters)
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
