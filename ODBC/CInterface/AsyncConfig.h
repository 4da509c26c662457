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

    static const int ALLOW_ASYNC = -1;

    // ALLOW_ASYNC or 0 per row; fixed for the life of the process.
    static const int s_asyncConfig[ROW_COUNT];

    static bool IsAsyncAllowed(Row in_row) { return ALLOW_ASYNC == s_asyncConfig[in_row]; }
};

}
}

#endif
