// An application with plugins: one thread loads and unloads a library with per-thread data in a
// loop while other threads, each of them new, make their first calls into an ODBC library and
// connect, query and disconnect. Prints what it did; exits 0 when every call succeeded.
//
//   thread_data_churn LIBRARY CONNECTION-STRING PLUGIN SECONDS
//
// LIBRARY is a driver manager's library, or the path of the driver itself, called without one.
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quarn::Test::LoadOdbcApi;
using Quarn::Test::OdbcApi;

// Each lane runs one session at a time, so at most four session threads use the library at once,
// beside the thread that loads the plugin.
constexpr int LANES = 4;
constexpr const char* QUERY = "SELECT n FROM numbers WHERE n = 7";

// Filled in by main before it starts a thread and only read afterwards, so the sessions share it
// and the connection string without a lock.
OdbcApi s_api;
std::string s_connectionString;
std::atomic<bool> s_isRunning{true};
std::atomic<int> s_sessions{0};
std::atomic<int> s_failures{0};
std::mutex s_reportMutex;

// Must run before in_handle is freed, since the diagnostic record is read from it. With a null
// handle, or when no record is found, the zeroed buffers print as empty text. The mutex keeps one
// report at a time; the failure counts either way.
void Fail(const char* in_step, SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (nullptr != in_handle)
        s_api.m_getDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message),
                           &length);
    std::lock_guard<std::mutex> lock(s_reportMutex);
    std::fprintf(stderr, "%s failed: %s %s\n", in_step, state, message);
    ++s_failures;
}

// One new thread's whole use of the library: environment, connection, query, and back.
void Session()
{
    SQLHANDLE env = nullptr;
    SQLHANDLE dbc = nullptr;
    SQLHANDLE stmt = nullptr;
    if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return Fail("SQLAllocHandle(ENV)", SQL_HANDLE_ENV, nullptr);
    // ODBC wants the version set before a connection is allocated on the environment.
    s_api.m_setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_DBC, env, &dbc)))
        Fail("SQLAllocHandle(DBC)", SQL_HANDLE_ENV, env);
    else if (!SQL_SUCCEEDED(s_api.m_driverConnect(
                 dbc, nullptr,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(s_connectionString.c_str())),
                 SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        Fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
    else
    {
        char value[16] = {};
        SQLLEN length = 0;
        // The first step that fails reports itself and skips the later ones; the clean-up below
        // still runs. A fetched value other than "7" counts as a failure even when SQLGetData
        // succeeds.
        if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
            Fail("SQLAllocHandle(STMT)", SQL_HANDLE_DBC, dbc);
        else if (!SQL_SUCCEEDED(s_api.m_execDirect(
                     stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(QUERY)), SQL_NTS)))
            Fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
        else if (!SQL_SUCCEEDED(s_api.m_fetch(stmt)))
            Fail("SQLFetch", SQL_HANDLE_STMT, stmt);
        else if (!SQL_SUCCEEDED(s_api.m_getData(stmt, 1, SQL_C_CHAR, value, sizeof(value),
                                                &length)) ||
                 0 != std::strcmp(value, "7"))
            Fail("SQLGetData", SQL_HANDLE_STMT, stmt);
        // Handles go back child first: statement, connection, environment. A connection that was
        // allocated but never connected skips the disconnect and is still freed.
        if (nullptr != stmt)
            s_api.m_freeHandle(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(s_api.m_disconnect(dbc)))
            Fail("SQLDisconnect", SQL_HANDLE_DBC, dbc);
    }
    if (nullptr != dbc)
        s_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
    s_api.m_freeHandle(SQL_HANDLE_ENV, env);
    // Counts sessions that got an environment, including those that failed later.
    ++s_sessions;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s LIBRARY CONNECTION-STRING PLUGIN SECONDS\n", argv[0]);
        return 2;
    }
    if (!LoadOdbcApi(argv[1], s_api))
    {
        std::fprintf(stderr, "cannot use %s: %s\n", argv[1], dlerror());
        return 2;
    }
    s_connectionString = argv[2];
    const char* plugin = argv[3];
    // Text that is not a number gives 0, which ends the run almost at once.
    const auto seconds = std::chrono::seconds(std::atoi(argv[4]));

    // A plain int is enough: only the loading thread writes it, and main reads it after the join.
    int loads = 0;
    std::thread loading([plugin, &loads] {
        while (s_isRunning)
        {
            void* handle = dlopen(plugin, RTLD_NOW);
            // A failed load is tried again and not counted, so a plugin that never loads leaves
            // loads at 0 and the exit status at 1.
            if (nullptr == handle)
                continue;
            if (auto block = reinterpret_cast<char* (*)()>(dlsym(handle, "TlsPluginBlock")))
                block()[0] = 1;
            // Without this the reference count would grow and the plugin would stay loaded, so
            // later turns would load nothing anew.
            dlclose(handle);
            ++loads;
        }
    });
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < LANES; ++lane)
        lanes.emplace_back([] {
            while (s_isRunning)
            {
                // A fresh thread each time makes every session's calls that thread's first, and
                // its end falls among the plugin's loads and unloads.
                std::thread session(Session);
                session.join();
            }
        });
    std::this_thread::sleep_for(seconds);
    // The loops look at the flag only between turns, so a session under way finishes and the run
    // can outlast SECONDS.
    s_isRunning = false;
    for (std::thread& lane : lanes)
        lane.join();
    loading.join();
    std::printf("%d sessions, %d loads, %d failures\n", s_sessions.load(), loads,
                s_failures.load());
    // No failures is not enough: 120 sessions with 0 loads exits 1, because the two activities
    // never overlapped.
    return 0 == s_failures && s_sessions > 0 && loads > 0 ? 0 : 1;
}
