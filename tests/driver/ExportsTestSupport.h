// Reaching the exported functions the way a program without a driver manager does, and a
// connection to the in-process test server.
#ifndef QUARN_TESTS_DRIVER_EXPORTSTESTSUPPORT_H
#define QUARN_TESTS_DRIVER_EXPORTSTESTSUPPORT_H

#ifdef QUARN_DRIVER_LIBRARY
#include "TestServerProcess.h"
#else
#include "testserver/TestServer.h"
#endif

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace Quarn {
namespace DriverTest {

// The library under test: the shared library when QUARN_DRIVER_LIBRARY names it, else this
// program, which links the ODBC library.
inline void* Driver()
{
    static void* driver = [] {
        // A driver manager would have loaded its installer library, which the driver reads its
        // settings through; and the tests' narrow text is UTF-8.
        setenv("QUARN_APP_ANSI_ENCODING", "UTF-8", 1);
        EXPECT_NE(nullptr, dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL)) << dlerror();
#ifdef QUARN_DRIVER_LIBRARY
        void* library = dlopen(QUARN_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, library) << dlerror();
        return library;
#else
        return static_cast<void*>(nullptr);
#endif
    }();
    return driver;
}

inline void LoadDriver()
{
    Driver();
}

template <typename TFunction>
TFunction Resolve(const char* in_name)
{
    void* symbol = dlsym(Driver(), in_name);
    if (!symbol)
    {
        ADD_FAILURE() << in_name << " is not exported";
        std::abort();
    }
    return reinterpret_cast<TFunction>(symbol);
}

#ifdef QUARN_DRIVER_LIBRARY
#define ODBC(name) ::Quarn::DriverTest::Resolve<decltype(&::name)>(#name)
#else
#define ODBC(name) (::Quarn::DriverTest::Driver(), &::name)
#endif

// The environment of a test that ends in a child's exit handler.
inline SQLHANDLE s_env = nullptr;

inline SQLINTEGER RecordCount(SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLINTEGER count = -1;
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLGetDiagField)(in_type, in_handle, 0, SQL_DIAG_NUMBER, &count,
                                                 0, nullptr));
    return count;
}

// The SQLSTATE of the first record, or "" without one.
inline std::string StateOf(SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(in_type, in_handle, 1, state, &native, nullptr, 0,
                                           &length)))
        return "";
    return reinterpret_cast<const char*>(state);
}

// A diagnostic record's SQLSTATE and text.
struct StateAndText {
    std::string m_state;
    std::string m_text;
};

// Reads the first record of in_handle, which must have one (a fatal failure otherwise).
inline void ReadFirstRecord(SQLSMALLINT in_type, SQLHANDLE in_handle, StateAndText& out_record)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQL_SUCCESS, ODBC(SQLGetDiagRec)(in_type, in_handle, 1, state, &native, text,
                                               sizeof(text), &length));
    out_record.m_state = reinterpret_cast<const char*>(state);
    out_record.m_text = reinterpret_cast<const char*>(text);
}

// Every record's SQLSTATE, in order.
inline std::vector<std::string> StatesOf(SQLSMALLINT in_type, SQLHANDLE in_handle)
{
    std::vector<std::string> states;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT number = 1; SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(
             in_type, in_handle, number, state, &native, nullptr, 0, &length));
         ++number)
        states.emplace_back(reinterpret_cast<const char*>(state));
    return states;
}

#ifdef QUARN_DRIVER_LIBRARY
using TestServer = TestServerProcess;
#else
using TestServer = Raziv::TestServer::TestServer;
#endif

// An environment (ODBC 3 unless a test says otherwise), a connection and, once connected to the test server, a statement;
// each freed at the end.
class ExportsTest : public testing::Test {
protected:
    void AllocateConnection()
    {
        LoadDriver();
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &m_env));
        ASSERT_EQ(SQL_SUCCESS,
                  ODBC(SQLSetEnvAttr)(m_env, SQL_ATTR_ODBC_VERSION,
                                      reinterpret_cast<SQLPOINTER>(m_odbcVersion), 0));
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, m_env, &m_dbc));
    }

    // The keys of a connection to the test server.
    std::string ConnectionString()
    {
#ifdef QUARN_DRIVER_LIBRARY
        const std::string driver = QUARN_DRIVER_LIBRARY;
#else
        const std::string driver = "Raziv";
#endif
        return "DRIVER=" + driver + ";ConnectionType=Direct;Host=127.0.0.1;Port=" +
               std::to_string(m_server.port()) + ";AuthenticationType=No Authentication";
    }

    // Connects in_dbc to the test server with in_extraKeys after the usual keys.
    void ConnectHandle(SQLHDBC in_dbc, const std::string& in_extraKeys = "")
    {
        const std::string keys = ConnectionString() + in_extraKeys;
        ASSERT_TRUE(SQL_SUCCEEDED(ODBC(SQLDriverConnect)(
            in_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())), SQL_NTS,
            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << StateOf(SQL_HANDLE_DBC, in_dbc);
    }

    // The SQLSTATE and text of the statement's diagnostic record in_record; "" without one.
    std::string Message(SQLSMALLINT in_record = 1)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, in_record, state, &native,
                                               text, sizeof(text), &length)))
            return "";
        return std::string(reinterpret_cast<const char*>(state)) + " " +
               reinterpret_cast<const char*>(text);
    }

    // Executes in_sql on the statement, its cursor closed first.
    SQLRETURN Run(const std::string& in_sql)
    {
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
        return ODBC(SQLExecDirect)(
            m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in_sql.c_str())), SQL_NTS);
    }

    // Runs in_sql, which must succeed, and closes its cursor.
    void MustRun(const std::string& in_sql)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(Run(in_sql))) << in_sql << ": " << Message();
        ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE);
    }

    // Also for a second case of one test: the server already running is kept.
    void Connect(const std::string& in_extraKeys = "")
    {
        AllocateConnection();
        if (!m_server.running())
            m_server.start();
        ConnectHandle(m_dbc, in_extraKeys);
        m_connected = true;
        ASSERT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_STMT, m_dbc, &m_stmt));
    }

    // Frees what is left of the handles, and forgets them.
    void FreeHandles()
    {
        if (m_stmt)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_STMT, m_stmt));
        }
        if (m_connected)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLDisconnect)(m_dbc));
        }
        if (m_dbc)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_DBC, m_dbc));
        }
        if (m_env)
        {
            EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, m_env));
        }
        m_env = m_dbc = m_stmt = nullptr;
        m_connected = false;
    }

    void TearDown() override
    {
        FreeHandles();
        m_server.stop();
    }

    TestServer m_server;
    // The version the environment declares.
    SQLULEN m_odbcVersion = SQL_OV_ODBC3;
    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    SQLHSTMT m_stmt = nullptr;
    bool m_connected = false;
};

}
}

#endif
