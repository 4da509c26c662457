// The exports from several threads: environments that start and stop the driver while other
// threads work on their own handles, a cancel from a second thread during an execution, and a
// statement's descriptors read from a second thread while the first fetches.
#include "ExportsTestSupport.h"
#include "StepHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;

template <typename TWork>
void RunThreads(int in_count, TWork in_work)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < in_count; ++i)
        threads.emplace_back(in_work, i);
    for (std::thread& thread : threads)
        thread.join();
}

// One application's short life on its own handles; false when any call failed.
bool UseOwnHandles(int in_rounds)
{
    bool ok = true;
    for (int round = 0; round < in_rounds; ++round)
    {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        ok = ok && (SQL_SUCCESS == ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env));
        ok = ok && (SQL_SUCCESS ==
                    ODBC(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION,
                                        reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ok = ok && (SQL_SUCCESS == ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc));
        SQLUINTEGER timeout = 1;
        ok = ok && (SQL_SUCCESS == ODBC(SQLGetConnectAttr)(dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout,
                                                           0, nullptr));
        SQLINTEGER count = -1;
        ok = ok && (SQL_SUCCESS == ODBC(SQLGetDiagField)(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER,
                                                         &count, 0, nullptr));
        ok = ok && (SQL_SUCCESS == ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
        ok = ok && (SQL_SUCCESS == ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
    }
    return ok;
}

TEST(ExportsThreadTest, EnvironmentsComeAndGoWhileOtherThreadsCallExports)
{
    Quarn::DriverTest::LoadDriver();
    std::atomic<int> failures{0};
    // Each thread's first environment may be the driver's first, and its release the last.
    RunThreads(4, [&](int) { failures += UseOwnHandles(10) ? 0 : 1; });
    EXPECT_EQ(0, failures.load());

    // Two threads hold an environment throughout while the others keep allocating and freeing.
    RunThreads(6, [&](int in_index) { failures += UseOwnHandles(in_index < 2 ? 1 : 20) ? 0 : 1; });
    EXPECT_EQ(0, failures.load());
}

// An environment allocation has read the driver's state and waits to take the lock, while
// another thread frees the last environment (the driver stops) or allocates the first (it
// starts): the allocation goes by the state it finds under the lock, succeeds in the driver's
// life it finds, and prints nothing.
TEST(ExportsThreadTest, AnEnvironmentAllocationGoesByTheStateUnderTheLock)
{
    Quarn::DriverTest::LoadDriver();
    // Stepping starts with the driver's first start.
    SQLHENV env = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
    for (const bool isDriverRunning : {true, false})
    {
        SCOPED_TRACE(isDriverRunning ? "the last environment is freed meanwhile"
                                     : "the first environment is allocated meanwhile");
        SQLHENV other = nullptr;
        if (isDriverRunning)
        {
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &other));
        }
        testing::internal::CaptureStderr();
        Quarn::DriverTest::StepHold hold("BeforeEnvironmentLock_SQLAllocHandle");
        SQLHENV held = nullptr;
        SQLRETURN allocated = SQL_ERROR;
        std::thread allocation = hold.StartHeld([&] {
            allocated = ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &held);
        });
        // Not assertions: the thread is joined below whatever happens.
        EXPECT_TRUE(hold.WaitUntilHeld());
        if (isDriverRunning)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, other));
        }
        else
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &other));
        }
        hold.Release();
        allocation.join();
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        ASSERT_EQ(SQL_SUCCESS, allocated);
        ASSERT_NE(nullptr, held);

        // The environment serves as any other, and the driver stops once both are freed.
        SQLHDBC dbc = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLSetEnvAttr)(held, SQL_ATTR_ODBC_VERSION,
                                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, held, &dbc));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
        if (!isDriverRunning)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, other));
        }
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, held));
    }
    EXPECT_TRUE(UseOwnHandles(1));
}

// A cancel from another thread ends an execution that waits for the server, without waiting
// for it to finish.
TEST_F(ExportsTest, CancelFromAnotherThreadEndsASlowExecDirect)
{
    const char* const sql = "SELECT 'slow'";
    m_server.setQueryScript(sql, Raziv::TestServer::QueryScript()
                                     .delay(std::chrono::minutes(2))
                                     .batches(sql)
                                     .completed());
    Connect();
    SQLRETURN result = SQL_SUCCESS;
    std::thread execution([&] {
        result = ODBC(SQLExecDirect)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)),
                                     SQL_NTS);
    });
    // The query has reached the server and waits there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_server.queries().empty() && (std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(m_server.queries().empty());

    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
    execution.join();
    // Well before the server's delay ends.
    EXPECT_LT(std::chrono::steady_clock::now(), deadline + std::chrono::seconds(30));
    EXPECT_EQ(SQL_ERROR, result);
    EXPECT_EQ("HY008", StateOf(SQL_HANDLE_STMT, m_stmt));
}

// SQLFetch and SQLGetData on one thread while another reads the same statement's column
// descriptions and attributes, which take the statement's lock: every call succeeds with the
// right values, and neither thread waits for ever on the other.
TEST_F(ExportsTest, AStatementsDescriptionsAreReadWhileItFetches)
{
    Connect();
    const char* const sql = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                            "WHERE i < 20000) SELECT i AS number FROM s";
    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
        m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
        << StateOf(SQL_HANDLE_STMT, m_stmt);

    std::atomic<bool> fetching{true};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        SQLHDESC ird = nullptr;
        if (SQL_SUCCESS != ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr))
            ++badReads;
        do
        {
            SQLCHAR name[32] = {};
            SQLSMALLINT length = 0;
            if ((SQL_SUCCESS != ODBC(SQLColAttribute)(m_stmt, 1, SQL_DESC_NAME, name,
                                                      sizeof(name), &length, nullptr)) ||
                (std::string("number") != reinterpret_cast<char*>(name)))
                ++badReads;
            SQLLEN count = 0;
            if ((SQL_SUCCESS != ODBC(SQLGetDescField)(ird, 0, SQL_DESC_COUNT, &count, 0,
                                                      nullptr)) ||
                (1 != count))
                ++badReads;
            ++reads;
        } while (fetching);
    });

    long expected = 0;
    long wrong = 0;
    SQLRETURN result = SQL_SUCCESS;
    while (SQL_SUCCESS == (result = ODBC(SQLFetch)(m_stmt)))
    {
        char text[32] = {};
        SQLLEN indicator = 0;
        ++expected;
        if ((SQL_SUCCESS != ODBC(SQLGetData)(m_stmt, 1, SQL_C_CHAR, text, sizeof(text),
                                             &indicator)) ||
            (std::to_string(expected) != text))
            ++wrong;
    }
    fetching = false;
    reader.join();
    EXPECT_EQ(SQL_NO_DATA, result) << StateOf(SQL_HANDLE_STMT, m_stmt);
    EXPECT_EQ(20000, expected);
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(0, badReads.load());
    EXPECT_LT(0, reads.load());
}

}
