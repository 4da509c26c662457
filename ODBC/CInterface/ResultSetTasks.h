// The tasks of the functions that read a statement's result: SQLFetch, SQLFetchScroll,
// SQLGetData, SQLSetPos, SQLMoreResults and SQLNumResultCols. Each passes the application's
// arguments to the statement unchanged; only the two fetches may run on the pool, and they
// write the bound buffers from the worker.
#ifndef QUARN_ODBC_RESULTSETTASKS_H
#define QUARN_ODBC_RESULTSETTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

// Passes itself to its base as a template argument, so the base can reach the static members below
// at compile time, without virtual calls. The other tasks here follow the same pattern.
class SQLFetchTask : public StatementTask<SQLFetchTask> {
public:
    // Empty because SQLFetch takes nothing but the handle; the type still exists so that this task
    // has the same shape as those with arguments.
    struct TaskParameters {};

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLFETCH;
    static constexpr const char* TASK_NAME = "SQLFetchTask";
    // Evaluated at compile time from the function's ID, so the decision stays with Statement and
    // is not repeated here.
    static constexpr bool BORROWS_HANDLE_LOCK = Statement::LendsLockTo(FUNCTION_ID);
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLFETCH;

    SQLFetchTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    // Static, with the statement and arguments passed in, so the call can be made without building
    // a task object.
    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters&)
    {
        return io_statement.SQLFetch();
    }

    // Runs on the caller's thread even with asynchronous execution on when its answer is at
    // hand: the rows or the end are held, or the fetch is refused.
    static bool CompletesAtOnce(Statement& io_statement, const TaskParameters&)
    {
        // SQLFetch always moves to the next rowset, so the question is asked for that fixed
        // orientation.
        return io_statement.IsFetchAtHand(SQL_FETCH_NEXT);
    }

private:
    // Gives the base template access to the private m_parameters.
    friend class ODBCTask<Statement, SQLFetchTask>;
    TaskParameters m_parameters;
};

class SQLFetchScrollTask : public StatementTask<SQLFetchScrollTask> {
public:
    struct TaskParameters {
        SQLSMALLINT m_fetchOrientation;
        // Signed, because a relative or absolute fetch may go backwards or count from the end.
        SQLLEN m_fetchOffset;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLFETCHSCROLL;
    static constexpr const char* TASK_NAME = "SQLFetchScrollTask";
    static constexpr bool BORROWS_HANDLE_LOCK = Statement::LendsLockTo(FUNCTION_ID);
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLFETCHSCROLL;

    SQLFetchScrollTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return io_statement.SQLFetchScroll(in_parameters.m_fetchOrientation,
                                           in_parameters.m_fetchOffset);
    }

    // As SQLFetchTask's.
    static bool CompletesAtOnce(Statement& io_statement, const TaskParameters& in_parameters)
    {
        // Only the orientation is passed, so the answer cannot depend on this call's offset.
        return io_statement.IsFetchAtHand(in_parameters.m_fetchOrientation);
    }

private:
    friend class ODBCTask<Statement, SQLFetchScrollTask>;
    TaskParameters m_parameters;
};

// Offers two ways to the same data: TryShortRoad, and the full SQLGetData call in DoSynchronously.
// Both are static and take the same argument record.
class SQLGetDataTask : public StatementTask<SQLGetDataTask> {
public:
    // The statement's own record, which the short road passes on whole.
    using TaskParameters = Statement::GetDataArguments;

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLGETDATA;
    static constexpr const char* TASK_NAME = "SQLGetDataTask";
    static constexpr bool BORROWS_HANDLE_LOCK = Statement::LendsLockTo(FUNCTION_ID);
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLGETDATA;

    SQLGetDataTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        // The record is unpacked into SQLGetData's separate arguments; the two pointers among them
        // still refer to the application's memory, which must stay valid during the call.
        return io_statement.SQLGetData(in_parameters.m_columnNumber, in_parameters.m_targetType,
                                       in_parameters.m_targetValue, in_parameters.m_bufferLength,
                                       in_parameters.m_strLenOrInd);
    }

    // The bool and the ODBC return code come back separately, so a failing code in out_result is
    // not confused with the function's own answer.
    static bool TryShortRoad(Statement& io_statement, const TaskParameters& in_parameters,
                             SQLRETURN& out_result)
    {
        return io_statement.TryGetDataOnRow(in_parameters, out_result);
    }

private:
    friend class ODBCTask<Statement, SQLGetDataTask>;
    // A copy of the record, not of what its pointers refer to.
    TaskParameters m_parameters;
};

// Declares neither BORROWS_HANDLE_LOCK nor CompletesAtOnce, unlike the fetch tasks.
class SQLSetPosTask : public StatementTask<SQLSetPosTask> {
public:
    struct TaskParameters {
        // This type's width differs between 32-bit and 64-bit ODBC headers, so it must not be
        // narrowed to SQLUSMALLINT like the two fields after it.
        SQLSETPOSIROW m_rowNumber;
        SQLUSMALLINT m_operation;
        SQLUSMALLINT m_lockType;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLSETPOS;
    static constexpr const char* TASK_NAME = "SQLSetPosTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLSETPOS;

    SQLSetPosTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        // No argument is checked here: row number 0, which in ODBC means the whole rowset, reaches
        // the statement as it is.
        return io_statement.SQLSetPos(in_parameters.m_rowNumber, in_parameters.m_operation,
                                      in_parameters.m_lockType);
    }

private:
    friend class ODBCTask<Statement, SQLSetPosTask>;
    TaskParameters m_parameters;
};

class SQLMoreResultsTask : public StatementTask<SQLMoreResultsTask> {
public:
    struct TaskParameters {};

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLMORERESULTS;
    static constexpr const char* TASK_NAME = "SQLMoreResultsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLMORERESULTS;

    SQLMoreResultsTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters&)
    {
        // The code is returned untouched, so SQL_NO_DATA, ODBC's answer when no further result
        // exists, stays distinct from an error.
        return io_statement.SQLMoreResults();
    }

private:
    friend class ODBCTask<Statement, SQLMoreResultsTask>;
    TaskParameters m_parameters;
};

class SQLNumResultColsTask : public StatementTask<SQLNumResultColsTask> {
public:
    struct TaskParameters {
        // Points to the application's variable, which the count is returned through; it must
        // outlive the call.
        SQLSMALLINT* m_columnCount;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLNUMRESULTCOLS;
    static constexpr const char* TASK_NAME = "SQLNumResultColsTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLNUMRESULTCOLS;

    SQLNumResultColsTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        // The pointer is not tested for null here, so handling that case is left to the statement.
        return io_statement.SQLNumResultCols(in_parameters.m_columnCount);
    }

private:
    friend class ODBCTask<Statement, SQLNumResultColsTask>;
    TaskParameters m_parameters;
};

}
}

#endif
