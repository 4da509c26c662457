/*
 * Checks the holders that split stored numbers into dates, times and intervals, and the vectors
 * that read such holders from a column. Dates are compared with gmtime_r over chosen seconds,
 * whole cycles of days and the ends of the range. Intervals are compared with fixed texts and
 * then, for random fields, parsed back by readBack and set against the sum of what went in. The
 * composite holders take a pointer to raw bytes, so the tests first write the fields into a Bytes
 * in stored order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "VectorFixture.h"
#include "raziv/ValueVectorTyped.h"

namespace {

using namespace Raziv;
using VectorTest::Bytes;
using VectorTest::padded;
using VectorTest::textOf;
using VectorTest::written;

// Dates and times split in UTC agree with the C library's calendar, before and after 1970 and
// past 2038.
TEST(DateTimeHolder, FieldsAgreeWithGmtime) {
  // Covers both sides of midnight and of 1970, the last second a signed 32-bit count can hold and
  // the one after it, and a leap day: 951782400 is day 11016, 29 February 2000, and 951868799 is
  // its last second.
  const long long seconds[] = {0,
                               -1,
                               86399,
                               -86400,
                               951782400,
                               951868799,
                               2147483647LL,
                               2147483648LL,
                               4102444800,
                               32503680000,
                               -2208988800LL,
                               -62135596800LL,
                               253402300799LL};
  for (long long s : seconds) {
    for (long long millis : {0LL, 1LL, 999LL}) {
      // Milliseconds are added upwards even before 1970: second -1 with 999 gives -1, which must
      // split into second 59 and 999 milliseconds. Rounding towards zero would put it in 1970.
      const long long value = s * 1000 + millis;
      SCOPED_TRACE(value);
      const time_t t = static_cast<time_t>(s);
      struct tm expected;
      ASSERT_NE(gmtime_r(&t, &expected), nullptr);
      const DateTimeHolder holder(value);
      // The C library counts years from 1900 and months from 0, the holder from year 0 and month
      // 1.
      EXPECT_EQ(holder.m_year, expected.tm_year + 1900);
      EXPECT_EQ(holder.m_month, expected.tm_mon + 1);
      EXPECT_EQ(holder.m_day, expected.tm_mday);
      EXPECT_EQ(holder.m_hour, static_cast<uint32_t>(expected.tm_hour));
      EXPECT_EQ(holder.m_minute, static_cast<uint32_t>(expected.tm_min));
      EXPECT_EQ(holder.m_second, static_cast<uint32_t>(expected.tm_sec));
      EXPECT_EQ(holder.m_msec, static_cast<uint32_t>(millis));
      // A date made from the same value must ignore the time of day and still land on the same
      // day.
      const DateHolder date(value);
      EXPECT_EQ(date.m_day, expected.tm_mday);
    }
  }
}

// Every day of two 400-year cycles around 1970 and the far ends of the millisecond range
// give the C library's calendar date.
TEST(DateTimeHolder, DatesAgreeWithGmtimeOverWholeCyclesAndTheRangeEnds) {
  std::vector<long long> values;
  // 146097 is the number of days in 400 Gregorian years, 400 * 365 + 97, after which the calendar
  // repeats.
  for (long long day = -146097; day <= 146097; ++day) {
    values.push_back(day * 86400000LL);
  }
  // Day -719528 is the first day of year 0, and the value one millisecond earlier is in year -1,
  // so these cover the step to negative years.
  values.insert(values.end(), {LLONG_MIN, LLONG_MIN + 999, LLONG_MAX, LLONG_MAX - 999,
                               -62167219200000LL, -62167219200001LL, -62198755200000LL});
  for (long long value : values) {
    long long s = value / 1000;
    // Division rounds towards zero, but the second a negative value belongs to is the one below:
    // -1 / 1000 is 0 with remainder -1, and must become second -1. Lowering the value before
    // dividing would overflow at LLONG_MIN.
    if (value % 1000 < 0) {
      --s;
    }
    const time_t t = static_cast<time_t>(s);
    struct tm expected;
    ASSERT_NE(gmtime_r(&t, &expected), nullptr) << value;
    const DateHolder date(value);
    ASSERT_EQ(date.m_year, expected.tm_year + 1900) << value;
    ASSERT_EQ(date.m_month, expected.tm_mon + 1) << value;
    ASSERT_EQ(date.m_day, expected.tm_mday) << value;
  }
}

// The C library's calendar date of a millisecond count on a whole day, written as a date
// holder writes its date.
std::string gmtimeDateText(long long in_day) {
  // in_day counts days from 1970, so multiplying by 86400 gives the seconds gmtime_r expects.
  const time_t t = static_cast<time_t>(in_day * 86400);
  struct tm fields;
  if (gmtime_r(&t, &fields) == nullptr) {
    // No holder writes this text, so a failed conversion makes the comparison fail instead of
    // going unnoticed.
    return "no date";
  }
  return std::to_string(fields.tm_year + 1900LL) + "-" + std::to_string(fields.tm_mon + 1) + "-" +
         std::to_string(fields.tm_mday);
}

// Days far from 1970, where date splitting leaves its 32-bit arithmetic for the general one
// (12,000,000 days either way), and a spread of days across that range, at the start and the
// last millisecond of the day, give the C library's calendar date.
TEST(DateTimeHolder, DatesAgreeWithGmtimeFarFrom1970) {
  std::vector<long long> days;
  // 800 days on either side of each edge cover more than two years, so values on both sides of the
  // switch are compared in every month.
  for (long long edge : {-12000000LL, 12000000LL}) {
    for (long long day = edge - 800; day <= edge + 800; ++day) {
      days.push_back(day);
    }
  }
  // A step of 9973 days is a little over 27 years and not a whole number of them, so month and day
  // shift from one sample to the next.
  for (long long day = -12000000; day <= 12000000; day += 9973) {
    days.push_back(day);
  }
  for (long long day : days) {
    const std::string expected = gmtimeDateText(day);
    ASSERT_EQ(DateHolder(day * 86400000LL).toString(), expected) << day;
    // The last millisecond tests rounding for days before 1970: for day -1 the value is -1, which
    // has to stay on 31 December 1969.
    ASSERT_EQ(DateHolder(day * 86400000LL + 86399999LL).toString(), expected) << day;
  }
}

TEST(DateTimeHolder, Texts) {
  EXPECT_EQ(DateHolder(0).toString(), "1970-1-1");
  EXPECT_EQ(DateHolder(-86400000LL).toString(), "1969-12-31");
  EXPECT_EQ(DateHolder(1615075200000LL).toString(), "2021-3-7");
  EXPECT_EQ(TimeHolder(0).toString(), "0:0:0.0");
  // 45296789 is 12 * 3600000 + 34 * 60000 + 56789, which leaves 56 seconds and 789 milliseconds. A
  // full day of 86400000 starts again at 0:0:0.0.
  EXPECT_EQ(TimeHolder(45296789).toString(), "12:34:56.789");
  EXPECT_EQ(TimeHolder(86400000).toString(), "0:0:0.0");
  // The digits after the point are a millisecond count without leading zeros, so 7 milliseconds
  // are ".7" and not ".007". Whoever parses these texts must not read them as a decimal fraction.
  EXPECT_EQ(TimeHolder(32703007).toString(), "9:5:3.7");
  EXPECT_EQ(DateTimeHolder(1000).toString(), "1970-1-1 0:0:1.0");
  EXPECT_EQ(DateTimeHolder(-1000).toString(), "1969-12-31 23:59:59.0");
  // Part of a second before 1970 still gives milliseconds from 0 to 999.
  EXPECT_EQ(DateTimeHolder(-1).toString(), "1969-12-31 23:59:59.999");
  EXPECT_EQ(DateTimeHolder(1615107903007LL).toString(), "2021-3-7 9:5:3.7");
}

TEST(IntervalHolders, Texts) {
  auto yearText = [](int months) {
    Bytes b;
    b.put<int>(months);
    return IntervalYearHolder(b.data()).toString();
  };
  // Stored order is days, then milliseconds; a full interval has the months in front of them.
  auto dayText = [](int days, int millis) {
    Bytes b;
    b.put<int>(days).put<int>(millis);
    return IntervalDayHolder(b.data()).toString();
  };
  auto fullText = [](int months, int days, int millis) {
    Bytes b;
    b.put<int>(months).put<int>(days).put<int>(millis);
    return IntervalHolder(b.data()).toString();
  };
  EXPECT_EQ(yearText(14), "1-2");
  EXPECT_EQ(yearText(-14), "-1-2");
  EXPECT_EQ(yearText(0), "0-0");
  // One sign in front covers the whole text, and it is written even when the first number is 0.
  EXPECT_EQ(yearText(-1), "-0-1");
  // The smallest int has no positive counterpart in 32 bits, so the sign must be split off in a
  // wider type: 2147483648 months are 178956970 years and 8 months.
  EXPECT_EQ(yearText(-2147483647 - 1), "-178956970-8");
  EXPECT_EQ(dayText(1, 3723004), "1 1:2:3.4");
  // Milliseconds beyond a day carry over into the days: 90000000 is 25 hours.
  EXPECT_EQ(dayText(0, 90000000), "1 1:0:0.0");
  EXPECT_EQ(dayText(0, -1), "-0 0:0:0.1");
  // Fields of opposite signs add up.
  EXPECT_EQ(dayText(-2, 5000), "-1 23:59:55.0");
  EXPECT_EQ(dayText(1, -1), "0 23:59:59.999");
  EXPECT_EQ(dayText(0, 0), "0 0:0:0.0");
  // 2147483648 milliseconds are 24 days and 20:31:23.648, so the day count rises to 2147483672 and
  // no longer fits a 32-bit int.
  EXPECT_EQ(dayText(-2147483647 - 1, -2147483647 - 1), "-2147483672 20:31:23.648");
  EXPECT_EQ(fullText(14, 3, 4000), "1-2-3 0:0:4.0");
  EXPECT_EQ(fullText(1, -1, 0), "0-1-1 0:0:0.0");
  EXPECT_EQ(fullText(0, 0, -86400001), "-0-0-1 0:0:0.1");
  EXPECT_EQ(fullText(-3, -2, 5000), "-0-3-1 23:59:55.0");
  EXPECT_EQ(fullText(0, 1, -1), "0-0-0 23:59:59.999");
}

// Reads an interval text back the way the driver does: the fraction is a plain millisecond
// count. Returns months and day-second milliseconds, each with the text's sign.
void readBack(const std::string& in_text, bool in_withMonths, int64_t& out_months,
              int64_t& out_millis) {
  // The sign is taken off before parsing, because a leading "-0" would be read as plain 0 and the
  // sign lost.
  const bool negative = !in_text.empty() && in_text[0] == '-';
  long long years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;
  const char* text = in_text.c_str() + (negative ? 1 : 0);
  const int fields =
      in_withMonths ? std::sscanf(text, "%lld-%lld-%lld %lld:%lld:%lld.%lld", &years, &months,
                                  &days, &hours, &minutes, &seconds, &millis)
                    : std::sscanf(text, "%lld %lld:%lld:%lld.%lld", &days, &hours, &minutes,
                                  &seconds, &millis);
  // ASSERT macros need a void function, hence the output parameters. A failure returns from here
  // only; the caller goes on with its variables unchanged.
  ASSERT_EQ(fields, in_withMonths ? 7 : 5) << in_text;
  ASSERT_LT(hours, 24);
  ASSERT_LT(minutes, 60);
  ASSERT_LT(seconds, 60);
  ASSERT_LT(millis, 1000);
  const int64_t sign = negative ? -1 : 1;
  out_months = sign * (years * 12 + months);
  // For "1 1:2:3.4" this gives ((24 + 1) * 60 + 2) * 60000 + 3000 + 4 = 90123004.
  out_millis = sign * (((days * 24 + hours) * 60 + minutes) * 60000 + seconds * 1000 + millis);
}

TEST(IntervalHolders, MixedSignFieldsReadBackExactly) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937 random(86400);
  std::uniform_int_distribution<int32_t> anyInt(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> fewDays(-40, 40);
  std::uniform_int_distribution<int32_t> dayOfMillis(-86400000, 86400000);
  for (int i = 0; i < 20000; ++i) {
    // Even rounds use the full 32-bit range. Odd rounds stay within 40 days and one day of
    // milliseconds, where fields of opposite sign often come close to cancelling.
    const bool wide = i % 2 == 0;
    const int32_t days = wide ? anyInt(random) : fewDays(random);
    const int32_t millis = wide ? anyInt(random) : dayOfMillis(random);
    // Widened before multiplying, since 25 days of milliseconds already exceed 32 bits.
    const int64_t expected = static_cast<int64_t>(days) * 86400000 + millis;
    Bytes day;
    day.put<int>(days).put<int>(millis);
    int64_t months = 0, total = 0;
    readBack(IntervalDayHolder(day.data()).toString(), false, months, total);
    ASSERT_EQ(total, expected) << days << " " << millis;

    // With a month part of the same sign as the day-second part (or none), INTERVAL's text is
    // exact as well.
    int32_t monthPart = anyInt(random) / 2;
    // The text has room for one sign, so a month part of the other sign is flipped: 7 months with
    // a total of -5 become -7. A total of 0 fits either sign. Halving the random number above
    // means that negating it cannot overflow.
    if ((monthPart < 0) != (expected < 0) && expected != 0) {
      monthPart = -monthPart;
    }
    Bytes full;
    full.put<int>(monthPart).put<int>(days).put<int>(millis);
    readBack(IntervalHolder(full.data()).toString(), true, months, total);
    ASSERT_EQ(months, monthPart) << monthPart << " " << days << " " << millis;
    ASSERT_EQ(total, expected) << monthPart << " " << days << " " << millis;
  }
}

TEST(DateTimeTZHolder, ZoneNames) {
  auto text = [](int zone) {
    Bytes b;
    // Eight bytes of UTC milliseconds come first, then a 4-byte index into the zone table.
    b.put<long long>(1615107903007LL).put<int>(zone);
    return DateTimeTZHolder(b.data()).toString();
  };
  EXPECT_EQ(text(569), "2021-3-7 9:5:3.7[UTC]");
  EXPECT_EQ(text(0), "2021-3-7 9:5:3.7[Africa/Abidjan]");
  EXPECT_EQ(text(573), "2021-3-7 9:5:3.7[Zulu]");
  // An index outside the table, negative ones included, is written as a number in place of the
  // name.
  EXPECT_EQ(text(574), "2021-3-7 9:5:3.7[574]");
  EXPECT_EQ(text(-1), "2021-3-7 9:5:3.7[-1]");
  // The table is ordered byte for byte, each name zero-padded.
  for (size_t i = 1; i < TIMEZONE_COUNT; ++i) {
    // Strictly rising names also rule out duplicates.
    EXPECT_LT(std::string(timezoneMap[i - 1]), std::string(timezoneMap[i])) << i;
    EXPECT_EQ(timezoneMap[i][35], '\0');
  }
}

TEST(ValueVectorTyped, SizesRawPositionsAndTexts) {
  Bytes bytes;
  // The single 14 lies in bytes 16 to 19. Vectors of different widths meet it at different
  // indices, which shows that each one steps by its own width.
  for (int i = 0; i < 16; ++i) bytes.put<int>(i == 4 ? 14 : 0);  // 64 bytes
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorTyped<DateHolder, long long> date(&slice, 2);
  ValueVectorTyped<DateTimeHolder, long long> timestamp(&slice, 2);
  ValueVectorTyped<TimeHolder, unsigned int> time(&slice, 2);
  ValueVectorTypedComposite<DateTimeTZHolder> zoned(&slice, 2);
  ValueVectorTypedComposite<IntervalHolder> interval(&slice, 2);
  ValueVectorTypedComposite<IntervalDayHolder> day(&slice, 2);
  ValueVectorTypedComposite<IntervalYearHolder> year(&slice, 2);
  const ValueVectorBase* vectors[] = {&date, &timestamp, &time, &zoned, &interval, &day, &year};
  // A day interval takes 12 bytes and a full interval 16, in each case 4 more than the fields
  // written in the interval tests above, so the step cannot be worked out from those fields.
  const uint32_t sizes[] = {8, 8, 4, 12, 16, 12, 4};
  for (size_t i = 0; i < 7; ++i) {
    // Index 5 is past the count of 2, yet the size is the same: it depends on the type and not on
    // the row.
    EXPECT_EQ(vectors[i]->getSize(5), sizes[i]);
    EXPECT_EQ(vectors[i]->getRaw(3), slice.getSliceStart() + 3 * sizes[i]);
    EXPECT_FALSE(vectors[i]->isNull(100));
  }
  EXPECT_EQ(written(date, 0, 20), padded("1970-1-1", 12));
  EXPECT_EQ(written(date, 0, 4), "1970");
  // Index 4 is beyond the value count, but its 4 bytes are inside the slice and are read: 14
  // months. The slice limits a read, while the count is checked by validate.
  EXPECT_EQ(written(year, 4, 16), padded("1-2", 13));
  // The 14 sits in the upper half of this 8-byte number, hence the shift by 32.
  EXPECT_EQ(zoned.get(1).m_datetime, 14LL << 32);  // bytes 12 to 23
  EXPECT_EQ(interval.get(1).m_month, 14);
}

// A composite value that does not lie wholly in the column reads as zeros, never past it.
TEST(ValueVectorTypedComposite, ValuesPastTheColumnReadAsZero) {
  Bytes bytes;
  bytes.put<int>(1).put<int>(2).put<int>(3).put<int>(4).put<int>(5);  // 20 bytes
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorTypedComposite<IntervalHolder> interval(&slice, 2);
  EXPECT_EQ(textOf(interval, 0), "0-1-2 0:0:0.3");
  // The second value would need bytes 16 to 31 and just 4 of them exist. The 5 stored there must
  // not appear as a month count; a partial value counts as none.
  EXPECT_EQ(textOf(interval, 1), "0-0-0 0:0:0.0");
  // 2^62 times 16 bytes wraps to 0 in 64 bits, so an unchecked product would return the first
  // value again.
  EXPECT_EQ(textOf(interval, size_t(1) << 62), "0-0-0 0:0:0.0");
  std::string error;
  EXPECT_FALSE(interval.validate(error));
  // One 12-byte day interval leaves 8 of the 20 bytes over; it fills the first 12 exactly.
  EXPECT_FALSE(ValueVectorTypedComposite<IntervalDayHolder>(&slice, 1).validate(error));
  const SlicedByteBuf twelve(slice, 0, 12);
  EXPECT_TRUE(ValueVectorTypedComposite<IntervalDayHolder>(&twelve, 1).validate(error)) << error;

  // Three 8-byte dates need 24 bytes. The third has 4 of its 8, so it reads as 0, which is
  // 1970-1-1, and validate reports the column.
  ValueVectorTyped<DateHolder, long long> date(&slice, 3);
  EXPECT_EQ(textOf(date, 2), "1970-1-1");
  EXPECT_FALSE(date.validate(error));
}

}  // namespace
