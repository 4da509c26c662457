// Which task-based functions may run on the thread pool.
#ifndef QUARN_ODBC_ASYNCCONFIG_H
#define QUARN_ODBC_ASYNCCONFIG_H

namespace Quarn {
namespace ODBC {

// One row per task family, in the alphabetical order of the task class names. Only catalog
// functions, executions and fetches may run asynchronously; connection functions never do.
class AsyncConfig {
public:
    AsyncConfig() = delete;

    enum Row : int
    {
        ROW_SQLBROWSECONNECT,
        ROW_SQLCOLATTRIBUTE,
        ROW_SQLCOLUMNPRIVILEGES,
        ROW_SQLCOLUMNS,
        ROW_SQLCONNECT,
        ROW_SQLDESCRIBECOL,
        ROW_SQLDESCRIBEPARAM,
        ROW_SQLDISCONNECT,
        ROW_SQLDRIVERCONNECT,
        ROW_SQLENDTRAN,
        ROW_SQLEXECDIRECT,
        ROW_SQLEXECUTE,
        ROW_SQLFETCHSCROLL,
        ROW_SQLFETCH,
        ROW_SQLFOREIGNKEYS,
        ROW_SQLGETDATA,
        ROW_SQLGETTYPEINFO,
        ROW_SQLMORERESULTS,
        ROW_SQLNUMPARAMS,
        ROW_SQLNUMRESULTCOLS,
        ROW_SQLPARAMDATA,
        ROW_SQLPREPARE,
        ROW_SQLPRIMARYKEYS,
        ROW_SQLPROCEDURECOLUMNS,
        ROW_SQLPROCEDURES,
        ROW_SQLPUTDATA,
        ROW_SQLSETCONNECTATTR,
        ROW_SQLSETPOS,
        ROW_SQLSPECIALCOLUMNS,
        ROW_SQLSTATISTICS,
        ROW_SQLTABLEPRIVILEGES,
        ROW_SQLTABLES,
        ROW_COUNT
    };

    static constexpr int ALLOW_ASYNC = -1;

    // ALLOW_ASYNC or 0 per row; fixed at compile time, so that a call of a function that never
    // runs on the pool (SQLGetData) pays no look-up to know it.
    static constexpr int s_asyncConfig[ROW_COUNT] = {
        0,            // SQLBrowseConnect
        0,            // SQLColAttribute
        ALLOW_ASYNC,  // SQLColumnPrivileges
        ALLOW_ASYNC,  // SQLColumns
        0,            // SQLConnect
        0,            // SQLDescribeCol
        0,            // SQLDescribeParam
        0,            // SQLDisconnect
        0,            // SQLDriverConnect
        0,            // SQLEndTran
        ALLOW_ASYNC,  // SQLExecDirect
        ALLOW_ASYNC,  // SQLExecute
        ALLOW_ASYNC,  // SQLFetchScroll
        ALLOW_ASYNC,  // SQLFetch
        ALLOW_ASYNC,  // SQLForeignKeys
        0,            // SQLGetData
        ALLOW_ASYNC,  // SQLGetTypeInfo
        0,            // SQLMoreResults
        0,            // SQLNumParams
        0,            // SQLNumResultCols
        0,            // SQLParamData
        0,            // SQLPrepare
        ALLOW_ASYNC,  // SQLPrimaryKeys
        ALLOW_ASYNC,  // SQLProcedureColumns
        ALLOW_ASYNC,  // SQLProcedures
        0,            // SQLPutData
        0,            // SQLSetConnectAttr
        0,            // SQLSetPos
        ALLOW_ASYNC,  // SQLSpecialColumns
        ALLOW_ASYNC,  // SQLStatistics
        ALLOW_ASYNC,  // SQLTablePrivileges
        ALLOW_ASYNC,  // SQLTables
    };

    static constexpr bool IsAsyncAllowed(Row in_row)
    {
        return ALLOW_ASYNC == s_asyncConfig[in_row];
    }
};

}
}

#endif
