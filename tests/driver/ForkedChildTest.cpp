// A child forked while threads of the parent are inside the driver: one receives a long result
// on its own connection, another holds the receive budget's lock as a listener does while it
// counts a block, or one of the locks of the driver's process-long objects. The child connects
// to the test server and queries; the parent's connections go on. A child that uses or frees a
// connection it inherited gets an error at once, and leaves the connection to the parent.
#include "ExportsTestSupport.h"
#include "ForkWhileHeld.h"
#include "Watchdog.h"

#include "raziv/AllocatedBuffer.h"
#include "raziv/ForkGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// What a child does with the driver: an environment and a connection of its own, and a second
// connection on the parent's environment that queries, reads an error's text and ends a
// transaction. 0 when all of it works, else which step failed.
int UseTheDriver(const std::string& in_keys, SQLHENV in_parentEnv)
{
    const int own = ConnectAndQuery(in_keys);
    if (0 != own)
        return own;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    if ((SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, in_parentEnv, &dbc)) ||
        !SQL_SUCCEEDED(ODBC(SQLDriverConnect)(dbc, nullptr, Text(in_keys), SQL_NTS, nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT)) ||
        (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt)))
        return 7;
    if (0 != Probe(stmt))
        return 8;
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if ((SQL_ERROR != ODBC(SQLExecDirect)(stmt, Text("SELECT * FROM no_such_table"), SQL_NTS)) ||
        (SQL_SUCCESS != ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, stmt, 1, state, &native, text,
                                            sizeof(text), &length)))
        return 9;
    if (!SQL_SUCCEEDED(ODBC(SQLEndTran)(SQL_HANDLE_ENV, in_parentEnv, SQL_COMMIT)))
        return 10;
    if ((SQL_SUCCESS != ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt)) ||
        (SQL_SUCCESS != ODBC(SQLDisconnect)(dbc)) ||
        (SQL_SUCCESS != ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc)))
        return 11;
    return 0;
}

class ForkedChildTest : public ExportsTest {};

// Each lock of the driver's process-long objects, by the name it is guarded under, held by a
// parent thread at the fork.
TEST_F(ForkedChildTest, UsesTheDriverWhicheverOfItsOwnLocksAParentThreadHeld)
{
    Quarn::Test::Watchdog watchdog(std::chrono::seconds(240));
    Connect();
    char logs[] = "/tmp/forked-child-logs-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(logs));
    const std::string keys = ConnectionString() + ";LogLevel=6;LogPath=" + logs;
    // Everything the child needs is made once before, as in a program that forks late.
    ASSERT_EQ(0, UseTheDriver(keys, m_env));

    // The ones this child's calls take (each of them, left held, hangs it).
    const char* const names[] = {
        "Driver",      "HandleGenerator", "DSIMessageCache",     "FileHandler",         "Environment",
        "DSIEnvironment", "ODBCStringConverter", "WideStringConverter", "Platform",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::vector<Raziv::ForkGuard::Entry> locks = Raziv::ForkGuard::guardedNamed(name);
        ASSERT_FALSE(locks.empty());
        const int status = Quarn::Test::ForkWhileHeld(
            [&locks] {
                for (const Raziv::ForkGuard::Entry& lock : locks)
                {
                    while (!lock.m_ops.m_tryTake(lock.m_lock))
                        std::this_thread::yield();
                }
                return std::shared_ptr<void>(nullptr, [&locks](void*) {
                    for (const Raziv::ForkGuard::Entry& lock : locks)
                        lock.m_ops.m_release(lock.m_lock);
                });
            },
            [&] { return UseTheDriver(keys, m_env); });
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)))
            << "child " << Quarn::Test::DescribeChildEnd(status);
    }
    std::filesystem::remove_all(logs);
}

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
        [&] {
            const int status = ConnectAndQuery(keys);
            if (0 != status)
                return status;
            // The parent's thread was inside a fetch on this connection: freeing it answers
            // (HY010 while that call counts as running) and leaves it to the parent.
            ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, busyStmt);
            ODBC(SQLDisconnect)(busy);
            ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, busy);
            return 0;
        });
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


// The first record's SQLSTATE and text, for a failure message.
std::string MessageOf(SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(in_type, in_handle, 1, state, &native, text,
                                           sizeof(text), &length)))
        return "no record";
    return std::string(reinterpret_cast<const char*>(state)) + " " +
           reinterpret_cast<const char*>(text);
}

// The child's end of a connection it inherited: its own query there is refused at once (the
// socket is the parent's), and freeing the handles closes only the child's copy. 0 when all of
// that holds, else why not.
int LeaveInherited(SQLHDBC in_dbc, SQLHSTMT in_stmt, bool in_isReading, bool in_queryFirst)
{
    // The rows of the batch the child has a copy of may be read; those still to come are the
    // parent's.
    if (in_queryFirst && in_isReading)
    {
        SQLRETURN rc;
        int copied = 0;
        while ((SQL_SUCCESS == (rc = ODBC(SQLFetch)(in_stmt))) && (++copied < 10))
            ;
        if ((SQL_ERROR != rc) || ("08S01" != Quarn::DriverTest::StateOf(SQL_HANDLE_STMT, in_stmt)))
            return 19;
    }
    if (in_queryFirst)
    {
        // Each road to the server: a query, a prepared statement's execution, a catalog call.
        const std::function<SQLRETURN(SQLHSTMT)> requests[] = {
            [](SQLHSTMT in_own) {
                return ODBC(SQLExecDirect)(in_own, Text("SELECT n FROM numbers WHERE n = 7"),
                                           SQL_NTS);
            },
            [](SQLHSTMT in_own) {
                const SQLRETURN rc =
                    ODBC(SQLPrepare)(in_own, Text("SELECT n FROM numbers WHERE n = 7"), SQL_NTS);
                return SQL_SUCCEEDED(rc) ? ODBC(SQLExecute)(in_own) : rc;
            },
            // The catalog request goes out with the first fetch.
            [](SQLHSTMT in_own) {
                const SQLRETURN rc = ODBC(SQLTables)(in_own, nullptr, 0, nullptr, 0,
                                                     Text("numbers"), SQL_NTS, nullptr, 0);
                return SQL_SUCCEEDED(rc) ? ODBC(SQLFetch)(in_own) : rc;
            },
        };
        int failure = 20;
        for (const auto& request : requests)
        {
            SQLHSTMT own = nullptr;
            if (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, in_dbc, &own))
                return failure;
            if ((SQL_ERROR != request(own)) ||
                ("08S01" != Quarn::DriverTest::StateOf(SQL_HANDLE_STMT, own)))
                return failure + 1;
            if (SQL_SUCCESS != ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, own))
                return failure + 2;
            failure += 3;
        }
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (!SQL_SUCCEEDED(ODBC(SQLGetConnectAttr)(in_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0,
                                                   nullptr)) ||
            (SQL_CD_TRUE != dead))
            return 30;
    }
    if (SQL_SUCCESS != ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, in_stmt))
        return 11;
    if (!SQL_SUCCEEDED(ODBC(SQLDisconnect)(in_dbc)))
        return 12;
    if (SQL_SUCCESS != ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, in_dbc))
        return 13;
    return 0;
}

TEST_F(ForkedChildTest, AChildLeavesAnInheritedConnectionToTheParent)
{
    Quarn::Test::Watchdog watchdog(std::chrono::seconds(120));
    Connect();
    m_server.setBatchRows(10);
    const std::string keys = ConnectionString();
    const long crossRows = 250L * 250L;

    struct Case {
        const char* m_name;
        // A result the parent has begun to read stays open across the fork.
        bool m_isReading;
        // The child tries a query on the inherited connection before it frees it.
        bool m_childQueries;
    };
    const Case cases[] = {
        {"idle connection, child frees it", false, false},
        {"unread rows, child frees it", true, false},
        {"child queries, then frees it", false, true},
        {"unread rows, child queries, then frees it", true, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &dbc));
        ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLDriverConnect)(dbc, nullptr, Text(keys), SQL_NTS,
                                                         nullptr, 0, nullptr,
                                                         SQL_DRIVER_NOPROMPT)));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt));
        long rows = 0;
        if (test.m_isReading)
        {
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(
                                       stmt, Text("SELECT a.n FROM numbers a, numbers b"),
                                       SQL_NTS));
            ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(stmt));
            ++rows;
        }

        const int status = Quarn::Test::ForkWhileHeld(
            [] { return std::shared_ptr<void>(); },
            [&] { return LeaveInherited(dbc, stmt, test.m_isReading, test.m_childQueries); });
        EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status)))
            << "child " << Quarn::Test::DescribeChildEnd(status);

        if (test.m_isReading)
        {
            SQLRETURN rc;
            while (SQL_SUCCESS == (rc = ODBC(SQLFetch)(stmt)))
                ++rows;
            EXPECT_EQ(SQL_NO_DATA, rc) << MessageOf(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(crossRows, rows);
            ODBC(SQLFreeStmt)(stmt, SQL_CLOSE);
        }
        EXPECT_EQ(0, Probe(stmt));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(dbc));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
    }
}

}
}
