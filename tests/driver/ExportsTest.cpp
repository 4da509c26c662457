// The exported functions' own checks, as a program calls them without a driver manager (which
// would answer many of these cases itself). Built twice: against the shared library through
// dlopen (QUARN_DRIVER_LIBRARY names it), and linked with the ODBC library, which also runs under
// the sanitizers and lets the narrow conversions be checked in both wide encodings.
#include "ExportsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Quarn::DriverTest::ExportsTest;
using Quarn::DriverTest::ReadFirstRecord;
using Quarn::DriverTest::RecordCount;
using Quarn::DriverTest::StateAndText;
using Quarn::DriverTest::StateOf;

// Before the first environment every export refuses, naming itself on standard error; a
// release names the function behind it.
TEST(DriverStateTest, EveryExportRefusesBeforeTheFirstEnvironment)
{
    Quarn::DriverTest::LoadDriver();
    SQLINTEGER value = 0;
    SQLHANDLE out = nullptr;
    const struct {
        const char* m_name;
        std::function<SQLRETURN()> m_call;
    } cases[] = {
        {"SQLGetEnvAttr",
         [&] { return ODBC(SQLGetEnvAttr)(nullptr, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr); }},
        {"SQLTablesW",
         [&] { return ODBC(SQLTablesW)(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLAllocHandle", [&] { return ODBC(SQLAllocHandle)(SQL_HANDLE_DBC, nullptr, &out); }},
        {"SQLFreeHandle_IMPL", [&] { return ODBC(SQLFreeStmt)(nullptr, SQL_DROP); }},
        {"SQLGetDiagRec",
         [&] {
             return ODBC(SQLGetDiagRec)(SQL_HANDLE_ENV, nullptr, 1, nullptr, nullptr, nullptr, 0,
                                        nullptr);
         }},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(SQL_ERROR, c.m_call()) << c.m_name;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos,
                  message.find(std::string("CInterface/CInterface:") + c.m_name + ":"))
            << message;
        EXPECT_NE(std::string::npos, message.find("Driver not yet initialized!")) << message;
    }
}

// Runs a child that allocates an environment and exits; an exit handler that runs after the
// driver's hook frees the environment, disconnects and asks for an attribute, and prints which
// of the three returned SQL_SUCCESS. Returns the child's standard error.
std::string ExitAfterAllocation(const std::string& in_settings)
{
    const std::string settings =
        testing::TempDir() + "exit-handling-" + std::to_string(getpid()) + ".ini";
    std::ofstream(settings) << "[Driver]\n" << in_settings;
    setenv("QUARNRAZIVINI", settings.c_str(), 1);
    Quarn::DriverTest::LoadDriver();
    int pipeEnds[2];
    EXPECT_EQ(0, pipe(pipeEnds));
    const pid_t child = fork();
    if (0 == child)
    {
        dup2(pipeEnds[1], STDERR_FILENO);
        // Registered before the driver's hook, so it runs after it.
        std::atexit([] {
            SQLINTEGER value = 0;
            std::fprintf(
                stderr, "succeeded: %d %d %d\n",
                SQL_SUCCESS == ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, Quarn::DriverTest::s_env),
                SQL_SUCCESS == ODBC(SQLDisconnect)(Quarn::DriverTest::s_env),
                SQL_SUCCESS == ODBC(SQLGetEnvAttr)(Quarn::DriverTest::s_env,
                                                   SQL_ATTR_ODBC_VERSION, &value, 0, nullptr));
            std::fflush(stderr);
        });
        if (SQL_SUCCESS !=
            ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &Quarn::DriverTest::s_env))
            _exit(3);
        std::exit(0);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && (0 == WEXITSTATUS(status))) << output;
    std::remove(settings.c_str());
    return output;
}

// Exit handling marks the driver destroyed: what runs after it is refused with the other
// message.
TEST(DriverStateTest, EveryExportRefusesAfterExitHandling)
{
    const std::string output = ExitAfterAllocation("");
    for (const char* name : {"SQLFreeHandle_IMPL", "SQLDisconnect", "SQLGetEnvAttr"})
        EXPECT_NE(std::string::npos,
                  output.find(std::string("CInterface/CInterface:") + name + ":"))
            << output;
    EXPECT_NE(std::string::npos, output.find("Driver already destroyed!")) << output;
    EXPECT_NE(std::string::npos, output.find("succeeded: 0 0 0")) << output;
}

// With relaxed reporting during unload, releases and disconnects succeed silently then; other
// calls are still refused.
TEST(DriverStateTest, RelaxedReportingLetsReleasesSucceedAfterExitHandling)
{
    const std::string output = ExitAfterAllocation("RelaxedErrorReportingDuringUnload=yes\n");
    EXPECT_EQ(std::string::npos, output.find("SQLFreeHandle_IMPL")) << output;
    EXPECT_EQ(std::string::npos, output.find("SQLDisconnect")) << output;
    EXPECT_NE(std::string::npos, output.find("CInterface/CInterface:SQLGetEnvAttr:")) << output;
    EXPECT_NE(std::string::npos, output.find("succeeded: 1 1 0")) << output;
}

// A first environment that cannot start the driver (here: a setting names no encoding) leaves
// no driver behind: an error, no handle, the reason on standard error, and once the setting is
// mended a later allocation starts the driver afresh.
TEST(DriverStateTest, FailedFirstEnvironmentLeavesNoDriver)
{
    const std::string settings =
        testing::TempDir() + "refused-configuration-" + std::to_string(getpid()) + ".ini";
    setenv("QUARNRAZIVINI", settings.c_str(), 1);
    std::ofstream(settings) << "[Driver]\nDriverManagerEncoding=EBCDIC\n";
    Quarn::DriverTest::LoadDriver();
    SQLHANDLE env = reinterpret_cast<SQLHANDLE>(static_cast<std::uintptr_t>(0x1234));
    testing::internal::CaptureStderr();
    EXPECT_EQ(SQL_ERROR, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, env);
    EXPECT_NE(std::string::npos, message.find("DriverManagerEncoding")) << message;
    // No driver is left: other exports still find it not initialised.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("Driver not yet initialized!"));

    std::ofstream(settings) << "[Driver]\nDriverManagerEncoding=UTF-16\n";
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &env));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeHandle)(SQL_HANDLE_ENV, env));
    std::remove(settings.c_str());
}

// A value that is no handle of the export's kind maps to nothing: SQL_INVALID_HANDLE, the few
// outputs ODBC defines for it, and no record anywhere.
// A connect that fails names the connection by the keys the application gave for where to
// connect, not by the client library's own connect string; no other key (a password) is named.
TEST_F(ExportsTest, AFailedConnectNamesTheConnectionAsTheApplicationGaveIt)
{
    m_server.start();
    const std::string port = std::to_string(m_server.port());
    m_server.stop();
    AllocateConnection();
    const std::string keys = ConnectionString() + ";UID=someone;PWD=secret";
    ASSERT_EQ(SQL_ERROR,
              ODBC(SQLDriverConnect)(m_dbc, nullptr,
                                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())),
                                     SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    StateAndText record;
    ASSERT_NO_FATAL_FAILURE(ReadFirstRecord(SQL_HANDLE_DBC, m_dbc, record));
    const std::string& message = record.m_text;
    EXPECT_EQ("08001", record.m_state);
    EXPECT_NE(std::string::npos,
              message.find("with the connection given as 'Host=127.0.0.1;Port=" + port + "': "))
        << message;
    EXPECT_EQ(std::string::npos, message.find("local=")) << message;
    EXPECT_EQ(std::string::npos, message.find("secret")) << message;
}

TEST_F(ExportsTest, HandlesOfAnotherKindOrNoneAreInvalid)
{
    AllocateConnection();
    // A record of an earlier call, which no invalid-handle call may touch.
    SQLUSMALLINT supported = 0;
    ASSERT_EQ(SQL_ERROR, ODBC(SQLGetFunctions)(m_dbc, SQL_API_SQLFETCH, &supported));
    ASSERT_EQ(1, RecordCount(SQL_HANDLE_DBC, m_dbc));

    SQLHANDLE unknown = reinterpret_cast<SQLHANDLE>(static_cast<std::uintptr_t>(0x7fff));
    for (SQLHANDLE handle : {m_dbc, unknown})
    {
        SQLLEN rowCount = 5;
        EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLRowCount)(handle, &rowCount));
        EXPECT_EQ(-1, rowCount);

        SQLULEN fetched = 5;
        SQLUSMALLINT statuses[3] = {7, 7, 7};
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  ODBC(SQLExtendedFetch)(handle, SQL_FETCH_NEXT, 0, &fetched, statuses));
        EXPECT_EQ(0u, fetched);
        EXPECT_EQ(0, statuses[0]);
        EXPECT_EQ(7, statuses[1]);

        SQLSMALLINT nameLength = 5;
        SQLCHAR name[8];
        EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLGetCursorName)(handle, name, 8, &nameLength));
        EXPECT_EQ(0, nameLength);
        nameLength = 5;
        EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLGetCursorNameW)(handle, nullptr, 0, &nameLength));
        EXPECT_EQ(0, nameLength);

        // The task road writes nothing.
        SQLSMALLINT columns = 5;
        EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLNumResultCols)(handle, &columns));
        EXPECT_EQ(5, columns);

        SQLINTEGER value = 0;
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  ODBC(SQLGetDescField)(handle, 0, SQL_DESC_COUNT, &value, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  ODBC(SQLGetDiagFieldW)(SQL_HANDLE_STMT, handle, 0, SQL_DIAG_NUMBER, &value, 0,
                                         nullptr));
    }
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLGetEnvAttr)(m_dbc, SQL_ATTR_ODBC_VERSION, nullptr, 0,
                                                      nullptr));
    EXPECT_EQ(1, RecordCount(SQL_HANDLE_DBC, m_dbc));
}

// Handle types outside the four kinds allocate nothing and post nothing.
TEST_F(ExportsTest, HandleTypesZeroAndFiveAreRefused)
{
    AllocateConnection();
    for (SQLSMALLINT type : {0, 5})
    {
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(static_cast<std::uintptr_t>(0x1234));
        EXPECT_EQ(SQL_ERROR, ODBC(SQLAllocHandle)(type, m_env, &out)) << type;
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeHandle)(type, m_env)) << type;
        SQLINTEGER count = 0;
        EXPECT_EQ(SQL_INVALID_HANDLE,
                  ODBC(SQLGetDiagField)(type, m_env, 0, SQL_DIAG_NUMBER, &count, 0, nullptr));
        EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLGetDiagRec)(type, m_env, 1, nullptr, nullptr,
                                                          nullptr, 0, nullptr));
    }
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLEndTran)(SQL_HANDLE_STMT, m_dbc, SQL_COMMIT));
    EXPECT_EQ(0, RecordCount(SQL_HANDLE_ENV, m_env));
    EXPECT_EQ(0, RecordCount(SQL_HANDLE_DBC, m_dbc));
}

// SQL_DROP is the statement's release; the other options reach the statement.
TEST_F(ExportsTest, FreeStmtWithDropReleasesTheStatement)
{
    Connect();
    EXPECT_EQ(SQL_ERROR, ODBC(SQLFreeStmt)(m_stmt, 4));
    EXPECT_EQ("HY092", StateOf(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeStmt)(m_stmt, SQL_CLOSE));
    EXPECT_EQ(SQL_SUCCESS, ODBC(SQLFreeStmt)(m_stmt, SQL_DROP));
    SQLLEN rowCount = 0;
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLRowCount)(m_stmt, &rowCount));
    EXPECT_EQ(SQL_INVALID_HANDLE, ODBC(SQLFreeStmt)(m_stmt, SQL_DROP));
    m_stmt = nullptr;
}

// Reading diagnostics, successfully or not, truncated or not, never changes them.
TEST_F(ExportsTest, DiagnosticReadsNeverChangeTheRecords)
{
    Connect();
    SQLINTEGER value = 0;
    ASSERT_EQ(SQL_ERROR, ODBC(SQLGetStmtAttr)(m_stmt, 28, &value, 0, nullptr));
    ASSERT_EQ(1, RecordCount(SQL_HANDLE_STMT, m_stmt));

    SQLCHAR state[6] = {};
    SQLCHAR message[4] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, 1, state,
                                                         &native, message, 4, &length));
    EXPECT_STREQ("HY092", reinterpret_cast<const char*>(state));
    EXPECT_EQ(3u, std::string(reinterpret_cast<const char*>(message)).size());
    EXPECT_GT(length, 3);
    SQLCHAR one[1] = {0x55};
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, ODBC(SQLGetDiagField)(SQL_HANDLE_STMT, m_stmt, 1,
                                                           SQL_DIAG_MESSAGE_TEXT, one, 1,
                                                           &length));
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, 0, state, &native,
                                             message, 4, &length));
    EXPECT_EQ(SQL_NO_DATA, ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, 2, state, &native,
                                               message, 4, &length));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetDiagRec)(SQL_HANDLE_STMT, m_stmt, 1, state, &native,
                                             message, -1, &length));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetDiagRecW)(SQL_HANDLE_STMT, m_stmt, 1, nullptr, &native,
                                              nullptr, -1, &length));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetDiagField)(SQL_HANDLE_STMT, m_stmt, 1, SQL_DIAG_MESSAGE_TEXT,
                                               one, -1, &length));
    EXPECT_EQ(SQL_NO_DATA, ODBC(SQLGetDiagField)(SQL_HANDLE_STMT, m_stmt, 2,
                                                 SQL_DIAG_MESSAGE_TEXT, one, 1, &length));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetDiagField)(SQL_HANDLE_DBC, m_dbc, 1, SQL_DIAG_ROW_NUMBER,
                                               &value, 0, nullptr));
    EXPECT_EQ(1, RecordCount(SQL_HANDLE_STMT, m_stmt));
    EXPECT_EQ("HY092", StateOf(SQL_HANDLE_STMT, m_stmt));
}

// Errors the exports find themselves replace the records of the previous call.
TEST_F(ExportsTest, BoundaryErrorsReplaceThePreviousRecords)
{
    Connect();
    SQLINTEGER value = 0;
    SQLCHAR name[16];
    SQLSMALLINT length = 0;
    const std::function<SQLRETURN()> calls[] = {
        [&] { return ODBC(SQLGetCursorName)(m_stmt, name, -1, &length); },
        [&] { return ODBC(SQLSetCursorName)(m_stmt, name, -5); },
        [&] { return ODBC(SQLGetStmtAttr)(m_stmt, 28, &value, 0, nullptr); },
    };
    for (const auto& call : calls)
    {
        ASSERT_EQ(SQL_ERROR, ODBC(SQLGetStmtAttr)(m_stmt, 13, &value, 0, nullptr));
        EXPECT_EQ(SQL_ERROR, call());
        EXPECT_EQ(1, RecordCount(SQL_HANDLE_STMT, m_stmt));
    }
    EXPECT_EQ("HY092", StateOf(SQL_HANDLE_STMT, m_stmt));
    ASSERT_EQ(SQL_ERROR, ODBC(SQLGetCursorName)(m_stmt, name, -1, &length));
    EXPECT_EQ("HY090", StateOf(SQL_HANDLE_STMT, m_stmt));

    SQLCHAR catalog[16];
    SQLINTEGER catalogLength = 0;
    ASSERT_EQ(SQL_ERROR, ODBC(SQLGetConnectAttr)(m_dbc, 12345, catalog, 16, &catalogLength));
    EXPECT_EQ("HY092", StateOf(SQL_HANDLE_DBC, m_dbc));
    EXPECT_EQ(SQL_ERROR, ODBC(SQLGetConnectAttr)(m_dbc, SQL_ATTR_CURRENT_CATALOG, catalog, -1,
                                                 &catalogLength));
    EXPECT_EQ(1, RecordCount(SQL_HANDLE_DBC, m_dbc));
    EXPECT_EQ("HY090", StateOf(SQL_HANDLE_DBC, m_dbc));
}

// While an asynchronous call is pending, another task-road function is refused without a
// record, attributes may not change, and the call's own function collects its result.
TEST_F(ExportsTest, PendingAsynchronousCallRefusesOtherFunctions)
{
    Connect();
    ASSERT_EQ(SQL_SUCCESS,
              ODBC(SQLSetStmtAttr)(m_stmt, SQL_ATTR_ASYNC_ENABLE,
                                   reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
    ASSERT_EQ(SQL_STILL_EXECUTING,
              ODBC(SQLExecDirect)(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                              "SELECT 1")),
                                  SQL_NTS));
    SQLSMALLINT columns = 5;
    EXPECT_EQ(SQL_ERROR, ODBC(SQLNumResultCols)(m_stmt, &columns));
    // Its HY010 record, unless the execution has started since and cleared the records: that
    // may happen between any two reads, so the record is read once.
    EXPECT_GE(1, RecordCount(SQL_HANDLE_STMT, m_stmt));
    const std::string state = StateOf(SQL_HANDLE_STMT, m_stmt);
    if (!state.empty())
    {
        EXPECT_EQ("HY010", state);
    }
    // Its HY010 record may be gone by the time it is read: the running call owns the records.
    EXPECT_EQ(SQL_ERROR, ODBC(SQLSetStmtAttrW)(m_stmt, SQL_ATTR_MAX_ROWS,
                                               reinterpret_cast<SQLPOINTER>(10), 0));

    // Either form collects it: they share the function.
    SQLRETURN result = SQL_STILL_EXECUTING;
    for (int i = 0; (i < 2000) && (SQL_STILL_EXECUTING == result); ++i)
    {
        usleep(5000);
        result = ODBC(SQLExecDirectW)(m_stmt, nullptr, 0);
    }
    EXPECT_NE(SQL_STILL_EXECUTING, result);
    EXPECT_NE(SQL_INVALID_HANDLE, result);
    // Nothing is pending any more: a new call is served, and the refused change never
    // happened.
    EXPECT_NE(SQL_STILL_EXECUTING, ODBC(SQLNumResultCols)(m_stmt, &columns));
    SQLULEN maxRows = 7;
    EXPECT_EQ(SQL_SUCCESS,
              ODBC(SQLGetStmtAttr)(m_stmt, SQL_ATTR_MAX_ROWS, &maxRows, 0, nullptr));
    EXPECT_EQ(0u, maxRows);
}

}
