// Runs one prepared SQL text through its DSI executor: executions over the application's
// parameter sets, data at execution, cancellation, and the results of the last execution.
#ifndef QUARN_ODBC_QUERYEXECUTOR_H
#define QUARN_ODBC_QUERYEXECUTOR_H

#include "Support/AutoPtr.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

#include <cstdint>
#include <mutex>

namespace Quarn {
namespace DSI {
class IDataEngine;
class IQueryExecutor;
class IResult;
class IResults;
}
namespace ODBC {

class IQueryManagerOwner;

// Locks: runs under the statement lock; PutData takes the APD's lock, then the IPD's.
// CancelExecute may come from another thread.
class QueryExecutor {
public:
    // How the executor was created.
    enum Mode : std::int32_t
    {
        MODE_PREPARE = 0,
        MODE_PREPARE_POPULATE_IPD = 1,
        MODE_EXECUTE_DIRECT = 2
    };

    // One execution over the parameter sets: classic or streaming, as the DSI executor asks.
    class Execution;

    // Prepares in_sqlText through in_dataEngine and fills the IPD and IRD as in_mode says.
    QueryExecutor(Mode in_mode, DSI::IDataEngine& in_dataEngine,
                  const Support::quarn_wstring& in_sqlText, IQueryManagerOwner& in_statement);

    ~QueryExecutor();

    QueryExecutor(const QueryExecutor&) = delete;
    QueryExecutor& operator=(const QueryExecutor&) = delete;

    // Discards the previous results and execution; the new execution stays owned here.
    Execution* ResetAndCheckExecuteErrors();

    SQLRETURN Execute();

    // After the last data-at-execution value.
    SQLRETURN CompleteExecution();

    // The token of the next data-at-execution value, or null when none is wanted.
    void* GetNextNeedDataPtr(bool& out_needMoreData);

    void PutData(void* in_data, std::int64_t in_strLenOrInd);

    // in_isFromOtherThread: a running function is being cancelled from another thread.
    void CancelExecute(bool in_isFromOtherThread);

    // Lent; the results of the last completed execution must exist.
    DSI::IResult* GetCurrentResult();
    bool MoveToNextResult();

    DSI::IQueryExecutor* GetDSIQueryExecutor() const { return m_queryExecutor.Get(); }

private:
    // The current execution, made when there is none.
    Execution* GetExecution();

    // Keeps the results of a code that has them.
    SQLRETURN TakeResults(SQLRETURN in_rc, Support::AutoPtr<DSI::IResults>& io_results);

    // Replaces the execution while no cancelling thread uses it.
    void DropExecution();

    // Borrowed: the owning statement.
    IQueryManagerOwner& m_statement;

    Support::AutoPtr<DSI::IQueryExecutor> m_queryExecutor;

    // The current execution, or none.
    Support::AutoPtr<Execution> m_execution;

    // The results of the last completed execution, or none.
    Support::AutoPtr<DSI::IResults> m_results;

    // Held by a cancel from another thread and while the execution is deleted, so that the
    // cancel never reaches a deleted execution.
    std::mutex m_cancelLock;
};

}
}

#endif
