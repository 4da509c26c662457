// The tasks that prepare and execute SQL text and feed parameter data at execution: SQLPrepare,
// SQLExecDirect (narrow false, wide true), SQLExecute, SQLParamData and SQLPutData. Only the
// executions may run on the pool.
#ifndef QUARN_ODBC_EXECUTIONTASKS_H
#define QUARN_ODBC_EXECUTIONTASKS_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/HandleTasks.h"
#include "Support/AutoArrayPtr.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

// The record of the two text-taking functions.
template <bool WIDE>
struct StatementTextParameters {
    TaskChar<WIDE>* m_statementText;
    // Bytes (narrow) or code units (wide), or SQL_NTS.
    SQLINTEGER m_textLength;
};

// A wide task runs on its own copy of the text, so the application may reuse its buffer as
// soon as the call returns; a narrow task reads the application's text when it runs.
template <bool WIDE>
class SQLExecDirectTask : public StatementTask<SQLExecDirectTask<WIDE>> {
public:
    using TaskParameters = StatementTextParameters<WIDE>;

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLEXECDIRECT;
    static constexpr const char* TASK_NAME = "SQLExecDirectTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLEXECDIRECT;

    SQLExecDirectTask(Statement* in_statement, const TaskParameters& in_parameters);

    // Through the parent connection, which applies its state. Narrow text is converted first;
    // a null text passes on as null with its length.
    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    // Runs on the caller's thread even with asynchronous execution on when the text or the
    // statement's state refuses it: the refusal needs no wait.
    static bool CompletesAtOnce(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return Statement::IsStatementTextRefused(in_parameters.m_statementText,
                                                 in_parameters.m_textLength) ||
               io_statement.IsExecutionRefused(true);
    }

private:
    friend class ODBCTask<Statement, SQLExecDirectTask>;

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_statementTextBuffer;
};

template <bool WIDE>
class SQLPrepareTask : public StatementTask<SQLPrepareTask<WIDE>> {
public:
    using TaskParameters = StatementTextParameters<WIDE>;

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPREPARE;
    static constexpr const char* TASK_NAME = "SQLPrepareTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPREPARE;

    SQLPrepareTask(Statement* in_statement, const TaskParameters& in_parameters);

    // On the statement itself; narrow text is converted as for SQLExecDirect.
    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

private:
    friend class ODBCTask<Statement, SQLPrepareTask>;

    TaskParameters m_parameters;
    Support::AutoArrayPtr<unsigned char> m_statementTextBuffer;
};

class SQLExecuteTask : public StatementTask<SQLExecuteTask> {
public:
    struct TaskParameters {};

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLEXECUTE;
    static constexpr const char* TASK_NAME = "SQLExecuteTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLEXECUTE;

    SQLExecuteTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters);

    // As SQLExecDirectTask's.
    static bool CompletesAtOnce(Statement& io_statement, const TaskParameters&)
    {
        return io_statement.IsExecutionRefused(false);
    }

private:
    friend class ODBCTask<Statement, SQLExecuteTask>;
    TaskParameters m_parameters;
};

class SQLParamDataTask : public StatementTask<SQLParamDataTask> {
public:
    struct TaskParameters {
        SQLPOINTER* m_valuePtrPtr;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPARAMDATA;
    static constexpr const char* TASK_NAME = "SQLParamDataTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPARAMDATA;

    SQLParamDataTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return io_statement.SQLParamData(in_parameters.m_valuePtrPtr);
    }

private:
    friend class ODBCTask<Statement, SQLParamDataTask>;
    TaskParameters m_parameters;
};

class SQLPutDataTask : public StatementTask<SQLPutDataTask> {
public:
    struct TaskParameters {
        SQLPOINTER m_dataPtr;
        SQLLEN m_strLenOrInd;
    };

    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLPUTDATA;
    static constexpr const char* TASK_NAME = "SQLPutDataTask";
    static constexpr AsyncConfig::Row ASYNC_CONFIG_ROW = AsyncConfig::ROW_SQLPUTDATA;

    SQLPutDataTask(Statement* in_statement, const TaskParameters& in_parameters)
        : StatementTask(in_statement),
          m_parameters(in_parameters)
    {
    }

    static SQLRETURN DoSynchronously(Statement& io_statement, const TaskParameters& in_parameters)
    {
        return io_statement.SQLPutData(in_parameters.m_dataPtr, in_parameters.m_strLenOrInd);
    }

private:
    friend class ODBCTask<Statement, SQLPutDataTask>;
    TaskParameters m_parameters;
};

}
}

#endif
