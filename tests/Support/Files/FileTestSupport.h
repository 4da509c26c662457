// Helpers for the file, settings and platform tests: a scratch directory, a logger that records
// its lines, and the key and parameters of a caught exception.
#ifndef QUARN_TESTS_FILETESTSUPPORT_H
#define QUARN_TESTS_FILETESTSUPPORT_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuarnTest {

using QuarnTest::TempDirectory;

// Replaces whatever the file held. The stream closes when the function returns, so a following
// ReadBytes or a file under test sees all the bytes.
inline void WriteBytes(const std::string& in_path, const std::string& in_bytes)
{
    std::ofstream out(in_path, std::ios::binary | std::ios::trunc);
    out.write(in_bytes.data(), static_cast<std::streamsize>(in_bytes.size()));
}

// A file that cannot be opened also gives an empty string, so an empty result alone does not prove
// that the file exists.
inline std::string ReadBytes(const std::string& in_path)
{
    std::ifstream in(in_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records every line that passes its level, as "LEVEL|namespace|class|function|text".
class RecordingLogger : public Quarn::Support::ILogger
{
public:
    explicit RecordingLogger(Quarn::Support::LogLevel in_level = Quarn::Support::LOG_TRACE)
        : m_level(in_level)
    {
    }

    const std::string& GetLocale() const override { return m_locale; }
    Quarn::Support::LogLevel GetLogLevel() const override { return m_level; }
    void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
    void SetLogLevel(Quarn::Support::LogLevel in_level) override { m_level = in_level; }

// A macro rather than a function, because va_start must run in the variadic method itself and name
// its last fixed parameter. It relies on the parameter names in_namespace, in_class, in_function
// and in_format, so each method using it has to keep them. The do/while makes the expansion a
// single statement.
#define QUARN_TEST_RECORD(levelName, level)                                                   \
    do {                                                                                      \
        va_list args;                                                                         \
        va_start(args, in_format);                                                            \
        Record((level), levelName, in_namespace, in_class, in_function, in_format, args);     \
        va_end(args);                                                                         \
    } while (0)

    void LogDebug(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override
    {
        QUARN_TEST_RECORD("DEBUG", Quarn::Support::LOG_DEBUG);
    }
    void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                  const Quarn::Support::ErrorException& in_exception) override
    {
        // The exception is stored as its ToString text and does not go through Record, so neither
        // the level nor m_throwOnError has a say here.
        m_lines.push_back(std::string("ERROR|") + in_namespace + "|" + in_class + "|" +
                          in_function + "|" + in_exception.ToString().GetAsUTF8());
    }
    void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override
    {
        // Thrown before anything is recorded, so m_lines stays as it was. This lets a test see how
        // code copes with a logger that fails.
        if (m_throwOnError)
            throw std::runtime_error("logger is broken");
        QUARN_TEST_RECORD("ERROR", Quarn::Support::LOG_ERROR);
    }
    void LogFatal(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override
    {
        QUARN_TEST_RECORD("FATAL", Quarn::Support::LOG_FATAL);
    }
    void LogFunctionEntrance(const char*, const char*, const char*) override {}
    void LogInfo(const char* in_namespace, const char* in_class, const char* in_function,
                 const char* in_format, ...) override
    {
        QUARN_TEST_RECORD("INFO", Quarn::Support::LOG_INFO);
    }
    void LogTrace(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override
    {
        QUARN_TEST_RECORD("TRACE", Quarn::Support::LOG_TRACE);
    }
    void LogWarning(const char* in_namespace, const char* in_class, const char* in_function,
                    const char* in_format, ...) override
    {
        QUARN_TEST_RECORD("WARN", Quarn::Support::LOG_WARNING);
    }
#undef QUARN_TEST_RECORD

    // Lines of one level, text only.
    std::vector<std::string> Texts(const std::string& in_level) const
    {
        // The result keeps the order in which the lines were logged.
        std::vector<std::string> texts;
        for (const std::string& line : m_lines)
        {
            // The bar is part of the comparison, so a level name matches only as a whole. The text
            // is what follows the last bar, so a message containing '|' itself would come back
            // shortened: "a|b" gives "b".
            if (0 == line.compare(0, in_level.size() + 1, in_level + "|"))
                texts.push_back(line.substr(line.rfind('|') + 1));
        }
        return texts;
    }

    // Public so that a test can clear it between set-up and the step it checks.
    std::vector<std::string> m_lines;
    bool m_throwOnError = false;

private:
    void Record(Quarn::Support::LogLevel in_level, const char* in_levelName,
                const char* in_namespace, const char* in_class, const char* in_function,
                const char* in_format, va_list in_args)
    {
        // Larger levels are more verbose: a line is dropped when its level lies above the
        // logger's. With m_level at LOG_DEBUG, debug lines are kept and trace lines are not.
        if (m_level < in_level)
            return;
        // vsnprintf cuts longer text to 4095 characters and always ends it with a NUL, so a long
        // message is shortened rather than written past the buffer.
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), in_format, in_args);
        m_lines.push_back(std::string(in_levelName) + "|" + in_namespace + "|" + in_class + "|" +
                          in_function + "|" + buffer);
    }

    Quarn::Support::LogLevel m_level;
    std::string m_locale = "en-US";
};

// "Key(param1, param2, ...)" of an ErrorException.
inline std::string Describe(const Quarn::Support::ErrorException& in_exception)
{
    // The separator goes in front of each parameter except the first, so two parameters give
    // "Key(a, b)" and none gives "Key()".
    std::string text = in_exception.GetMessageKeyOrText().GetAsUTF8() + "(";
    const std::vector<Quarn::Support::quarn_wstring>& params = in_exception.GetMessageParams();
    for (std::size_t i = 0; i < params.size(); ++i)
        text += (i ? ", " : "") + params[i].GetAsUTF8();
    return text + ")";
}

// Runs the action and describes the ErrorException it throws; "no exception" otherwise.
inline std::string ThrownBy(const std::function<void()>& in_action)
{
    // Only an ErrorException is turned into text. Anything else the action throws passes through
    // to the test framework, which reports the test as failed instead of returning a misleading
    // "no exception".
    try
    {
        in_action();
    }
    catch (const Quarn::Support::ErrorException& e)
    {
        return Describe(e);
    }
    return "no exception";
}

} // namespace QuarnTest

#endif
