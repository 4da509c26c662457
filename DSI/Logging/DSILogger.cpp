/*
 * Decides which log calls are written and turns each accepted one into a call of LogLine, which a
 * derived logger supplies. The variadic methods share one macro that filters first and then passes
 * the arguments on as a va_list. Exceptions take another path: their text is looked up through the
 * DSI driver's message source in the logger's locale and is then logged as a plain string.
 * LogLineFormatted is the unfiltered way in, so its callers here ask IsLogged first.
 */
#include "DSI/DSILogger.h"

#include "DSI/DSIDriverSingleton.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::LOG_MAX;
using Support::LOG_MIN;
using Support::LogLevel;

namespace {

// The logger's settings come from the driver's settings file.
std::string ReadLogLevelSetting()
{
    return Support::QuarnSettingReader::GetLogLevel();
}

std::string ReadLogNamespaceSetting()
{
    return Support::QuarnSettingReader::GetLogNamespace();
}

std::string ReadDriverLocaleSetting()
{
    return Support::QuarnSettingReader::GetDriverLocale();
}

}

// Expands only inside a void variadic method whose parameters are named in_namespace, in_class,
// in_function and in_format, since it uses those names and returns directly. The filter runs
// before va_start, so the early return has no va_end to make up for and a suppressed line costs no
// formatting. Once started, the list must be ended on both ways out, hence the catch that ends it
// and rethrows.
#define QUARN_DSILOGGER_FORWARD(level)                                                             \
    do                                                                                             \
    {                                                                                              \
        if (!IsLogged((level), in_namespace))                                                      \
            return;                                                                                \
        va_list args;                                                                              \
        va_start(args, in_format);                                                                 \
        try                                                                                        \
        {                                                                                          \
            LogLine((level), in_namespace, in_class, in_function, in_format, args);                \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            va_end(args);                                                                          \
            QUARN_RETHROW();                                                                       \
        }                                                                                          \
        va_end(args);                                                                              \
    } while (0)

// Level, namespace and locale are read once here, so a later change of the settings does not reach
// a logger that already exists.
DSILogger::DSILogger()
    : m_logLevel(Support::ConvertStringToLogLevel(ReadLogLevelSetting())),
      m_logNamespace(ReadLogNamespaceSetting()),
      m_locale(ReadDriverLocaleSetting())
{
}

// Level and namespace come from the caller, but the locale still comes from the settings.
DSILogger::DSILogger(LogLevel in_logLevel, const std::string& in_logNamespace)
    : m_logLevel(in_logLevel),
      m_logNamespace(in_logNamespace),
      m_locale(ReadDriverLocaleSetting())
{
    // A level outside LOG_MIN to LOG_MAX counts as a programming error and goes to the abort
    // routine instead of being clamped.
    if (!((in_logLevel >= LOG_MIN) && (in_logLevel <= LOG_MAX)))
    {
        Support::Impl::AbortNoThrow(
            __func__, __FILE__, __LINE__, "Assertion Failed: %s",
            "(\"Invalid Log Level\", (in_logLevel >= LOG_MIN) && (in_logLevel <= LOG_MAX))");
    }
}

DSILogger::~DSILogger() {}

// A line passes when its level is not above the logger's and its namespace begins with the
// configured one. The match is a plain prefix without regard to "::": a filter of "Quarn::DSI"
// admits "Quarn::DSI::Core" and also "Quarn::DSIExtra", but not "Quarn".
bool DSILogger::IsLogged(LogLevel in_logLevel, const char* in_namespace) const
{
    if (GetLogLevel() < in_logLevel)
        return false;
    if (m_logNamespace.empty())
        return true;
    // A null namespace is compared as empty text, so it is logged only when no namespace filter is
    // set.
    const char* name = (nullptr != in_namespace) ? in_namespace : "";
    return 0 == std::strncmp(name, m_logNamespace.c_str(), m_logNamespace.size());
}

// Does not consult IsLogged. A caller that wants filtering must do it beforehand, as LogError and
// LogFunctionEntrance do.
void DSILogger::LogLineFormatted(LogLevel in_logLevel, const char* in_namespace,
                                 const char* in_class, const char* in_function,
                                 const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    try
    {
        LogLine(in_logLevel, in_namespace, in_class, in_function, in_format, args);
    }
    catch (...)
    {
        va_end(args);
        QUARN_RETHROW();
    }
    va_end(args);
}

void DSILogger::LogDebug(const char* in_namespace, const char* in_class, const char* in_function,
                         const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_DEBUG);
}

void DSILogger::LogError(const char* in_namespace, const char* in_class, const char* in_function,
                         const Support::ErrorException& in_exception)
{
    // Checked before the text is built, because the message lookup and the UTF-8 conversion would
    // be wasted on a line that is filtered out.
    if (!IsLogged(Support::LOG_ERROR, in_namespace))
        return;

    Support::quarn_wstring text;
    // No driver may be registered, for example before start-up has finished; the exception's own
    // ToString then stands in for the localized message.
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    if (nullptr != driver)
    {
        Support::SharedPtr<Support::IMessageSource> msgSource = driver->GetMessageSource();
        QUARN_ASSERT(msgSource);
        text = in_exception.GetMessageText(msgSource, m_locale);
    }
    else
    {
        text = in_exception.ToString();
    }
    const std::string utf8 = text.GetAsUTF8();
    // The text goes in as an argument and not as the format, so a percent sign inside a message is
    // printed and not read as a conversion. The named string keeps the characters alive until the
    // call returns.
    LogLineFormatted(Support::LOG_ERROR, in_namespace, in_class, in_function, "%s", utf8.c_str());
}

void DSILogger::LogError(const char* in_namespace, const char* in_class, const char* in_function,
                         const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_ERROR);
}

void DSILogger::LogFatal(const char* in_namespace, const char* in_class, const char* in_function,
                         const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_FATAL);
}

void DSILogger::LogFunctionEntrance(const char* in_namespace, const char* in_class,
                                    const char* in_function)
{
    // LogLineFormatted does no filtering, so the trace level has to be tested here.
    if (!IsLogged(Support::LOG_TRACE, in_namespace))
        return;
    LogLineFormatted(Support::LOG_TRACE, in_namespace, in_class, in_function, "%s",
                     "+++++ enter +++++");
}

void DSILogger::LogInfo(const char* in_namespace, const char* in_class, const char* in_function,
                        const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_INFO);
}

void DSILogger::LogTrace(const char* in_namespace, const char* in_class, const char* in_function,
                         const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_TRACE);
}

void DSILogger::LogWarning(const char* in_namespace, const char* in_class, const char* in_function,
                           const char* in_format, ...)
{
    QUARN_DSILOGGER_FORWARD(Support::LOG_WARNING);
}

}
}

#undef QUARN_DSILOGGER_FORWARD
