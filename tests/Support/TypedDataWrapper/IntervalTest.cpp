// Interval holders: layouts, validity, hashing and the two text parsers.
#include "Support/TypedDataWrapper/DataTypeUtilities/ConvertSlices.h"
#include "Support/TypedDataWrapper/TDWDayHourInterval.h"
#include "Support/TypedDataWrapper/TDWDayMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWHourMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using namespace Quarn::Support;
using TypedDataTest::CatchError;

namespace {

// Checks the interval holders themselves: their memory layout and hash, the bounds of their
// fields, and the parsing of day-second and year-month text. Helpers build a holder from text in
// throwing or quiet mode, so the same input can be tried both ways. Throwing mode refuses a bad
// form and fields out of range; quiet mode reports a bad form by filling the fields with
// UINT32_MAX, and leaves the range to IsValid. ConvertSlices, which turns pieces of a text into
// numbers, is tested last.
template <typename T>
const unsigned char* Bytes(const T& in_value)
{
    return reinterpret_cast<const unsigned char*>(&in_value);
}

/// A default holder built over garbage is all zero, padding included; the hash covers the
/// fields and the sign flag, never the padding.
template <typename T>
void ExpectZeroedAndHashedUpToTheSign(size_t in_hashedBytes)
{
    // Raw storage with the holder's alignment lets every byte be inspected after construction,
    // padding included.
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xAA, sizeof(storage));
    T* value = new (storage) T();
    for (unsigned char byte : storage)
        EXPECT_EQ(0, byte);
    const uint64_t plain = T::Hash(storage, 5);
    // The sign flag is followed by padding up to the next multiple of four, so the last byte
    // belongs to no field and must not change the hash.
    storage[sizeof(T) - 1] = 0x55;
    EXPECT_EQ(plain, T::Hash(storage, 5));
    // The flag is the last byte that counts: two intervals differing only in sign must hash
    // differently.
    value->m_isNegative = true;
    EXPECT_NE(plain, T::Hash(storage, 5));
    // The hashed length runs through the one-byte flag. Five 32-bit fields put it at offset 20,
    // giving 21.
    EXPECT_EQ(offsetof(T, m_isNegative) + 1, in_hashedBytes);
}

TDWDaySecondInterval DaySecond(const std::string& in_text, bool in_throw)
{
    TDWDaySecondInterval value;
    value.Set(in_text, in_throw);
    return value;
}

TDWYearMonthInterval YearMonth(const std::string& in_text, unsigned int in_precision, bool in_throw)
{
    TDWYearMonthInterval value;
    value.Set(in_text.data(), in_text.size(), in_precision, in_throw);
    return value;
}

}

TEST(IntervalTest, LayoutsAndHashes)
{
    // The numbers are four bytes for each field plus one for the sign, so 5 means one field and 17
    // means four.
    ExpectZeroedAndHashedUpToTheSign<TDWSingleFieldInterval>(5);
    ExpectZeroedAndHashedUpToTheSign<TDWYearMonthInterval>(9);
    ExpectZeroedAndHashedUpToTheSign<TDWDayHourInterval>(9);
    ExpectZeroedAndHashedUpToTheSign<TDWDayMinuteInterval>(13);
    ExpectZeroedAndHashedUpToTheSign<TDWDaySecondInterval>(21);
    ExpectZeroedAndHashedUpToTheSign<TDWHourMinuteInterval>(9);
    ExpectZeroedAndHashedUpToTheSign<TDWHourSecondInterval>(17);
    ExpectZeroedAndHashedUpToTheSign<TDWMinuteSecondInterval>(13);
    ExpectZeroedAndHashedUpToTheSign<TDWSecondInterval>(9);
}

TEST(IntervalTest, ValidityBounds)
{
    TDWDaySecondInterval daySecond;
    // The largest leading value has nine digits; one more, 1000000000, is refused further down.
    daySecond.m_day = 999999999;
    daySecond.m_hour = 23;
    daySecond.m_minute = 59;
    daySecond.m_second = 59;
    daySecond.m_fraction = 4000000000u;
    // IsValid leaves the fraction alone; Validate bounds it.
    EXPECT_TRUE(daySecond.IsValid());
    EXPECT_FALSE(TDWDaySecondInterval::Validate(999999999, 23, 59, 59, 1000000000));
    EXPECT_TRUE(TDWDaySecondInterval::Validate(999999999, 23, 59, 59, 999999999));
    daySecond.m_day = 1000000000;
    EXPECT_FALSE(daySecond.IsValid());

    // Trailing fields stop one short of a carry: month 11, hour 23, minute and second 59. A
    // fraction, like a leading field, ends at 999999999.
    EXPECT_TRUE(TDWYearMonthInterval::Validate(999999999, 11));
    EXPECT_FALSE(TDWYearMonthInterval::Validate(1, 12));
    EXPECT_FALSE(TDWDayHourInterval::Validate(1, 24));
    EXPECT_FALSE(TDWDayMinuteInterval::Validate(1, 23, 60));
    EXPECT_FALSE(TDWHourMinuteInterval::Validate(1000000000, 0));
    EXPECT_FALSE(TDWHourSecondInterval::Validate(1, 1, 60, 0));
    EXPECT_FALSE(TDWMinuteSecondInterval::Validate(1, 1, 1000000000));
    EXPECT_TRUE(TDWSecondInterval::Validate(999999999, 999999999));
    EXPECT_FALSE(TDWSingleFieldInterval::Validate(1000000000));
    TDWHourSecondInterval hourSecond;
    hourSecond.m_hour = 999999999;
    EXPECT_TRUE(hourSecond.IsValid());
}

TEST(IntervalTest, DaySecondTexts)
{
    struct Case
    {
        const char* m_text;
        // Day, hour, minute, second, fraction. The fraction is the plain number after the point
        // with no scaling, so .5 and .000005 both give 5.
        uint32_t m_fields[5];
        // A zero interval drops its minus sign, so \"-0 00:00:00.0\" expects false.
        bool m_negative;
    };
    const Case cases[] = {
        {"1 02:03:04.5", {1, 2, 3, 4, 5}, false},
        {"-3 4:5:6.0", {3, 4, 5, 6, 0}, true},
        {"+10 23:59:59.000005", {10, 23, 59, 59, 5}, false},
        {"-0 00:00:00.0", {0, 0, 0, 0, 0}, false},
        {"999999999 0:0:0.1234567890", {999999999, 0, 0, 0, 1234567890u}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const TDWDaySecondInterval value = DaySecond(c.m_text, true);
        const uint32_t fields[5] = {value.m_day, value.m_hour, value.m_minute, value.m_second, value.m_fraction};
        EXPECT_EQ(0, std::memcmp(c.m_fields, fields, sizeof(fields)));
        EXPECT_EQ(c.m_negative, value.m_isNegative);
    }

    // The form is strict: the fraction is required, one blank follows the day, and a sign may
    // stand only at the front. Eleven nines fail because they do not fit 32 bits, whereas the ten
    // digits 1234567890 above do.
    const char* const bad[] = {"", "-", "1 02:03:04", " 1 02:03:04.5", "1  02:03:04.5", "1 24:00:00.0",
                               "1 02:60:00.0", "1000000000 0:0:0.0", "1 02:03:04.-5", "1 02:03:04.5x",
                               "1 2:3:4.99999999999"};
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ("InvalidDaySecondIntervalValue", CatchError([&] { DaySecond(text, true); }).m_key);
    }
    // The message quotes the body without its leading sign.
    EXPECT_EQ(std::vector<std::string>{"1 2:3"}, CatchError([] { DaySecond("-1 2:3", true); }).m_params);

    // Without throwing only the form is checked.
    const TDWDaySecondInterval loose = DaySecond("1 24:00:00.0", false);
    EXPECT_EQ(24u, loose.m_hour);
    EXPECT_FALSE(loose.IsValid());
    // The sign is taken off before the body is read, so it survives the failure while the fields
    // become UINT32_MAX.
    const TDWDaySecondInterval failed = DaySecond("-1 02:03", false);
    EXPECT_EQ(UINT32_MAX, failed.m_day);
    EXPECT_EQ(UINT32_MAX, failed.m_fraction);
    EXPECT_TRUE(failed.m_isNegative);
}

TEST(IntervalTest, TextBeyondTheGivenLengthIsNeverRead)
{
    // The message quotes the body up to the given length, not to a NUL that may not exist.
    const char text[] = {'-', '1', ' ', '2', 'X', 'Y'};
    TDWDaySecondInterval value;
    // Four characters are \"-1 2\"; without the sign the message must quote \"1 2\" and nothing of
    // the X and Y behind it.
    EXPECT_EQ(std::vector<std::string>{"1 2"}, CatchError([&] { value.Set(text, 4, true); }).m_params);
    TDWYearMonthInterval yearMonth;
    EXPECT_EQ(std::vector<std::string>{"1"}, CatchError([&] { yearMonth.Set(text, 2, true); }).m_params);
}

TEST(IntervalTest, YearMonthTexts)
{
    // Only the first dash is a sign; the second separates year from month.
    TDWYearMonthInterval value = YearMonth("-1-2", 9, true);
    EXPECT_EQ(1u, value.m_year);
    EXPECT_EQ(2u, value.m_month);
    EXPECT_TRUE(value.m_isNegative);
    value = YearMonth("+12-11", 9, true);
    EXPECT_EQ(12u, value.m_year);
    EXPECT_FALSE(value.m_isNegative);
    EXPECT_FALSE(YearMonth("-0-0", 9, true).m_isNegative);
    // Quiet mode keeps a month of 12, since the form is right and just the range is not.
    EXPECT_EQ(12u, YearMonth("12-12", 9, false).m_month);

    for (const char* text : {"12-12", "1--2", "1-2-3", "1- 2", "12", "-", "", "1000000000-1x"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ("InvalidYearMonthIntervalValue", CatchError([&] { YearMonth(text, 19, true); }).m_key);
    }

    // The 12 passed below is the length of the text, not a precision. With no precision given the
    // limit is nine digits, which the ten-digit year exceeds and the message reports.
    const TypedDataTest::ThrownError precision = CatchError([] {
        TDWYearMonthInterval interval;
        interval.Set("1000000000-1", 12, true);
    });
    EXPECT_EQ("LeadingPrecisionExceeded", precision.m_key);
    EXPECT_EQ(std::vector<std::string>{"9"}, precision.m_params);
    EXPECT_EQ("LeadingPrecisionExceeded", CatchError([] { YearMonth("12345-1", 4, true); }).m_key);
    // A precision above 19 tests like 19: every 32-bit year fits, and only the range check fails.
    EXPECT_EQ("InvalidYearMonthIntervalValue", CatchError([] { YearMonth("4000000000-1", 25, true); }).m_key);
    // Exceeding the precision in quiet mode marks both fields as failed, just as a bad form does.
    const TDWYearMonthInterval failed = YearMonth("12345-1", 4, false);
    EXPECT_EQ(UINT32_MAX, failed.m_year);
    EXPECT_EQ(UINT32_MAX, failed.m_month);
}

TEST(IntervalTest, SlicesFillTheirFields)
{
    // Nonzero starting values show that fields without a slice are really set to 0.
    uint32_t a = 7, b = 7, c = 7, d = 7, e = 7;
    uint32_t* five[5] = {&a, &b, &c, &d, &e};
    // Offsets of the separators: in \"12:34:+56\" the colons are at 2 and 5, which makes three
    // slices.
    const unsigned long positions[] = {2, 5};
    ConvertSlices("12:34:+56", 9, positions, 2, five);
    EXPECT_EQ(12u, a);
    EXPECT_EQ(34u, b);
    EXPECT_EQ(56u, c);
    EXPECT_EQ(0u, d);
    EXPECT_EQ(0u, e);
    // With a count of 0 the positions are ignored and the whole text is one slice. 4294967295 is
    // the largest value that fits; the next one throws.
    ConvertSlices("4294967295", 10, positions, 0, five);
    EXPECT_EQ(4294967295u, a);
    EXPECT_EQ(0u, b);
    EXPECT_TRUE(CatchError([&] { ConvertSlices("4294967296", 10, positions, 0, five); }).m_thrown);
    EXPECT_TRUE(CatchError([&] { ConvertSlices("1::3", 4, positions, 2, five); }).m_thrown);
}
