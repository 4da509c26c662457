/*
 * Converts log levels to fixed-width text and parses them from names or numbers. ParseLogLevel()
 * does the parsing and reports failure, while the ConvertStringToLogLevel() overloads build on it
 * and fall back to LOG_OFF.
 */
#include "Support/LogLevel.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/AsciiCase.h"
#include "Support/StringUtilities.h"

#include <cstdint>
#include <limits>

namespace Quarn {
namespace Support {

// Indexed by the numeric level, so the order must follow the enum. The names are padded to five
// characters, which keeps log columns aligned.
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
    // Guards the table index against values cast from outside the enum; the fallback is five
    // characters wide too.
    if ((in_logLevel < LOG_MIN) || (in_logLevel > LOG_MAX))
        return "UNKWN";
    return LOGLEVEL_STRINGS[in_logLevel];
}

bool ParseLogLevel(const std::string& in_text, LogLevel& out_level)
{
    std::string text(in_text);
    LTrim(RTrim(text));
    std::string_view name(text);
    // The size test keeps a bare "LOG_" from shrinking to an empty name. "LOG_Info" is compared as
    // "Info".
    if ((name.size() > 4) && StartsWithIgnoringAsciiCase(name, "LOG_"))
        name.remove_prefix(4);

    for (const LevelName& level : s_levelNames)
    {
        if (EqualsIgnoringAsciiCase(name, level.m_name) ||
            EqualsIgnoringAsciiCase(name, level.m_digit))
        {
            out_level = level.m_level;
            return true;
        }
    }

    if (text.empty())
        return false;

    // The whole text, "LOG_" included, as a number.
    std::int32_t number = 0;
    try
    {
        number = NumberConverter::ConvertStringToInt32(text, true);
    }
    catch (const ErrorException&)
    {
        return false;
    }
    // Out-of-range numbers are clamped before the cast, not rejected: -2 gives LOG_OFF and 99
    // gives LOG_MAX.
    if (number < 0)
        out_level = LOG_OFF;
    else if (number > LOG_MAX)
        out_level = LOG_MAX;
    else
        out_level = static_cast<LogLevel>(number);
    return true;
}

const char* LogLevelSpellings()
{
    return "Off, Fatal, Error, Warning, Info, Debug, Trace or a number from 0 to 6";
}

LogLevel ConvertStringToLogLevel(const std::string& in_text)
{
    LogLevel level = LOG_OFF;
    // Unrecognized text and a real "Off" look the same here; ParseLogLevel() tells them apart.
    return ParseLogLevel(in_text, level) ? level : LOG_OFF;
}

LogLevel ConvertStringToLogLevel(const quarn_wstring& in_text)
{
    return ConvertStringToLogLevel(in_text.GetAsUTF8());
}

}
}
