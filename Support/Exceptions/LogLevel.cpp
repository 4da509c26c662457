#include "Support/LogLevel.h"

#include <strings.h>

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

const LevelName s_levelNames[] = {
    {"Off", "0", LOG_OFF},         {"Fatal", "1", LOG_FATAL}, {"Error", "2", LOG_ERROR},
    {"Warning", "3", LOG_WARNING}, {"Info", "4", LOG_INFO},   {"Debug", "5", LOG_DEBUG},
    {"Trace", "6", LOG_TRACE}};

// Strict signed 32-bit decimal: an optional sign, then only digits. Returns false for anything
// else or a value out of range.
// TODO(numbers): use NumberConverter::ConvertStringToInt32 once it exists; the rules match.
bool ParseInt32(const std::string& in_text, std::int32_t& out_value)
{
    std::size_t position = 0;
    bool negative = false;
    if ((position < in_text.size()) && (('+' == in_text[position]) || ('-' == in_text[position])))
    {
        negative = ('-' == in_text[position]);
        ++position;
    }
    if (position >= in_text.size())
        return false;
    std::int64_t value = 0;
    for (; position < in_text.size(); ++position)
    {
        const char c = in_text[position];
        if ((c < '0') || (c > '9'))
            return false;
        value = value * 10 + (c - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if ((value > std::numeric_limits<std::int32_t>::max()) ||
        (value < std::numeric_limits<std::int32_t>::min()))
        return false;
    out_value = static_cast<std::int32_t>(value);
    return true;
}

}

const char* ConvertLogLevelToCString(LogLevel in_logLevel)
{
    if ((in_logLevel < LOG_MIN) || (in_logLevel > LOG_MAX))
        return "UNKWN";
    return LOGLEVEL_STRINGS[in_logLevel];
}

LogLevel ConvertStringToLogLevel(const std::string& in_text)
{
    const char* name = in_text.c_str();
    if ((in_text.size() > 4) && (0 == strncasecmp(name, "LOG_", 4)))
        name += 4;

    for (const LevelName& level : s_levelNames)
    {
        if ((0 == strcasecmp(name, level.m_name)) || (0 == strcasecmp(name, level.m_digit)))
            return level.m_level;
    }

    if (in_text.empty())
        return LOG_OFF;

    // The whole text, "LOG_" included, as a number.
    std::int32_t number = 0;
    if (!ParseInt32(in_text, number) || (number < 0))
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
