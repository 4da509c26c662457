// Descriptors freed while another thread uses them, through the exports: a descriptor
// function running on it, or a fetch through it as a row descriptor. For the fetch, the free is refused with HY010 on the descriptor while a call runs on a statement
// that uses it, and goes once the call has ended; statements fall back to their own ARD under
// their lock. The address sanitizer build shows a descriptor destroyed under a fetch, the
// thread sanitizer build the races; a watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "StepHold.h"
#include "Watchdog.h"

#include "CInterface/ExportHandleTraits.h"
#include "Descriptor/Descriptor.h"
#include "Task/HandleCall.h"
#include "Driver/Driver.h"
#include "Statement/Statement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

// Named: the unity build joins this file with others that have helpers of the same names.
namespace DescriptorThreads {
namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::DriverTest::StatesOf;
using Raziv::TestServer::QueryScript;

constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

SQLRETURN ExecDirect(SQLHSTMT in_stmt, const std::string& in_sql)
{
    return ODBC(SQLExecDirect)(in_stmt,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())),
                               SQL_NTS);
}

// Whether a call of the application runs on the statement now: what the test waits for.
bool WaitUntilRunning(SQLHSTMT in_stmt)
{
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;)
    {
        Quarn::ODBC::Statement* statement =
            Quarn::ODBC::Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(
                in_stmt);
        {
            Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
            if (statement->IsCallRunning())
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SQLHDESC RowDescriptorOf(SQLHSTMT in_stmt)
{
    SQLHDESC descriptor = nullptr;
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetStmtAttr)(in_stmt, SQL_ATTR_APP_ROW_DESC, &descriptor,
                                                SQL_IS_POINTER, nullptr));
    return descriptor;
}

SQLRETURN UseRowDescriptor(SQLHSTMT in_stmt, SQLHDESC in_descriptor)
{
    return ODBC(SQLSetStmtAttr)(in_stmt, SQL_ATTR_APP_ROW_DESC, in_descriptor, SQL_IS_POINTER);
}

class DescriptorThreadsTest : public ExportsTest {
protected:
    // Allocates and frees descriptors (2,000 rounds, and on until in_use has used one) while
    // another thread runs in_use on each descriptor published meanwhile; in_use answers
    // whether it used it. A free may be refused (SQL_ERROR) while the descriptor is in use,
    // and then goes again; with in_isRefusalKept the refusal's HY010 must be readable (the
    // other thread's calls do not clear the descriptor's records). Returns what went wrong,
    // or "".
    std::string FreeDescriptorsAgainst(const std::function<bool(SQLHDESC)>& in_use,
                                       bool in_isRefusalKept)
    {
        std::atomic<SQLHDESC> published{nullptr};
        std::atomic<bool> freeing{true};
        std::atomic<int> uses{0};
        std::thread user([&] {
            while (freeing)
            {
                SQLHDESC descriptor = published.load();
                if ((nullptr != descriptor) && in_use(descriptor))
                    ++uses;
            }
        });
        std::string failure;
        for (int round = 0; failure.empty() && ((round < 2000) || (0 == uses)); ++round)
        {
            SQLHDESC descriptor = nullptr;
            if (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &descriptor))
            {
                failure = "no descriptor: " + StateOf(SQL_HANDLE_DBC, m_dbc);
                break;
            }
            published = descriptor;
            std::this_thread::yield();
            published = nullptr;
            SQLRETURN freed = SQL_ERROR;
            while (failure.empty() &&
                   (SQL_SUCCESS != (freed = ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, descriptor))))
            {
                if (SQL_ERROR != freed)
                    failure = "free answered " + std::to_string(freed);
                else if (in_isRefusalKept && ("HY010" != StateOf(SQL_HANDLE_DESC, descriptor)))
                    failure = "free refused with " + StateOf(SQL_HANDLE_DESC, descriptor);
            }
        }
        freeing = false;
        user.join();
        return failure;
    }
};

}

// The descriptor is the ARD of the statement whose call runs and of an idle one; the refusal
// leaves both with it, and the free after the call returns both to their own.
TEST_F(DescriptorThreadsTest, AnARDInUseByARunningCallIsNotFreed)
{
    Quarn::Test::Watchdog watchdog(std::chrono::minutes(3));
    const struct {
        const char* m_what;
        bool m_isAsynchronous;  // else a synchronous fetch held in the server
    } cases[] = {
        {"fetch held in the server", false},
        {"asynchronous execution pending", true},
    };
    m_server.setBatchRows(1);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        const std::string sql = std::string("SELECT '") + test.m_what + "'";
        QueryScript script;
        if (test.m_isAsynchronous)
            script.delay(std::chrono::minutes(5)).batches(sql).completed();
        else
            script.batches(sql).delay(std::chrono::minutes(5)).completed();
        m_server.setQueryScript(sql, script);
        Connect();
        SQLHSTMT idle = nullptr;
        SQLHDESC descriptor = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &idle));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &descriptor));
        ASSERT_EQ(SQL_SUCCESS, UseRowDescriptor(m_stmt, descriptor));
        ASSERT_EQ(SQL_SUCCESS, UseRowDescriptor(idle, descriptor));
        char text[64] = {};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, text, sizeof(text), &indicator));

        std::thread call;
        SQLRETURN running = SQL_SUCCESS;
        if (test.m_isAsynchronous)
        {
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ASYNC_ENABLE,
                                           reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
            ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirect(m_stmt, sql));
        }
        else
        {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_stmt, sql));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
            EXPECT_EQ(std::string(test.m_what), text);
            call = std::thread([&] { running = ODBC(SQLFetch)(m_stmt); });
            ASSERT_TRUE(WaitUntilRunning(m_stmt));
        }

        // Answered at once: a free that waited would wait for the five minutes of the query.
        auto freeing = std::async(std::launch::async, [&] {
            return ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, descriptor);
        });
        if (std::future_status::ready != freeing.wait_for(WAIT_LIMIT))
            ADD_FAILURE() << "the free waits for the running call";
        else
        {
            EXPECT_EQ(SQL_ERROR, freeing.get());
            EXPECT_EQ(std::vector<std::string>{"HY010"}, StatesOf(SQL_HANDLE_DESC, descriptor));
            EXPECT_EQ(descriptor, RowDescriptorOf(idle));
        }

        // The call goes on and is cancelled as usual.
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
        if (test.m_isAsynchronous)
        {
            while (SQL_STILL_EXECUTING == (running = ExecDirect(m_stmt, sql)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        else
        {
            call.join();
        }
        if (freeing.valid())
            freeing.get();
        EXPECT_EQ(SQL_ERROR, running);
        EXPECT_EQ("HY008", StateOf(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ(descriptor, RowDescriptorOf(m_stmt));

        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, descriptor));
        EXPECT_NE(descriptor, RowDescriptorOf(m_stmt));
        EXPECT_NE(descriptor, RowDescriptorOf(idle));
        EXPECT_NE(RowDescriptorOf(m_stmt), RowDescriptorOf(idle));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, idle));
        FreeHandles();
    }
}

// The free of its explicit ARD holds the statement (here at the free's connection-lock step),
// so the statement's own free is refused; but no call runs on the statement, so the refusal's
// HY010 replaces the earlier call's records, as any call's records do.
TEST_F(DescriptorThreadsTest, AStatementFreeRefusedDuringItsARDsFreeReportsOnlyTheRefusal)
{
    Quarn::Test::Watchdog watchdog(std::chrono::minutes(2));
    Connect();
    SQLHDESC descriptor = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &descriptor));
    ASSERT_EQ(SQL_SUCCESS, UseRowDescriptor(m_stmt, descriptor));
    // The earlier call's error: no cursor to close.
    ASSERT_EQ(SQL_ERROR, ODBC(SQLCloseCursor)(m_stmt));
    ASSERT_EQ(std::vector<std::string>{"24000"}, StatesOf(SQL_HANDLE_STMT, m_stmt));

    Quarn::DriverTest::StepHold hold("GetConnectionLock_SQLFreeHandle");
    SQLRETURN descriptorFreed = SQL_ERROR;
    std::thread freeing = hold.StartHeld([&] {
        descriptorFreed = ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, descriptor);
    });
    // Not an assertion: the thread is joined below whatever happens.
    EXPECT_TRUE(hold.WaitUntilHeld());
    const SQLRETURN statementFreed = ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt);
    const std::vector<std::string> states = StatesOf(SQL_HANDLE_STMT, m_stmt);
    hold.Release();
    freeing.join();

    EXPECT_EQ(SQL_ERROR, statementFreed);
    EXPECT_EQ(std::vector<std::string>{"HY010"}, states);
    EXPECT_EQ(SQL_SUCCESS, descriptorFreed);
    // The hold has ended with the descriptor's free: the statement goes now (FreeHandles).
}

// One thread fetches in a loop; another allocates a descriptor, makes it the statement's ARD,
// binds through it and frees it again. Every free ends either refused with HY010 or done, and
// the fetches never fail.
TEST_F(DescriptorThreadsTest, DescriptorsFreedAndReboundUnderAFetchLoop)
{
    Quarn::Test::Watchdog watchdog(std::chrono::minutes(5));
    Connect();
    m_server.setBatchRows(2);
    const std::string sql = "SELECT n FROM numbers WHERE n <= 6";
    const int ROUNDS = 300;
    // Each round's descriptor binds its own buffer, which only the fetcher writes.
    std::vector<SQLINTEGER> values(ROUNDS);
    std::vector<SQLLEN> indicators(ROUNDS);
    std::atomic<bool> fetching{true};
    std::atomic<int> fetchFailures{0};
    std::thread fetcher([&] {
        for (int round = 0; round < ROUNDS; ++round)
        {
            fetchFailures += (SQL_SUCCESS != ExecDirect(m_stmt, sql));
            SQLRETURN fetched = SQL_SUCCESS;
            while (SQL_SUCCESS == (fetched = ODBC(SQLFetch)(m_stmt)))
            {
            }
            fetchFailures += (SQL_NO_DATA != fetched);
            fetchFailures += (SQL_SUCCESS != ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE));
        }
        fetching = false;
    });

    int unexpected = 0;
    int refusals = 0;
    auto expectDoneOrRefused = [&](SQLRETURN in_result, SQLSMALLINT in_type, SQLHANDLE in_handle) {
        if (SQL_SUCCESS == in_result)
            return true;
        unexpected += !((SQL_ERROR == in_result) && ("HY010" == StatesOf(in_type, in_handle).at(0)));
        return false;
    };
    for (int round = 0; fetching || (round < 3); ++round)
    {
        SQLHDESC descriptor = nullptr;
        if (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &descriptor))
        {
            ADD_FAILURE() << "no descriptor in round " << round;
            break;
        }
        const std::size_t slot = static_cast<std::size_t>(round % ROUNDS);
        expectDoneOrRefused(UseRowDescriptor(m_stmt, descriptor), SQL_HANDLE_STMT, m_stmt);
        expectDoneOrRefused(ODBC(SQLBindCol)(m_stmt, 1, SQL_C_SLONG, &values[slot],
                                             sizeof(SQLINTEGER), &indicators[slot]),
                            SQL_HANDLE_STMT, m_stmt);
        while (!expectDoneOrRefused(ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, descriptor),
                                    SQL_HANDLE_DESC, descriptor))
        {
            ++refusals;
            std::this_thread::yield();
        }
    }
    fetcher.join();
    EXPECT_EQ(0, fetchFailures.load());
    EXPECT_EQ(0, unexpected);
    // Every descriptor went: the statement is back on its own ARD.
    SQLHDESC own = RowDescriptorOf(m_stmt);
    SQLSMALLINT allocated = 0;
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDescField)(own, 0, SQL_DESC_ALLOC_TYPE, &allocated,
                                                 SQL_IS_SMALLINT, nullptr));
    EXPECT_EQ(SQL_DESC_ALLOC_AUTO, allocated);
    RecordProperty("refusals", refusals);
}

// One thread makes a descriptor the statement's ARD and APD while another allocates and frees
// descriptors: a descriptor is either taken up, and then given back when it is freed, or
// refused as unknown or on its way out (HY024); it is never taken up after it is gone.
TEST_F(DescriptorThreadsTest, DescriptorsFreedWhileAnotherThreadTakesThemUp)
{
    Quarn::Test::Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    int unexpected = 0;
    const std::string failure = FreeDescriptorsAgainst(
        [&](SQLHDESC in_descriptor) {
            bool isTakenUp = false;
            for (SQLINTEGER attribute : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC})
            {
                const SQLRETURN result =
                    ODBC(SQLSetStmtAttr)(m_stmt, attribute, in_descriptor, SQL_IS_POINTER);
                if (SQL_SUCCESS == result)
                    isTakenUp = true;
                else if ((SQL_ERROR != result) || ("HY024" != StateOf(SQL_HANDLE_STMT, m_stmt)))
                    ++unexpected;
            }
            return isTakenUp;
        },
        true);
    EXPECT_EQ("", failure);
    EXPECT_EQ(0, unexpected);
    // Every descriptor went: the statement is back on its own.
    for (SQLINTEGER attribute : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC})
    {
        SQLHDESC own = nullptr;
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetStmtAttr)(m_stmt, attribute, &own, SQL_IS_POINTER, nullptr));
        SQLSMALLINT allocated = 0;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDescField)(own, 0, SQL_DESC_ALLOC_TYPE, &allocated,
                                                     SQL_IS_SMALLINT, nullptr));
        EXPECT_EQ(SQL_DESC_ALLOC_AUTO, allocated);
    }
}

// A descriptor function that has looked its descriptor up and runs, held where the function
// would run: the export's own hold.
using DescriptorFunctionHold = Quarn::ODBC::HandleCall<Quarn::ODBC::Descriptor>;

// Neither the descriptor, nor the statement that owns it, nor the connection that does, is
// freed under a descriptor function that runs on it: each free is refused with HY010, and
// goes once the function has ended.
TEST_F(DescriptorThreadsTest, NoDescriptorIsFreedUnderAFunctionRunningOnIt)
{
    Connect();
    SQLHDESC allocated = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &allocated));
    const SQLHDESC own = RowDescriptorOf(m_stmt);
    {
        DescriptorFunctionHold onOwn(own);
        ASSERT_NE(nullptr, onOwn.Get());
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ("HY010", StatesOf(SQL_HANDLE_STMT, m_stmt).at(0));
        DescriptorFunctionHold onAllocated(allocated);
        ASSERT_NE(nullptr, onAllocated.Get());
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocated));
        EXPECT_EQ("HY010", StatesOf(SQL_HANDLE_DESC, allocated).at(0));
    }
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
    m_stmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
    m_connected = false;
    {
        DescriptorFunctionHold onAllocated(allocated);
        ASSERT_NE(nullptr, onAllocated.Get());
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, m_dbc));
        EXPECT_EQ("HY010", StatesOf(SQL_HANDLE_DBC, m_dbc).at(0));
    }
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocated));
    // The handle is gone: a second free finds nothing.
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocated));
}

// Descriptor functions on one thread against frees of their descriptor on another: each call
// ends with an answer (done, or an invalid handle once the descriptor is gone), never on a
// descriptor freed under it.
TEST_F(DescriptorThreadsTest, DescriptorFunctionsAgainstFreesOfTheirDescriptor)
{
    Quarn::Test::Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    int unexpected = 0;
    // The other thread's descriptor functions clear the records of a refused free.
    const std::string failure = FreeDescriptorsAgainst(
        [&](SQLHDESC in_descriptor) {
            bool isUsed = false;
            SQLULEN size = 0;
            for (const SQLRETURN result :
                 {ODBC(SQLSetDescField)(in_descriptor, 0, SQL_DESC_ARRAY_SIZE,
                                        reinterpret_cast<SQLPOINTER>(5), 0),
                  ODBC(SQLGetDescField)(in_descriptor, 0, SQL_DESC_ARRAY_SIZE, &size, 0,
                                        nullptr)})
            {
                if (SQL_SUCCESS == result)
                    isUsed = true;
                else if (SQL_INVALID_HANDLE != result)
                    ++unexpected;
            }
            return isUsed;
        },
        false);
    EXPECT_EQ("", failure);
    EXPECT_EQ(0, unexpected);
}

}
