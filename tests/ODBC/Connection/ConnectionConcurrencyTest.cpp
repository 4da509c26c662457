// The connection's locks against its statements on other threads: a connection attribute
// while a statement's task runs, and a commit closing cursors while statements come and go.
#include "ConnectionTestSupport.h"

#include "Statement/Statement.h"
#include "Task/IODBCTask.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

// Stands for an asynchronous call that a worker runs; only its presence matters here.
class PendingTask : public IODBCTask {
public:
    void Run() override {}
    SQLUSMALLINT GetODBCFunctionID() const override { return SQL_API_SQLEXECDIRECT; }
    // Never finished and always SQL_STILL_EXECUTING: the statement counts as busy for as long as
    // this task is set on it, whatever the thread really does.
    bool IsFinished() const override { return false; }
    SQLRETURN GetResult() const override { return SQL_STILL_EXECUTING; }
    void WaitUntilFinished() const override {}
};

// Fails a hang instead of waiting for ever: the threads cannot be joined then.
void FinishWithin(std::future<void>& io_work, const char* in_what)
{
    // Both callers' futures come from std::launch::async, so the wait ends as ready or timed out,
    // never as deferred.
    if (std::future_status::ready != io_work.wait_for(std::chrono::seconds(60)))
    {
        ADD_FAILURE() << in_what << " did not finish: the locks deadlocked";
        // Returning would not help: the destructor of a std::async future waits for its thread, so
        // a deadlocked one would hang the test there. _Exit runs no destructors.
        std::_Exit(1);
    }
    // Rethrows here whatever the thread threw.
    io_work.get();
}

class ConnectionConcurrencyTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        // The knobs and queries are in place before the base SetUp runs, so nothing it starts can
        // miss them.
        g_knobs.m_uint32Properties[Quarn::DSI::DSI_DRIVER_ALLOW_INCREASED_STMT_CONCURRENCY] = 1;
        TestQuery block;
        block.m_blockExecute = true;
        g_knobs.m_queries["block"] = block;
        TestQuery rows;
        // A result with rows leaves a cursor open after the execute, which gives the commit
        // something to close.
        rows.m_results = {TestResult::Rows({{"n", SQL_INTEGER}}, {{1}, {2}})};
        g_knobs.m_queries["select rows"] = rows;
        g_statementRecord.Reset();
        ConnectionFixture::SetUp();
    }

    Statement* NewStatement(Connection* in_connection)
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, in_connection->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &handle));
        return Driver::GetDriver()->GetStatementHandleMap().MapStatementHandle(handle);
    }
};

}

TEST_F(ConnectionConcurrencyTest, AttributeRefusedWhileAStatementRunsATask) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    Statement* statement = NewStatement(connection);

    std::future<void> worker = std::async(std::launch::async, [statement] {
        {
            // The inner block gives the lock back before the execute blocks, and before the same
            // thread takes it again below.
            Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
            statement->SetTask(new PendingTask());
        }
        std::vector<SQLWCHAR> text = W("block");
        statement->SQLExecDirectW(text.data(), SQL_NTS);
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
        statement->SetTask(nullptr);
    });
    // Once the execute is blocked the task is surely set, so the attribute call cannot come too
    // early.
    ASSERT_TRUE(WaitUntilExecuteBlocked());
    EXPECT_EQ(SQL_ERROR, SetAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, 9));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(connection->GetDiagManager()));
    // Must precede the wait: the worker stays in its execute until released.
    ReleaseBlockedExecute();
    FinishWithin(worker, "the statement's task");

    // The same call now succeeds, so the refusal came from the task and not from the attribute or
    // its value.
    EXPECT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, 9));
}

TEST_F(ConnectionConcurrencyTest, CommitClosingCursorsAgainstStatementAllocation) {
    Connection* connection = NewConnection();
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(connection, "DRIVER={Raziv}"));
    ASSERT_EQ(SQL_SUCCESS, SetAttr(connection, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    Statement* statement = NewStatement(connection);

    std::atomic<bool> isCommitting{true};
    std::future<void> commits = std::async(std::launch::async, [&] {
        std::vector<SQLWCHAR> text = W("select rows");
        // Each round reuses one statement, so its execute relies on the previous commit having
        // closed the cursor.
        for (int i = 0; i < 2000; ++i)
        {
            EXPECT_TRUE(SQL_SUCCEEDED(connection->SQLExecDirectW(statement, text.data(), SQL_NTS)));
            EXPECT_EQ(SQL_SUCCESS, connection->SQLEndTran(SQL_HANDLE_DBC, SQL_COMMIT));
        }
        isCommitting = false;
    });
    std::future<void> allocations = std::async(std::launch::async, [&] {
        while (isCommitting)
        {
            SQLHANDLE handle = nullptr;
            EXPECT_EQ(SQL_SUCCESS, connection->SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &handle));
            // Freed at once, so statements appear and vanish while the other thread commits.
            EXPECT_EQ(SQL_SUCCESS, connection->SQLFreeHandle(SQL_HANDLE_STMT, handle));
        }
    });
    // Commits first: their end clears the flag that stops the allocation loop.
    FinishWithin(commits, "the commits");
    FinishWithin(allocations, "the allocations");
    EXPECT_EQ(2000, Scripted(connection).m_commits);
    EXPECT_FALSE(connection->HasOpenCursors());
}
