// Date, time and timestamp holders; glibc's calendar (timegm, gmtime_r) judges the dates.
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <new>
#include <string>

using Quarn::Support::TDWDate;
using Quarn::Support::TDWTime;
using Quarn::Support::TDWTimestamp;
using TypedDataTest::CatchError;

namespace {

// Shifts a date into the offsets std::tm uses, years from 1900 and months from 0, so year 0
// becomes tm_year -1900. The time fields stay zero, which means midnight. An impossible day is
// passed on as it is, for timegm to normalise.
std::tm CalendarDay(long long in_year, int in_month, int in_day)
{
    std::tm day = {};
    day.tm_year = static_cast<int>(in_year - 1900);
    day.tm_mon = in_month - 1;
    day.tm_mday = in_day;
    return day;
}

/// True when glibc's proleptic Gregorian calendar has this day (astronomical year numbers).
bool CalendarHasDay(long long in_year, int in_month, int in_day)
{
    std::tm day = CalendarDay(in_year, in_month, in_day);
    // timegm rewrites its argument into a real date, so the month and day that come back are
    // compared with the parameters and not with `day`. For 29 February 2023 the calendar returns 1
    // March, and the answer is false.
    const time_t seconds = timegm(&day);
    std::tm back = {};
    gmtime_r(&seconds, &back);
    return (back.tm_year == day.tm_year) && (back.tm_mon == in_month - 1) && (back.tm_mday == in_day);
}

TDWTimestamp ParseTimestamp(const std::string& in_text, bool in_throw)
{
    // Goes through the default constructor and Set rather than the text constructor. The
    // difference matters: Set checks only the form of the text, so a month of 13 gets through here
    // even with in_throw true.
    TDWTimestamp value;
    value.Set(in_text.data(), in_text.size(), in_throw);
    return value;
}

// A calendar day with the std::tm offsets already undone, so its fields compare directly with
// those of a timestamp.
struct Today
{
    int m_year;
    int m_month;
    int m_day;
};

Today LocalToday()
{
    const time_t now = time(nullptr);
    // Uses the local time zone and not UTC, because a timestamp parsed from a time alone is
    // expected to carry the local date.
    std::tm local = {};
    localtime_r(&now, &local);
    return Today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}

TEST(DateTimeTest, EveryDayOfYearsOneToNineThousandNineHundredNinetyNine)
{
    std::tm first = CalendarDay(1, 1, 1);
    std::tm last = CalendarDay(9999, 12, 31);
    int previousMonth = 1;
    // Day 0 of month 1 in year 1 matches the month and year of the first step, so the month-end
    // check below is skipped until a whole month has been walked.
    int previousDay = 0;
    long long previousYear = 1;
    // timegm works in UTC, where no day is shortened or lengthened by daylight saving, so 86400
    // seconds move exactly one calendar day. Years before 1970 give negative seconds, so time_t
    // has to be signed and wide enough for year 9999.
    for (time_t seconds = timegm(&first); seconds <= timegm(&last); seconds += 86400)
    {
        std::tm day = {};
        gmtime_r(&seconds, &day);
        const long long year = day.tm_year + 1900LL;
        // A new month means the previous day was the last of its month. Stepping from 28 February
        // 2023 to 1 March makes the check below ask for 29 February 2023, which must be refused.
        if ((day.tm_mon + 1 != previousMonth) || (year != previousYear))
        {
            // The day after a month's last one is not a date.
            ASSERT_FALSE(TDWDate::Validate(static_cast<int16_t>(previousYear),
                                           static_cast<uint16_t>(previousMonth),
                                           static_cast<uint16_t>(previousDay + 1)))
                << previousYear << "-" << previousMonth << "-" << previousDay + 1;
        }
        ASSERT_TRUE(TDWDate::Validate(static_cast<int16_t>(year), static_cast<uint16_t>(day.tm_mon + 1),
                                      static_cast<uint16_t>(day.tm_mday)))
            << year << "-" << day.tm_mon + 1 << "-" << day.tm_mday;
        previousYear = year;
        previousMonth = day.tm_mon + 1;
        previousDay = day.tm_mday;
    }
    // The loop looks past a month's end only when the next month begins, so the end of the final
    // month needs a check of its own.
    EXPECT_FALSE(TDWDate::Validate(9999, 12, 32));
}

TEST(DateTimeTest, YearsBeforeOneAndOutOfRangeFields)
{
    // Year -y is the calendar's year 1 - y: -1 is year 0, a leap year.
    for (int year = 1; year <= 9999; ++year)
        ASSERT_EQ(CalendarHasDay(1 - year, 2, 29), TDWDate::Validate(static_cast<int16_t>(-year), 2, 29)) << -year;

    struct Case
    {
        int16_t m_year;
        uint16_t m_month;
        uint16_t m_day;
        bool m_valid;
    };
    // Year 0 does not exist for the holder, and years run from -9999 to 9999. The value 10000
    // still fits int16_t, so it is the range check that refuses it and not a wrapped number.
    const Case cases[] = {{0, 1, 1, false},     {10000, 1, 1, false}, {-9999, 1, 1, true},
                          {-10000, 1, 1, false}, {2024, 0, 1, false},  {2024, 13, 1, false},
                          {2024, 1, 0, false},   {2024, 2, 29, true},  {2023, 2, 29, false},
                          {-1, 2, 29, true},     {-2, 2, 29, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m_valid, TDWDate::Validate(c.m_year, c.m_month, c.m_day)) << c.m_year << "-" << c.m_month << "-" << c.m_day;

    // Seconds go up to 61, which leaves room for leap seconds, and the fraction counts billionths,
    // so 999999999 is its largest value. Each refused case below is one step beyond a single
    // limit.
    EXPECT_TRUE(TDWTime::Validate(23, 59, 61, 999999999));
    EXPECT_FALSE(TDWTime::Validate(24, 0, 0, 0));
    EXPECT_FALSE(TDWTime::Validate(0, 60, 0, 0));
    EXPECT_FALSE(TDWTime::Validate(0, 0, 62, 0));
    EXPECT_FALSE(TDWTime::Validate(0, 0, 0, 1000000000));
}

TEST(DateTimeTest, TimestampTexts)
{
    struct Case
    {
        const char* m_text;
        int16_t m_year;
        uint16_t m_month;
        uint16_t m_day;
        uint16_t m_hour;
        uint16_t m_minute;
        uint16_t m_second;
        uint32_t m_fraction;
    };
    // Fraction digits are read as if padded with zeros on the right to nine places: ".5" is
    // 500000000, while ".000000001" is 1. A date without a time, even with a trailing space, means
    // midnight.
    const Case cases[] = {
        {"2023-11-14 22:13:20", 2023, 11, 14, 22, 13, 20, 0},
        {"2023-11-14 22:13:20.5", 2023, 11, 14, 22, 13, 20, 500000000},
        {"2023-11-14 22:13:20.000000001", 2023, 11, 14, 22, 13, 20, 1},
        {"2023-11-14 23:59:61.123456789", 2023, 11, 14, 23, 59, 61, 123456789},
        {"-0044-03-15 12:00:00", -44, 3, 15, 12, 0, 0, 0},
        {"2023-11-14 ", 2023, 11, 14, 0, 0, 0, 0},
        {"2023-11-14", 2023, 11, 14, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const TDWTimestamp value(c.m_text, std::strlen(c.m_text), true);
        EXPECT_EQ(c.m_year, value.m_year);
        EXPECT_EQ(c.m_month, value.m_month);
        EXPECT_EQ(c.m_day, value.m_day);
        EXPECT_EQ(c.m_hour, value.m_hour);
        EXPECT_EQ(c.m_minute, value.m_minute);
        EXPECT_EQ(c.m_second, value.m_second);
        EXPECT_EQ(c.m_fraction, value.m_fraction);
    }
}

TEST(DateTimeTest, BadTimestampTextsNameTheFailingPart)
{
    struct Case
    {
        const char* m_text;
        const char* m_key;
        const char* m_param;
    };
    // A wrong layout, such as a missing digit, a wrong date separator or ten fraction digits,
    // gives the format key; a wrong character where a digit or the fraction point belongs gives
    // the value key. The parameter shows which stage failed: the date stage reports the whole
    // text, the time stage only what follows the date, and the final range check the whole text
    // again.
    const Case cases[] = {
        {"2023-1", "InvalidTimestampFormat", "2023-1"},
        {"2023-1-14", "InvalidTimestampFormat", "2023-1-14"},
        {"2023-11/14", "InvalidTimestampFormat", "2023-11/14"},
        {"20x3-11-14", "InvalidTimestampValue", "20x3-11-14"},
        {"+023-11-14", "InvalidTimestampValue", "+023-11-14"},
        {"2023-11-14T22:13:20", "InvalidTimestampFormat", "T22:13:20"},
        {"2023-11-14  22:13:20", "InvalidTimestampFormat", " 22:13:20"},
        {"2023-11-14 22:13:20.1234567891", "InvalidTimestampFormat", "22:13:20.1234567891"},
        {"2023-11-14 22:13:20.", "InvalidTimestampValue", "22:13:20."},
        {"2023-11-14 22:13:20,5", "InvalidTimestampValue", "22:13:20,5"},
        {"2023-11-14 22:13:2x", "InvalidTimestampValue", "22:13:2x"},
        {"2023-11-14 22-13-20", "InvalidTimestampFormat", "22-13-20"},
        {"22:13:20.5x", "InvalidTimestampValue", "22:13:20.5x"},
        {"2023-11-14 23:59:62", "InvalidTimestampValue", "2023-11-14 23:59:62"},
        {"2023-02-29", "InvalidTimestampValue", "2023-02-29"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const TypedDataTest::ThrownError error =
            CatchError([&] { TDWTimestamp(c.m_text, std::strlen(c.m_text), true); });
        EXPECT_EQ(c.m_key, error.m_key);
        EXPECT_EQ(std::vector<std::string>{c.m_param}, error.m_params);
    }
    // Empty text is a format error, whether it comes as an empty string or as a null pointer with
    // length 0.
    EXPECT_EQ("InvalidTimestampFormat", CatchError([] { ParseTimestamp("", true); }).m_key);
    EXPECT_EQ("InvalidTimestampFormat",
              CatchError([] { TDWTimestamp value; value.Set(nullptr, 0, true); }).m_key);
}

TEST(DateTimeTest, RangesAreCheckedOnlyByTheThrowingConstructor)
{
    const char* const text = "2023-13-45 25:61:99";
    // The text is well formed but its numbers are out of range. Set stores them even when asked to
    // throw, so the caller has to ask IsValid; the constructor with true refuses the same text,
    // and with false it keeps the numbers too.
    TDWTimestamp value = ParseTimestamp(text, true);
    EXPECT_EQ(13, value.m_month);
    EXPECT_EQ(99, value.m_second);
    EXPECT_FALSE(value.IsValid());
    EXPECT_TRUE(CatchError([&] { TDWTimestamp(text, std::strlen(text), true); }).m_thrown);
    EXPECT_EQ(45, TDWTimestamp(text, std::strlen(text), false).m_day);

    // Text that cannot be parsed, when throwing is off, leaves every field checked here at the
    // maximum of its type: 32767 for the signed year, 65535 for 16-bit fields. Such a holder can
    // be told from a real date because IsValid refuses it.
    const TDWTimestamp invalid("abcdefg", 7, false);
    EXPECT_EQ(32767, invalid.m_year);
    EXPECT_EQ(65535, invalid.m_month);
    EXPECT_EQ(65535, invalid.m_second);
    EXPECT_EQ(4294967295u, invalid.m_fraction);
    EXPECT_FALSE(invalid.IsValid());
}

TEST(DateTimeTest, DateOnlyAndTimeOnlyTexts)
{
    // Set on a holder with a time keeps it; the constructor starts from midnight.
    TDWTimestamp value = ParseTimestamp("2000-01-01 10:20:30.25", true);
    value.Set("2023-11-14", 10, true);
    EXPECT_EQ(10, value.m_hour);
    EXPECT_EQ(250000000u, value.m_fraction);
    EXPECT_EQ(14, value.m_day);
    EXPECT_EQ(0, TDWTimestamp("2023-11-14", 10, true).m_hour);

    // A time alone takes today's local date, whichever side of midnight the parse fell on.
    const Today before = LocalToday();
    const TDWTimestamp timeOnly("22:13:20.5", 10, true);
    const Today after = LocalToday();
    // All three fields are compared with one reading of the clock at a time. Mixing them could
    // accept a date that was neither day, for example when the month changes between the two
    // readings.
    const bool isBefore = (before.m_year == timeOnly.m_year) && (before.m_month == timeOnly.m_month) &&
                          (before.m_day == timeOnly.m_day);
    const bool isAfter = (after.m_year == timeOnly.m_year) && (after.m_month == timeOnly.m_month) &&
                         (after.m_day == timeOnly.m_day);
    EXPECT_TRUE(isBefore || isAfter);
    EXPECT_EQ(22, timeOnly.m_hour);
    EXPECT_EQ(500000000u, timeOnly.m_fraction);
}

TEST(DateTimeTest, HashesAndLayouts)
{
    TDWTime a;
    a.m_hour = 10;
    a.m_minute = 20;
    a.m_second = 30;
    TDWTime b = a;
    b.m_fraction = 123;
    // The two times differ only in the fraction, 0 against 123, and must still hash alike. Hashing
    // a time therefore ignores the fraction, whereas the seconds changed below do count.
    EXPECT_EQ(TDWTime::Hash(reinterpret_cast<const unsigned char*>(&a), 7),
              TDWTime::Hash(reinterpret_cast<const unsigned char*>(&b), 7));
    b.m_second = 31;
    EXPECT_NE(TDWTime::Hash(reinterpret_cast<const unsigned char*>(&a), 7),
              TDWTime::Hash(reinterpret_cast<const unsigned char*>(&b), 7));

    TDWTimestamp x = ParseTimestamp("2023-11-14 22:13:20.5", true);
    TDWTimestamp y = ParseTimestamp("2023-11-14 22:13:20.6", true);
    // Unlike the time holder, a timestamp includes its fraction in the hash, so .5 and .6 of the
    // same second must differ.
    EXPECT_NE(TDWTimestamp::Hash(reinterpret_cast<const unsigned char*>(&x), 7),
              TDWTimestamp::Hash(reinterpret_cast<const unsigned char*>(&y), 7));

    alignas(TDWTime) unsigned char storage[sizeof(TDWTime)];
    // The storage is filled with a non-zero pattern first, so any byte the constructor leaves
    // unwritten, padding included, shows up in the loop below.
    std::memset(storage, 0xAA, sizeof(storage));
    new (storage) TDWTime();
    for (unsigned char byte : storage)
        EXPECT_EQ(0, byte);

    // A default date is a real day, 1 January 1900, and not all zeros, since month 0 and day 0
    // would fail Validate.
    const TDWDate date;
    EXPECT_EQ(1900, date.m_year);
    EXPECT_EQ(1, date.m_month);
    EXPECT_EQ(1, date.m_day);
}
