// A child forked while threads of the parent are inside the driver: one receives a long result
// on its own connection, another holds the receive budget's lock as a listener does while it
// counts a block. The child connects to the test server and queries; the parent's connections
// go on.
#include "ExportsTestSupport.h"
#include "ForkWhileHeld.h"
#include "Watchdog.h"

#include "raziv/AllocatedBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Quarn {
namespace ForkedChild {

using DriverTest::ExportsTest;

SQLCHAR* Text(const std::string& in_text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_text.c_str()));
}

// On a connected statement: 0 when the probe answers its one row, else why not.
int Probe(SQLHSTMT in_stmt)
{
    SQLINTEGER n = 0;
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(
            ODBC(SQLExecDirect)(in_stmt, Text("SELECT n FROM numbers WHERE n = 7"), SQL_NTS)))
        return 4;
    if ((SQL_SUCCESS != ODBC(SQLFetch)(in_stmt)) ||
        !SQL_SUCCEEDED(ODBC(SQLGetData)(in_stmt, 1, SQL_C_SLONG, &n, 0, &length)))
        return 5;
    ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
    return (7 == n) ? 0 : 6;
}

// The child's whole life: an environment and a connection of its own, one query.
int ConnectAndQuery(const std::string& in_keys)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    if ((SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env)) ||
        (SQL_SUCCESS != ODBC(SQLSetEnvAttr)(env, SQL_ATTR_ODBC_VERSION,
                                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, env, &dbc)))
        return 2;
    if (!SQL_SUCCEEDED(ODBC(SQLDriverConnect)(dbc, nullptr, Text(in_keys), SQL_NTS, nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT)) ||
        (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt)))
        return 3;
    return Probe(stmt);
}

class ForkedChildTest : public ExportsTest {};

TEST_F(ForkedChildTest, ConnectsAndQueriesWhileParentThreadsAreInsideTheDriver)
{
    Quarn::Test::Watchdog watchdog(std::chrono::seconds(90));
    Connect();
    m_server.setBatchRows(10);
    const std::string keys = ConnectionString();

    SQLHDBC busy = nullptr;
    SQLHSTMT busyStmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &busy));
    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLDriverConnect)(busy, nullptr, Text(keys), SQL_NTS, nullptr,
                                                     0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, busy, &busyStmt));
    std::atomic<bool> stop{false};
    std::atomic<long> rows{0};
    std::atomic<bool> failed{false};
    std::thread receiver([&] {
        while (!stop)
        {
            if (!SQL_SUCCEEDED(ODBC(SQLExecDirect)(
                    busyStmt, Text("SELECT a.n FROM numbers a, numbers b"), SQL_NTS)))
            {
                failed = true;
                return;
            }
            SQLRETURN rc;
            while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(busyStmt)))
                ++rows;
            failed = failed || (SQL_NO_DATA != rc);
            ODBC(SQLFreeStmt)(busyStmt, SQL_CLOSE);
        }
    });
    while ((0 == rows) && !failed)
        std::this_thread::yield();

    // The budget's lock as a listener holds it while it counts a block it received.
    const int status = Quarn::Test::ForkWhileHeld(
        [] {
            return std::make_shared<std::unique_lock<std::mutex>>(
                Raziv::AllocatedBuffer::s_memCVMutex);
        },
        [&keys] { return ConnectAndQuery(keys); });
    EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)))
        << "child " << Quarn::Test::DescribeChildEnd(status);

    stop = true;
    receiver.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(0, Probe(m_stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, busyStmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(busy));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, busy));
}

}
}
