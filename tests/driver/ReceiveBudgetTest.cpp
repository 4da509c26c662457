// Several results read at once on one connection, and on several, while the unread rows fill the
// statements' prefetch windows and the process's receive budget: a call that waits for an answer
// (an execute, a fetch, a catalog call, a connect) always gets it, every row arrives exactly once,
// and once the wait is over the windows bound the reading again. A watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include "raziv/AllocatedBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::Test::Watchdog;
namespace ts = Raziv::TestServer;

SQLCHAR* Text(const char* in_text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
}

// 62,500 rows in batches of ten: a stream far longer than a window of five batches.
const char* const BIG = "SELECT a.n * 1000 + b.n FROM numbers a, numbers b";
constexpr std::int64_t BIG_ROWS = 62500;
// Each n of 1..250 stands 250 times as a * 1000 and 250 times as b.
constexpr std::int64_t BIG_SUM = 31375LL * 250 * 1000 + 31375LL * 250;

// Rows and the sum of the first column.
struct Tally {
    std::int64_t m_rows = 0;
    std::int64_t m_sum = 0;
};

class ReceiveBudgetTest : public ExportsTest {
public:
    void SetUp() override { m_server.setBatchRows(10); }

    void TearDown() override
    {
        for (SQLHSTMT stmt : m_statements)
            ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
        for (SQLHDBC dbc : m_connections)
        {
            ODBC(SQLDisconnect)(dbc);
            ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc);
        }
        ExportsTest::TearDown();
    }

    SQLHDBC Connection() const { return m_dbc; }

    // Another connection to the server, freed at the end.
    SQLHDBC AnotherConnection()
    {
        SQLHDBC dbc = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &dbc));
        ConnectHandle(dbc);
        m_connections.push_back(dbc);
        return dbc;
    }

    SQLHSTMT Statement(SQLHDBC in_dbc)
    {
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, in_dbc, &stmt));
        m_statements.push_back(stmt);
        return stmt;
    }

    static void Execute(SQLHSTMT in_stmt, const char* in_sql)
    {
        ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(in_stmt, Text(in_sql), SQL_NTS))
            << StateOf(SQL_HANDLE_STMT, in_stmt);
    }

    // Reads up to in_most rows (all when negative).
    static Tally Read(SQLHSTMT in_stmt, std::int64_t in_most = -1)
    {
        Tally tally;
        while ((in_most < 0) || (tally.m_rows < in_most))
        {
            const SQLRETURN result = ODBC(SQLFetch)(in_stmt);
            if (SQL_NO_DATA == result)
                break;
            EXPECT_EQ(SQL_SUCCESS, result) << StateOf(SQL_HANDLE_STMT, in_stmt);
            if (SQL_SUCCESS != result)
                break;
            SQLBIGINT value = 0;
            SQLLEN length = 0;
            EXPECT_EQ(SQL_SUCCESS,
                      ODBC(SQLGetData)(in_stmt, 1, SQL_C_SBIGINT, &value, 0, &length));
            ++tally.m_rows;
            tally.m_sum += value;
        }
        return tally;
    }

    // The process's budget used up, as by other statements' unread rows.
    static std::unique_ptr<Raziv::AllocatedBuffer> UseUpTheBudget()
    {
        auto held =
            std::make_unique<Raziv::AllocatedBuffer>(Raziv::AllocatedBuffer::getThreshold());
        EXPECT_NE(nullptr, held->m_pBuffer);
        return held;
    }

    // How many batches the server has sent of the query with in_sql, the last one asked.
    std::size_t BatchesSent(const std::string& in_sql)
    {
        std::size_t sent = 0;
        for (const ts::QueryRecord& query : m_server.queries())
        {
            if (query.sql == in_sql)
                sent = query.batchesSent;
        }
        return sent;
    }

    std::vector<SQLHDBC> m_connections;
    std::vector<SQLHSTMT> m_statements;
};

TEST_F(ReceiveBudgetTest, AWaitingCallReadsPastUnreadRowsWhateverTheBudgetSays)
{
    Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    struct Case {
        const char* m_name;
        std::function<void(ReceiveBudgetTest&)> m_run;
    };
    const Case cases[] = {
        {"one row of A, then B to its end, then the rest of A",
         [](ReceiveBudgetTest& in_test) {
             SQLHSTMT a = in_test.Statement(in_test.Connection());
             SQLHSTMT b = in_test.Statement(in_test.Connection());
             Execute(a, BIG);
             const Tally first = Read(a, 1);
             const auto held = UseUpTheBudget();
             Execute(b, BIG);
             const Tally all = Read(b);
             EXPECT_EQ(BIG_ROWS, all.m_rows);
             EXPECT_EQ(BIG_SUM, all.m_sum);
             const Tally rest = Read(a);
             EXPECT_EQ(BIG_ROWS, first.m_rows + rest.m_rows);
             EXPECT_EQ(BIG_SUM, first.m_sum + rest.m_sum);
         }},
        {"a ten-row lookup on a second statement every 5,000 rows of the first",
         [](ReceiveBudgetTest& in_test) {
             SQLHSTMT outer = in_test.Statement(in_test.Connection());
             SQLHSTMT lookup = in_test.Statement(in_test.Connection());
             Execute(outer, BIG);
             const auto held = UseUpTheBudget();
             Tally all;
             int lookups = 0;
             for (;;)
             {
                 const Tally part = Read(outer, 5000);
                 all.m_rows += part.m_rows;
                 all.m_sum += part.m_sum;
                 if (part.m_rows < 5000)
                     break;
                 Execute(lookup, "SELECT n FROM numbers WHERE n <= 10");
                 EXPECT_EQ(55, Read(lookup).m_sum);
                 ++lookups;
             }
             EXPECT_EQ(BIG_ROWS, all.m_rows);
             EXPECT_EQ(BIG_SUM, all.m_sum);
             EXPECT_EQ(12, lookups);
         }},
        {"connections each with an open statement, then a connect, a catalog call and a query",
         [](ReceiveBudgetTest& in_test) {
             std::vector<SQLHSTMT> open;
             for (int i = 0; i < 3; ++i)
             {
                 open.push_back(in_test.Statement(in_test.AnotherConnection()));
                 Execute(open.back(), BIG);
                 EXPECT_EQ(1, Read(open.back(), 1).m_rows);
             }
             const auto held = UseUpTheBudget();
             SQLHSTMT late = in_test.Statement(in_test.AnotherConnection());
             ASSERT_TRUE(SQL_SUCCEEDED(
                 ODBC(SQLTables)(late, nullptr, 0, nullptr, 0, Text("numbers"), SQL_NTS,
                                 nullptr, 0)))
                 << StateOf(SQL_HANDLE_STMT, late);
             ODBC(SQLFreeStmt)(late, SQL_CLOSE);
             Execute(late, "SELECT n FROM numbers WHERE n <= 5");
             EXPECT_EQ(15, Read(late).m_sum);
             for (SQLHSTMT stmt : open)
                 EXPECT_EQ(BIG_ROWS - 1, Read(stmt).m_rows);
         }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        test.m_run(*this);
    }
}

TEST_F(ReceiveBudgetTest, RowsAlreadySentReachAWaitingFetchPastAnotherStatementsUnreadRows)
{
    Watchdog watchdog(std::chrono::minutes(2));
    // A's rows come in two batches, the second after a gap; B is executed during the gap and
    // left unread, so that its window fills before A's second batch is sent.
    m_server.setQueryScript("gap", ts::QueryScript()
                                       .batches("SELECT n FROM numbers WHERE n <= 10")
                                       .delay(std::chrono::milliseconds(1500))
                                       .batches("SELECT n FROM numbers WHERE n > 10 AND n <= 20")
                                       .completed());
    Connect();
    for (const bool isAsynchronous : {false, true})
    {
        SCOPED_TRACE(isAsynchronous ? "asynchronous A on one thread" : "A on another thread");
        SQLHSTMT a = Statement(m_dbc);
        SQLHSTMT b = Statement(m_dbc);
        Execute(a, "gap");
        ASSERT_EQ(10, Read(a, 10).m_rows);
        Tally eleventh;
        if (isAsynchronous)
        {
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetStmtAttr)(a, SQL_ATTR_ASYNC_ENABLE,
                                           reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
            ASSERT_EQ(SQL_STILL_EXECUTING, ODBC(SQLFetch)(a));
            Execute(b, BIG);
            SQLRETURN result = SQL_STILL_EXECUTING;
            while (SQL_STILL_EXECUTING == (result = ODBC(SQLFetch)(a)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(SQL_SUCCESS, result) << StateOf(SQL_HANDLE_STMT, a);
            SQLBIGINT value = 0;
            SQLLEN length = 0;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetData)(a, 1, SQL_C_SBIGINT, &value, 0, &length));
            eleventh = Tally{1, value};
            ASSERT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetStmtAttr)(a, SQL_ATTR_ASYNC_ENABLE,
                                           reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_OFF), 0));
        }
        else
        {
            std::thread fetch([&] { eleventh = Read(a, 1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Execute(b, BIG);
            // B stays unread until A has its row.
            fetch.join();
        }
        EXPECT_EQ(1, eleventh.m_rows);
        EXPECT_EQ(11, eleventh.m_sum);
        EXPECT_EQ(9, Read(a).m_rows);
        const Tally all = Read(b);
        EXPECT_EQ(BIG_ROWS, all.m_rows);
        EXPECT_EQ(BIG_SUM, all.m_sum);
    }
}

TEST_F(ReceiveBudgetTest, AWindowIsBoundAgainOnceAnotherCallsWaitIsOver)
{
    Watchdog watchdog(std::chrono::minutes(2));
    Connect();
    SQLHSTMT open = Statement(m_dbc);
    Execute(open, BIG);
    ASSERT_EQ(1, Read(open, 1).m_rows);
    // A catalog call on another statement waits for its answer behind the open result's rows.
    SQLHSTMT catalog = Statement(m_dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLTables)(catalog, nullptr, 0, nullptr, 0, Text("numbers"),
                                              SQL_NTS, nullptr, 0)))
        << StateOf(SQL_HANDLE_STMT, catalog);
    std::int64_t tables = 0;
    while (SQL_SUCCEEDED(ODBC(SQLFetch)(catalog)))
        ++tables;
    EXPECT_EQ(1, tables);

    // The open result reads no further ahead than its window: the server stops sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t sent = BatchesSent(BIG);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sent, BatchesSent(BIG));
    EXPECT_LT(sent, static_cast<std::size_t>(BIG_ROWS / 10 / 2));
    EXPECT_EQ(BIG_ROWS - 1, Read(open).m_rows);
}

}
