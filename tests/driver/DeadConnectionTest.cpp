// SQL_ATTR_CONNECTION_DEAD after one failed call: a failure that loses the connection marks it
// dead at once, whichever client message carries it; a failure the connection survives leaves
// it alive and usable.
#include "ExportsTestSupport.h"

#include "User.pb.h"
#include "testserver/Fault.h"
#include "testserver/FrameFault.h"
#include "testserver/QueryScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Quarn {
namespace DeadConnection {

using DriverTest::ExportsTest;
namespace ts = Raziv::TestServer;

namespace {

SQLCHAR* Text(const char* in_text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
}

// DBD::ODBC's ping, SQLTables("", "", "NOXXTABLE", ""): a success hands the connection out.
SQLRETURN Ping(SQLHSTMT in_stmt)
{
    return ODBC(SQLTables)(in_stmt, Text(""), 0, Text(""), 0, Text("NOXXTABLE"), SQL_NTS, Text(""),
                           0);
}

struct CatalogCall {
    std::string m_name;
    std::function<SQLRETURN(SQLHSTMT)> m_call;
};

const char* const PING = "SQLTables as DBD::ODBC pings";

// Every catalog function, on the numbers table or with patterns that match every name; with
// in_names only those, in that order (a name not in the table throws, and fails the test).
std::vector<CatalogCall> CatalogCalls(std::initializer_list<const char*> in_names = {})
{
    const std::vector<CatalogCall> all = {
        {PING, Ping},
        {"SQLTables of the table types",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLTables)(in_stmt, Text(""), 0, Text(""), 0, Text(""), 0, Text("%"),
                                    SQL_NTS);
         }},
        {"SQLTables of a table",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLTables)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"), SQL_NTS,
                                    nullptr, 0);
         }},
        {"SQLColumns",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLColumns)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"), SQL_NTS,
                                     nullptr, 0);
         }},
        {"SQLPrimaryKeys",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLPrimaryKeys)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"),
                                         SQL_NTS);
         }},
        {"SQLForeignKeys",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLForeignKeys)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"),
                                         SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
         }},
        {"SQLStatistics",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLStatistics)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"), SQL_NTS,
                                        SQL_INDEX_ALL, SQL_QUICK);
         }},
        {"SQLSpecialColumns",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLSpecialColumns)(in_stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                            Text("numbers"), SQL_NTS, SQL_SCOPE_SESSION,
                                            SQL_NULLABLE);
         }},
        {"SQLProcedures",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLProcedures)(in_stmt, nullptr, 0, nullptr, 0, Text("%"), SQL_NTS);
         }},
        {"SQLProcedureColumns",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLProcedureColumns)(in_stmt, nullptr, 0, nullptr, 0, Text("%"),
                                              SQL_NTS, Text("%"), SQL_NTS);
         }},
        {"SQLTablePrivileges",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLTablePrivileges)(in_stmt, nullptr, 0, nullptr, 0, Text("%"), SQL_NTS);
         }},
        {"SQLColumnPrivileges",
         [](SQLHSTMT in_stmt) {
             return ODBC(SQLColumnPrivileges)(in_stmt, nullptr, 0, nullptr, 0, Text("numbers"),
                                              SQL_NTS, Text("%"), SQL_NTS);
         }},
        {"SQLGetTypeInfo",
         [](SQLHSTMT in_stmt) { return ODBC(SQLGetTypeInfo)(in_stmt, SQL_ALL_TYPES); }},
    };
    if (0 == in_names.size())
        return all;
    std::vector<CatalogCall> chosen;
    for (const char* name : in_names)
    {
        const auto found = std::find_if(all.begin(), all.end(), [&](const CatalogCall& in_call) {
            return in_call.m_name == name;
        });
        if (all.end() == found)
            throw std::invalid_argument(std::string("no catalog call named ") + name);
        chosen.push_back(*found);
    }
    return chosen;
}

} // namespace

class DeadConnectionTest : public ExportsTest {
protected:
    SQLUINTEGER Dead()
    {
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
        return dead;
    }

    // Connects with the heartbeat given, stops the server and expects the idle connection to
    // read dead, and DBD::ODBC's ping to answer 08S01 with the cause.
    void ExpectIdleLinkSeenDead(const char* in_heartbeat)
    {
        Connect(std::string(";AdvancedProperties={HeartBeatFreqSec=") + in_heartbeat + "}");
        ASSERT_EQ(SQL_CD_FALSE, Dead());
        m_server.stop();
        // The bound is generous: the outcome is judged, not the pace.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((SQL_CD_TRUE != Dead()) && (std::chrono::steady_clock::now() < bound))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(SQL_CD_TRUE, Dead());
        EXPECT_EQ(SQL_ERROR, Ping(m_stmt));
        const std::string message = Message();
        EXPECT_EQ(0u, message.rfind("08S01 ", 0)) << message;
        EXPECT_NE(std::string::npos, message.find("The server closed the connection."))
            << message;
    }

    SQLRETURN Query(const char* in_sql)
    {
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        return ODBC(SQLExecDirect)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql)),
                                   SQL_NTS);
    }
};

TEST_F(DeadConnectionTest, OneFailureThatLosesTheConnectionMarksItDead)
{
    struct Case {
        const char* m_name;
        ts::FaultKind m_fault;  // on the query's answer; NONE runs in_sql as it is
        const char* m_sql;
        const char* m_state;
        bool m_isLost;
    };
    const Case cases[] = {
        {"server closes the connection", ts::FaultKind::CLOSE, "SELECT n FROM numbers", "08S01",
         true},
        // The client drops the connection over it, whichever message it gives.
        {"frame that is not a frame", ts::FaultKind::UNDECODABLE_FRAME, "SELECT n FROM numbers",
         "08S01", true},
        // The query's own answer does not parse: a communication error of that query alone, and
        // the connection reads on.
        {"query handle that does not parse", ts::FaultKind::CORRUPT_BODY, "SELECT n FROM numbers",
         "08S01", false},
        {"SQL error", ts::FaultKind::NONE, "SELECT * FROM no_such_table", "HY000", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        Connect();
        ASSERT_EQ(SQL_CD_FALSE, Dead());
        if (ts::FaultKind::NONE != test.m_fault)
            m_server.pushFault(ts::Fault::of(test.m_fault).forRpcType(exec::user::RUN_QUERY));
        SQLRETURN rc = Query(test.m_sql);
        while (SQL_SUCCEEDED(rc))
            rc = ODBC(SQLFetch)(m_stmt);
        EXPECT_EQ(SQL_ERROR, rc);
        EXPECT_EQ(test.m_state, DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt));
        EXPECT_EQ(test.m_isLost ? SQL_CD_TRUE : SQL_CD_FALSE, Dead());
        if (!test.m_isLost)
        {
            EXPECT_EQ(SQL_SUCCESS, Query("SELECT n FROM numbers WHERE n = 7"));
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        }
        FreeHandles();
    }
}

TEST_F(DeadConnectionTest, AFrameOverTheLimitLosesTheConnectionWith08S01)
{
    // Its prefix alone is refused: the frame's bytes never come.
    ts::FrameFault fault = ts::FrameFault::stall(0, 20, ts::FrameFault::UNTIL_STOPPED);
    fault.declaredLength = (1u << 30) + 1;
    m_server.setFrameFault(0, fault.forRpcType(exec::user::QUERY_DATA));
    Connect();
    SQLRETURN rc = Query("SELECT n FROM numbers");
    while (SQL_SUCCEEDED(rc))
        rc = ODBC(SQLFetch)(m_stmt);
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ(SQL_CD_TRUE, Dead());
    EXPECT_EQ(SQL_ERROR, Query("SELECT n FROM numbers WHERE n = 7"));
    EXPECT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt));
}

// Every call after a lost link names the cause the connection kept (the server's close, its
// reset, the QueryTimeout that ended the link), not the write that the driver's own shut-down of
// the socket makes fail.
TEST_F(DeadConnectionTest, EveryCallAfterALostLinkNamesItsCause)
{
    struct Case {
        const char* m_name;
        ts::FaultKind m_fault;     // on the query's request; NONE stalls its first data frame
        const char* m_extraKeys;
        std::string m_cause;
    };
    const Case cases[] = {
        {"server closes the connection", ts::FaultKind::CLOSE, "",
         "The server closed the connection."},
        {"server resets the connection", ts::FaultKind::RESET, "",
         std::error_code(ECONNRESET, std::generic_category()).message()},
        {"query time-out", ts::FaultKind::NONE, ";AdvancedProperties={QueryTimeout=1}",
         "Timed out waiting for server to respond."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        if (ts::FaultKind::NONE != test.m_fault)
        {
            m_server.pushFault(ts::Fault::of(test.m_fault).forRpcType(exec::user::RUN_QUERY));
        }
        else
        {
            // The connection about to be made: the server numbers them from 0.
            m_server.setFrameFault(
                m_server.connectionCount(), ts::FrameFault::stall(0, 20, ts::FrameFault::UNTIL_STOPPED)
                       .forRpcType(exec::user::QUERY_DATA));
        }
        Connect(test.m_extraKeys);
        SQLRETURN rc = Query("SELECT n FROM numbers");
        while (SQL_SUCCEEDED(rc))
            rc = ODBC(SQLFetch)(m_stmt);
        ASSERT_EQ(SQL_ERROR, rc);
        const std::string first = Message();
        EXPECT_NE(std::string::npos, first.find(test.m_cause)) << first;
        ASSERT_EQ(SQL_CD_TRUE, Dead());
        for (const char* sql : {"SELECT n FROM numbers WHERE n = 7", "SELECT n FROM numbers WHERE n = 8"})
        {
            EXPECT_EQ(SQL_ERROR, Query(sql));
            const std::string later = Message();
            EXPECT_EQ(0u, later.rfind("08S01 ", 0)) << later;
            EXPECT_NE(std::string::npos, later.find(test.m_cause)) << later;
            EXPECT_EQ(std::string::npos, later.find("Broken pipe")) << later;
        }
        FreeHandles();
    }
}

// A result the lost connection cut short never reads as ended: every fetch after the failure
// answers it again (a client that reads until SQL_NO_DATA would otherwise take the rows it got
// for all of them), until the cursor is closed.
TEST_F(DeadConnectionTest, AResultCutByALostConnectionAnswersItsFailureUntilClosed)
{
    const char* const sql = "SELECT n FROM numbers";
    // The numbers table's 250 rows in batches of 100, then the loss.
    m_server.setBatchRows(100);
    for (const bool stopServer : {false, true})
    {
        SCOPED_TRACE(stopServer ? "server stopped" : "connection dropped");
        ts::QueryScript script;
        script.batches(sql);
        if (stopServer)
            script.delay(std::chrono::minutes(5));
        else
            script.dropConnection();
        m_server.setQueryScript(sql, script);
        Connect();
        ASSERT_EQ(SQL_SUCCESS, Query(sql));
        SQLRETURN rc;
        size_t rows = 0;
        while (SQL_SUCCEEDED(rc = ODBC(SQLFetch)(m_stmt)))
        {
            // The server stops in the middle of the result: every row read, its end not sent.
            if ((250 == ++rows) && stopServer)
                m_server.stop();
        }
        EXPECT_EQ(250u, rows);
        EXPECT_EQ(SQL_ERROR, rc);
        EXPECT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt));
        for (int again = 0; again < 3; ++again)
        {
            EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt)) << again;
            EXPECT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt)) << again;
        }
        EXPECT_EQ(SQL_CD_TRUE, Dead());
        // Closed, the statement has no result to fetch from.
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE));
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt));
        FreeHandles();
    }
}

// Every catalog function on a connection known to be dead answers 08S01, those the driver could
// answer without the server included: DBD::ODBC's ping is SQLTables("", "", "NOXXTABLE", ""),
// and a success there hands the dead connection out again. The calls that read what the
// connection already holds still answer.
TEST_F(DeadConnectionTest, ACatalogCallOnADeadConnectionAnswers08S01)
{
    Connect();
    m_server.pushFault(ts::Fault::of(ts::FaultKind::CLOSE).forRpcType(exec::user::RUN_QUERY));
    SQLRETURN rc = Query("SELECT n FROM numbers");
    while (SQL_SUCCEEDED(rc))
        rc = ODBC(SQLFetch)(m_stmt);
    ASSERT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt));
    ASSERT_EQ(SQL_CD_TRUE, Dead());
    for (const CatalogCall& test : CatalogCalls())
    {
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        EXPECT_EQ(SQL_ERROR, test.m_call(m_stmt)) << test.m_name;
        EXPECT_EQ("08S01", DriverTest::StateOf(SQL_HANDLE_STMT, m_stmt)) << test.m_name;
    }
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS,
              ODBC(SQLGetInfo)(m_dbc, SQL_DATABASE_NAME, name, sizeof name, &length));
    // The fixture's disconnect and release follow, and must succeed.
}

// A connection that connected again on the same handle after its link was lost is a live
// connection: it reads alive and every call answers as on a new handle, the catalog calls the
// driver answers itself included (a connection pool reuses its handles).
TEST_F(DeadConnectionTest, AReconnectOnTheSameHandleStartsANewLife)
{
    struct Case {
        const char* m_name;
        ts::FaultKind m_fault;  // on the query's request; NONE stalls its first data frame
        const char* m_extraKeys;
    };
    const Case cases[] = {
        {"server closes the connection", ts::FaultKind::CLOSE, ""},
        {"query time-out", ts::FaultKind::NONE, ";AdvancedProperties={QueryTimeout=1}"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        if (ts::FaultKind::NONE != test.m_fault)
        {
            m_server.pushFault(ts::Fault::of(test.m_fault).forRpcType(exec::user::RUN_QUERY));
        }
        else
        {
            m_server.setFrameFault(m_server.connectionCount(),
                                   ts::FrameFault::stall(0, 20, ts::FrameFault::UNTIL_STOPPED)
                                       .forRpcType(exec::user::QUERY_DATA));
        }
        Connect(test.m_extraKeys);
        SQLRETURN rc = Query("SELECT n FROM numbers");
        while (SQL_SUCCEEDED(rc))
            rc = ODBC(SQLFetch)(m_stmt);
        ASSERT_EQ(SQL_ERROR, rc);
        ASSERT_EQ(SQL_CD_TRUE, Dead());

        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
        m_stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
        ConnectHandle(m_dbc);
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));

        EXPECT_EQ(SQL_CD_FALSE, Dead());
        for (const CatalogCall& call : CatalogCalls({PING, "SQLGetTypeInfo", "SQLColumns"}))
        {
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
            EXPECT_EQ(SQL_SUCCESS, call.m_call(m_stmt)) << call.m_name << ": " << Message();
            // DBD::ODBC's ping: no such table, no rows.
            EXPECT_EQ((PING == call.m_name) ? SQL_NO_DATA : SQL_SUCCESS, ODBC(SQLFetch)(m_stmt))
                << call.m_name;
        }
        EXPECT_EQ(SQL_SUCCESS, Query("SELECT n FROM numbers WHERE n = 7")) << Message();
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        EXPECT_EQ(SQL_CD_FALSE, Dead());
        FreeHandles();
    }
}

// A link the server closed reads dead as soon as the connection's listener has seen the close,
// before any request: the attribute, DBD::ODBC's ping and every catalog call the driver answers
// itself say so with 08S01 and the cause the connection kept, as the next query does.
TEST_F(DeadConnectionTest, ALinkTheServerClosedReadsDeadBeforeAnyRequest)
{
    // An idle connection reads its link at each heartbeat.
    Connect(";AdvancedProperties={HeartBeatFreqSec=1}");
    ASSERT_EQ(SQL_CD_FALSE, Dead());
    m_server.stop();
    // The listener sees the close on its own thread: the attribute, which sends nothing, must
    // come to read it within the bound.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((SQL_CD_TRUE != Dead()) && (std::chrono::steady_clock::now() < bound))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(SQL_CD_TRUE, Dead());

    const std::string cause = "The server closed the connection.";
    std::vector<CatalogCall> cases = CatalogCalls({PING, "SQLGetTypeInfo", "SQLColumns"});
    cases.push_back({"SQLExecDirect", [](SQLHSTMT in_stmt) {
        return ODBC(SQLExecDirect)(in_stmt, Text("SELECT n FROM numbers"), SQL_NTS);
    }});
    cases.push_back({"SQLPrepare", [](SQLHSTMT in_stmt) {
        return ODBC(SQLPrepare)(in_stmt, Text("SELECT n FROM numbers"), SQL_NTS);
    }});
    for (const CatalogCall& test : cases)
    {
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        EXPECT_EQ(SQL_ERROR, test.m_call(m_stmt)) << test.m_name;
        const std::string message = Message();
        EXPECT_EQ(0u, message.rfind("08S01 ", 0)) << test.m_name << ": " << message;
        EXPECT_NE(std::string::npos, message.find(cause)) << test.m_name << ": " << message;
    }
    EXPECT_EQ(SQL_CD_TRUE, Dead());
    // The fixture's disconnect and release follow, and must succeed.
}

// An idle connection watches its link between requests: with no heartbeat to make it read, or
// one far off, it still reads dead soon after the server's end, and DBD::ODBC's ping says so.
TEST_F(DeadConnectionTest, AnIdleLinkTheServerClosedReadsDeadWithNoHeartbeat)
{
    ExpectIdleLinkSeenDead("0");
}

TEST_F(DeadConnectionTest, AnIdleLinkTheServerClosedReadsDeadBeforeAFarHeartbeat)
{
    ExpectIdleLinkSeenDead("3600");
}

}
}
