#include "Support/LogLevel.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quarn::Support;

TEST(LogLevel, ParsesSettingTexts)
{
    struct Case {
        const char* m_text;
        LogLevel m_expected;
    };
    const Case cases[] = {
        {"LOG_DEBUG", LOG_DEBUG}, {"debug", LOG_DEBUG},  {"5", LOG_DEBUG},
        {"log_trace", LOG_TRACE}, {"OFF", LOG_OFF},      {"Fatal", LOG_FATAL},
        {"ERROR", LOG_ERROR},     {"warning", LOG_WARNING}, {"LOG_Info", LOG_INFO},
        {"LOG_2", LOG_ERROR},     {"+4", LOG_INFO},      {"0006", LOG_TRACE},
        // Only the full names count.
        {"WARN", LOG_OFF},        {"LOG_WARN", LOG_OFF},
        // The number parse sees the whole text, "LOG_" included.
        {"LOG_7", LOG_OFF},       {"7", LOG_TRACE},      {"2147483647", LOG_TRACE},
        {"2147483648", LOG_OFF},  {"-1", LOG_OFF},       {"abc", LOG_OFF},
        {"LOG_", LOG_OFF},        {"", LOG_OFF},         {"-", LOG_OFF},
        // Blanks around the text are not part of it.
        {" 3", LOG_WARNING},      {"3 ", LOG_WARNING},   {"\tinfo ", LOG_INFO},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, ConvertStringToLogLevel(std::string(c.m_text))) << c.m_text;
        EXPECT_EQ(c.m_expected, ConvertStringToLogLevel(quarn_wstring(c.m_text))) << c.m_text;
    }
}

// A text that names no level is told apart from "Off", so that a connection can warn of it;
// the Turkish capital I with a dot is no ASCII letter.
TEST(LogLevel, TextsThatNameNoLevelAreNotRead)
{
    for (const char* text : {"WARN", "abc", "LOG_7", "2147483648", "", " ", "LOG_", "\xC4\xb0NFO"})
    {
        LogLevel level = LOG_DEBUG;
        EXPECT_FALSE(ParseLogLevel(text, level)) << text;
        EXPECT_EQ(LOG_DEBUG, level) << text;
    }
    LogLevel level = LOG_DEBUG;
    EXPECT_TRUE(ParseLogLevel(" off ", level));
    EXPECT_EQ(LOG_OFF, level);
}

TEST(LogLevel, FiveCharacterNames)
{
    const char* const expected[] = {"OFF  ", "FATAL", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
    for (int level = LOG_MIN; level <= LOG_MAX; ++level)
    {
        EXPECT_STREQ(expected[level], ConvertLogLevelToCString(static_cast<LogLevel>(level)));
        EXPECT_EQ(5u, std::strlen(LOGLEVEL_STRINGS[level]));
    }
    EXPECT_STREQ("UNKWN", ConvertLogLevelToCString(static_cast<LogLevel>(7)));
    EXPECT_STREQ("UNKWN", ConvertLogLevelToCString(static_cast<LogLevel>(-1)));
}
