// One call of an application that runs short of memory at one allocation, each of the call's
// allocations in turn, after a warm-up on another connection (the driver loaded directly, the
// test server in its own process): the call fails alone, at once and with its record, and
// leaves nothing half done. A connect that fails leaves its handle unconnected; a prepare, or a
// catalog answer made on the connection's listener, fails with HY001 and the connection's next
// query reads its rows; a cancel that fails says why; a row whose value was changed says so
// even when its warning could not be made.
#include "ExportsTestSupport.h"
#include "StepHold.h"
#include "TempDirectory.h"
#include "TestCertificates.h"
#include "ThreadAllocationFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <functional>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>

namespace Quarn {
namespace CallShortage {

using DriverTest::ExportsTest;
using DriverTest::StateOf;
using Test::OtherThreadsAllocationFailure;
using Test::ThreadAllocationFailure;

const char PROBE[] = "SELECT n FROM numbers WHERE n = 7";
// More allocations than any one call makes: a sweep that reaches it never ends.
const std::size_t MOST_POSITIONS = 20000;

// The process's connections to the server at in_port that are still open on its side
// (established, or closed by the server and not yet by the process): the sessions it holds.
int OpenConnections(std::uint16_t in_port)
{
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::string::size_type colon = remote.rfind(':');
        if ((std::string::npos == colon) ||
            (std::stoul(remote.substr(colon + 1), nullptr, 16) != in_port))
            continue;
        if (("01" == state) || ("08" == state))
            ++count;
    }
    return count;
}

// Which threads run short: the caller's, or the driver's own while the caller waits.
enum Shortage
{
    ON_CALLER,
    ON_DRIVER_THREADS
};

const char* NameOf(Shortage in_shortage)
{
    return (ON_CALLER == in_shortage) ? "the caller's" : "the driver's threads'";
}

// Runs in_call with allocation in_nth of in_shortage failing; whether any failed.
bool RunShort(Shortage in_shortage, std::size_t in_nth, const std::function<void()>& in_call)
{
    if (ON_CALLER == in_shortage)
    {
        ThreadAllocationFailure failure(in_nth);
        in_call();
        return failure.HasFailed();
    }
    OtherThreadsAllocationFailure failure(in_nth);
    in_call();
    return failure.HasFailed();
}

// How the driver's threads run short during a call, and what bounds the call meanwhile.
struct DriverShortage
{
    const char* m_name;
    ThreadAllocationFailure::Mode m_mode;
    // The connection's time-outs.
    const char* m_keys;
    // Whether the failure is lifted after LIFT_AFTER: with no time-outs, only the driver's own
    // telling ends the call; memory that comes back must not end it for it.
    bool m_isLifted;
};

const DriverShortage DRIVER_SHORTAGES[] = {
    {"once, time-outs of 5 s", ThreadAllocationFailure::ONCE,
     ";AdvancedProperties={QueryTimeout=5;HandshakeTimeout=5}", false},
    {"from then on, time-outs of 5 s", ThreadAllocationFailure::FROM_THEN_ON,
     ";AdvancedProperties={QueryTimeout=5;HandshakeTimeout=5}", false},
    {"once, no time-outs", ThreadAllocationFailure::ONCE,
     ";AdvancedProperties={QueryTimeout=0;HandshakeTimeout=0}", true},
    {"from then on, lifted, no time-outs", ThreadAllocationFailure::FROM_THEN_ON,
     ";AdvancedProperties={QueryTimeout=0;HandshakeTimeout=0}", true},
};

const std::chrono::seconds LIFT_AFTER(2);
// Only a wait with no end reaches it.
const std::chrono::seconds CALL_LIMIT(120);

// Watches one call from a thread of its own that allocates nothing: lifts the failure after
// LIFT_AFTER when asked, and ends the process when the call has not returned by CALL_LIMIT.
class CallWatch {
public:
    explicit CallWatch(bool in_isLifted) : m_thread([this, in_isLifted] { Watch(in_isLifted); })
    {
    }

    ~CallWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_isDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    void Watch(bool in_isLifted)
    {
        OtherThreadsAllocationFailure::ExemptCallingThread();
        std::unique_lock<std::mutex> lock(m_lock);
        const auto isDone = [this] { return m_isDone; };
        if (in_isLifted && !m_done.wait_for(lock, LIFT_AFTER, isDone))
            OtherThreadsAllocationFailure::Lift();
        if (!m_done.wait_for(lock, CALL_LIMIT, isDone))
        {
            std::fprintf(stderr, "a call short of memory still waits after %lld s\n",
                         static_cast<long long>(CALL_LIMIT.count()));
            std::_Exit(3);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_isDone = false;
    std::thread m_thread;
};

class CallShortageTest : public ExportsTest {
protected:
    // The warm-up: a first connection, its query read, stays open beside the calls swept.
    void SetUp() override
    {
        m_server.start();
        Connect(m_keys);
        ExpectProbe(m_stmt);
    }

    // Each in_stride-th position of in_call from 1 on, until one where nothing failed: in_runShort
    // runs the call with that position failing and says whether anything failed, in_before
    // readies each position (with memory at hand), in_check judges its outcome.
    void SweepPositions(const std::string& in_what,
                        const std::function<bool(std::size_t, const std::function<void()>&)>&
                            in_runShort,
                        const std::function<void()>& in_before,
                        const std::function<SQLRETURN()>& in_call,
                        const std::function<void(SQLRETURN)>& in_check, std::size_t in_stride = 1)
    {
        bool isSwept = false;
        for (std::size_t nth = 1; !isSwept && (nth < MOST_POSITIONS); nth += in_stride)
        {
            SCOPED_TRACE(in_what + " allocation " + std::to_string(nth));
            in_before();
            if (HasFatalFailure())
                return;
            SQLRETURN rc = SQL_ERROR;
            isSwept = !in_runShort(nth, [&] { rc = in_call(); });
            in_check(rc);
            if (HasFatalFailure() || HasFailure())
                return;
        }
        EXPECT_TRUE(isSwept);
    }

    // Each position of in_call, in_shortage's threads running short once.
    void Sweep(Shortage in_shortage, const std::function<void()>& in_before,
               const std::function<SQLRETURN()>& in_call,
               const std::function<void(SQLRETURN)>& in_check)
    {
        SweepPositions(
            NameOf(in_shortage),
            [in_shortage](std::size_t in_nth, const std::function<void()>& in_run) {
                return RunShort(in_shortage, in_nth, in_run);
            },
            in_before, in_call, in_check);
    }

    // The probe on in_stmt reads its one row.
    void ExpectProbe(SQLHSTMT in_stmt)
    {
        ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
            in_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)), SQL_NTS)))
            << StateOf(SQL_HANDLE_STMT, in_stmt);
        ExpectProbeRow(in_stmt);
    }

    // The probe's row on in_stmt, executed, then the cursor closed.
    void ExpectProbeRow(SQLHSTMT in_stmt)
    {
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(in_stmt)) << StateOf(SQL_HANDLE_STMT, in_stmt);
        char value[16] = {};
        SQLLEN length = 0;
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetData)(in_stmt, 1, SQL_C_CHAR, value, sizeof(value), &length));
        EXPECT_STREQ("7", value);
        EXPECT_EQ(SQL_NO_DATA, ODBC(SQLFetch)(in_stmt));
        ODBC(SQLFreeStmt)(in_stmt, SQL_CLOSE);
    }

    // A failed call: SQL_ERROR with HY001 as its first record.
    static void ExpectShortage(SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        EXPECT_EQ(SQL_ERROR, in_rc);
        DriverTest::StateAndText record;
        DriverTest::ReadFirstRecord(in_type, in_handle, record);
        EXPECT_EQ("HY001", record.m_state) << record.m_text;
    }

    // Every in_stride-th position of in_call, the driver's threads running short as in_shortage
    // says, each call watched.
    void SweepDriverThreads(const DriverShortage& in_shortage, const std::function<void()>& in_before,
                            const std::function<SQLRETURN()>& in_call,
                            const std::function<void(SQLRETURN)>& in_check,
                            std::size_t in_stride = 1)
    {
        SweepPositions(
            std::string(in_shortage.m_name) + ", the driver's threads'",
            [&in_shortage](std::size_t in_nth, const std::function<void()>& in_run) {
                const CallWatch watch(in_shortage.m_isLifted);
                OtherThreadsAllocationFailure failure(in_nth, in_shortage.m_mode);
                in_run();
                return failure.HasFailed();
            },
            in_before, in_call, in_check, in_stride);
    }

    // A call the driver's threads failed: HY001, or the connection's loss for want of memory;
    // never its time-out, which nobody should have had to wait for.
    static void ExpectToldAtOnce(SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        EXPECT_EQ(SQL_ERROR, in_rc);
        DriverTest::StateAndText record;
        DriverTest::ReadFirstRecord(in_type, in_handle, record);
        std::string text = record.m_text;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char in_c) { return std::tolower(in_c); });
        EXPECT_TRUE(("HY001" == record.m_state) ||
                    (("08S01" == record.m_state) && (std::string::npos != text.find("memory"))))
            << record.m_state << " " << record.m_text;
    }

    // A connect on a handle that was connected before, swept as SweepDriverThreads does: one
    // that fails is told at once and the same handle then connects and queries; one that
    // succeeds reads on.
    void SweepReconnect(const DriverShortage& in_shortage, const std::string& in_keys,
                        std::size_t in_stride = 1)
    {
        const std::string keys = ConnectionString() + in_keys;
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &dbc));
        const auto disconnect = ODBC(SQLDisconnect);
        SweepDriverThreads(
            in_shortage,
            [&] {
                ConnectHandle(dbc, in_keys);
                EXPECT_EQ(SQL_SUCCESS, disconnect(dbc));
            },
            [&] {
                return ODBC(SQLDriverConnect)(
                    dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            },
            [&](SQLRETURN in_rc) {
                if (!SQL_SUCCEEDED(in_rc))
                {
                    ExpectToldAtOnce(in_rc, SQL_HANDLE_DBC, dbc);
                    ConnectHandle(dbc, in_keys);
                }
                SQLHSTMT stmt = nullptr;
                ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt));
                ExpectProbe(stmt);
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt));
                EXPECT_EQ(SQL_SUCCESS, disconnect(dbc));
            },
            in_stride);
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
    }

    // The connection's keys beyond the server's: a lost answer would hold a call this long.
    std::string m_keys = ";AdvancedProperties={QueryTimeout=20}";
};

// A connect on a new handle, each allocation of the caller's and of the driver's threads failing
// in turn: a connect that fails answers HY001 and leaves the handle unconnected (SQLDisconnect
// answers 08003) with no connection to the server left open, and the same handle then connects
// and queries. Before, a failure after the connection was made answered HY001 with the handle
// connected and its session open; others answered 08001 with a connect string cut short or a
// socket "that could not be opened"; and one on the listener waited for the connect's time-out.
TEST_F(CallShortageTest, AFailedConnectLeavesItsHandleUnconnected)
{
    // The warm-up's connection closes, so that no listener but the connect's own runs.
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
    m_stmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
    m_connected = false;
    const auto connect = ODBC(SQLDriverConnect);
    const auto disconnect = ODBC(SQLDisconnect);
    const std::string keys = ConnectionString() + m_keys;
    for (const Shortage shortage : {ON_CALLER, ON_DRIVER_THREADS})
    {
        SQLHDBC dbc = nullptr;
        int connections = 0;
        Sweep(
            shortage,
            [&] {
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &dbc));
                connections = OpenConnections(m_server.port());
            },
            [&] {
                return connect(dbc, nullptr,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            },
            [&](SQLRETURN in_rc) {
                if (!SQL_SUCCEEDED(in_rc))
                {
                    ExpectShortage(in_rc, SQL_HANDLE_DBC, dbc);
                    EXPECT_EQ(SQL_ERROR, disconnect(dbc));
                    EXPECT_EQ("08003", StateOf(SQL_HANDLE_DBC, dbc));
                    EXPECT_EQ(connections, OpenConnections(m_server.port()));
                    ConnectHandle(dbc, m_keys);
                }
                SQLHSTMT stmt = nullptr;
                ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, dbc, &stmt));
                ExpectProbe(stmt);
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt));
                EXPECT_EQ(SQL_SUCCESS, disconnect(dbc));
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, dbc));
                EXPECT_EQ(connections, OpenConnections(m_server.port()));
            });
        if (HasFailure())
            return;
    }
}

// A prepare, each allocation of the caller's and of the listener's failing in turn: a prepare
// that fails answers HY001, and the connection's next query reads its rows. Before, the
// server's answer to a prepare that failed after it was sent found no request, and every later
// query on the connection answered 08S01.
TEST_F(CallShortageTest, AFailedPrepareFailsAloneAndTheConnectionGoesOn)
{
    const auto prepare = ODBC(SQLPrepare);
    for (const Shortage shortage : {ON_CALLER, ON_DRIVER_THREADS})
    {
        Sweep(
            shortage, [&] { ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE); },
            [&] {
                return prepare(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)),
                               SQL_NTS);
            },
            [&](SQLRETURN in_rc) {
                if (SQL_SUCCEEDED(in_rc))
                {
                    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecute)(m_stmt)))
                        << StateOf(SQL_HANDLE_STMT, m_stmt);
                    ExpectProbeRow(m_stmt);
                }
                else
                {
                    ExpectShortage(in_rc, SQL_HANDLE_STMT, m_stmt);
                }
                ExpectProbe(m_stmt);
            });
        if (HasFailure())
            return;
    }
}

// A prepare on a connection that logs at TRACE, each of the driver's threads' allocations
// failing in turn: the line the driver writes as the answer arrives may be the one that fails,
// and the prepare is told all the same (answered, or HY001 or the connection's loss for want of
// memory), never left waiting. Before, the listener's line whose hand-over to the log failed
// ended the process, and the driver's line about the answer ended the listener's call before
// the prepare's wait was released: the prepare waited for ever.
TEST_F(CallShortageTest, APrepareWhoseAnswerCannotBeLoggedIsStillTold)
{
    const QuarnTest::TempDirectory folder;
    const std::string keys = m_keys + ";LogLevel=Trace;LogPath=" + folder.Path();
    FreeHandles();
    Connect(keys);
    const auto prepare = ODBC(SQLPrepare);
    SweepDriverThreads(
        DRIVER_SHORTAGES[0], [&] { ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE); },
        [&] {
            return prepare(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)), SQL_NTS);
        },
        [&](SQLRETURN in_rc) {
            if (SQL_SUCCEEDED(in_rc))
            {
                ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecute)(m_stmt)))
                    << StateOf(SQL_HANDLE_STMT, m_stmt);
                ExpectProbeRow(m_stmt);
                return;
            }
            ExpectToldAtOnce(in_rc, SQL_HANDLE_STMT, m_stmt);
            SQLUINTEGER dead = SQL_CD_FALSE;
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead,
                                                           0, nullptr));
            if (SQL_CD_TRUE == dead)
            {
                FreeHandles();
                Connect(keys);
            }
            ExpectProbe(m_stmt);
        });
    // Before the log's folder goes.
    FreeHandles();
}

// A catalog call and the fetch of its rows, whose answer the listener makes short of memory,
// each of the listener's allocations failing in turn: a call that fails, fails at once with
// HY001 (well within the connection's QueryTimeout), and the connection's next query reads its
// rows. Before, a shortage while the answer was read waited for the whole QueryTimeout,
// answered HYT00, and the connection was lost.
TEST_F(CallShortageTest, ACatalogAnswerTheListenerCannotMakeFailsItsCallAlone)
{
    const auto columns = ODBC(SQLColumns);
    const auto fetch = ODBC(SQLFetch);
    SQLCHAR table[] = "numbers";
    int rows = 0;
    Sweep(
        ON_DRIVER_THREADS,
        [&] {
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
            rows = 0;
        },
        [&] {
            SQLRETURN rc = columns(m_stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
            if (!SQL_SUCCEEDED(rc))
                return rc;
            while (SQL_SUCCESS == (rc = fetch(m_stmt)))
                ++rows;
            return rc;
        },
        [&](SQLRETURN in_rc) {
            if (SQL_NO_DATA == in_rc)
                EXPECT_LT(0, rows);
            else
                ExpectShortage(in_rc, SQL_HANDLE_STMT, m_stmt);
            ExpectProbe(m_stmt);
        });
}

// A call on a statement or a descriptor that runs through the connection (a query, a catalog
// call, the refused free of a statement's own descriptor), each of the caller's allocations
// failing in turn: it answers SQL_ERROR with its record (HY001, or the refusal) on its own
// handle, and the connection's record stays as it was.
TEST_F(CallShortageTest, ACallOnAnotherHandleFailsThereAndLeavesTheConnectionsRecord)
{
    SQLHDESC rowDescriptor = nullptr;
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_APP_ROW_DESC, &rowDescriptor, 0, nullptr));
    SQLCHAR table[] = "numbers";
    struct Call
    {
        const char* m_name;
        SQLSMALLINT m_type;
        SQLHANDLE m_handle;
        std::function<SQLRETURN()> m_run;
        SQLRETURN m_answer;
        // The state of the answer when nothing ran short, or null.
        const char* m_refusal;
    };
    const Call calls[] = {
        {"SQLExecDirect", SQL_HANDLE_STMT, m_stmt,
         [&] {
             return ODBC(SQLExecDirect)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)),
                                        SQL_NTS);
         },
         SQL_SUCCESS, nullptr},
        {"SQLTables", SQL_HANDLE_STMT, m_stmt,
         [&] {
             return ODBC(SQLTables)(m_stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
         },
         SQL_SUCCESS, nullptr},
        {"SQLFreeHandle of the statement's own descriptor", SQL_HANDLE_DESC, rowDescriptor,
         [&] { return ODBC(SQLFreeHandle)(SQL_HANDLE_DESC, rowDescriptor); }, SQL_ERROR, "HY017"},
    };
    SQLUINTEGER unused = 0;
    for (const Call& call : calls)
    {
        SCOPED_TRACE(call.m_name);
        Sweep(
            ON_CALLER,
            [&] {
                ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
                // A record of the connection's own, which calls on other handles leave.
                ASSERT_EQ(SQL_ERROR, ODBC(SQLGetConnectAttr)(m_dbc, -12345, &unused, 0, nullptr));
                ASSERT_EQ("HY092", StateOf(SQL_HANDLE_DBC, m_dbc));
            },
            call.m_run,
            [&](SQLRETURN in_rc) {
                if ((SQL_ERROR == in_rc) && ("HY001" == StateOf(call.m_type, call.m_handle)))
                    ExpectShortage(in_rc, call.m_type, call.m_handle);
                else
                {
                    EXPECT_EQ(call.m_answer, in_rc) << StateOf(call.m_type, call.m_handle);
                    if (call.m_refusal)
                    {
                        EXPECT_EQ(call.m_refusal, StateOf(call.m_type, call.m_handle));
                    }
                }
                EXPECT_EQ("HY092", StateOf(SQL_HANDLE_DBC, m_dbc));
                ExpectProbe(m_stmt);
            });
    }
}

// The catalog attribute set after the connect, a name taken and a name refused (a control
// character), each of the caller's allocations failing in turn: a set that fails answers HY001 or
// its refusal, and the catalog stays as it was; one that succeeds holds the new name.
TEST_F(CallShortageTest, AFailedCatalogSetLeavesTheCatalogAsItWas)
{
    const auto set = ODBC(SQLSetConnectAttr);
    const auto setCatalog = [&](const char* in_name) {
        return set(m_dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char*>(in_name), SQL_NTS);
    };
    const auto catalog = [&] {
        char name[64] = {};
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CURRENT_CATALOG, name,
                                                       sizeof(name), &length))
            << StateOf(SQL_HANDLE_DBC, m_dbc);
        return std::string(name);
    };
    const struct {
        const char* m_name;
        const char* m_refusal;  // null: taken
    } CASES[] = {{"Sales", nullptr}, {"Sa\x01les", "HY024"}};
    for (const auto& c : CASES)
    {
        SCOPED_TRACE(c.m_name);
        Sweep(
            ON_CALLER,
            [&] { ASSERT_EQ(SQL_SUCCESS, setCatalog("Before")) << StateOf(SQL_HANDLE_DBC, m_dbc); },
            [&] { return setCatalog(c.m_name); },
            [&](SQLRETURN in_rc) {
                if (SQL_SUCCEEDED(in_rc))
                {
                    EXPECT_EQ(nullptr, c.m_refusal);
                    EXPECT_EQ(c.m_name, catalog());
                    return;
                }
                EXPECT_EQ(SQL_ERROR, in_rc);
                const std::string state = StateOf(SQL_HANDLE_DBC, m_dbc);
                EXPECT_TRUE(("HY001" == state) || (c.m_refusal && (c.m_refusal == state)))
                    << state;
                EXPECT_EQ("Before", catalog());
            });
        if (HasFailure())
            return;
    }
}

// A cancel from a second thread while a call runs on the statement (held inside its cancelable
// frame), each of the cancel's allocations failing in turn: a cancel that fails says why
// (HY001), and the statement then runs its query. Before, it answered SQL_ERROR with no record.
TEST_F(CallShortageTest, AFailedCancelOfARunningCallHasItsRecord)
{
    // This test's own connection, logging at TRACE, so that the cancel itself writes a line.
    const QuarnTest::TempDirectory folder;
    FreeHandles();
    Connect(m_keys + ";LogLevel=Trace;LogPath=" + folder.Path());
    const auto cancel = ODBC(SQLCancel);
    const auto execDirect = ODBC(SQLExecDirect);
    bool isSwept = false;
    for (std::size_t nth = 1; !isSwept && (nth < MOST_POSITIONS); ++nth)
    {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        DriverTest::StepHold hold("SetCancelable_SQLExecDirect");
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        SQLRETURN executed = SQL_ERROR;
        std::thread runner = hold.StartHeld([&] {
            executed = execDirect(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(PROBE)),
                                  SQL_NTS);
        });
        ASSERT_TRUE(hold.WaitUntilHeld());
        SQLRETURN rc = SQL_ERROR;
        {
            ThreadAllocationFailure failure(nth);
            rc = cancel(m_stmt);
            isSwept = !failure.HasFailed();
        }
        std::string state;
        if (SQL_SUCCESS != rc)
            state = StateOf(SQL_HANDLE_STMT, m_stmt);
        hold.Release();
        runner.join();
        if (SQL_SUCCESS != rc)
        {
            EXPECT_EQ(SQL_ERROR, rc);
            EXPECT_EQ("HY001", state);
        }
        // Cancelled or not, the statement runs its next query.
        (void)executed;
        ExpectProbe(m_stmt);
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(isSwept || HasFailure());
    // Before the log's folder goes.
    FreeHandles();
}

// Rows whose values lose a character to the application's narrow set, fetched into bound arrays
// (a rowset of two, converted column-wise) with each of the fetch's allocations failing in turn:
// a fetch that delivers the rows answers SQL_SUCCESS_WITH_INFO and marks each changed row
// SQL_ROW_SUCCESS_WITH_INFO, even when the warning's own record could not be made. Before, such
// a row read SQL_ROW_SUCCESS.
TEST_F(CallShortageTest, ARowWhoseValueWasChangedSaysSoWithoutItsWarning)
{
    // This test's own connection, in ISO-8859-1: made anew after the warm-up's.
    FreeHandles();
    setenv("QUARN_APP_ANSI_ENCODING", "ISO-8859-1", 1);
    Connect(m_keys);
    const auto fetch = ODBC(SQLFetch);
    const char query[] = "SELECT char(26085) || n AS t FROM numbers WHERE n <= 2 ORDER BY n";
    constexpr SQLULEN ROWS = 2;
    char values[ROWS][16] = {};
    SQLLEN lengths[ROWS] = {};
    SQLUSMALLINT statuses[ROWS] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                reinterpret_cast<SQLPOINTER>(ROWS), 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, values, sizeof(values[0]), lengths));
    Sweep(
        ON_CALLER,
        [&] {
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
            std::memset(values, 0, sizeof(values));
            std::fill(std::begin(statuses), std::end(statuses), SQLUSMALLINT{99});
            EXPECT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
                m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS)));
        },
        [&] { return fetch(m_stmt); },
        [&](SQLRETURN in_rc) {
            if (SQL_ERROR == in_rc)
            {
                EXPECT_EQ("HY001", StateOf(SQL_HANDLE_STMT, m_stmt));
                return;
            }
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, in_rc);
            ASSERT_EQ(ROWS, fetched);
            for (SQLULEN row = 0; row < ROWS; ++row)
            {
                SCOPED_TRACE("row " + std::to_string(row + 1));
                if (SQL_ROW_ERROR == statuses[row])
                    continue;
                EXPECT_EQ("?" + std::to_string(row + 1), values[row]);
                EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, statuses[row]);
            }
        });
}

// The same row fetched on its own (a rowset of one, converted row by row), with memory at hand:
// its status says that its value was changed. Before, only the return did.
TEST_F(CallShortageTest, ARowFetchedAloneSaysItsValueWasChanged)
{
    FreeHandles();
    setenv("QUARN_APP_ANSI_ENCODING", "ISO-8859-1", 1);
    Connect(m_keys);
    const char query[] = "SELECT char(26085) || n AS t FROM numbers WHERE n = 1";
    char value[16] = {};
    SQLLEN length = 0;
    SQLUSMALLINT status = 99;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0));
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, 1, SQL_C_CHAR, value, sizeof(value), &length));
    ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLExecDirect)(
        m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS)));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ODBC(SQLFetch)(m_stmt));
    EXPECT_STREQ("?1", value);
    EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, status);
    EXPECT_EQ("01000", StateOf(SQL_HANDLE_STMT, m_stmt));
}

// A query and the fetch of its rows, each of the listener's allocations failing in turn: the
// rows come whole, or a call fails with HY001, and the connection's next query reads its row.
// Before, a shortage as the listener read the query's final state failed the connection (08S01,
// "Cannot find query Id in internal structure"): that state names its query in its body, which
// the shortage's handling did not read.
TEST_F(CallShortageTest, AQueryWhoseStateTheListenerCannotReadFailsAlone)
{
    const auto execute = ODBC(SQLExecDirect);
    const auto fetch = ODBC(SQLFetch);
    SQLCHAR sql[] = "SELECT n FROM numbers WHERE n <= 200 ORDER BY n";
    long sum = 0;
    int rows = 0;
    Sweep(
        ON_DRIVER_THREADS,
        [&] {
            ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
            sum = 0;
            rows = 0;
        },
        [&] {
            SQLRETURN rc = execute(m_stmt, sql, SQL_NTS);
            if (!SQL_SUCCEEDED(rc))
                return rc;
            SQLINTEGER n = 0;
            SQLLEN indicator = 0;
            rc = ODBC(SQLBindCol)(m_stmt, 1, SQL_C_SLONG, &n, 0, &indicator);
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = fetch(m_stmt)))
            {
                sum += n;
                ++rows;
            }
            return rc;
        },
        [&](SQLRETURN in_rc) {
            if (SQL_NO_DATA == in_rc)
            {
                EXPECT_EQ(200, rows);
                EXPECT_EQ(200L * 201 / 2, sum);
            }
            else
            {
                ExpectShortage(in_rc, SQL_HANDLE_STMT, m_stmt);
            }
            ODBC(SQLFreeStmt)(m_stmt, SQL_UNBIND);
            ExpectProbe(m_stmt);
        });
}

// A connect on a handle connected before, and a query with the fetch of its rows, while the
// driver's threads run short from each of their allocations in turn, once or from then on, with
// time-outs of 5 s and with none (the failure then lifted after 2 s): a call that fails answers
// HY001 at once, and the same handle then connects again and queries. Before, a reconnect
// whose listener skipped the answer to its list of catalogs could not make the text that tells
// the waiting requests, nor could a query whose next read could not be set up: the call waited
// for its time-out, or for ever with none.
TEST_F(CallShortageTest, ALastingShortageOfTheDriversThreadsEndsEveryWaitAtOnce)
{
    // The warm-up's connection closes, so that only the swept connection's listener runs.
    FreeHandles();
    AllocateConnection();
    const auto execute = ODBC(SQLExecDirect);
    const auto fetch = ODBC(SQLFetch);
    SQLCHAR sql[] = "SELECT n FROM numbers WHERE n <= 200 ORDER BY n";
    for (const DriverShortage& shortage : DRIVER_SHORTAGES)
    {
        SCOPED_TRACE(shortage.m_name);
        {
            SCOPED_TRACE("a reconnect");
            SweepReconnect(shortage, shortage.m_keys);
        }
        SCOPED_TRACE("a query");
        ConnectHandle(m_dbc, shortage.m_keys);
        m_connected = true;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
        int rows = 0;
        SweepDriverThreads(
            shortage,
            [&] {
                ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
                rows = 0;
            },
            [&] {
                SQLRETURN rc = execute(m_stmt, sql, SQL_NTS);
                while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = fetch(m_stmt)))
                    ++rows;
                return rc;
            },
            [&](SQLRETURN in_rc) {
                if (SQL_NO_DATA == in_rc)
                    EXPECT_EQ(200, rows);
                else
                    ExpectToldAtOnce(in_rc, SQL_HANDLE_STMT, m_stmt);
                SQLUINTEGER dead = SQL_CD_FALSE;
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CONNECTION_DEAD,
                                                               &dead, 0, nullptr));
                if (SQL_CD_TRUE == dead)
                {
                    // The same handles, connected again.
                    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
                    m_stmt = nullptr;
                    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
                    ConnectHandle(m_dbc, shortage.m_keys);
                    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
                }
                ExpectProbe(m_stmt);
            });
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
        m_stmt = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
        m_connected = false;
        if (HasFailure())
            return;
    }
}

// A TLS connect on a handle connected before, swept as above at every fifth position (each
// costs a TLS handshake): a connect that fails answers HY001 at once, one that succeeds has its
// reads running, and the same handle then connects and queries. Before, the listener's read could not begin its wait on the socket for want of
// memory and was never ended: the connect waited for its time-out, for ever with none, or
// answered success on a link whose reads had stopped.
TEST_F(CallShortageTest, ALastingShortageOfTheDriversThreadsEndsATlsConnectAtOnce)
{
    const QuarnTest::TestCertificates certificates;
    FreeHandles();
    m_server.stop();
    m_server.start({"--tls-cert", certificates.server().certificate, "--tls-key",
                    certificates.server().key});
    AllocateConnection();
    const std::string tls = ";EnableTLS=1;TrustedCerts=" + certificates.caFile();
    for (const DriverShortage& shortage : DRIVER_SHORTAGES)
    {
        SCOPED_TRACE(shortage.m_name);
        SweepReconnect(shortage, tls + shortage.m_keys, 5);
        if (HasFailure())
            return;
    }
}
}
}
