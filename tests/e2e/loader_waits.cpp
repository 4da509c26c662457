// An application whose plugin's constructor or destructor, run while the loader's lock is held,
// waits (at most WAIT_SECONDS) for driver work that another of its threads does. Prints how
// long the work took; exits 0 when it succeeded, whenever that was.
//
//   loader_waits LIBRARY CONNECTION-STRING PLUGIN WORK WHEN
//
// LIBRARY is a driver manager's library, or the path of the driver itself, called without one.
// WORK is one of:
//   statement-on-a-new-thread    a new thread runs a query on a connection made before;
//   connect-on-a-new-thread      a new thread connects and queries;
//   connect-on-a-known-thread    a thread that connected before connects and queries again.
// WHEN is constructor or destructor.
#include "odbc_api.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Quarn::Test::LoadOdbcApi;
using Quarn::Test::OdbcApi;

constexpr auto WAIT_SECONDS = std::chrono::seconds(10);
constexpr const char* QUERY = "SELECT n FROM numbers WHERE n = 7";

OdbcApi s_api;
std::string s_connectionString;
SQLHANDLE s_env = nullptr;

bool Query(SQLHANDLE in_dbc)
{
    SQLHANDLE stmt = nullptr;
    if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_STMT, in_dbc, &stmt)))
        return false;
    const bool isDone =
        SQL_SUCCEEDED(s_api.m_execDirect(
            stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(QUERY)), SQL_NTS)) &&
        SQL_SUCCEEDED(s_api.m_fetch(stmt));
    s_api.m_freeHandle(SQL_HANDLE_STMT, stmt);
    return isDone;
}

SQLHANDLE Connect()
{
    SQLHANDLE dbc = nullptr;
    if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_DBC, s_env, &dbc)))
        return nullptr;
    if (!SQL_SUCCEEDED(s_api.m_driverConnect(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(s_connectionString.c_str())),
            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    {
        s_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
        return nullptr;
    }
    return dbc;
}

bool ConnectAndQuery()
{
    SQLHANDLE dbc = Connect();
    if (nullptr == dbc)
        return false;
    const bool isDone = Query(dbc);
    s_api.m_disconnect(dbc);
    s_api.m_freeHandle(SQL_HANDLE_DBC, dbc);
    return isDone;
}

std::string s_work;
std::string s_when;
SQLHANDLE s_connection = nullptr;

std::mutex s_mutex;
std::condition_variable s_changed;
bool s_isAsked = false;
bool s_isDone = false;
bool s_isSucceeded = false;
bool s_isEnding = false;
bool s_isKnownReady = false;
bool s_isKnownUsed = false;

void Do()
{
    const bool isSucceeded =
        "statement-on-a-new-thread" == s_work ? Query(s_connection) : ConnectAndQuery();
    std::lock_guard<std::mutex> lock(s_mutex);
    s_isSucceeded = isSucceeded;
    s_isDone = true;
    s_changed.notify_all();
}

// A thread of the application's that used the driver before, and waits to be asked again.
void KnownThread()
{
    const bool isUsed = ConnectAndQuery();
    std::unique_lock<std::mutex> lock(s_mutex);
    s_isKnownUsed = isUsed;
    s_isKnownReady = true;
    s_changed.notify_all();
    s_changed.wait(lock, [] { return s_isAsked || s_isEnding; });
    if (!s_isAsked || "connect-on-a-known-thread" != s_work)
        return;
    lock.unlock();
    Do();
}

std::thread s_newThread;
double s_seconds = -1;

}  // namespace

// Called by the plugin's constructor and destructor, on the loading thread.
extern "C" __attribute__((visibility("default"))) void LoaderWaitsForDriverWork(const char* in_when)
{
    if (s_when != in_when)
        return;
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_isAsked = true;
        s_changed.notify_all();
    }
    if ("connect-on-a-known-thread" != s_work)
        s_newThread = std::thread(Do);
    std::unique_lock<std::mutex> lock(s_mutex);
    if (s_changed.wait_for(lock, WAIT_SECONDS, [] { return s_isDone; }))
        s_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s LIBRARY CONNECTION-STRING PLUGIN WORK WHEN\n", argv[0]);
        return 2;
    }
    if (!LoadOdbcApi(argv[1], s_api))
    {
        std::fprintf(stderr, "cannot use %s: %s\n", argv[1], dlerror());
        return 2;
    }
    s_connectionString = argv[2];
    s_work = argv[4];
    s_when = argv[5];
    if (!SQL_SUCCEEDED(s_api.m_allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &s_env)))
        return 2;
    s_api.m_setEnvAttr(s_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // The first connection loads the driver; the statement's connection is made before.
    s_connection = Connect();
    if (nullptr == s_connection || !Query(s_connection))
    {
        std::fprintf(stderr, "the first connection failed\n");
        return 2;
    }
    std::thread known(KnownThread);
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_changed.wait(lock, [] { return s_isKnownReady; });
        if (!s_isKnownUsed)
        {
            s_isEnding = true;
            s_changed.notify_all();
            lock.unlock();
            known.join();
            std::fprintf(stderr, "the known thread's first connection failed\n");
            return 2;
        }
    }

    void* plugin = dlopen(argv[3], RTLD_NOW);
    if (nullptr != plugin && "destructor" == s_when)
        dlclose(plugin);
    if (nullptr == plugin)
        std::fprintf(stderr, "cannot load %s: %s\n", argv[3], dlerror());
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_isEnding = true;
        s_changed.notify_all();
        s_changed.wait(lock, [] { return s_isDone || !s_isAsked; });
    }
    known.join();
    if (s_newThread.joinable())
        s_newThread.join();
    if (s_seconds < 0)
        std::printf("%s in the %s: not done within %lld s\n", s_work.c_str(), s_when.c_str(),
                    static_cast<long long>(WAIT_SECONDS.count()));
    else
        std::printf("%s in the %s: done in %.2f s\n", s_work.c_str(), s_when.c_str(), s_seconds);
    s_api.m_disconnect(s_connection);
    s_api.m_freeHandle(SQL_HANDLE_DBC, s_connection);
    s_api.m_freeHandle(SQL_HANDLE_ENV, s_env);
    return nullptr != plugin && s_isAsked && s_isSucceeded ? 0 : 1;
}
