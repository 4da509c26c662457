// Diagnostics read on one thread while another frees the handle, disconnects its connection or
// names cursors: the read holds its handle, so the free or disconnect is refused with HY010 and
// the read ends on a live area. One read is held at the driver's named step for each kind of
// handle; the bounded loops run under the address and thread sanitizers, where a statement
// deleted under a read, or two locks taken in both orders, fail the run. An environment
// function holds its environment the same way. A watchdog fails a hang.
#include "ExportsTestSupport.h"
#include "StepHold.h"
#include "Watchdog.h"

#include "CInterface/ExportHandleTraits.h"
#include "Task/HandleCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Named: the unity build joins this file with others that have helpers of the same names.
namespace DiagnosticsThreads {
namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::StateOf;
using Quarn::DriverTest::StepHold;
using Quarn::Test::Watchdog;

// An attribute that no handle knows: setting it leaves one error record.
constexpr SQLINTEGER UNKNOWN_ATTRIBUTE = 12345;

// Leaves an error record on the handle.
void PostError(SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    switch (in_type)
    {
    case SQL_HANDLE_ENV:
        ODBC(SQLSetEnvAttr)(in_handle, UNKNOWN_ATTRIBUTE, nullptr, 0);
        break;
    case SQL_HANDLE_DBC:
        ODBC(SQLSetConnectAttr)(in_handle, UNKNOWN_ATTRIBUTE, nullptr, 0);
        break;
    case SQL_HANDLE_STMT:
        ODBC(SQLSetStmtAttr)(in_handle, UNKNOWN_ATTRIBUTE, nullptr, 0);
        break;
    case SQL_HANDLE_DESC:
        ODBC(SQLSetDescField)(in_handle, 0, UNKNOWN_ATTRIBUTE, nullptr, 0);
        break;
    }
}

// The ASCII text in a wide buffer, whatever the width of the driver manager's code units.
std::string Ascii(const SQLWCHAR* in_buffer, std::size_t in_bytes)
{
    std::string text;
    const char* bytes = reinterpret_cast<const char*>(in_buffer);
    for (std::size_t i = 0; i < in_bytes; ++i)
        if ('\0' != bytes[i])
            text += bytes[i];
    return text;
}

// The diagnostics exports, each reading the first record's SQLSTATE; "" when the read failed.
struct Reader {
    const char* m_name;
    std::string (*m_read)(SQLSMALLINT, SQLHANDLE);
};

const Reader READERS[] = {
    {"SQLGetDiagRec",
     [](SQLSMALLINT in_type, SQLHANDLE in_handle) -> std::string {
         SQLCHAR state[6] = {};
         SQLINTEGER native = 0;
         SQLCHAR text[256] = {};
         SQLSMALLINT length = 0;
         if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(in_type, in_handle, 1, state, &native, text,
                                                sizeof(text), &length)))
             return "";
         return reinterpret_cast<const char*>(state);
     }},
    {"SQLGetDiagField",
     [](SQLSMALLINT in_type, SQLHANDLE in_handle) -> std::string {
         SQLCHAR state[6] = {};
         SQLSMALLINT length = 0;
         if (!SQL_SUCCEEDED(ODBC(SQLGetDiagField)(in_type, in_handle, 1, SQL_DIAG_SQLSTATE, state,
                                                  sizeof(state), &length)))
             return "";
         return reinterpret_cast<const char*>(state);
     }},
    {"SQLGetDiagRecW",
     [](SQLSMALLINT in_type, SQLHANDLE in_handle) -> std::string {
         // Six code units of up to four bytes.
         SQLWCHAR state[12] = {};
         SQLINTEGER native = 0;
         SQLSMALLINT length = 0;
         if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRecW)(in_type, in_handle, 1, state, &native, nullptr,
                                                 0, &length)))
             return "";
         return Ascii(state, sizeof(state));
     }},
    {"SQLGetDiagFieldW",
     [](SQLSMALLINT in_type, SQLHANDLE in_handle) -> std::string {
         SQLWCHAR state[12] = {};
         SQLSMALLINT length = 0;
         if (!SQL_SUCCEEDED(ODBC(SQLGetDiagFieldW)(in_type, in_handle, 1, SQL_DIAG_SQLSTATE,
                                                   state, sizeof(state), &length)))
             return "";
         return Ascii(state, sizeof(state));
     }},
};

class DiagnosticsThreadsTest : public ExportsTest {
protected:
    SQLHANDLE Allocate(SQLSMALLINT in_type, SQLHANDLE in_parent)
    {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(in_type, in_parent, &handle));
        if ((SQL_HANDLE_ENV == in_type) && handle)
        {
            EXPECT_EQ(SQL_SUCCESS,
                      ODBC(SQLSetEnvAttr)(handle, SQL_ATTR_ODBC_VERSION,
                                          reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        }
        return handle;
    }

    SQLHDESC RowDescriptorOf(SQLHSTMT in_stmt)
    {
        SQLHDESC descriptor = nullptr;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetStmtAttr)(in_stmt, SQL_ATTR_APP_ROW_DESC, &descriptor,
                                                    SQL_IS_POINTER, nullptr));
        return descriptor;
    }
};

}

// A read held inside its export, past the look-up of its handle: the free or disconnect that
// would delete the area is refused with HY010 and leaves the read its record; once the read
// has ended, the free or disconnect goes.
TEST_F(DiagnosticsThreadsTest, NoAreaIsDeletedUnderADiagnosticsRead)
{
    Watchdog watchdog(std::chrono::minutes(3));
    // The handle read and the one the free or disconnect names (its refusal is read there).
    struct Handles {
        SQLSMALLINT m_readType;
        SQLHANDLE m_read;
        SQLSMALLINT m_freeType;
        SQLHANDLE m_free;
    };
    const struct {
        const char* m_what;
        const Reader& m_reader;
        std::function<Handles()> m_make;
        bool m_isDisconnect;
    } cases[] = {
        {"statement freed", READERS[0],
         [&] { return Handles{SQL_HANDLE_STMT, m_stmt, SQL_HANDLE_STMT, m_stmt}; }, false},
        {"statement's connection disconnected", READERS[1],
         [&] { return Handles{SQL_HANDLE_STMT, m_stmt, SQL_HANDLE_DBC, m_dbc}; }, true},
        {"connection freed", READERS[2],
         [&] {
             SQLHANDLE dbc = Allocate(SQL_HANDLE_DBC, m_env);
             return Handles{SQL_HANDLE_DBC, dbc, SQL_HANDLE_DBC, dbc};
         },
         false},
        {"descriptor freed", READERS[3],
         [&] {
             SQLHANDLE desc = Allocate(SQL_HANDLE_DESC, m_dbc);
             return Handles{SQL_HANDLE_DESC, desc, SQL_HANDLE_DESC, desc};
         },
         false},
        {"statement of its row descriptor freed", READERS[0],
         [&] { return Handles{SQL_HANDLE_DESC, RowDescriptorOf(m_stmt), SQL_HANDLE_STMT, m_stmt}; },
         false},
        {"environment freed", READERS[1],
         [&] {
             SQLHANDLE env = Allocate(SQL_HANDLE_ENV, nullptr);
             return Handles{SQL_HANDLE_ENV, env, SQL_HANDLE_ENV, env};
         },
         false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.m_what) + " under " + test.m_reader.m_name);
        Connect();
        const Handles handles = test.m_make();
        ASSERT_NE(nullptr, handles.m_read);
        PostError(handles.m_readType, handles.m_read);
        const std::string posted = StateOf(handles.m_readType, handles.m_read);
        ASSERT_NE("", posted);

        StepHold hold(std::string("HoldHandle_") + test.m_reader.m_name);
        std::string read;
        std::thread reader = hold.StartHeld([&] {
            read = test.m_reader.m_read(handles.m_readType, handles.m_read);
        });
        // Not an assertion: the thread is joined below whatever happens.
        EXPECT_TRUE(hold.WaitUntilHeld());
        const SQLRETURN refused = test.m_isDisconnect
                                      ? ODBC(SQLDisconnect)(handles.m_free)
                                      : ODBC(SQLFreeHandle)(handles.m_freeType, handles.m_free);
        const std::vector<std::string> refusal =
            Quarn::DriverTest::StatesOf(handles.m_freeType, handles.m_free);
        hold.Release();
        reader.join();

        EXPECT_EQ(SQL_ERROR, refused);
        EXPECT_NE(refusal.end(), std::find(refusal.begin(), refusal.end(), "HY010"))
            << ::testing::PrintToString(refusal);
        EXPECT_EQ(posted, read);
        // The read over, the free or disconnect goes.
        if (test.m_isDisconnect)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(handles.m_free));
            m_connected = false;
            m_stmt = nullptr;
        }
        else if (!SQL_SUCCEEDED(refused))
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(handles.m_freeType, handles.m_free));
            if (handles.m_free == m_stmt)
                m_stmt = nullptr;
        }
        FreeHandles();
    }
}

// A disconnect refused because a statement runs a call, and another thread's execute and
// catalog call on a second statement of the connection before the refused thread reads why:
// those calls are the second statement's, and the disconnect's HY010 is still there to read.
// The running call is a diagnostics read held at its step, which holds no connection lock.
TEST_F(DiagnosticsThreadsTest, RefusedDisconnectsRecordOutlivesAnotherThreadsExecute)
{
    Watchdog watchdog(std::chrono::minutes(2));
    Connect();
    SQLHSTMT other = Allocate(SQL_HANDLE_STMT, m_dbc);
    ASSERT_NE(nullptr, other);
    PostError(SQL_HANDLE_STMT, m_stmt);

    StepHold hold("HoldHandle_SQLGetDiagRec");
    std::thread reader = hold.StartHeld([&] {
        READERS[0].m_read(SQL_HANDLE_STMT, m_stmt);
    });
    // Not an assertion: the thread is joined below whatever happens.
    EXPECT_TRUE(hold.WaitUntilHeld());
    SQLRETURN refused = SQL_SUCCESS;
    std::thread disconnecting([&] { refused = ODBC(SQLDisconnect)(m_dbc); });
    disconnecting.join();
    SQLRETURN executed = SQL_ERROR;
    SQLRETURN catalogued = SQL_ERROR;
    std::thread executing([&] {
        executed = ODBC(SQLExecDirect)(
            other, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS);
        ODBC(SQLFreeStmt)(other, SQL_CLOSE);
        catalogued = ODBC(SQLGetTypeInfo)(other, SQL_ALL_TYPES);
    });
    executing.join();
    const std::vector<std::string> read = Quarn::DriverTest::StatesOf(SQL_HANDLE_DBC, m_dbc);
    hold.Release();
    reader.join();

    EXPECT_EQ(SQL_ERROR, refused);
    EXPECT_TRUE(SQL_SUCCEEDED(executed)) << StateOf(SQL_HANDLE_STMT, other);
    EXPECT_TRUE(SQL_SUCCEEDED(catalogued)) << StateOf(SQL_HANDLE_STMT, other);
    EXPECT_EQ(std::vector<std::string>{"HY010"}, read);
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, other));
}

// One thread reads the diagnostics of whatever handle is published while another allocates,
// publishes and frees handles of each kind, and disconnects: every read ends with a record or
// an invalid handle, every free or disconnect is done or refused with HY010.
TEST_F(DiagnosticsThreadsTest, DiagnosticsReadsAgainstFreesAndDisconnects)
{
    Watchdog watchdog(std::chrono::minutes(5));
    Connect();
    const struct {
        const char* m_what;
        SQLSMALLINT m_type;
        int m_rounds;
    } cases[] = {
        {"statements", SQL_HANDLE_STMT, 300},
        {"descriptors", SQL_HANDLE_DESC, 300},
        {"connections", SQL_HANDLE_DBC, 300},
        {"environments", SQL_HANDLE_ENV, 300},
        {"statements taken by a disconnect", SQL_HANDLE_STMT, 60},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        const bool isDisconnect = (&test == &cases[4]);
        // What a read may find: the record posted, the refusal of a free, or no handle.
        std::string posted;
        std::atomic<SQLHANDLE> published{nullptr};
        std::atomic<bool> freeing{true};
        std::atomic<int> unexpectedReads{0};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            for (unsigned round = 0; freeing; ++round)
            {
                SQLHANDLE handle = published.load();
                if (nullptr == handle)
                    continue;
                const std::string state = READERS[round % 4].m_read(test.m_type, handle);
                if (SQL_HANDLE_ENV == test.m_type)
                {
                    SQLINTEGER version = 0;
                    const SQLRETURN result = ODBC(SQLGetEnvAttr)(handle, SQL_ATTR_ODBC_VERSION,
                                                                 &version, 0, nullptr);
                    unexpectedReads += (SQL_SUCCESS != result) && (SQL_INVALID_HANDLE != result);
                }
                unexpectedReads += !state.empty() && (posted != state) && ("HY010" != state);
                ++reads;
                // Leaves the frees a gap between reads on a loaded machine.
                std::this_thread::yield();
            }
        });
        int unexpected = 0;
        for (int round = 0; (round < test.m_rounds) && (0 == unexpected); ++round)
        {
            if (isDisconnect && !m_connected)
            {
                const std::string keys = ConnectionString();
                m_connected = SQL_SUCCEEDED(ODBC(SQLDriverConnect)(
                    m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
                if (!m_connected)
                {
                    ADD_FAILURE() << "no reconnect: " << StateOf(SQL_HANDLE_DBC, m_dbc);
                    break;
                }
            }
            SQLHANDLE parent = (SQL_HANDLE_DBC == test.m_type)   ? m_env
                               : (SQL_HANDLE_ENV == test.m_type) ? nullptr
                                                                 : m_dbc;
            SQLHANDLE handle = Allocate(test.m_type, parent);
            if (nullptr == handle)
                break;
            PostError(test.m_type, handle);
            // Read before the reader thread may see the handle.
            if (posted.empty())
                posted = StateOf(test.m_type, handle);
            published = handle;
            std::this_thread::yield();
            SQLRETURN done = SQL_ERROR;
            while (SQL_ERROR == (done = isDisconnect ? ODBC(SQLDisconnect)(m_dbc)
                                                     : ODBC(SQLFreeHandle)(test.m_type, handle)))
            {
                const SQLSMALLINT type = isDisconnect ? SQL_HANDLE_DBC : test.m_type;
                const std::vector<std::string> states =
                    Quarn::DriverTest::StatesOf(type, isDisconnect ? m_dbc : handle);
                // The reader's environment function clears the refusal's record as it starts.
                if ((SQL_HANDLE_ENV != type) &&
                    (states.end() == std::find(states.begin(), states.end(), "HY010")))
                {
                    ADD_FAILURE() << "refused with " << ::testing::PrintToString(states);
                    ++unexpected;
                    break;
                }
                std::this_thread::yield();
            }
            published = nullptr;
            unexpected += (SQL_SUCCESS != done);
            if (isDisconnect)
                m_connected = false;
        }
        freeing = false;
        reader.join();
        EXPECT_EQ(0, unexpected);
        EXPECT_EQ(0, unexpectedReads.load());
        RecordProperty(std::string(test.m_what) + " reads", reads.load());
    }
    m_stmt = nullptr;
}

// An environment function that has looked its environment up and runs, held where the function
// would run: the export's own hold. The free is refused with HY010 meanwhile, and goes after.
TEST_F(DiagnosticsThreadsTest, NoEnvironmentIsFreedUnderAFunctionRunningOnIt)
{
    AllocateConnection();
    SQLHENV env = Allocate(SQL_HANDLE_ENV, nullptr);
    ASSERT_NE(nullptr, env);
    {
        const Quarn::ODBC::HandleCall<Quarn::ODBC::Environment> running(env);
        ASSERT_NE(nullptr, running.Get());
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
        EXPECT_EQ("HY010", StateOf(SQL_HANDLE_ENV, env));
    }
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
    // The handle is gone: a second free finds nothing.
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
}

// How far a thread has gone, in numbered steps, for another to wait on. A waiting thread is in
// no driver call.
class Progress {
public:
    void Reach(int in_step)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_step = in_step;
        }
        m_changed.notify_all();
    }

    void WaitFor(int in_step)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_step >= in_step; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_step = 0;
};

// SQLSetCursorName checks its name against the connection's other statements while a
// disconnect walks them: both take the statement list before any statement's locks, so
// neither waits for the other the wrong way round (the thread sanitizer reports an inversion;
// a plain build would hang, and the watchdog fails it). Each round, on a statement allocated
// while connected, either the disconnect waits until the name is set and then takes the named
// statement, or it goes as soon as the statement exists and meets the naming wherever it is.
TEST_F(DiagnosticsThreadsTest, CursorNamesAndDisconnectsTakeTheirLocksInOneOrder)
{
    Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    m_stmt = nullptr;  // taken by the first disconnect
    constexpr int ROUNDS = 100;
    // The namer's steps in round r: 3r+1 allocated, 3r+2 named, 3r+3 done; the disconnecting
    // thread's: 2r+1 connected, 2r+2 disconnected.
    Progress namer;
    Progress connection;
    const auto waitsForTheName = [](int in_round) { return 0 == in_round % 2; };
    int unexpected = 0;
    int named = 0;
    std::thread naming([&] {
        for (int round = 0; round < ROUNDS; ++round)
        {
            connection.WaitFor(2 * round + 1);
            SQLHSTMT stmt = nullptr;
            if (SQL_SUCCESS != ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt))
            {
                ++unexpected;
                stmt = nullptr;
            }
            namer.Reach(3 * round + 1);
            if (nullptr != stmt)
            {
                const std::string name = "cursor" + std::to_string(round % 3);
                const SQLRETURN result = ODBC(SQLSetCursorName)(
                    stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(name.c_str())), SQL_NTS);
                named += (SQL_SUCCESS == result);
                // Only a disconnect that did not wait may take the statement first.
                unexpected += (SQL_SUCCESS != result) &&
                              (waitsForTheName(round) || (SQL_INVALID_HANDLE != result));
            }
            namer.Reach(3 * round + 2);
            if (waitsForTheName(round))
                connection.WaitFor(2 * round + 2);
            if (nullptr != stmt)
            {
                // Refused while the disconnect holds the statement; unknown once it took it.
                SQLRETURN freed = SQL_ERROR;
                while (SQL_ERROR == (freed = ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt)))
                    std::this_thread::yield();
                unexpected += (SQL_SUCCESS != freed) && (SQL_INVALID_HANDLE != freed);
            }
            namer.Reach(3 * round + 3);
        }
    });
    const std::string keys = ConnectionString();
    int reconnectFailures = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        connection.Reach(2 * round + 1);
        namer.WaitFor(3 * round + (waitsForTheName(round) ? 2 : 1));
        // Refused while the naming runs; the free that follows it lets the disconnect go.
        SQLRETURN disconnected = SQL_ERROR;
        while (SQL_ERROR == (disconnected = ODBC(SQLDisconnect)(m_dbc)))
            std::this_thread::yield();
        EXPECT_EQ(SQL_SUCCESS, disconnected);
        connection.Reach(2 * round + 2);
        namer.WaitFor(3 * round + 3);
        const SQLRETURN connected = ODBC(SQLDriverConnect)(
            m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())), SQL_NTS,
            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(connected))
        {
            ADD_FAILURE() << "no reconnect: " << StateOf(SQL_HANDLE_DBC, m_dbc);
            ++reconnectFailures;
        }
    }
    naming.join();
    EXPECT_EQ(0, reconnectFailures);
    EXPECT_EQ(0, unexpected);
    // Every round that waited for the name named its statement.
    EXPECT_LE(ROUNDS / 2, named);
    RecordProperty("named", named);
}

}
