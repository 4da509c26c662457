// One connection used from two threads through the exports: a disconnect against statement
// allocations, a connect against another thread's refused allocation, and the connection's
// asynchronous mode against new statements. Each interleaving that matters is fixed by holding
// one call at a named step of the driver, or in the test server's handshake; the bounded
// stress case runs the loops under the address and thread sanitizers.
#include "ExportsTestSupport.h"
#include "Watchdog.h"

#include "StepHold.h"
#include "User.pb.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Raziv {
namespace TestServer {
// The server's own handshake answer, which a test's handler gives after holding the handshake.
void handleHandshake(RequestContext& io_context);
}
}

namespace Quarn {
namespace ConnectionThreads {

using DriverTest::ExportsTest;
using DriverTest::StatesOf;
using DriverTest::StepHold;
using Raziv::TestServer::RequestContext;
using Test::Watchdog;

constexpr auto HOLD_LIMIT = std::chrono::seconds(30);

// A gate that the test server's handshake waits at: the connect that sent it is then inside
// its connection function, past the start that clears the connection's records.
class HandshakeGate {
public:
    void WaitAtGate(RequestContext& io_context)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_isArrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_isOpen; });
        lock.unlock();
        Raziv::TestServer::handleHandshake(io_context);
    }

    bool WaitUntilArrived()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, HOLD_LIMIT, [this] { return m_isArrived; });
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_isOpen = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_isArrived = false;
    bool m_isOpen = false;
};

bool Contains(const std::vector<std::string>& in_states, const char* in_state)
{
    return in_states.end() != std::find(in_states.begin(), in_states.end(), in_state);
}

class ConnectionThreadsTest : public ExportsTest {
public:
    SQLRETURN DriverConnect()
    {
        const std::string keys = ConnectionString();
        return ODBC(SQLDriverConnect)(m_dbc, nullptr,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                                      SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }

    SQLRETURN BrowseConnect()
    {
        const std::string keys = ConnectionString();
        SQLCHAR out[1024] = {};
        SQLSMALLINT length = 0;
        return ODBC(SQLBrowseConnect)(m_dbc,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                                      SQL_NTS, out, sizeof(out), &length);
    }
};

// The disconnect has begun the statements' release and holds the connection lock: a statement
// allocated now would be deleted by it, uncounted, and the count left behind would keep the
// handle from connecting again. The allocation waits for the disconnect and then meets a closed
// connection (08003); the handle connects again and allocates as before.
TEST_F(ConnectionThreadsTest, AStatementAllocatedDuringADisconnectMeetsTheClosedConnection)
{
    Watchdog watchdog(std::chrono::minutes(2));
    Connect();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
    m_stmt = nullptr;

    StepHold disconnectHold("GetConnectionLock_SQLDisconnect");
    SQLRETURN disconnected = SQL_ERROR;
    std::thread disconnect = disconnectHold.StartHeld([&] {
        disconnected = ODBC(SQLDisconnect)(m_dbc);
    });
    // Not assertions: the threads are joined below whatever happens.
    EXPECT_TRUE(disconnectHold.WaitUntilHeld());

    StepHold allocationHold("WaitForStatementsRelease_SQLAllocHandle");
    SQLHSTMT stmt = nullptr;
    SQLRETURN allocated = SQL_SUCCESS;
    std::vector<std::string> allocationStates;
    std::thread allocate = allocationHold.StartHeld([&] {
        allocated = ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt);
        allocationStates = StatesOf(SQL_HANDLE_DBC, m_dbc);
    });
    // The allocation has met the release under way; it now waits for the disconnect's end.
    EXPECT_TRUE(allocationHold.WaitUntilHeld());
    allocationHold.Release();
    disconnectHold.Release();
    disconnect.join();
    allocate.join();

    EXPECT_EQ(SQL_SUCCESS, disconnected);
    m_connected = !SQL_SUCCEEDED(disconnected);
    EXPECT_EQ(SQL_ERROR, allocated);
    EXPECT_EQ(nullptr, stmt);
    EXPECT_EQ(std::vector<std::string>{"08003"}, allocationStates);
    if (SQL_SUCCEEDED(allocated))
    {
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt))
            << "the disconnect deleted a statement it never counted";
    }

    // The handle connects again, and its statements are counted as before.
    ASSERT_EQ(SQL_SUCCESS, DriverConnect()) << ::testing::PrintToString(StatesOf(SQL_HANDLE_DBC, m_dbc));
    m_connected = true;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
    m_connected = false;
}

// The allocation is under way (counted in, its statement not yet listed): the disconnect could
// not delete that statement, so it is refused and the allocation stands.
TEST_F(ConnectionThreadsTest, ADisconnectDuringAStatementAllocationIsRefused)
{
    Watchdog watchdog(std::chrono::minutes(2));
    Connect();

    StepHold hold("GetConnectionLock_SQLAllocHandle");
    SQLHSTMT stmt = nullptr;
    SQLRETURN allocated = SQL_ERROR;
    std::thread allocate = hold.StartHeld([&] {
        allocated = ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt);
    });
    // Not an assertion: the thread is joined below whatever happens.
    EXPECT_TRUE(hold.WaitUntilHeld());

    const SQLRETURN disconnected = ODBC(SQLDisconnect)(m_dbc);
    const std::vector<std::string> states = StatesOf(SQL_HANDLE_DBC, m_dbc);
    hold.Release();
    allocate.join();

    EXPECT_EQ(SQL_ERROR, disconnected);
    EXPECT_EQ(std::vector<std::string>{"HY010"}, states);
    m_connected = !SQL_SUCCEEDED(disconnected);
    ASSERT_EQ(SQL_SUCCESS, allocated);
    // Both statements live, and the disconnect that follows takes them.
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLExecDirect)(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLCloseCursor)(stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
    m_connected = false;
    m_stmt = nullptr;
}

// A connect decides its result by its own work: the 08003 that another thread's allocation
// posts to the connection while the connect waits for the server's handshake is not its own.
TEST_F(ConnectionThreadsTest, AConnectSucceedsWhatAnotherThreadPostsMeanwhile)
{
    Watchdog watchdog(std::chrono::minutes(2));
    const struct {
        const char* m_what;
        SQLRETURN (ConnectionThreadsTest::*m_connect)();
    } cases[] = {
        {"SQLDriverConnect", &ConnectionThreadsTest::DriverConnect},
        {"SQLBrowseConnect", &ConnectionThreadsTest::BrowseConnect},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_what);
        AllocateConnection();
        // Shared with the server's handler, which stays registered after the case.
        auto gate = std::make_shared<HandshakeGate>();
        m_server.setHandler(exec::user::HANDSHAKE,
                            [gate](RequestContext& io_context) { gate->WaitAtGate(io_context); });
        if (!m_server.running())
            m_server.start();

        SQLRETURN connected = SQL_ERROR;
        std::thread connect([&] { connected = (this->*test.m_connect)(); });
        const bool arrived = gate->WaitUntilArrived();
        SQLHSTMT stmt = nullptr;
        const SQLRETURN allocated = ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt);
        const std::string refusal = DriverTest::StateOf(SQL_HANDLE_DBC, m_dbc);
        gate->Open();
        connect.join();

        EXPECT_TRUE(arrived);
        EXPECT_EQ(SQL_ERROR, allocated);
        EXPECT_EQ("08003", refusal);
        EXPECT_EQ(SQL_SUCCESS, connected)
            << ::testing::PrintToString(StatesOf(SQL_HANDLE_DBC, m_dbc));
        m_connected = SQL_SUCCEEDED(connected);
        FreeHandles();
    }
}

// The connection's asynchronous mode changes while another thread allocates statements: no
// race, and every statement listed when the changes end has the mode they ended with.
TEST_F(ConnectionThreadsTest, NewStatementsFollowTheConnectionsAsynchronousMode)
{
    Watchdog watchdog(std::chrono::minutes(3));
    Connect();
    constexpr int ROUNDS = 200;
    std::vector<SQLHSTMT> statements;
    std::thread allocate([&] {
        for (int round = 0; round < ROUNDS; ++round)
        {
            SQLHSTMT stmt = nullptr;
            if (SQL_SUCCESS == ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt))
                statements.push_back(stmt);
        }
    });
    SQLULEN mode = SQL_ASYNC_ENABLE_OFF;
    for (int round = 0; round < ROUNDS; ++round)
    {
        mode = (0 == round % 2) ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF;
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLSetConnectAttr)(m_dbc, SQL_ATTR_ASYNC_ENABLE,
                                                       reinterpret_cast<SQLPOINTER>(mode), 0));
    }
    allocate.join();
    EXPECT_EQ(static_cast<std::size_t>(ROUNDS), statements.size());
    int differing = 0;
    for (SQLHSTMT stmt : statements)
    {
        SQLULEN value = 99;
        EXPECT_EQ(SQL_SUCCESS,
                  ODBC(SQLGetStmtAttr)(stmt, SQL_ATTR_ASYNC_ENABLE, &value, 0, nullptr));
        differing += (value != mode) ? 1 : 0;
    }
    EXPECT_EQ(0, differing);
}

// A statement binds a character column while another one makes the connection's first
// conversion (a binary one, which asks the connection for its C type factory): the binding reads
// the factory's character encoding without the connection's lock, so the conversion must not
// write it. Fresh connections, so that each round has a first conversion; the thread sanitizer
// build tells a race. The binding made before that conversion then reads its value whole.
TEST_F(ConnectionThreadsTest, BindingsMeetTheFirstConversionOfTheirConnection)
{
    Watchdog watchdog(std::chrono::minutes(2));
    const char* sql = "SELECT 'h\xC3\xA9llo'";
    for (int round = 0; round < 5; ++round)
    {
        Connect();
        SQLHSTMT binding = nullptr;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &binding));
        char text[16] = {};
        SQLLEN textLength = 0;
        unsigned char bytes[16] = {};
        SQLLEN bytesLength = 0;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(m_stmt, 1, SQL_C_BINARY, bytes, sizeof(bytes),
                                                &bytesLength));
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLExecDirect)(m_stmt, (SQLCHAR*)const_cast<char*>(sql), SQL_NTS));
        std::atomic<bool> isBinding{true};
        std::atomic<int> binds{0};
        std::thread binder([&] {
            while (isBinding.load(std::memory_order_relaxed))
            {
                EXPECT_EQ(SQL_SUCCESS, ODBC(SQLBindCol)(binding, 1, SQL_C_CHAR, text,
                                                        sizeof(text), &textLength));
                binds.fetch_add(1, std::memory_order_relaxed);
            }
        });
        while (0 == binds.load(std::memory_order_relaxed))
            std::this_thread::yield();
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(m_stmt));
        // Bindings after the conversion too, before anything orders the two threads.
        const int seen = binds.load(std::memory_order_relaxed);
        while (binds.load(std::memory_order_relaxed) < seen + 2)
            std::this_thread::yield();
        isBinding = false;
        binder.join();
        EXPECT_EQ(6, bytesLength);
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLExecDirect)(binding, (SQLCHAR*)const_cast<char*>(sql), SQL_NTS));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFetch)(binding));
        EXPECT_EQ(std::string("h\xC3\xA9llo"), std::string(text, textLength));
        EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, binding));
        FreeHandles();
    }
}

// The loops, bounded: one thread disconnects and reconnects while another allocates a
// statement, executes, fetches and frees it, round after round. Every call answers; none
// crashes or races.
TEST_F(ConnectionThreadsTest, DisconnectLoopAgainstStatementLoop)
{
    Watchdog watchdog(std::chrono::minutes(4));
    Connect();
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
    m_stmt = nullptr;
    // A disconnect is refused while the other thread's call runs, and on a loaded machine that
    // thread is nearly always inside one: attempts alone could be refused for ever. So the
    // statement thread parks after each of its rounds until it is let go, holding nothing.
    // On odd rounds the disconnect is tried as soon as the thread is let go, and meets it
    // wherever it is; when refused, it is tried again once the thread has parked. On even
    // rounds the thread first runs a whole round while connected, which must execute.
    constexpr int DISCONNECTS = 150;
    std::atomic<bool> isReconnecting{true};
    std::atomic<unsigned> parked{0};
    std::atomic<unsigned> letGo{0};
    int executed = 0;
    std::thread statements([&] {
        for (unsigned round = 1;; ++round)
        {
            while (isReconnecting.load() && (letGo.load() < round))
                std::this_thread::yield();
            if (!isReconnecting.load())
                break;
            SQLHSTMT stmt = nullptr;
            const SQLRETURN allocated = ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &stmt);
            EXPECT_TRUE((SQL_SUCCESS == allocated) || (SQL_ERROR == allocated)) << allocated;
            if (SQL_SUCCESS == allocated)
            {
                // A disconnect between two calls takes the statement: its handle is then
                // unknown.
                const SQLRETURN result =
                    ODBC(SQLExecDirect)(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS);
                if (SQL_SUCCESS == result)
                {
                    ++executed;
                    while (SQL_SUCCESS == ODBC(SQLFetch)(stmt))
                    {
                    }
                }
                // A disconnect that is being refused counts itself in on the statement for a
                // moment, and the free is refused meanwhile.
                SQLRETURN freed = SQL_ERROR;
                while (SQL_ERROR == (freed = ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, stmt)))
                    std::this_thread::yield();
                EXPECT_TRUE((SQL_SUCCESS == freed) || (SQL_INVALID_HANDLE == freed)) << freed;
            }
            parked = round;
        }
    });
    const auto waitUntilParked = [&] {
        while (parked.load() < letGo.load())
            std::this_thread::yield();
    };
    int attempts = 0;
    int executedBefore = 0;
    for (int disconnects = 0; disconnects < DISCONNECTS; ++disconnects)
    {
        letGo = letGo.load() + 1;
        if (0 == disconnects % 2)
        {
            waitUntilParked();
            // The round ran while connected, and nothing disconnected it.
            EXPECT_EQ(executedBefore + 1, executed) << "round " << disconnects;
        }
        SQLRETURN disconnected = SQL_ERROR;
        for (;;)
        {
            ++attempts;
            disconnected = ODBC(SQLDisconnect)(m_dbc);
            EXPECT_TRUE((SQL_SUCCESS == disconnected) || (SQL_ERROR == disconnected))
                << disconnected;
            if (SQL_ERROR != disconnected)
                break;
            // Refused while the thread's call ran: tried again once it has parked.
            const bool wasParked = parked.load() >= letGo.load();
            waitUntilParked();
            if (wasParked)
            {
                ADD_FAILURE() << "a disconnect was refused with no call running: "
                              << ::testing::PrintToString(StatesOf(SQL_HANDLE_DBC, m_dbc));
                break;
            }
        }
        if (SQL_SUCCESS != disconnected)
            break;
        waitUntilParked();
        executedBefore = executed;
        const SQLRETURN connected = DriverConnect();
        EXPECT_EQ(SQL_SUCCESS, connected)
            << ::testing::PrintToString(StatesOf(SQL_HANDLE_DBC, m_dbc));
        if (SQL_SUCCESS != connected)
            break;
    }
    isReconnecting = false;
    statements.join();
    // The loops met: statements ran between disconnects.
    EXPECT_LE(DISCONNECTS / 2, executed);
    RecordProperty("executed", executed);
    RecordProperty("attempts", attempts);
    ODBC(SQLDisconnect)(m_dbc);
    m_connected = false;
}

}
}
