// The built driver under a real driver manager (unixODBC or iODBC, each loaded by dlopen in a
// process of its own), registered in a private odbcinst.ini: two whole load-unload cycles in
// one process, each connecting to the test server and running a query synchronously and
// asynchronously, whether the manager unloads the driver between them (DontDLClose = 0) or keeps
// it (1), and no thread of the driver left once the last environment is gone. Only narrow
// functions are called: the two managers' wide characters differ.
#include "TestServerProcess.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#include "NarrowCases.inc"

struct Manager {
    const char* m_name;
    const char* m_library;
    int m_dontDlClose;
};

std::ostream& operator<<(std::ostream& io_stream, const Manager& in_manager)
{
    return io_stream << in_manager.m_name << " DontDLClose=" << in_manager.m_dontDlClose;
}

std::size_t ThreadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
            count += ('.' != entry->d_name[0]) ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

class DriverManagerTest : public testing::TestWithParam<Manager> {
protected:
    void SetUp() override
    {
        m_server.start();
        // Per process: the tests of the other settings may run at the same time.
        m_folder = testing::TempDir() + "driver-manager-" + std::to_string(getpid()) + "/";
        const std::string& folder = m_folder;
        mkdir(folder.c_str(), 0700);
        const std::string odbcinst = folder + "odbcinst.ini";
        std::ofstream(odbcinst) << "[Raziv]\nDriver = " << QUARN_DRIVER_LIBRARY
                                << "\nDontDLClose = " << GetParam().m_dontDlClose
                                << "\nThreading = 0\n";
        std::ofstream(folder + "odbc.ini") << "";
        // unixODBC reads the folder, iODBC the files.
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINSTINI", (std::string(GetParam().m_library).find("iodbc") != std::string::npos
                                   ? odbcinst
                                   : std::string("odbcinst.ini"))
                                  .c_str(),
               1);
        setenv("ODBCINI", (folder + "odbc.ini").c_str(), 1);
        setenv("QUARN_APP_ANSI_ENCODING", "UTF-8", 1);
        m_threadsBefore = ThreadCount();
        m_manager = dlopen(GetParam().m_library, RTLD_NOW | RTLD_LOCAL);
        if (!m_manager)
            GTEST_SKIP() << GetParam().m_library << " is not installed: " << dlerror();
    }

    void TearDown() override
    {
        m_server.stop();
        std::remove((m_folder + "odbcinst.ini").c_str());
        std::remove((m_folder + "odbc.ini").c_str());
        rmdir(m_folder.c_str());
    }

    template <typename TFunction>
    TFunction Get(const char* in_name)
    {
        void* symbol = dlsym(m_manager, in_name);
        if (!symbol)
            ADD_FAILURE() << in_name;
        return reinterpret_cast<TFunction>(symbol);
    }

    std::string DiagnosticOf(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        GetDiagRec(in_type, in_handle, 1, state, &native, message, sizeof(message), &length);
        return std::string(reinterpret_cast<char*>(state)) + " " +
               reinterpret_cast<char*>(message);
    }

    // One application's life: connect, run a query, read it, also asynchronously, and free
    // everything.
    void RunCycle()
    {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_ENV, nullptr, &env));
        ASSERT_EQ(SQL_SUCCESS, SetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                          reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_DBC, env, &dbc));
        const std::string keys = "DRIVER={Raziv};ConnectionType=Direct;Host=127.0.0.1;Port=" +
                                 std::to_string(m_server.port()) +
                                 ";AuthenticationType=No Authentication";
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())), SQL_NTS,
            out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT)))
            << DiagnosticOf(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
        SQLCHAR name[64] = {};
        SQLSMALLINT nameLength = 0;
        EXPECT_EQ(SQL_SUCCESS, GetInfo(dbc, SQL_DRIVER_NAME, name, sizeof(name), &nameLength));
        EXPECT_NE(std::string::npos, std::string(reinterpret_cast<char*>(name)).find("Raziv"));

        ExpectOneRow(stmt, SQL_SUCCESS);
        ASSERT_EQ(SQL_SUCCESS, SetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE,
                                           reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0));
        ExpectOneRow(stmt, SQL_STILL_EXECUTING);
        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(SQL_SUCCESS, Disconnect(dbc));
        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_DBC, dbc));
        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_ENV, env));
    }

    // Repeats a call while it is still executing; a call that ends at once is fine too.
    template <typename TCall>
    SQLRETURN Poll(TCall&& in_call)
    {
        SQLRETURN result = in_call();
        for (int i = 0; (SQL_STILL_EXECUTING == result) && (i < 2000); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            result = in_call();
        }
        return result;
    }

    // Runs a one-row query and reads it; in_first is what the first execute call may return
    // besides SQL_SUCCESS (SQL_STILL_EXECUTING when asynchronous).
    void ExpectOneRow(SQLHSTMT in_stmt, SQLRETURN in_first)
    {
        SQLCHAR* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 42"));
        const SQLRETURN first = ExecDirect(in_stmt, text, SQL_NTS);
        EXPECT_TRUE((SQL_SUCCESS == first) || (in_first == first)) << first;
        EXPECT_EQ(SQL_SUCCESS,
                  (SQL_STILL_EXECUTING == first)
                      ? Poll([&] { return ExecDirect(in_stmt, text, SQL_NTS); })
                      : first)
            << DiagnosticOf(SQL_HANDLE_STMT, in_stmt);
        EXPECT_EQ(SQL_SUCCESS, Poll([&] { return Fetch(in_stmt); }))
            << DiagnosticOf(SQL_HANDLE_STMT, in_stmt);
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        EXPECT_EQ(SQL_SUCCESS, GetData(in_stmt, 1, SQL_C_SLONG, &value, 0, &indicator))
            << DiagnosticOf(SQL_HANDLE_STMT, in_stmt);
        EXPECT_EQ(42, value);
        // unixODBC keeps a statement whose asynchronous fetch answered SQL_STILL_EXECUTING and
        // then SQL_NO_DATA in its asynchronous state, refusing every later call with HY010; the
        // driver answers the end at once only once it has arrived, which this test does not
        // wait for: the end of the rows is read synchronously.
        if (SQL_STILL_EXECUTING == in_first)
        {
            EXPECT_EQ(SQL_SUCCESS, SetStmtAttr(in_stmt, SQL_ATTR_ASYNC_ENABLE,
                                               reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_OFF),
                                               0))
                << DiagnosticOf(SQL_HANDLE_STMT, in_stmt);
        }
        EXPECT_EQ(SQL_NO_DATA, Fetch(in_stmt));
        EXPECT_EQ(SQL_SUCCESS, CloseCursor(in_stmt)) << DiagnosticOf(SQL_HANDLE_STMT, in_stmt);
    }

    // The driver's threads may take a moment to be joined after the last release returned.
    void ExpectNoDriverThread()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((ThreadCount() > m_threadsBefore) && (std::chrono::steady_clock::now() < deadline))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(m_threadsBefore, ThreadCount());
    }

    std::string m_folder;
    void* m_manager = nullptr;
    Quarn::DriverTest::TestServerProcess m_server;
    std::size_t m_threadsBefore = 0;

#define QUARN_DM_FUNCTION(name)                                                              \
    template <typename... TArguments>                                                       \
    SQLRETURN name(TArguments... in_arguments)                                              \
    {                                                                                       \
        return Get<decltype(&::SQL##name)>("SQL" #name)(in_arguments...);                  \
    }
    QUARN_DM_FUNCTION(AllocHandle)
    QUARN_DM_FUNCTION(FreeHandle)
    QUARN_DM_FUNCTION(SetEnvAttr)
    QUARN_DM_FUNCTION(DriverConnect)
    QUARN_DM_FUNCTION(Disconnect)
    QUARN_DM_FUNCTION(GetInfo)
    QUARN_DM_FUNCTION(GetDiagRec)
    QUARN_DM_FUNCTION(SetStmtAttr)
    QUARN_DM_FUNCTION(ExecDirect)
    QUARN_DM_FUNCTION(Fetch)
    QUARN_DM_FUNCTION(GetData)
    QUARN_DM_FUNCTION(CloseCursor)
    QUARN_DM_FUNCTION(ColAttribute)
#undef QUARN_DM_FUNCTION
};

TEST_P(DriverManagerTest, TwoLoadUnloadCyclesLeaveNoDriverThread)
{
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE(cycle);
        RunCycle();
        ExpectNoDriverThread();
    }
}

// in_utf8 in the C library's TCVN5712-1, which Python's codecs lack; empty when it refuses it.
std::string InTcvn(const std::string& in_utf8)
{
    const iconv_t conversion = iconv_open("TCVN5712-1", "UTF-8");
    if (reinterpret_cast<iconv_t>(-1) == conversion)
        return std::string();
    char buffer[256];
    char* in = const_cast<char*>(in_utf8.data());
    std::size_t inLeft = in_utf8.size();
    char* out = buffer;
    std::size_t outLeft = sizeof(buffer);
    const bool converted =
        (static_cast<std::size_t>(-1) != iconv(conversion, &in, &inLeft, &out, &outLeft)) &&
        (static_cast<std::size_t>(-1) != iconv(conversion, nullptr, nullptr, &out, &outLeft));
    iconv_close(conversion);
    return converted ? std::string(buffer, static_cast<std::size_t>(out - buffer)) : std::string();
}

// An application under a locale whose character set is not UTF-8 writes and reads narrow text
// in that set (TCVN5712-1 and PT154 too, which ICU lacks and the C library converts); under the
// C locale, a UTF-8 locale and a locale whose set neither converts (NEXTSTEP), in UTF-8.
// Each application life (its first environment) reads the locale anew. The server reports the
// user names it receives.
TEST_P(DriverManagerTest, NarrowTextIsInTheLocalesCharacterSet)
{
    struct Case {
        const char* m_locale;
        const std::string& m_user;
        const std::string& m_text;
        // What the server receives.
        const std::string& m_userUtf8;
    };
    // Vietnamese, whose set ICU lacks and the C library converts.
    static const std::string VIETNAMESE_USER_UTF8 = "Nguy\xe1\xbb\x85n";
    static const std::string VIETNAMESE_TEXT_UTF8 = "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t";
    static const std::string VIETNAMESE_USER_TCVN = InTcvn(VIETNAMESE_USER_UTF8);
    static const std::string VIETNAMESE_TEXT_TCVN = InTcvn(VIETNAMESE_TEXT_UTF8);
    ASSERT_FALSE(VIETNAMESE_USER_TCVN.empty());
    ASSERT_FALSE(VIETNAMESE_TEXT_TCVN.empty());
    const Case cases[] = {
        {"tr_TR.ISO-8859-9", TURKISH_USER_ISO_8859_9, TURKISH_TEXT_ISO_8859_9, TURKISH_USER_UTF8},
        {"C", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, TURKISH_USER_UTF8},
        {"tr_TR.UTF-8", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, TURKISH_USER_UTF8},
        // A set that the driver's encoding table lacks and ICU converts, one that ICU lacks and
        // the C library converts, and one that neither converts, whose narrow text the driver
        // takes as UTF-8.
        {"zh_CN.GB18030", CHINESE_USER_GB18030, CHINESE_TEXT_GB18030, CHINESE_USER_UTF8},
        {"kk_KZ.PT154", KAZAKH_USER_PTCP154, KAZAKH_TEXT_PTCP154, KAZAKH_USER_UTF8},
        {"en_US.NEXTSTEP", TURKISH_USER_UTF8, TURKISH_TEXT_UTF8, TURKISH_USER_UTF8},
        {"vi_VN.TCVN", VIETNAMESE_USER_TCVN, VIETNAMESE_TEXT_TCVN, VIETNAMESE_USER_UTF8},
    };
    m_server.stop();
    m_server.start({"--report-users"});
    unsetenv("QUARN_APP_ANSI_ENCODING");
#ifdef QUARN_TURKISH_LOCPATH
    setenv("LOCPATH", QUARN_TURKISH_LOCPATH, 1);
#endif
    const bool isIodbc = std::string(GetParam().m_library).find("iodbc") != std::string::npos;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_locale);
        // iODBC converts narrow text itself, with the locale: under the C locale it has no
        // characters beyond ASCII to pass.
        if (isIodbc && (0 == std::strcmp("C", c.m_locale)))
            continue;
        // Nor, under a set that the driver cannot follow, does it pass the driver's UTF-8.
        if (isIodbc && (0 == std::strcmp("en_US.NEXTSTEP", c.m_locale)))
            continue;
        if (nullptr == std::setlocale(LC_ALL, c.m_locale))
        {
            ADD_FAILURE() << "no " << c.m_locale << " locale";
            continue;
        }
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_ENV, nullptr, &env));
        ASSERT_EQ(SQL_SUCCESS, SetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                          reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_DBC, env, &dbc));
        const std::string keys = "DRIVER={Raziv};ConnectionType=Direct;Host=127.0.0.1;Port=" +
                                 std::to_string(m_server.port()) +
                                 ";AuthenticationType=Username;UID=" + c.m_user;
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(keys.c_str())), SQL_NTS,
            out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT)))
            << DiagnosticOf(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ("user: " + c.m_userUtf8, m_server.readLine());
        // The completed connection string gives the user name back as it was written. (iODBC
        // narrows it itself, and garbles GB18030's.)
        if (!isIodbc || (0 != std::strcmp("zh_CN.GB18030", c.m_locale)))
        {
            EXPECT_NE(std::string::npos,
                      std::string(reinterpret_cast<char*>(out), outLength).find("UID=" + c.m_user))
                << std::string(reinterpret_cast<char*>(out), outLength);
        }

        ASSERT_EQ(SQL_SUCCESS, AllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
        const std::string sql = "SELECT '" + c.m_text + "' AS \"" + c.m_text + "\"";
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                                    sql.c_str())),
                                          SQL_NTS))
            << DiagnosticOf(SQL_HANDLE_STMT, stmt);
        SQLCHAR label[64] = {};
        SQLSMALLINT labelLength = 0;
        EXPECT_EQ(SQL_SUCCESS, ColAttribute(stmt, 1, SQL_DESC_LABEL, label, sizeof(label),
                                            &labelLength, nullptr))
            << DiagnosticOf(SQL_HANDLE_STMT, stmt);
        // iODBC calls the wide form and narrows the label itself, keeping as many bytes as the
        // label has characters: a UTF-8 label comes cut.
        if (!isIodbc)
        {
            EXPECT_EQ(c.m_text, std::string(reinterpret_cast<char*>(label)));
        }
        ASSERT_EQ(SQL_SUCCESS, Fetch(stmt)) << DiagnosticOf(SQL_HANDLE_STMT, stmt);
        char value[64] = {};
        SQLLEN indicator = 0;
        EXPECT_EQ(SQL_SUCCESS, GetData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &indicator))
            << DiagnosticOf(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(c.m_text, std::string(value));

        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(SQL_SUCCESS, Disconnect(dbc));
        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_DBC, dbc));
        EXPECT_EQ(SQL_SUCCESS, FreeHandle(SQL_HANDLE_ENV, env));
    }
    std::setlocale(LC_ALL, "C");
}

INSTANTIATE_TEST_SUITE_P(
    Managers, DriverManagerTest,
    testing::Values(Manager{"unixODBC", "libodbc.so.2", 0}, Manager{"unixODBC", "libodbc.so.2", 1},
                    Manager{"iODBC", "libiodbc.so.2", 0}, Manager{"iODBC", "libiodbc.so.2", 1}),
    [](const testing::TestParamInfo<Manager>& in_info) {
        return std::string(in_info.param.m_name) + "_DontDLClose" +
               std::to_string(in_info.param.m_dontDlClose);
    });

}
