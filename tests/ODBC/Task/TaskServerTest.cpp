// Tasks through the ODBC layer, the Raziv driver layer and the in-process test server, with
// handles from the driver object: asynchronous SQLTables and execution polled to the end, and
// two statements of one connection sharing the server's channel while the first leaves batches
// unread behind a one-batch prefetch queue. A watchdog fails a hang.
#include "ODBCServerFixture.h"
#include "Watchdog.h"

#include "CInterface/CatalogTasks.h"
#include "CInterface/DoTask.h"
#include "CInterface/ExecutionTasks.h"
#include "CInterface/ResultSetTasks.h"
#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "Statement/Statement.h"
#include "testserver/TestServer.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::ODBC;

// LeakSanitizer looks this function up by its unmangled name, so it needs C linkage and must stay
// outside the anonymous namespace. Each line of the returned text is one suppression; this one
// drops leaks whose stack passes through the ODBC installer library.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libodbcinst.so\n";
}

namespace {

using Quarn::Test::Watchdog;

class TaskServerTest : public QuarnTest::ODBCServerFixture {
protected:
    void SetUp() override
    {
        ODBCServerFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the connect below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // With a single prefetch buffer, a statement that stops reading soon has a full queue,
        // which the tests with two statements depend on.
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect("NumberOfPrefetchBuffers=1;")));
    }

    void ConfigureServer(Raziv::TestServer::TestServer& io_server) override
    {
        // The recursive query fills big with 1 to 2000, one row per number, so a test can check
        // both the row count and the sum. The 7 in small appears as a recognisable single result.
        io_server.setDataScript(
            "CREATE TABLE big(n INTEGER);"
            "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
            "WHERE x < 2000) SELECT x FROM c;"
            "CREATE TABLE small(n INTEGER); INSERT INTO small VALUES (7);");
        // Ten rows a batch makes big 200 batches, far more than the one-batch queue holds.
        io_server.setBatchRows(10);
    }

    SQLHANDLE NewStatement(bool in_isAsync)
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, m_connection->SQLAllocHandle(SQL_HANDLE_STMT, m_connHandle, &handle));
        if (in_isAsync)
        {
            Statement* statement = StatementOf(handle);
            // The async flag is changed under the statement's task lock, held until the end of
            // this block.
            Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
            statement->SetAsyncEnabled(true);
        }
        return handle;
    }

    static Statement* StatementOf(SQLHANDLE in_handle)
    {
        return Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(in_handle);
    }

    // Calls until the call stops executing (bounded by the watchdog); its result.
    template <typename T>
    static SQLRETURN Poll(SQLHANDLE in_handle, typename T::TaskParameters& io_parameters)
    {
        SQLRETURN result;
        // The first pass starts the call and later passes ask for its outcome with the same
        // parameters. A statement without async enabled leaves after one pass.
        while (SQL_STILL_EXECUTING == (result = DoTask<T>("SQLTest", in_handle, io_parameters)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return result;
    }

    static SQLRETURN ExecDirect(SQLHANDLE in_handle, const std::string& in_text)
    {
        // The parameters hold only a pointer to this buffer, so it has to live until Poll returns.
        std::vector<SQLWCHAR> text = W(in_text);
        SQLExecDirectTask<true>::TaskParameters parameters{text.data(), SQL_NTS};
        return Poll<SQLExecDirectTask<true>>(in_handle, parameters);
    }

    static SQLRETURN Fetch(SQLHANDLE in_handle)
    {
        SQLFetchTask::TaskParameters none{};
        return Poll<SQLFetchTask>(in_handle, none);
    }

    // Statement 1 reads one row of many batches, leaving the rest behind a full prefetch
    // queue; statement 2 then starts asynchronously on the same connection.
    void StartSecondBehindFirst(SQLHANDLE in_first, SQLHANDLE in_second)
    {
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(in_first, "SELECT n FROM big"));
        ASSERT_EQ(SQL_SUCCESS, Fetch(in_first));
        // Gives the prefetch time to fill its queue before the second statement starts; no signal
        // for that is available here.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<SQLWCHAR> text = W("SELECT n FROM small");
        SQLExecDirectTask<true>::TaskParameters parameters{text.data(), SQL_NTS};
        ASSERT_EQ(SQL_STILL_EXECUTING,
                  DoTask<SQLExecDirectTask<true>>("SQLExecDirectW", in_second, parameters));
    }
};

}

TEST_F(TaskServerTest, AsynchronousCallsPolledToTheEnd)
{
    Watchdog watchdog(std::chrono::seconds(60));
    SQLHANDLE statement = NewStatement(true);
    SQLTablesTask<true>::TaskParameters tables{nullptr, SQL_NTS, nullptr, SQL_NTS,
                                               nullptr, SQL_NTS, nullptr, SQL_NTS};
    // Still executing on the first call shows that the work went to the pool rather than running
    // inside the call.
    ASSERT_EQ(SQL_STILL_EXECUTING, DoTask<SQLTablesTask<true>>("SQLTablesW", statement, tables));
    EXPECT_TRUE(SQL_SUCCEEDED(Poll<SQLTablesTask<true>>(statement, tables)));
    int tableCount = 0;
    while (SQL_SUCCESS == Fetch(statement))
        ++tableCount;
    // A lower bound, since big and small must be listed but the catalog may hold other tables.
    EXPECT_LE(2, tableCount);
    // The catalog cursor has to be closed before the same handle can execute again.
    EXPECT_EQ(SQL_SUCCESS, StatementOf(statement)->SQLFreeStmt(SQL_CLOSE));

    EXPECT_EQ(SQL_SUCCESS, ExecDirect(statement, "SELECT n FROM big"));
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Each fetch overwrites value, which is read only after Poll reports the fetch finished.
    ASSERT_EQ(SQL_SUCCESS, StatementOf(statement)->SQLBindCol(1, SQL_C_SLONG, &value, 0, &indicator));
    long long sum = 0;
    int rows = 0;
    SQLRETURN result;
    while (SQL_SUCCESS == (result = Fetch(statement)))
    {
        sum += value;
        ++rows;
    }
    EXPECT_EQ(SQL_NO_DATA, result);
    EXPECT_EQ(2000, rows);
    // Together with the row count this catches a lost row replaced by a repeated one: 2000 * 2001
    // / 2 = 2001000.
    EXPECT_EQ(2000LL * 2001 / 2, sum);
}

TEST_F(TaskServerTest, ClosingTheFirstCursorEndsTheWait)
{
    Watchdog watchdog(std::chrono::seconds(60));
    SQLHANDLE first = NewStatement(false);
    SQLHANDLE second = NewStatement(true);
    StartSecondBehindFirst(first, second);
    EXPECT_EQ(SQL_SUCCESS, StatementOf(first)->SQLFreeStmt(SQL_CLOSE));
    // This text is never executed: the call only collects the outcome of the execution already
    // running, as the 7 fetched below confirms.
    std::vector<SQLWCHAR> ignored = W("x");
    SQLExecDirectTask<true>::TaskParameters poll{ignored.data(), SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, Poll<SQLExecDirectTask<true>>(second, poll));
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, StatementOf(second)->SQLBindCol(1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ(SQL_SUCCESS, Fetch(second));
    EXPECT_EQ(7, value);
}

TEST_F(TaskServerTest, CancellingTheSecondEndsTheWait)
{
    Watchdog watchdog(std::chrono::seconds(60));
    SQLHANDLE first = NewStatement(false);
    SQLHANDLE second = NewStatement(true);
    StartSecondBehindFirst(first, second);
    EXPECT_TRUE(SQL_SUCCEEDED(StatementOf(second)->SQLCancel()));
    std::vector<SQLWCHAR> ignored = W("x");
    SQLExecDirectTask<true>::TaskParameters poll{ignored.data(), SQL_NTS};
    // The cancel races with the execution, so polling must go on until the call reports its own
    // end.
    const SQLRETURN result = Poll<SQLExecDirectTask<true>>(second, poll);
    // Cancelled, or finished before the cancel arrived.
    EXPECT_TRUE((SQL_ERROR == result) || (SQL_SUCCESS == result)) << result;
    // The first statement still reads its rows.
    EXPECT_EQ(SQL_SUCCESS, Fetch(first));
}
