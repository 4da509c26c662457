// SQLCancel from a second thread against a running statement function, and two threads on one
// connection whose locks must never form a cycle.
#include "Watchdog.h"
#include "StatementTestSupport.h"

#include "Support/CriticalSection.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace Quarn {
namespace ODBCTest {
namespace {

using ODBC::Statement;

const char* const SLOW_PREPARE = "SLOW PREPARE";
const char* const SLOW_EXECUTE = "SLOW EXECUTE";
const char* const FAIL_QUERY = "FAIL";
const std::int32_t CUSTOM_PROPERTY = 20000;

using Quarn::Test::Watchdog;

class StatementCancelTest : public OneStatementTest {
protected:
    StatementCancelTest()
    {
        TestQuery slowPrepare;
        slowPrepare.m_blockPrepare = true;
        g_knobs.m_queries[SLOW_PREPARE] = slowPrepare;
        TestQuery slowExecute;
        slowExecute.m_blockExecute = true;
        g_knobs.m_queries[SLOW_EXECUTE] = slowExecute;
        TestQuery fail;
        fail.m_failExecuteKey = "ScriptedFailure";
        g_knobs.m_queries[FAIL_QUERY] = fail;
        g_knobs.m_customStatementProperty = CUSTOM_PROPERTY;
    }
};

// A cancel that arrives after the function started and before its query did fails that
// function with HY008 and leaves the statement where it was.
TEST_F(StatementCancelTest, CancelBeforeTheQueryStartsFailsTheCall)
{
    Watchdog watchdog(std::chrono::seconds(30), "cancel before the query");
    SQLRETURN executed = SQL_SUCCESS;
    std::thread caller([&] { executed = ExecDirect(m_statement, SLOW_PREPARE); });
    ASSERT_TRUE(WaitUntilExecuteBlocked());
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    ReleaseBlockedExecute();
    caller.join();

    EXPECT_EQ(SQL_ERROR, executed);
    EXPECT_EQ(std::vector<std::string>{"HY008"}, Records());
    EXPECT_TRUE(IsInS1());
    EXPECT_EQ(0, g_statementRecord.m_executes);

    // The next call clears the pending cancel on the DSI statement and runs.
    const int clearsBefore = g_statementRecord.m_statementClearCancel;
    EXPECT_NE(SQL_ERROR, ExecDirect(m_statement, "UPDATE"));
    EXPECT_EQ(clearsBefore + 1, g_statementRecord.m_statementClearCancel);
}

TEST_F(StatementCancelTest, CancelStopsARunningQuery)
{
    Watchdog watchdog(std::chrono::seconds(30), "cancel of a running query");
    SQLRETURN executed = SQL_SUCCESS;
    std::thread caller([&] { executed = ExecDirect(m_statement, SLOW_EXECUTE); });
    ASSERT_TRUE(WaitUntilExecuteBlocked());
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    caller.join();

    EXPECT_EQ(SQL_ERROR, executed);
    EXPECT_EQ(std::vector<std::string>{"HY008"}, Records());
    EXPECT_LE(1, g_statementRecord.m_executorCancels);
    EXPECT_LE(1, g_statementRecord.m_statementOnCancel);
}

// A non-cancelable function holds the state lock throughout: the cancel waits for it.
TEST_F(StatementCancelTest, CancelWaitsOutANonCancelableCall)
{
    Watchdog watchdog(std::chrono::seconds(30), "cancel during a non-cancelable call");
    g_knobs.m_blockCustomProperty = true;
    SQLRETURN set = SQL_ERROR;
    std::thread setter([&] {
        set = m_statement->SQLSetStmtAttrW(CUSTOM_PROPERTY, reinterpret_cast<SQLPOINTER>(3), 0);
    });
    ASSERT_TRUE(WaitUntilExecuteBlocked());
    std::atomic<bool> isCancelled{false};
    std::thread canceller([&] {
        m_statement->SQLCancel();
        isCancelled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(isCancelled);
    ReleaseBlockedExecute();
    setter.join();
    canceller.join();
    EXPECT_TRUE(isCancelled);
    EXPECT_EQ(SQL_SUCCESS, set);
}

TEST_F(StatementCancelTest, IdleCancelClearsDiagnosticsUnlessAsynchronous)
{
    ASSERT_EQ(SQL_ERROR, ExecDirect(m_statement, FAIL_QUERY));
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    EXPECT_TRUE(Records().empty());

    ASSERT_EQ(SQL_ERROR, ExecDirect(m_statement, FAIL_QUERY));
    {
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*m_statement);
        m_statement->SetAsyncEnabled(true);
    }
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    EXPECT_EQ(std::vector<std::string>{"HY000"}, Records());
    EXPECT_TRUE(IsInS1());
}

// A pending cancel that the DSI statement fails to clear fails the next call with one record,
// as any failure does, and stays pending for the call after it.
TEST_F(StatementCancelTest, AFailingClearCancelFailsTheNextCallOnly)
{
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCancel());
    g_knobs.m_failClearCancel = true;
    SQLSMALLINT count = -1;
    SQLULEN value = 0;
    EXPECT_EQ(SQL_ERROR, m_statement->SQLNumResultCols(&count));
    EXPECT_EQ(1u, Records().size());
    EXPECT_EQ(SQL_ERROR, m_statement->SQLGetStmtAttrW(SQL_ATTR_NOSCAN, &value, 0, nullptr));
    EXPECT_EQ(1u, Records().size());
    EXPECT_EQ(2, g_statementRecord.m_statementClearCancel);

    g_knobs.m_failClearCancel = false;
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLGetStmtAttrW(SQL_ATTR_NOSCAN, &value, 0, nullptr));
    EXPECT_EQ(3, g_statementRecord.m_statementClearCancel);
    EXPECT_NE(SQL_ERROR, ExecDirect(m_statement, "UPDATE"));
    EXPECT_EQ(3, g_statementRecord.m_statementClearCancel);
}

// Two threads on one connection, each looping over a call that takes the connection's and a
// statement's locks; a lock cycle would hang them until the watchdog ends the process.
class StatementLockOrderTest : public StatementCancelTest {
protected:
    StatementLockOrderTest() { g_knobs.m_supportsTransactions = true; }

    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // The two calls take the inner locks in opposite orders, and only the connection
        // lock both hold first keeps them apart; the thread sanitizer's lock-order check does
        // not know such an outer lock and reports the pair. The plain build runs these.
        GTEST_SKIP() << "ordered by the connection lock, which the lock-order check ignores";
#endif
        StatementCancelTest::SetUp();
    }

    // Each thread loops for about a second; a cycle needs the two to meet inside their
    // windows, which takes many rounds.
    static void RunTogether(const std::function<void()>& in_first,
                            const std::function<void()>& in_second)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::thread other([&] {
            while (std::chrono::steady_clock::now() < end)
                in_second();
        });
        while (std::chrono::steady_clock::now() < end)
            in_first();
        other.join();
    }
};

// SQLSetCursorNameW waits for the statement list, which the connection's walkers hold while they
// take every statement's lock under the connection lock.
TEST_F(StatementLockOrderTest, SetCursorNameAgainstTheConnectionsWalkers)
{
    Watchdog watchdog(std::chrono::seconds(30), "SQLSetCursorNameW against the statement walkers");
    std::vector<SQLWCHAR> names[2] = {Wide("first"), Wide("second")};
    int round = 0;
    RunTogether(
        [&] {
            EXPECT_EQ(SQL_SUCCESS, m_statement->SQLSetCursorNameW(names[++round % 2].data(), SQL_NTS));
        },
        [&] {
            Support::CriticalSectionGuard connectionLock(m_connection->GetCriticalSection());
            m_connection->SetStatementExecutionMode(false);
        });
}

// SQLPrepareW waits for the transaction manager, which an ending transaction holds while it
// takes every statement's lock under the connection lock.
TEST_F(StatementLockOrderTest, PrepareAgainstAnEndingTransaction)
{
    Watchdog watchdog(std::chrono::seconds(30), "SQLPrepareW against SQLEndTran");
    m_connection->SetAutocommitEnabled(false);
    ASSERT_TRUE(m_connection->IsTransactionsSupported());
    std::vector<SQLWCHAR> text = Wide("UPDATE");
    RunTogether(
        [&] { m_statement->SQLPrepareW(text.data(), SQL_NTS); },
        [&] {
            Support::CriticalSectionGuard connectionLock(m_connection->GetCriticalSection());
            try
            {
                m_connection->CommitAllTransactions(true);
            }
            catch (...)
            {
            }
        });
}

}
}
}
