// The developer trace lines that exceptions write, read back from a trace file.
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnTrace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Quarn::Support;

namespace {

// Switches tracing on at the given level into this process's trace file, emptied first. The
// trace library opens its file once per process and writes to it from then on, so the file is
// emptied between tests rather than removed, and removed when the process ends.
class TraceFile {
public:
    explicit TraceFile(const char* in_level)
    {
        static const ProcessFile s_file;
        m_path = s_file.m_path;
        Empty();
        const std::string setting = std::string(in_level) + ":" + m_path;
        setenv("TR4CE", setting.c_str(), 1);
        _quarn_trace_check();
    }

    ~TraceFile() { Empty(); }

    std::string Read() const
    {
        std::fflush(nullptr);
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    struct ProcessFile {
        const std::string m_path =
            testing::TempDir() + "exceptions_trace_" + std::to_string(getpid()) + ".trc";
        ~ProcessFile() { std::remove(m_path.c_str()); }
    };

    // Lines still buffered belong to the test before: out first, then cut.
    void Empty() const
    {
        std::fflush(nullptr);
        // Before the first test the library has not made the file yet.
        const int ignored = ::truncate(m_path.c_str(), 0);
        (void)ignored;
    }

    std::string m_path;
};

// A logger that only reports its level; it must not be written to below ERROR.
class LevelOnlyLogger : public ILogger {
public:
    explicit LevelOnlyLogger(LogLevel in_level) : m_level(in_level) {}
    const std::string& GetLocale() const override { return m_locale; }
    LogLevel GetLogLevel() const override { return m_level; }
    void LogDebug(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void LogError(const char*, const char*, const char*, const ErrorException&) override
    {
        ++m_calls;
    }
    void LogError(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void LogFatal(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void LogFunctionEntrance(const char*, const char*, const char*) override { ++m_calls; }
    void LogInfo(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void LogTrace(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void LogWarning(const char*, const char*, const char*, const char*, ...) override { ++m_calls; }
    void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
    void SetLogLevel(LogLevel in_level) override { m_level = in_level; }

    int m_calls = 0;

private:
    LogLevel m_level;
    std::string m_locale;
};

}

TEST(ExceptionTrace, ConstructionThrowAndCaughtExceptionAreTraced)
{
    TraceFile trace("2");
    try
    {
        Impl::ThrowNumberCastException("CastFn", 17, "300", "int", "char", "cast.cpp", "v < 128");
    }
    catch (...)
    {
        LevelOnlyLogger logger(LOG_ERROR);
        ErrorException::LogCurrentException(logger, "NS", "Cls", "Fn");
        EXPECT_EQ(1, logger.m_calls);
    }
    const std::string text = trace.Read();
    EXPECT_NE(std::string::npos, text.find("ErrorException::ctor")) << text;
    EXPECT_NE(std::string::npos, text.find("ErrorException::dtor")) << text;
    EXPECT_NE(std::string::npos,
              text.find("The cast failed: source value: (300), source type: (int), destination "
                        "type: (char). Failed Check: (v < 128)."))
        << text;
    EXPECT_NE(std::string::npos, text.find("Throwing: ")) << text;
    EXPECT_NE(std::string::npos,
              text.find("Exception: Unformatted ErrorException: {Message=\"LocalizableDiagnostic("
                        "MessageKey=\\\"NumberCastError\\\""))
        << text;
}

TEST(ExceptionTrace, SwallowedFailuresAreTracedWithTheirText)
{
    TraceFile trace("1");
    try
    {
        throw std::runtime_error("disk full");
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
        LevelOnlyLogger logger(LOG_ERROR);
        ErrorException::LogCurrentException(logger, "NS", "Cls", "Fn");
    }
    const std::string text = trace.Read();
    // The error trace shows the exception converted with the text as its key; the log path
    // traces the text that the logger got.
    EXPECT_NE(std::string::npos,
              text.find("Exception: Unformatted ErrorException: {Message=\"LocalizableDiagnostic("
                        "MessageKey=\\\"disk full\\\" ComponentID=0)\""))
        << text;
    EXPECT_NE(std::string::npos, text.find("LogCurrentException:")) << text;
    const std::size_t first = text.find("disk full");
    EXPECT_NE(std::string::npos, text.find("disk full", first + 1)) << text;
    // Level 2 lines stay out at level 1.
    EXPECT_EQ(std::string::npos, text.find("ErrorException::ctor")) << text;
}

TEST(ExceptionTrace, LoggerBelowErrorGetsNeitherLogNorTrace)
{
    TraceFile trace("2");
    const std::string before = trace.Read();
    LevelOnlyLogger logger(LOG_FATAL);
    try
    {
        throw std::runtime_error("quiet");
    }
    catch (...)
    {
        ErrorException::LogCurrentException(logger, "NS", "Cls", "Fn");
    }
    EXPECT_EQ(0, logger.m_calls);
    EXPECT_EQ(before, trace.Read());
}

TEST(ExceptionTrace, RejectedDoubleTextIsTracedBeforeTheThrow)
{
    TraceFile trace("1");
    bool failed = false;
    EXPECT_EQ(0.0, NumberConverter::ConvertStringToFloatingPoint<double>("1.5x", 4, false, &failed));
    EXPECT_TRUE(failed);
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint<double>("2.5y", 4, true, nullptr),
                 ErrorException);
    const std::string text = trace.Read();
    EXPECT_NE(std::string::npos, text.find("Failed to convert \"1.5x\"")) << text;
    const std::size_t second = text.find("Failed to convert \"2.5y\"");
    ASSERT_NE(std::string::npos, second) << text;
    EXPECT_NE(std::string::npos, text.find("Throwing: ", second)) << text;
}
