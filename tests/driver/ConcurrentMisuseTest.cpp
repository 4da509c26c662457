// An application's mistakes with one handle from two threads, through the exports: a handle
// freed or a connection disconnected under a running call, and other functions called during
// an asynchronous execution. Each mistake is answered at once with HY010 on the handle it
// names; the running call goes on, the call that ends it reports its own records, and the
// handles work afterwards. The address sanitizer build shows a
// handle destroyed under a call, the thread sanitizer build the races; a watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include "Connection/Connection.h"
#include "Driver/Driver.h"
#include "Statement/Statement.h"
#include "Task/IODBCTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StatesOf;
using Quarn::DriverTest::StateOf;
using Quarn::Test::Watchdog;
using Raziv::TestServer::Fault;
using Raziv::TestServer::QueryScript;

constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

// Whether one of the application's calls runs on the handle's object now: what the test waits
// for before it makes its mistake.
bool IsCallRunning(Quarn::ODBC::ODBCTaskContainer* in_container)
{
    if (nullptr == in_container)
        return false;
    Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*in_container);
    return in_container->IsCallRunning();
}

bool WaitUntilRunning(const std::function<Quarn::ODBC::ODBCTaskContainer*()>& in_container)
{
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!IsCallRunning(in_container()))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Quarn::ODBC::Statement* StatementObject(SQLHSTMT in_stmt)
{
    return Quarn::ODBC::Driver::GetDriverUnchecked()->GetStatementHandleMap().MapStatementHandle(
        in_stmt);
}

Quarn::ODBC::ODBCTaskContainer* ConnectionObject(SQLHDBC in_dbc)
{
    return Quarn::ODBC::Driver::GetDriverUnchecked()
        ->GetConnectionHandleMap()
        .MapConnectionHandle(in_dbc);
}

SQLRETURN ExecDirect(SQLHSTMT in_stmt, const std::string& in_sql)
{
    return ODBC(SQLExecDirect)(in_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())),
                               SQL_NTS);
}

// The mistakes, each with the handle whose diagnostics must tell it.
enum class Mistake { FREE_STATEMENT, DISCONNECT, FREE_CONNECTION };

struct MistakeCall {
    SQLRETURN m_result;
    std::vector<std::string> m_states;
};

class ConcurrentMisuseTest : public ExportsTest {
protected:
    // Connects with asynchronous execution on and in_sql answered only after five minutes.
    void ConnectAsynchronousWithStalledQuery(const std::string& in_sql)
    {
        m_server.setQueryScript(
            in_sql, QueryScript().delay(std::chrono::minutes(5)).batches(in_sql).completed());
        Connect();
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ASYNC_ENABLE,
                                       reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
    }

    MistakeCall Make(Mistake in_mistake)
    {
        switch (in_mistake)
        {
            case Mistake::FREE_STATEMENT:
            {
                const SQLRETURN result = ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt);
                return {result, StatesOf(SQL_HANDLE_STMT, m_stmt)};
            }
            case Mistake::DISCONNECT:
            {
                const SQLRETURN result = ODBC(SQLDisconnect)(m_dbc);
                return {result, StatesOf(SQL_HANDLE_DBC, m_dbc)};
            }
            case Mistake::FREE_CONNECTION:
            default:
            {
                const SQLRETURN result = ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, m_dbc);
                return {result, StatesOf(SQL_HANDLE_DBC, m_dbc)};
            }
        }
    }

    // The mistake made once more after the running call ended: it now succeeds, and the
    // fixture's release takes only what is left.
    void MakeForReal(Mistake in_mistake)
    {
        EXPECT_EQ(SQL_SUCCESS, Make(in_mistake).m_result);
        m_stmt = nullptr;
        if (Mistake::FREE_STATEMENT == in_mistake)
            return;
        m_connected = false;
        if (Mistake::FREE_CONNECTION == in_mistake)
            m_dbc = nullptr;
    }
};

}

TEST_F(ConcurrentMisuseTest, FreeingOrDisconnectingUnderARunningCallIsRefused)
{
    Watchdog watchdog(std::chrono::minutes(3));
    const struct {
        const char* m_what;
        bool m_duringFetch;  // else during the execution
        Mistake m_mistake;
    } cases[] = {
        {"statement freed during SQLExecDirect", false, Mistake::FREE_STATEMENT},
        {"statement freed during SQLFetch", true, Mistake::FREE_STATEMENT},
        {"disconnect during SQLExecDirect", false, Mistake::DISCONNECT},
        {"disconnect during SQLFetch", true, Mistake::DISCONNECT},
        {"connection freed during SQLExecDirect", false, Mistake::FREE_CONNECTION},
        {"connection freed during SQLFetch", true, Mistake::FREE_CONNECTION},
    };
    m_server.setBatchRows(1);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        // Waits that only a cancellation ends: before the first batch, or after it.
        const std::string sql = std::string("SELECT '") + test.m_what + "'";
        QueryScript script;
        if (test.m_duringFetch)
            script.batches(sql).delay(std::chrono::minutes(5)).completed();
        else
            script.delay(std::chrono::minutes(5)).batches(sql).completed();
        m_server.setQueryScript(sql, script);
        Connect();
        if (test.m_duringFetch)
        {
            ASSERT_EQ(SQL_SUCCESS, ExecDirect(m_stmt, sql));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        }

        SQLRETURN running = SQL_SUCCESS;
        std::thread call([&] {
            running = test.m_duringFetch ? ODBC(SQLFetch)(m_stmt) : ExecDirect(m_stmt, sql);
        });
        const SQLHSTMT stmt = m_stmt;
        ASSERT_TRUE(WaitUntilRunning([&] { return StatementObject(stmt); }));
        // An execution is past its own start, which clears the connection's records too, once
        // its query has reached the server.
        const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        while (!test.m_duringFetch && (std::chrono::steady_clock::now() < deadline) &&
               (m_server.queries().empty() || (sql != m_server.queries().back().sql)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        const MistakeCall mistake = Make(test.m_mistake);
        EXPECT_EQ(SQL_ERROR, mistake.m_result);
        EXPECT_EQ(std::vector<std::string>{"HY010"}, mistake.m_states);

        // The running call goes on on a live statement, and a cancel ends it; its record joins
        // the refusal's, which it did not clear.
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
        call.join();
        EXPECT_EQ(SQL_ERROR, running);
        const std::vector<std::string> states = StatesOf(SQL_HANDLE_STMT, m_stmt);
        EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "HY008"));

        MakeForReal(test.m_mistake);
        FreeHandles();
    }
}

TEST_F(ConcurrentMisuseTest, AConnectionIsNotFreedWhileItConnects)
{
    Watchdog watchdog(std::chrono::minutes(2));
    AllocateConnection();
    m_server.start();
    // The handshake's answer comes late, well within the handshake's time-out.
    m_server.pushFault(Fault::slow(std::chrono::seconds(2)));
    const std::string keys = ConnectionString();
    SQLRETURN connected = SQL_ERROR;
    std::thread connect([&] {
        connected = ODBC(SQLDriverConnect)(
            m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())), SQL_NTS,
            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    });
    const SQLHDBC dbc = m_dbc;
    ASSERT_TRUE(WaitUntilRunning([&] { return ConnectionObject(dbc); }));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, m_dbc));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, StatesOf(SQL_HANDLE_DBC, m_dbc));
    connect.join();
    EXPECT_TRUE(SQL_SUCCEEDED(connected))
        << connected << " " << ::testing::PrintToString(StatesOf(SQL_HANDLE_DBC, m_dbc));
    m_connected = SQL_SUCCEEDED(connected);
}

TEST_F(ConcurrentMisuseTest, OtherCallsDuringAnAsynchronousExecutionAreRefused)
{
    Watchdog watchdog(std::chrono::minutes(3));
    const std::string sql = "SELECT 'asynchronous'";
    ConnectAsynchronousWithStalledQuery(sql);
    if (HasFatalFailure())
        return;
    // The statement's own descriptors share its lock; an allocated one has its own.
    SQLHDESC rowDescriptor = nullptr;
    SQLHDESC appRowDescriptor = nullptr;
    SQLHDESC paramDescriptor = nullptr;
    SQLHDESC allocated = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_IMP_ROW_DESC, &rowDescriptor,
                                                SQL_IS_POINTER, nullptr));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_APP_ROW_DESC, &appRowDescriptor,
                                                SQL_IS_POINTER, nullptr));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_IMP_PARAM_DESC, &paramDescriptor,
                                                SQL_IS_POINTER, nullptr));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &allocated));
    // Allocated ones the statement uses: the execution holds its APD's lock while it waits.
    SQLHDESC allocatedParams = nullptr;
    SQLHDESC allocatedRows = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &allocatedParams));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DESC, m_dbc, &allocatedRows));
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_APP_PARAM_DESC, allocatedParams, 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_APP_ROW_DESC, allocatedRows, 0));
    ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirect(m_stmt, sql));
    // The execution's start clears the statement's records; it is past it once its query has
    // reached the server, and its worker then holds the statement until the server answers.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (m_server.queries().empty() && (std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Each answers at once, without waiting for the server, with its record alone on the handle
    // it was called on; none disturbs the execution, which the next poll still reports.
    SQLSMALLINT columns = -1;
    SQLULEN attribute = 12345;
    SQLLEN rows = 12345;
    SQLINTEGER bound = 0;
    SQLLEN boundLength = 0;
    SQLCHAR name[32] = {};
    SQLSMALLINT nameLength = 0;
    SQLULEN fetched = 0;
    SQLUSMALLINT status[1] = {};
    SQLSMALLINT count = -1;
    SQLSMALLINT type = -1;
    const auto attributeValue = [](SQLULEN in_value) {
        return reinterpret_cast<SQLPOINTER>(in_value);
    };
    const struct {
        const char* m_what;
        std::function<SQLRETURN()> m_call;
        SQLSMALLINT m_handleType;
        // The descriptor the record is on, for a descriptor function.
        SQLHDESC m_descriptor = nullptr;
    } cases[] = {
        {"SQLNumResultCols", [&] { return ODBC(SQLNumResultCols)(m_stmt, &columns); },
         SQL_HANDLE_STMT},
        {"SQLFetch", [&] { return ODBC(SQLFetch)(m_stmt); }, SQL_HANDLE_STMT},
        {"SQLFreeStmt with SQL_CLOSE", [&] { return ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE); },
         SQL_HANDLE_STMT},
        {"SQLFreeStmt with SQL_UNBIND", [&] { return ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND); },
         SQL_HANDLE_STMT},
        {"SQLFreeStmt with SQL_RESET_PARAMS",
         [&] { return ODBC(SQLFreeStmt)(m_stmt, SQL_RESET_PARAMS); }, SQL_HANDLE_STMT},
        {"SQLCloseCursor", [&] { return ODBC(SQLCloseCursor)(m_stmt); }, SQL_HANDLE_STMT},
        {"SQLSetStmtAttr of SQL_ATTR_ASYNC_ENABLE",
         [&] {
             return ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ASYNC_ENABLE,
                                         attributeValue(SQL_ASYNC_ENABLE_OFF), 0);
         },
         SQL_HANDLE_STMT},
        {"SQLSetStmtAttrW of SQL_ATTR_MAX_ROWS",
         [&] {
             return ODBC(SQLSetStmtAttrW)(m_stmt, SQL_ATTR_MAX_ROWS, attributeValue(5), 0);
         },
         SQL_HANDLE_STMT},
        {"SQLSetStmtOption of SQL_QUERY_TIMEOUT",
         [&] { return ODBC(SQLSetStmtOption)(m_stmt, SQL_QUERY_TIMEOUT, 5); }, SQL_HANDLE_STMT},
        {"SQLGetStmtAttr",
         [&] {
             return ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_ASYNC_ENABLE, &attribute, 0, nullptr);
         },
         SQL_HANDLE_STMT},
        {"SQLGetStmtAttrW",
         [&] {
             return ODBC(SQLGetStmtAttrW)(m_stmt, SQL_ATTR_MAX_ROWS, &attribute, 0, nullptr);
         },
         SQL_HANDLE_STMT},
        {"SQLBindCol",
         [&] {
             return ODBC(SQLBindCol)(m_stmt, 1, SQL_C_SLONG, &bound, sizeof(bound), &boundLength);
         },
         SQL_HANDLE_STMT},
        {"SQLBindParameter",
         [&] {
             return ODBC(SQLBindParameter)(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                           0, 0, &bound, 0, &boundLength);
         },
         SQL_HANDLE_STMT},
        {"SQLRowCount", [&] { return ODBC(SQLRowCount)(m_stmt, &rows); }, SQL_HANDLE_STMT},
        {"SQLGetCursorName",
         [&] { return ODBC(SQLGetCursorName)(m_stmt, name, sizeof(name), &nameLength); },
         SQL_HANDLE_STMT},
        {"SQLSetCursorName",
         [&] {
             return ODBC(SQLSetCursorName)(m_stmt, reinterpret_cast<SQLCHAR*>(
                                                       const_cast<char*>("refused")),
                                           SQL_NTS);
         },
         SQL_HANDLE_STMT},
        {"SQLExtendedFetch",
         [&] { return ODBC(SQLExtendedFetch)(m_stmt, SQL_FETCH_NEXT, 0, &fetched, status); },
         SQL_HANDLE_STMT},
        {"SQLGetDescField of the IRD",
         [&] {
             return ODBC(SQLGetDescField)(rowDescriptor, 0, SQL_DESC_COUNT, &count, SQL_IS_SMALLINT,
                                          nullptr);
         },
         SQL_HANDLE_DESC, rowDescriptor},
        {"SQLSetDescField of the ARD",
         [&] {
             return ODBC(SQLSetDescField)(appRowDescriptor, 0, SQL_DESC_ARRAY_SIZE,
                                          attributeValue(2), 0);
         },
         SQL_HANDLE_DESC, appRowDescriptor},
        {"SQLGetDescRec of the IPD",
         [&] {
             return ODBC(SQLGetDescRec)(paramDescriptor, 1, nullptr, 0, nullptr, &type, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
         },
         SQL_HANDLE_DESC, paramDescriptor},
        {"SQLCopyDesc of the IRD to an allocated descriptor",
         [&] { return ODBC(SQLCopyDesc)(rowDescriptor, allocated); }, SQL_HANDLE_DESC, allocated},
        {"SQLSetDescField of the allocated APD",
         [&] {
             return ODBC(SQLSetDescField)(allocatedParams, 0, SQL_DESC_ARRAY_SIZE,
                                          attributeValue(2), 0);
         },
         SQL_HANDLE_DESC, allocatedParams},
        {"SQLGetDescField of the allocated ARD",
         [&] {
             return ODBC(SQLGetDescField)(allocatedRows, 0, SQL_DESC_COUNT, &count,
                                          SQL_IS_SMALLINT, nullptr);
         },
         SQL_HANDLE_DESC, allocatedRows},
        {"SQLCopyDesc of the allocated APD to an allocated descriptor",
         [&] { return ODBC(SQLCopyDesc)(allocatedParams, allocated); }, SQL_HANDLE_DESC,
         allocated},
        {"SQLFreeHandle of the statement",
         [&] { return ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt); }, SQL_HANDLE_STMT},
        {"SQLFreeStmt with SQL_DROP", [&] { return ODBC(SQLFreeStmt)(m_stmt, SQL_DROP); },
         SQL_HANDLE_STMT},
        {"SQLDisconnect", [&] { return ODBC(SQLDisconnect)(m_dbc); }, SQL_HANDLE_DBC},
        {"SQLFreeHandle of the connection",
         [&] { return ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, m_dbc); }, SQL_HANDLE_DBC},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        {
            // A call that waited for the worker's lock would wait here until the server
            // answers, five minutes on.
            Watchdog answersAtOnce(std::chrono::seconds(20), test.m_what);
            EXPECT_EQ(SQL_ERROR, test.m_call());
        }
        // The statement's poll below withdraws its refusal; the connection's stay.
        if (SQL_HANDLE_STMT == test.m_handleType)
            EXPECT_EQ(std::vector<std::string>{"HY010"}, StatesOf(SQL_HANDLE_STMT, m_stmt));
        else if (SQL_HANDLE_DESC == test.m_handleType)
            EXPECT_EQ(std::vector<std::string>{"HY010"},
                      StatesOf(SQL_HANDLE_DESC, test.m_descriptor));
        else
            EXPECT_EQ("HY010", StateOf(SQL_HANDLE_DBC, m_dbc));
        EXPECT_EQ(SQL_STILL_EXECUTING, ExecDirect(m_stmt, sql));
    }
    EXPECT_EQ(-1, columns);
    EXPECT_EQ(12345u, attribute);
    EXPECT_EQ(12345, rows);
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(-1, count);
    EXPECT_EQ(-1, type);

    // A refusal, then a cancel: the poll that ends the execution reports the cancel alone, also
    // when another call was refused after the execution had ended and before that poll.
    EXPECT_EQ(SQL_ERROR, ODBC(SQLCloseCursor)(m_stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
    Quarn::ODBC::Statement* statement = StatementObject(m_stmt);
    ASSERT_NE(nullptr, statement);
    const auto ended = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;)
    {
        {
            Quarn::ODBC::ODBCTaskContainer::TaskLock guard(*statement);
            ASSERT_NE(nullptr, statement->GetTask());
            if (statement->GetTask()->IsFinished())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), ended);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE));
    EXPECT_EQ("HY010", StateOf(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ(SQL_ERROR, ExecDirect(m_stmt, sql));
    EXPECT_EQ(std::vector<std::string>{"HY008"}, StatesOf(SQL_HANDLE_STMT, m_stmt));
    // The statement and its descriptors are free for calls again.
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDescField)(appRowDescriptor, 0, SQL_DESC_COUNT, &count,
                                                 SQL_IS_SMALLINT, nullptr));
    // The refused setting left the APD as it was.
    SQLULEN arraySize = 0;
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDescField)(allocatedParams, 0, SQL_DESC_ARRAY_SIZE,
                                                 &arraySize, SQL_IS_UINTEGER, nullptr));
    EXPECT_EQ(1u, arraySize);
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLSetDescField)(allocatedParams, 0, SQL_DESC_ARRAY_SIZE,
                                                 attributeValue(2), 0));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDescField)(allocatedRows, 0, SQL_DESC_COUNT, &count,
                                                 SQL_IS_SMALLINT, nullptr));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCopyDesc)(allocatedParams, allocated));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocated));
    // The statement falls back to its own descriptors, and its next execution runs.
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocatedParams));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, allocatedRows));
}

// During an asynchronous SQLExecute of a prepared statement, setting an attribute that shapes
// its cursor is refused as such (HY011), any other as out of sequence (HY010), in both forms.
TEST_F(ConcurrentMisuseTest, AttributesSetDuringAnAsynchronousExecuteOfAPreparedStatement)
{
    Watchdog watchdog(std::chrono::minutes(2));
    const std::string sql = "SELECT 'prepared'";
    ConnectAsynchronousWithStalledQuery(sql);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLPrepare)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                               SQL_NTS))
        << StateOf(SQL_HANDLE_STMT, m_stmt);
    const std::size_t prepared = m_server.queries().size();
    ASSERT_EQ(SQL_STILL_EXECUTING, ODBC(SQLExecute)(m_stmt));
    // Past the execution's start, which clears the statement's records, once its query has
    // reached the server.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while ((m_server.queries().size() == prepared) && (std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const struct {
        const char* m_what;
        std::function<SQLRETURN()> m_call;
        const char* m_state;
    } cases[] = {
        {"SQLSetStmtAttr of SQL_ATTR_CURSOR_TYPE",
         [&] {
             return ODBC(SQLSetStmtAttr)(
                 m_stmt, SQL_ATTR_CURSOR_TYPE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CURSOR_STATIC)), 0);
         },
         "HY011"},
        {"SQLSetStmtAttrW of SQL_ATTR_USE_BOOKMARKS",
         [&] {
             return ODBC(SQLSetStmtAttrW)(
                 m_stmt, SQL_ATTR_USE_BOOKMARKS,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_UB_VARIABLE)), 0);
         },
         "HY011"},
        {"SQLSetStmtAttr of SQL_ATTR_MAX_ROWS",
         [&] {
             return ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_MAX_ROWS,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(5)),
                                         0);
         },
         "HY010"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        EXPECT_EQ(SQL_ERROR, test.m_call());
        EXPECT_EQ(std::vector<std::string>{test.m_state}, StatesOf(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ(SQL_STILL_EXECUTING, ODBC(SQLExecute)(m_stmt));
    }
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
    SQLRETURN result;
    while (SQL_STILL_EXECUTING == (result = ODBC(SQLExecute)(m_stmt)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SQL_ERROR, result);
    EXPECT_EQ(std::vector<std::string>{"HY008"}, StatesOf(SQL_HANDLE_STMT, m_stmt));
}

// A cancel that comes before the pool's worker has started the execution is kept for it: the
// execution ends cancelled instead of waiting for its query.
TEST_F(ConcurrentMisuseTest, ACancelRightAfterAnAsynchronousStartEndsTheExecution)
{
    Watchdog watchdog(std::chrono::minutes(2));
    const std::string sql = "SELECT 'cancelled at once'";
    ConnectAsynchronousWithStalledQuery(sql);
    if (HasFatalFailure())
        return;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirect(m_stmt, sql));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
        SQLRETURN result;
        while (SQL_STILL_EXECUTING == (result = ExecDirect(m_stmt, sql)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(SQL_ERROR, result);
        EXPECT_EQ("HY008", StateOf(SQL_HANDLE_STMT, m_stmt));
    }
    // The cancel was the task's alone: the next execution is not cancelled by it.
    const std::string quick = "SELECT 1";
    SQLRETURN result;
    while (SQL_STILL_EXECUTING == (result = ExecDirect(m_stmt, quick)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SQL_SUCCESS, result) << StateOf(SQL_HANDLE_STMT, m_stmt);
}
