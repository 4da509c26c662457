// The 64-bit calendar against glibc's, whose time_t is 64 bits wide here: the same fields for
// any second whose year fits the record, the same EOVERFLOW beyond, and the same local time
// under POSIX time-zone rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "raziv/time64.h"

namespace {

using Raziv::Time64_T;

// Checks the 64-bit calendar functions by running them beside glibc on the same seconds and
// comparing the results field by field. The helpers build UTC instants with timegm and gather
// sample lists of edge values and random ones; the tests walk those lists, and a few add values
// worked out by hand. Tests of UTC conversion need no set-up, while those of local time go through
// a fixture, because the zone is process-wide state: a test first installs its TZ rule, and the
// fixture puts the former one back afterwards.
const Time64_T SECONDS_PER_DAY = 86400;

// Seconds since 1970 of a UTC date, through glibc.
Time64_T utcSeconds(int in_year, int in_month, int in_day, int in_hour = 0, int in_minute = 0,
                    int in_second = 0) {
  // The record counts years from 1900 and months from 0, so 29 February 2000 goes in as year 100,
  // month 1. timegm also normalises a day past the month's end, which localSamples relies on.
  struct tm date = {};
  date.tm_year = in_year - 1900;
  date.tm_mon = in_month - 1;
  date.tm_mday = in_day;
  date.tm_hour = in_hour;
  date.tm_min = in_minute;
  date.tm_sec = in_second;
  return timegm(&date);
}

// Leaves out tm_gmtoff, which expectLikeGlibc compares itself. The EXPECT macros let one bad
// second report every differing field.
void expectSameFields(const struct tm& in_actual, const struct tm& in_expected) {
  EXPECT_EQ(in_actual.tm_year, in_expected.tm_year);
  EXPECT_EQ(in_actual.tm_mon, in_expected.tm_mon);
  EXPECT_EQ(in_actual.tm_mday, in_expected.tm_mday);
  EXPECT_EQ(in_actual.tm_hour, in_expected.tm_hour);
  EXPECT_EQ(in_actual.tm_min, in_expected.tm_min);
  EXPECT_EQ(in_actual.tm_sec, in_expected.tm_sec);
  EXPECT_EQ(in_actual.tm_wday, in_expected.tm_wday);
  EXPECT_EQ(in_actual.tm_yday, in_expected.tm_yday);
  EXPECT_EQ(in_actual.tm_isdst, in_expected.tm_isdst);
}

// Edge values first, then random ones over the whole 64-bit range (mostly beyond any 32-bit
// year), over the years the record can hold, and over the years people write.
std::vector<Time64_T> sampleSeconds() {
  // The pairs straddle places where a carry or a narrower type would show: day 13879 is 1 January
  // 2008, the INT32 neighbours need more than 32 bits, and the second after 28 February 2100 is 1
  // March, since 2100 is no leap year.
  std::vector<Time64_T> seconds = {0,
                                   -1,
                                   1,
                                   13879 * SECONDS_PER_DAY,
                                   13879 * SECONDS_PER_DAY - 1,
                                   INT32_MAX,
                                   static_cast<Time64_T>(INT32_MAX) + 1,
                                   INT32_MIN,
                                   static_cast<Time64_T>(INT32_MIN) - 1,
                                   utcSeconds(9999, 12, 31, 23, 59, 59),
                                   utcSeconds(1, 1, 1),
                                   utcSeconds(1, 1, 1) - 1,
                                   utcSeconds(2100, 2, 28, 23, 59, 59),
                                   utcSeconds(2000, 2, 29, 12),
                                   utcSeconds(1900, 3, 1),
                                   INT64_MAX,
                                   INT64_MIN,
                                   INT64_MIN + 1};
  // The constant seed gives the same sequence on each run, so a failing second comes up again.
  std::mt19937_64 random(20380119);
  std::uniform_int_distribution<Time64_T> anything(INT64_MIN, INT64_MAX);
  // Roughly the span of a 32-bit year field.
  std::uniform_int_distribution<Time64_T> recordRange(-67768040609740800LL, 67768036191676799LL);
  std::uniform_int_distribution<Time64_T> written(utcSeconds(-2000, 1, 1),
                                                  utcSeconds(12000, 1, 1));
  for (int i = 0; i < 3000; ++i) {
    seconds.push_back(anything(random));
    seconds.push_back(recordRange(random));
    seconds.push_back(written(random));
  }
  // The last representable seconds of the year field, from both sides.
  struct tm last = {};
  // tm_year is an int counted from 1900, so the last year it can name is INT_MAX + 1900, or
  // 2147485547.
  last.tm_year = INT_MAX;
  last.tm_mon = 11;
  last.tm_mday = 31;
  last.tm_hour = 23;
  last.tm_min = 59;
  last.tm_sec = 59;
  const Time64_T end = timegm(&last);
  struct tm first = {};
  first.tm_year = INT_MIN;
  // Days count from 1: left at 0, the date would be 31 December of the year before, already
  // outside the field.
  first.tm_mday = 1;
  const Time64_T start = timegm(&first);
  // A delta of 0 is the last second that fits on either side, a delta of 1 the first that
  // overflows.
  for (Time64_T delta : {0, 1}) {
    seconds.push_back(end + delta);
    seconds.push_back(start - delta);
  }
  return seconds;
}

TEST(Time64, GmtimeAgreesWithGlibcAndTimegmInvertsIt) {
  size_t converted = 0;
  size_t overflowed = 0;
  for (Time64_T seconds : sampleSeconds()) {
    SCOPED_TRACE(seconds);
    const time_t t = static_cast<time_t>(seconds);
    struct tm expected;
    errno = 0;
    const bool glibcConverts = gmtime_r(&t, &expected) != nullptr;
    // Kept at once, because errno is cleared again before the second conversion.
    const int glibcErrno = errno;
    struct tm actual;
    errno = 0;
    struct tm* result = Raziv::gmtime64_r(&seconds, &actual);
    if (!glibcConverts) {
      ASSERT_EQ(glibcErrno, EOVERFLOW);
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(errno, EOVERFLOW);
      ++overflowed;
      continue;
    }
    // On success the function hands back the caller's own record, as gmtime_r does.
    ASSERT_EQ(result, &actual);
    expectSameFields(actual, expected);
    EXPECT_TRUE(Raziv::check_tm(&actual));
    EXPECT_EQ(Raziv::timegm64(&actual), seconds);
    ++converted;
  }
  // Both sides of the year field's limit were met.
  EXPECT_GT(converted, 6000u);
  // Nearly all of the 3000 draws over the whole 64-bit range overflow; the 6000 draws from the two
  // narrower ranges convert.
  EXPECT_GT(overflowed, 2000u);
}

TEST(Time64, NamedDates) {
  struct tm date;
  const Time64_T zero = 0;
  ASSERT_NE(Raziv::gmtime64_r(&zero, &date), nullptr);
  // 1 January 1970 was a Thursday, and weekdays count from Sunday as 0.
  EXPECT_EQ(date.tm_wday, 4);
  const Time64_T year1 = utcSeconds(1, 1, 1);
  ASSERT_NE(Raziv::gmtime64_r(&year1, &date), nullptr);
  EXPECT_EQ(date.tm_year, -1899);
  EXPECT_EQ(date.tm_wday, 1);
  const Time64_T from2008 = 13879 * SECONDS_PER_DAY;
  ASSERT_NE(Raziv::gmtime64_r(&from2008, &date), nullptr);
  EXPECT_EQ(date.tm_year, 108);
  EXPECT_EQ(date.tm_yday, 0);
  EXPECT_EQ(date.tm_wday, 2);
}

TEST(Time64, SafeYearSharesTheCalendar) {
  const std::pair<Raziv::Year, int> named[] = {
      {2038, 2010}, {1970, 1998}, {2100, 2027}, {1900, 1979}, {1, 1973}, {2000, 2000}};
  for (const auto& [year, safe] : named) {
    EXPECT_EQ(Raziv::safe_year(year), safe) << year;
  }
  auto januaryFirstWeekday = [](Raziv::Year in_year) {
    const time_t t = utcSeconds(static_cast<int>(in_year), 1, 1);
    struct tm date;
    gmtime_r(&t, &date);
    return date.tm_wday;
  };
  auto leap = [](Raziv::Year in_year) {
    // Holds for negative years too, since a multiple of 4 leaves remainder 0 whatever its sign.
    return in_year % 400 == 0 || (in_year % 4 == 0 && in_year % 100 != 0);
  };
  for (Raziv::Year year = -3000; year <= 10000; ++year) {
    const int safe = Raziv::safe_year(year);
    ASSERT_GE(safe, 1971) << year;
    ASSERT_LE(safe, 2037) << year;
    ASSERT_EQ(leap(safe), leap(year)) << year;
    ASSERT_EQ(januaryFirstWeekday(safe), januaryFirstWeekday(year)) << year;
  }
}

class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // An unset TZ and an empty one mean different things, so the flag is kept beside the text. The
    // text is copied because a later setenv may invalidate getenv's pointer.
    m_hadZone = zone != nullptr;
    m_zone = zone != nullptr ? zone : "";
  }
  void TearDown() override {
    if (m_hadZone) {
      setenv("TZ", m_zone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* in_rule) {
    setenv("TZ", in_rule, 1);
    // localtime_r need not look at TZ again by itself; tzset makes the C library take up the new
    // rule.
    tzset();
  }

  bool m_hadZone = false;
  std::string m_zone;
};

// Times on both sides of each year's turn and of the daylight-saving changes, from
// in_firstYear on.
std::vector<Time64_T> localSamples(int in_firstYear) {
  std::vector<Time64_T> seconds;
  std::mt19937_64 random(1901);
  std::uniform_int_distribution<int> years(in_firstYear, 100000);
  std::uniform_int_distribution<Time64_T> withinYear(0, 366 * SECONDS_PER_DAY);
  for (int year : {in_firstYear, 1899, 1900, 1901, 1969, 1970, 2037, 2038, 2039, 2099, 2100,
                   2101, 2399, 2400, 2401, 9999, 12345}) {
    // Drops listed years before the start, so a run from 1970 skips 1899, 1900, 1901 and 1969.
    if (year < in_firstYear) {
      continue;
    }
    // Fourteen hours is the largest offset among the rules used here.
    for (Time64_T edge : {-14 * 3600, -1, 0, 1, 14 * 3600}) {
      seconds.push_back(utcSeconds(year, 1, 1) + edge);
      seconds.push_back(utcSeconds(year, 12, 31) + edge);
    }
    for (int month : {3, 4, 9, 10, 11}) {
      // Day 31 of a 30-day month becomes the 1st of the next, which is still a valid sample.
      for (int day = 1; day <= 31; day += 3) {
        seconds.push_back(utcSeconds(year, month, day, 1, 30));
      }
    }
  }
  for (int i = 0; i < 4000; ++i) {
    seconds.push_back(utcSeconds(years(random), 1, 1) + withinYear(random));
  }
  // Every turn of the year in which a local date lies in the year before or after the UTC one.
  for (int year = in_firstYear + 1; year <= 12000; ++year) {
    // Half an hour after the turn, UTC-9:30 still reads 15:00 on 31 December; half an hour before
    // it, UTC+5:45 already reads 05:15 on 1 January.
    seconds.push_back(utcSeconds(year, 1, 1, 0, 30));
    seconds.push_back(utcSeconds(year, 1, 1) - 1800);
  }
  return seconds;
}

// A failed ASSERT leaves only this helper, so the caller goes on to its next rule.
void expectLikeGlibc(const std::vector<Time64_T>& in_seconds) {
  for (Time64_T seconds : in_seconds) {
    SCOPED_TRACE(seconds);
    const time_t t = static_cast<time_t>(seconds);
    struct tm expected;
    ASSERT_NE(localtime_r(&t, &expected), nullptr);
    struct tm actual;
    ASSERT_NE(Raziv::localtime64_r(&seconds, &actual), nullptr);
    expectSameFields(actual, expected);
    EXPECT_EQ(actual.tm_gmtoff, expected.tm_gmtoff);
    ASSERT_TRUE(Raziv::check_tm(&actual));
  }
}

TEST_F(LocalTime, FixedOffsetsFromYearOne) {
  // POSIX offsets are what is added to local time to reach UTC, so their sign is reversed: -5:45
  // lies east of Greenwich and gives a tm_gmtoff of 20700. Angle brackets allow digits and signs
  // in a zone name.
  for (const char* rule : {"UTC0", "<+0545>-5:45", "<-0930>9:30", "<+14>-14", "<-12>12"}) {
    SCOPED_TRACE(rule);
    useZone(rule);
    expectLikeGlibc(localSamples(1));
  }
}

// glibc applies a rule's daylight saving only from 1970 on, so the comparison starts there.
TEST_F(LocalTime, DaylightSavingRulesFrom1970) {
  // The third rule has daylight saving across the turn of the year, and the last has negative
  // change times: /-2 means 22:00 on the day before the named Sunday.
  for (const char* rule : {"EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3",
                           "NZST-12NZDT,M9.5.0,M4.1.0/3", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"}) {
    SCOPED_TRACE(rule);
    useZone(rule);
    expectLikeGlibc(localSamples(1970));
  }
}

// Before 1970 the rule still applies; the fields then name the same instant at the offset they
// report.
TEST_F(LocalTime, DaylightSavingRulesBefore1970AreConsistent) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (int year : {1, 400, 1582, 1899, 1900}) {
    for (int month = 1; month <= 12; ++month) {
      const Time64_T seconds = utcSeconds(year, month, 15, 12);
      SCOPED_TRACE(seconds);
      struct tm local;
      ASSERT_NE(Raziv::localtime64_r(&seconds, &local), nullptr);
      ASSERT_TRUE(Raziv::check_tm(&local));
      // timegm64 reads the local fields as if they were UTC, which is too late by the offset. In
      // July noon UTC reads 14:00, and taking off 7200 gives the instant back.
      EXPECT_EQ(Raziv::timegm64(&local) - local.tm_gmtoff, seconds);
      // The last Sunday of March or October is never before the 25th, so on the 15th March is
      // still winter time and October still summer time.
      EXPECT_EQ(local.tm_isdst, month >= 4 && month <= 10 ? 1 : 0);
    }
  }
}

TEST_F(LocalTime, YearBeyondTheRecordOverflows) {
  useZone("UTC0");
  // These seconds lie some 292 billion years from 1970, far beyond an int year.
  for (Time64_T seconds : {INT64_MAX, INT64_MIN}) {
    struct tm local;
    errno = 0;
    EXPECT_EQ(Raziv::localtime64_r(&seconds, &local), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
  }
}

}  // namespace
