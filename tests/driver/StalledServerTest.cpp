// A server that stops or trickles inside a frame: the wait for the rest holds nothing that other
// calls need, so a cancel returns at once, a statement's time-out ends its statement on time and
// leaves the connection working once the server goes on, the connection's QueryTimeout counts
// the time the frame stays incomplete, and a frame that declares more than ever comes costs the
// receive budget only what came, holding up no other connection. A watchdog fails a hang: before,
// each of these waited for the QueryTimeout of 180 s or for the whole trickle.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include "User.pb.h"
#include "raziv/AllocatedBuffer.h"
#include "testserver/Fault.h"
#include "testserver/FrameFault.h"
#include "testserver/QueryScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace Quarn {
namespace StalledServer {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::Test::Watchdog;
namespace ts = Raziv::TestServer;
using std::chrono::milliseconds;

SQLCHAR* Text(const char* in_text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text));
}

// The first data frame of the test's first connection.
ts::FrameFault OnFirstData(ts::FrameFault in_fault)
{
    return in_fault.forRpcType(exec::user::QUERY_DATA);
}

class StalledServerTest : public ExportsTest {
protected:
    // Runs the query on its own thread; its return code and state once Finish joins it.
    void Start(const char* in_sql)
    {
        m_query = std::thread([this, in_sql] {
            m_result = ODBC(SQLExecDirect)(m_stmt, Text(in_sql), SQL_NTS);
            m_state = StateOf(SQL_HANDLE_STMT, m_stmt);
        });
        // Long enough for the frame to have begun arriving.
        std::this_thread::sleep_for(milliseconds(700));
    }

    void Finish()
    {
        if (m_query.joinable())
            m_query.join();
    }

    void TearDown() override
    {
        Finish();
        ExportsTest::TearDown();
    }

    // The value of a one-row, one-column query, or -1.
    SQLINTEGER Probe(SQLHSTMT in_stmt)
    {
        ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
        SQLINTEGER value = -1;
        SQLLEN length = 0;
        EXPECT_EQ(SQL_SUCCESS,
                  ODBC(SQLExecDirect)(in_stmt, Text("SELECT n FROM numbers WHERE n = 7"), SQL_NTS))
            << StateOf(SQL_HANDLE_STMT, in_stmt);
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(in_stmt));
        ODBC(SQLGetData)(in_stmt, 1, SQL_C_SLONG, &value, 0, &length);
        ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
        return value;
    }

    SQLUINTEGER Dead()
    {
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
        return dead;
    }

    std::thread m_query;
    SQLRETURN m_result = SQL_SUCCESS;
    std::string m_state;
};

TEST_F(StalledServerTest, ACancelFromAnotherThreadReturnsAtOnce)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setFrameFault(0, OnFirstData(ts::FrameFault::stall(0, 20, ts::FrameFault::UNTIL_STOPPED)));
    Connect();
    Start("SELECT n FROM numbers");
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
    Finish();
    EXPECT_EQ(SQL_ERROR, m_result);
    EXPECT_EQ("HY008", m_state);
}

TEST_F(StalledServerTest, AStatementTimeOutEndsOnTimeAndTheConnectionGoesOnWithTheServer)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setFrameFault(0, OnFirstData(ts::FrameFault::stall(0, 20, milliseconds(5000))));
    Connect();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_QUERY_TIMEOUT,
                                                reinterpret_cast<SQLPOINTER>(2), 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SQL_ERROR, ODBC(SQLExecDirect)(m_stmt, Text("SELECT n FROM numbers"), SQL_NTS));
    EXPECT_EQ("HYT00", StateOf(SQL_HANDLE_STMT, m_stmt));
    // Ended by its own time-out, not by the stall's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    // The server finishes the frame, and the connection answers the next query (on a statement
    // without the time-out, which the rest of the stall would exceed).
    SQLHSTMT next = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &next));
    EXPECT_EQ(7, Probe(next));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, next));
    EXPECT_EQ(0u, Dead());
}

TEST_F(StalledServerTest, AStatementTimeOutEndsAWaitingFetch)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setBatchRows(10);
    m_server.setQueryScript("gap", ts::QueryScript()
                                       .batches("SELECT n FROM numbers WHERE n <= 10")
                                       .delay(milliseconds(30000))
                                       .completed());
    Connect();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_QUERY_TIMEOUT,
                                                reinterpret_cast<SQLPOINTER>(2), 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(m_stmt, Text("gap"), SQL_NTS));
    for (int row = 0; row < 10; ++row)
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLFetch)(m_stmt));
    EXPECT_EQ("HYT00", StateOf(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ(0u, Dead());
}

TEST_F(StalledServerTest, QueryTimeoutCountsTheTimeAFrameStaysIncomplete)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // A frame of some hundred bytes: its first twenty at once, then one byte a second.
    m_server.setFrameFault(0, OnFirstData(ts::FrameFault::trickle(0, 20, milliseconds(1000))));
    Connect(";AdvancedProperties={QueryTimeout=3}");
    EXPECT_EQ(SQL_ERROR, ODBC(SQLExecDirect)(m_stmt, Text("SELECT n FROM numbers"), SQL_NTS));
    EXPECT_EQ(1u, Dead());
}

TEST_F(StalledServerTest, AConnectWhoseServerMetadataNeverComesEndsAtItsTimeOut)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.pushFault(ts::Fault::of(ts::FaultKind::NO_REPLY).forRpcType(exec::user::GET_SERVER_META));
    AllocateConnection();
    m_server.start();
    const std::string keys = ConnectionString() + ";AdvancedProperties={HandshakeTimeout=2}";
    EXPECT_EQ(SQL_ERROR, ODBC(SQLDriverConnect)(m_dbc, nullptr, Text(keys.c_str()), SQL_NTS,
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ("HYT00", StateOf(SQL_HANDLE_DBC, m_dbc));
    // The next connect is answered.
    ConnectHandle(m_dbc);
    m_connected = true;
}

TEST_F(StalledServerTest, AFrameThatNeverComesWholeCostsTheBudgetNothingAndHoldsUpNoOther)
{
    Watchdog watchdog(std::chrono::seconds(60));
    const std::uint32_t declared[] = {300u << 20, 1u << 30};
    // Connections 0 and 2 get the stalled frames, 1 and 3 ask meanwhile.
    for (std::size_t i = 0; i < 2; ++i)
    {
        ts::FrameFault fault = ts::FrameFault::stall(0, 100, ts::FrameFault::UNTIL_STOPPED);
        fault.declaredLength = declared[i];
        m_server.setFrameFault(2 * i, OnFirstData(fault));
    }
    Connect();
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(declared[i]);
        if (0 != i)
        {
            AllocateConnection();
            ConnectHandle(m_dbc);
            m_connected = true;
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
        }
        Start("SELECT n FROM numbers");
        {
            std::lock_guard<std::mutex> lock(Raziv::AllocatedBuffer::s_memCVMutex);
            EXPECT_LT(Raziv::AllocatedBuffer::s_allocatedMem, std::size_t{16} << 20);
            EXPECT_FALSE(Raziv::AllocatedBuffer::s_isBufferLimitReached);
        }
        // Another connection's query is answered meanwhile.
        SQLHDBC other = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &other));
        ConnectHandle(other);
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, other, &stmt));
        EXPECT_EQ(7, Probe(stmt));
        ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt);
        ODBC(SQLDisconnect)(other);
        ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, other);

        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCancel)(m_stmt));
        Finish();
        EXPECT_EQ("HY008", m_state);
        FreeHandles();
    }
}

}
}
