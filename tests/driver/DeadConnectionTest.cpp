// SQL_ATTR_CONNECTION_DEAD after one failed call: a failure that loses the connection marks it
// dead at once, whichever client message carries it; a failure the connection survives leaves
// it alive and usable.
#include "ExportsTestSupport.h"

#include "User.pb.h"
#include "testserver/Fault.h"
#include "testserver/FrameFault.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarn {
namespace DeadConnection {

using DriverTest::ExportsTest;
namespace ts = Raziv::TestServer;

class DeadConnectionTest : public ExportsTest {
protected:
    SQLUINTEGER Dead()
    {
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
        return dead;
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

}
}
