#include "Support/LogLevel.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/AsciiCase.h"

#include <cstdint>
#include <limits>

namespace Quarn {
namespace Support {

const char* const LOGLEVEL_STRINGS[LOG_MAX + 1] = {"OFF  ", "FATAL", "ERROR", "WARN ",
                                                   "INFO ", "DEBUG", "TRACE"};

namespace {

struct LevelName {
    const char* m_name;
    const char* m_digit;
    LogLevel m_level;
};

const LevelName s_levelNames[] = {{"Off", "0", LOG_OFF},     {"Fatal", "1", LOG_FATAL},
                                  {"Error", "2", LOG_ERROR}, {"Warning", "3", LOG_WARNING},
                                  {"Info", "4", LOG_INFO},   {"Debug", "5", LOG_DEBUG},
                                  {"Trace", "6", LOG_TRACE}};

}

const char* ConvertLogLevelToCString(LogLevel in_logLevel)
{
    if ((in_logLevel < LOG_MIN) || (in_logLevel > LOG_MAX))
        return "UNKWN";
    return LOGLEVEL_STRINGS[in_logLevel];
}

LogLevel ConvertStringToLogLevel(const std::string& in_text)
{
    std::string_view name(in_text);
    if ((name.size() > 4) && StartsWithIgnoringAsciiCase(name, "LOG_"))
        name.remove_prefix(4);

    for (const LevelName& level : s_levelNames)
    {
        if (EqualsIgnoringAsciiCase(name, level.m_name) ||
            EqualsIgnoringAsciiCase(name, level.m_digit))
            return level.m_level;
    }

    if (in_text.empty())
        return LOG_OFF;

    // The whole text, "LOG_" included, as a number.
    std::int32_t number = 0;
    try
    {
        number = NumberConverter::ConvertStringToInt32(in_text, true);
    }
    catch (const ErrorException&)
    {
        return LOG_OFF;
    }
    if (number < 0)
        return LOG_OFF;
    if (number > LOG_MAX)
        return LOG_MAX;
    return static_cast<LogLevel>(number);
}

LogLevel ConvertStringToLogLevel(const quarn_wstring& in_text)
{
    return ConvertStringToLogLevel(in_text.GetAsUTF8());
}

}
}
