#include "DriverFixture.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IEnvironment.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/ThreadPool.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>

using namespace Quarn;
using namespace Quarn::ODBC;
using namespace Quarn::ODBCTest;
using namespace Quarn::Support;

namespace {

class DriverTest : public DriverFixture {};

std::size_t IndexOf(const std::vector<std::string>& in_lines, const std::string& in_prefix)
{
    for (std::size_t i = 0; i < in_lines.size(); ++i)
        if (0 == in_lines[i].compare(0, in_prefix.size(), in_prefix))
            return i;
    return in_lines.size();
}

}

TEST_F(DriverTest, StartsWithTheFirstEnvironmentAndTearsDownWithTheLast) {
    Settings("DriverManagerEncoding=UTF-16");
    SQLHANDLE first = AllocEnvOrFail();
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(1), first);

    // The start-up lines, in order.
    const std::vector<std::string>& lines = g_record.m_logLines;
    const char* expected[] = {"Database CHAR Encoding: ", "Database WCHAR Encoding: ",
                              "Driver ANSI CHAR Encoding: ", "Driver Manager WCHAR Encoding: ",
                              "Detected Driver Manager: ", "Locale name: ", "Bitness: 64-bit"};
    std::size_t previous = 0;
    for (const char* prefix : expected)
    {
        const std::size_t at = IndexOf(lines, prefix);
        ASSERT_LT(at, lines.size()) << prefix;
        EXPECT_LE(previous, at) << prefix;
        previous = at;
    }
    EXPECT_EQ("Driver Manager WCHAR Encoding: UTF-16LE",
              lines[IndexOf(lines, "Driver Manager WCHAR Encoding: ")]);

    // The API kind reaches the DSI environment.
    EXPECT_EQ(0, Env(first)->GetDSIEnvironment()->GetProperty(DSI::DSI_ENV_API_KIND)->GetInt32Value());

    SQLHANDLE second = AllocEnvOrFail();
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(2), second);
    EXPECT_FALSE(FreeEnv(first));
    EXPECT_FALSE(FreeEnv(first, SQL_INVALID_HANDLE));
    EXPECT_FALSE(FreeEnv(reinterpret_cast<SQLHANDLE>(99), SQL_INVALID_HANDLE));
    EXPECT_EQ(0, g_record.m_driversDeleted);
    EXPECT_TRUE(FreeEnv(second));

    // Everything the start-up made is gone, the pool stopped; a new start begins at handle 1.
    EXPECT_EQ(1, g_record.m_driversDeleted);
    EXPECT_EQ(2, g_record.m_environmentsDeleted);
    EXPECT_EQ(nullptr, DSI::DSIDriverSingleton::GetDSIDriver());
    EXPECT_FALSE(SingletonWrapperT<ThreadPool>::HasInstance());
    SQLHANDLE again = AllocEnvOrFail();
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(1), again);
    EXPECT_EQ(2, g_record.m_driversMade);
    EXPECT_FALSE(SingletonWrapperT<ThreadPool>::GetInstance()->IsStopped());
    EXPECT_TRUE(FreeEnv(again));
}

// The log names the set of narrow text at start, the C library's alone too; where the locale's
// set has no converter, narrow text is UTF-8 and a warning says why.
TEST_F(DriverTest, StartLinesNameTheNarrowSetAndWhyItIsUtf8) {
#ifdef QUARN_NARROW_LOCPATH
    setenv("LOCPATH", QUARN_NARROW_LOCPATH, 1);
#endif
    unsetenv("QUARN_APP_ANSI_ENCODING");
    const struct
    {
        const char* m_locale;
        const char* m_line;
        const char* m_warning; // null for none
    } cases[] = {
        {"zh_CN.GB18030", "Driver ANSI CHAR Encoding: GB18030", nullptr},
        {"kk_KZ.PT154", "Driver ANSI CHAR Encoding: PT154", nullptr},
        {"en_US.NEXTSTEP",
         "Driver ANSI CHAR Encoding: UTF-8 (ICU has no converter for the locale's character set "
         "NEXTSTEP)",
         "Narrow text is UTF-8: ICU has no converter for the locale's character set NEXTSTEP"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_locale);
        if (nullptr == std::setlocale(LC_ALL, c.m_locale))
            GTEST_SKIP() << "no " << c.m_locale << " locale";
        g_record.m_logLines.clear();
        SQLHANDLE env = AllocEnvOrFail();
        const std::vector<std::string>& lines = g_record.m_logLines;
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.m_line));
        const auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string& in_line) {
            return 0 == in_line.compare(0, 20, "Narrow text is UTF-8");
        });
        if (nullptr == c.m_warning)
            EXPECT_EQ(lines.end(), warning);
        else
            EXPECT_TRUE((lines.end() != warning) && (c.m_warning == *warning));
        EXPECT_TRUE(FreeEnv(env));
    }
    std::setlocale(LC_ALL, "C");
}

TEST_F(DriverTest, StatementConcurrencyFlagOnlyAtOne) {
    for (std::uint32_t value : {1u, 2u, 0u})
    {
        SCOPED_TRACE(value);
        g_knobs.m_uint32Properties[DSI::DSI_DRIVER_ALLOW_INCREASED_STMT_CONCURRENCY] = value;
        g_knobs.m_uint32Properties[DSI::DSI_DRIVER_KEEP_ZERO_TIME_FRACTION] = value;
        SQLHANDLE env = AllocEnvOrFail();
        EXPECT_EQ(1u == value, Driver::s_allowIncreasedStmtConc);
        EXPECT_EQ(1u == value, ConversionUtilities::s_keepZeroTimeFraction);
        EXPECT_TRUE(FreeEnv(env));
    }
}

// An illegal encoding setting fails the start-up: the driver has no log, the entry point
// takes it back, and tearing it down stops nothing that never started.
TEST_F(DriverTest, FailedStartUpIsUndoneWithoutAbort) {
    Settings("DriverManagerEncoding=UTF-7");
    testing::internal::CaptureStderr();
    SQLHANDLE env = nullptr;
    EXPECT_EQ(SQL_ERROR, AllocEnv(env));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, errors.find("[ODBC] Driver initialization error: ")) << errors;
    EXPECT_EQ(nullptr, DSI::DSIDriverSingleton::GetDSIDriver());

    // A driver that cannot be made is refused the same way; a good setting then starts.
    g_knobs.m_failDriver = true;
    Settings("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SQL_ERROR, AllocEnv(env));
    testing::internal::GetCapturedStderr();
    g_knobs.m_failDriver = false;
    env = AllocEnvOrFail();
    EXPECT_TRUE(FreeEnv(env));
}

// A start-up that ran short making the semantics leaves a driver no connection could use: its
// first environment fails, and the next one starts a whole driver.
TEST_F(DriverTest, StartUpShortOfItsSemanticsFailsTheEnvironment) {
    g_knobs.m_failSemantics = true;
    testing::internal::CaptureStderr();
    SQLHANDLE env = nullptr;
    EXPECT_EQ(SQL_ERROR, AllocEnv(env));
    testing::internal::GetCapturedStderr();
    // As the entry point does with a failed first environment.
    Driver::DropFailedDriver();
    g_knobs.m_failSemantics = false;
    env = AllocEnvOrFail();
    EXPECT_NE(nullptr, Driver::GetDriverUnchecked()->GetSemantics());
    EXPECT_TRUE(FreeEnv(env));
}

TEST_F(DriverTest, FailedEnvironmentLeavesNothingBehind) {
    SQLHANDLE env = AllocEnvOrFail();
    g_knobs.m_failEnvironment = true;
    SQLHANDLE failed = nullptr;
    EXPECT_EQ(SQL_ERROR, Driver::GetDriverUnchecked()->CreateEnvironment(&failed));
    EXPECT_EQ(nullptr, failed);
    g_knobs.m_failEnvironment = false;
    SQLHANDLE next = AllocEnvOrFail();
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(2), next);
    EXPECT_FALSE(FreeEnv(env));
    EXPECT_TRUE(FreeEnv(next));
}

// An environment that still lists connections is refused: deleting them would leave their
// handles on freed objects.
TEST_F(DriverTest, EnvironmentWithConnectionsIsNotFreed) {
    IConnectionFactory::SetInstance(new FakeConnectionFactory());
    SQLHANDLE env = AllocEnvOrFail();
    SQLHANDLE dbc = nullptr;
    ASSERT_EQ(SQL_SUCCESS, Env(env)->SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    EXPECT_FALSE(FreeEnv(env, SQL_ERROR));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, States(Env(env)->GetDiagManager()));
    EXPECT_NE(nullptr, Driver::GetDriverUnchecked()->GetConnectionHandleMap().MapConnectionHandle(dbc));

    EXPECT_EQ(SQL_SUCCESS, Env(env)->SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(0, FakeConnectionFactory::s_deletedWhileMapped);
    EXPECT_TRUE(FreeEnv(env));
    EXPECT_EQ(1, FakeConnectionFactory::s_deleted);
}
