#include "DSI/DSIDriverSingleton.h"
#include "FakeDriverBase.h"
#include "DSI/DSILogger.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnSettingReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Quarn::Support;
using namespace Quarn::DSI;

namespace {

struct Line {
    LogLevel m_level;
    std::string m_namespace;
    std::string m_class;
    std::string m_function;
    std::string m_message;
};

// Keeps the finished lines in memory.
class RecordingLogger : public DSILogger {
public:
    using DSILogger::DSILogger;

    std::vector<Line> m_lines;

protected:
    void LogLine(LogLevel in_logLevel, const char* in_namespace, const char* in_class,
                 const char* in_function, const char* in_format, va_list in_args) override
    {
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), in_format, in_args);
        m_lines.push_back({in_logLevel, in_namespace, in_class, in_function, buffer});
    }
};

// Answers every key with "<locale>:<key>" and native code 9.
class EchoMessageSource : public IMessageSource {
public:
    std::int32_t GetNativeErrorCode(const quarn_wstring&, std::int32_t) override { return 9; }
    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key, std::int32_t,
                     quarn_wstring& out_message) override
    {
        out_message = quarn_wstring(in_locale + ":" + in_key.GetAsUTF8());
    }
    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, quarn_wstring& out_message,
                     std::int32_t& out_nativeErrorCode) override
    {
        LoadMessage(in_locale, in_key, in_componentId, out_message);
        out_nativeErrorCode = 9;
    }
    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, const std::vector<quarn_wstring>&,
                     quarn_wstring& out_message) override
    {
        LoadMessage(in_locale, in_key, in_componentId, out_message);
    }
    void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                     std::int32_t in_componentId, const std::vector<quarn_wstring>&,
                     quarn_wstring& out_message, std::int32_t& out_nativeErrorCode) override
    {
        LoadMessage(in_locale, in_key, in_componentId, out_message, out_nativeErrorCode);
    }
};

class FakeDriver : public QuarnTest::FakeDriverBase {
public:
    FakeDriver() : m_source(new EchoMessageSource) {}
    ILogger* GetDriverLog() override { return nullptr; }
    const quarn_wstring& GetDriverLocation() override { return m_location; }
    SharedPtr<IMessageSource> GetMessageSource() override { return m_source; }

private:
    quarn_wstring m_location;
    SharedPtr<IMessageSource> m_source;
};

// Registers a driver for the scope of a test.
class ScopedDriver {
public:
    explicit ScopedDriver(IDriver* in_driver) { DSIDriverSingleton::SetDSIDriver(in_driver); }
    ~ScopedDriver() { DSIDriverSingleton::SetDSIDriver(nullptr); }
};

// One call of every kind from the namespace, in level order FATAL to TRACE, then the entrance.
void LogEveryKind(ILogger& io_logger, const char* in_namespace)
{
    io_logger.LogFatal(in_namespace, "C", "F", "fatal %d", 1);
    io_logger.LogError(in_namespace, "C", "F", "error %s", "two");
    io_logger.LogWarning(in_namespace, "C", "F", "warning");
    io_logger.LogInfo(in_namespace, "C", "F", "info");
    io_logger.LogDebug(in_namespace, "C", "F", "debug");
    io_logger.LogTrace(in_namespace, "C", "F", "trace");
    io_logger.LogFunctionEntrance(in_namespace, "C", "F");
}

const ErrorException KEYED(DIAG_GENERAL_ERROR, SUPPORT_ERROR, quarn_wstring(L"Foo"), -1, 7);

}

TEST(DSILogger, LevelAdmitsItsOwnAndLowerLevels)
{
    for (int level = LOG_MIN; level <= LOG_MAX; ++level)
    {
        SCOPED_TRACE(level);
        RecordingLogger logger(static_cast<LogLevel>(level), "");
        LogEveryKind(logger, "Quarn::ODBC");
        std::vector<LogLevel> written;
        for (const Line& line : logger.m_lines)
            written.push_back(line.m_level);

        std::vector<LogLevel> expected;
        for (int call = LOG_FATAL; call <= level; ++call)
            expected.push_back(static_cast<LogLevel>(call));
        if (LOG_TRACE == level)
            expected.push_back(LOG_TRACE);  // the function entrance
        EXPECT_EQ(expected, written);
    }
}

TEST(DSILogger, LinesCarryTheCallersNamesAndFormattedText)
{
    RecordingLogger logger(LOG_TRACE, "");
    LogEveryKind(logger, "Quarn::DSI");
    ASSERT_EQ(7u, logger.m_lines.size());
    EXPECT_EQ("fatal 1", logger.m_lines[0].m_message);
    EXPECT_EQ("error two", logger.m_lines[1].m_message);
    EXPECT_EQ("+++++ enter +++++", logger.m_lines[6].m_message);
    EXPECT_EQ("Quarn::DSI", logger.m_lines[6].m_namespace);
    EXPECT_EQ("C", logger.m_lines[6].m_class);
    EXPECT_EQ("F", logger.m_lines[6].m_function);
}

TEST(DSILogger, NamespaceFilterIsAPrefix)
{
    struct Case {
        const char* m_filter;
        const char* m_namespace;
        bool m_written;
    };
    const Case cases[] = {
        {"Quarn::ODBC", "Quarn::ODBC", true},
        {"Quarn::ODBC", "Quarn::ODBCInternal", true},
        {"Quarn::ODBC", "Quarn::DSI", false},
        {"Quarn::ODBC", "Quarn::", false},
        {"Quarn::ODBC", "", false},
        {"", "Quarn::DSI", true},
        {"", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_filter) + " / " + c.m_namespace);
        RecordingLogger logger(LOG_TRACE, c.m_filter);
        LogEveryKind(logger, c.m_namespace);
        logger.LogError(c.m_namespace, "C", "F", KEYED);
        EXPECT_EQ(c.m_written ? 8u : 0u, logger.m_lines.size());
    }
}

TEST(DSILogger, SettersAndSettingsDefaults)
{
    RecordingLogger fromSettings;
    EXPECT_EQ(LOG_OFF, fromSettings.GetLogLevel());
    EXPECT_EQ("", fromSettings.GetLogNamespace());
    EXPECT_EQ("en-US", fromSettings.GetLocale());

    RecordingLogger logger(LOG_OFF, "");
    logger.LogFatal("N", "C", "F", "x");
    EXPECT_TRUE(logger.m_lines.empty());
    logger.SetLogLevel(LOG_ERROR);
    logger.SetLocale("de-DE");
    EXPECT_EQ(LOG_ERROR, logger.GetLogLevel());
    EXPECT_EQ("de-DE", logger.GetLocale());
    logger.LogFatal("N", "C", "F", "x");
    EXPECT_EQ(1u, logger.m_lines.size());
}

TEST(DSILogger, LevelNamespaceAndLocaleComeFromTheirOwnSettings)
{
    const std::string path = testing::TempDir() + "dsilogger_" + std::to_string(getpid()) + ".ini";
    {
        std::ofstream ini(path);
        ini << "[Driver]\nLogLevel=LOG_WARNING\nLogNamespace=Quarn::ODBC\nDriverLocale=fr-FR\n";
    }
    setenv("QUARN_DSILOGGER_TEST_INI", path.c_str(), 1);
    QuarnSettingReader::Finalize();
    QuarnSettingReader::InitializeInstance(quarn_wstring("dsilogger.ini"),
                                           quarn_wstring("QUARN_DSILOGGER_TEST_INI"),
                                           quarn_wstring("Driver"));

    RecordingLogger logger;
    EXPECT_EQ(LOG_WARNING, logger.GetLogLevel());
    EXPECT_EQ("Quarn::ODBC", logger.GetLogNamespace());
    EXPECT_EQ("fr-FR", logger.GetLocale());
    // The explicit form takes its level and filter as given, the locale still from the settings.
    RecordingLogger given(LOG_DEBUG, "Quarn::DSI");
    EXPECT_EQ(LOG_DEBUG, given.GetLogLevel());
    EXPECT_EQ("Quarn::DSI", given.GetLogNamespace());
    EXPECT_EQ("fr-FR", given.GetLocale());

    LogEveryKind(logger, "Quarn::ODBC::Statement");
    LogEveryKind(logger, "Quarn::DSI");
    std::vector<LogLevel> written;
    for (const Line& line : logger.m_lines)
        written.push_back(line.m_level);
    EXPECT_EQ((std::vector<LogLevel>{LOG_FATAL, LOG_ERROR, LOG_WARNING}), written);

    QuarnSettingReader::Finalize();
    std::remove(path.c_str());
}

TEST(DSILogger, ExceptionTextWithoutADriverIsItsDescription)
{
    ASSERT_EQ(nullptr, DSIDriverSingleton::GetDSIDriver());
    RecordingLogger logger(LOG_ERROR, "");
    logger.LogError("N", "C", "F", KEYED);
    ASSERT_EQ(1u, logger.m_lines.size());
    EXPECT_EQ(LOG_ERROR, logger.m_lines[0].m_level);
    EXPECT_EQ(KEYED.ToString().GetAsUTF8(), logger.m_lines[0].m_message);
}

TEST(DSILogger, ExceptionTextWithADriverComesFromItsMessageSourceInTheLoggersLocale)
{
    FakeDriver driver;
    ScopedDriver registered(&driver);
    EXPECT_EQ(&driver, DSIDriverSingleton::GetDSIDriver());

    RecordingLogger logger(LOG_ERROR, "");
    logger.SetLocale("fr-FR");
    const ErrorException exception(DIAG_GENERAL_ERROR, 101, quarn_wstring(L"Key"));
    logger.LogError("N", "C", "F", exception);
    ASSERT_EQ(1u, logger.m_lines.size());
    EXPECT_EQ("fr-FR:Key", logger.m_lines[0].m_message);
    // The text is now loaded into the exception.
    EXPECT_TRUE(exception.HasPreformattedMessage());
    EXPECT_EQ(9, exception.GetNativeErrorCode(nullptr, ""));
}

TEST(DSILogger, LogCurrentExceptionHonoursTheLevel)
{
    RecordingLogger fatalOnly(LOG_FATAL, "");
    RecordingLogger errors(LOG_ERROR, "");
    for (RecordingLogger* logger : {&fatalOnly, &errors})
    {
        try
        {
            throw KEYED;
        }
        catch (...)
        {
            ErrorException::LogCurrentException(*logger, "NS", "Cls", "Fn");
        }
        try
        {
            throw std::runtime_error("boom %s");
        }
        catch (...)
        {
            ErrorException::LogCurrentException(*logger, "NS", "Cls", "Fn");
        }
    }
    EXPECT_TRUE(fatalOnly.m_lines.empty());
    ASSERT_EQ(2u, errors.m_lines.size());
    EXPECT_EQ(KEYED.ToString().GetAsUTF8(), errors.m_lines[0].m_message);
    // A text with a percent sign is logged as it is, never used as a format.
    EXPECT_EQ("boom %s", errors.m_lines[1].m_message);
    EXPECT_EQ("Fn", errors.m_lines[1].m_function);
    EXPECT_EQ(LOG_ERROR, errors.m_lines[1].m_level);
}

namespace {

class ThrowingLogger : public DSILogger {
public:
    ThrowingLogger() : DSILogger(LOG_TRACE, "") {}

protected:
    void LogLine(LogLevel, const char*, const char*, const char*, const char*, va_list) override
    {
        throw ErrorException(DIAG_GENERAL_ERROR, DSI_ERROR, quarn_wstring(L"WriteFailed"));
    }
};

}

TEST(DSILogger, AFailingWriteReachesTheCaller)
{
    ThrowingLogger logger;
    EXPECT_THROW(logger.LogInfo("N", "C", "F", "%d", 1), ErrorException);
    EXPECT_THROW(logger.LogFunctionEntrance("N", "C", "F"), ErrorException);
    EXPECT_THROW(logger.LogError("N", "C", "F", KEYED), ErrorException);
}

namespace {

class DriverWithoutMessages : public QuarnTest::FakeDriverBase {
public:
    ILogger* GetDriverLog() override { return nullptr; }
    const quarn_wstring& GetDriverLocation() override { return m_location; }
    SharedPtr<IMessageSource> GetMessageSource() override { return SharedPtr<IMessageSource>(); }

private:
    quarn_wstring m_location;
};

}

TEST(DSILoggerDeathTest, ADriverWithoutAMessageSourceStops)
{
    DriverWithoutMessages driver;
    ScopedDriver registered(&driver);
    RecordingLogger logger(LOG_ERROR, "");
    EXPECT_DEATH(logger.LogError("N", "C", "F", KEYED), "Assertion Failed: msgSource");
}

TEST(DSILoggerDeathTest, LevelOutsideTheRangeStops)
{
    EXPECT_DEATH(RecordingLogger(static_cast<LogLevel>(7), ""), "Invalid Log Level");
    EXPECT_DEATH(RecordingLogger(static_cast<LogLevel>(-1), ""), "Invalid Log Level");
}
