// Parameter dates, times and timestamps into text columns and into date, time and timestamp
// columns, and back through fetching.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

// Feeds C date, time and timestamp structures through the parameter conversions and compares the
// outcome string and the stored bytes with worked expectations. Small builders fill the ODBC
// structures, fixture helpers describe precision on the C side or the column side, and the tests
// walk tables of cases through Param. The round-trip test keeps its column between Convert and the
// fetch. An empty outcome means success, anything else is a SQLSTATE. Two pieces of static state
// are touched, the keep-zero switches and the source of today's date, and each is undone by a
// destructor.
SQL_DATE_STRUCT Date(SQLSMALLINT in_year, SQLUSMALLINT in_month, SQLUSMALLINT in_day) {
  SQL_DATE_STRUCT date;
  date.year = in_year;
  date.month = in_month;
  date.day = in_day;
  return date;
}

// Fields are copied with no range check, so a case can hold hour 24, minute 60 or second 61 and
// leave the judgement to the conversion.
SQL_TIME_STRUCT Time(SQLUSMALLINT in_hour, SQLUSMALLINT in_minute, SQLUSMALLINT in_second) {
  SQL_TIME_STRUCT time;
  time.hour = in_hour;
  time.minute = in_minute;
  time.second = in_second;
  return time;
}

// in_fraction counts billionths of a second: 500000000 is half a second, and 1000000000 is one
// past the largest valid value. As in the other builders, nothing is checked.
SQL_TIMESTAMP_STRUCT Stamp(SQLSMALLINT in_year, SQLUSMALLINT in_month, SQLUSMALLINT in_day,
                           SQLUSMALLINT in_hour, SQLUSMALLINT in_minute, SQLUSMALLINT in_second,
                           SQLUINTEGER in_fraction) {
  SQL_TIMESTAMP_STRUCT stamp;
  stamp.year = in_year;
  stamp.month = in_month;
  stamp.day = in_day;
  stamp.hour = in_hour;
  stamp.minute = in_minute;
  stamp.second = in_second;
  stamp.fraction = in_fraction;
  return stamp;
}

/// Sets a keep-zero switch for one test and restores it after.
class ScopedSwitch {
public:
  // The old value is copied in the initialiser list, before the body overwrites the switch. In the
  // other order m_saved would hold in_value and the destructor would restore nothing.
  ScopedSwitch(bool& io_switch, bool in_value) : m_switch(io_switch), m_saved(io_switch) {
    m_switch = in_value;
  }
  // Runs on every way out of the scope, an early return from a failed ASSERT included, so one
  // case's setting cannot reach the next.
  ~ScopedSwitch() { m_switch = m_saved; }

private:
  // A reference, so the switch has to outlive this object. The tests pass static members, which
  // do.
  bool& m_switch;
  bool m_saved;
};

// Replaces the clock, so a time bound to a timestamp column gets the known date 2031-07-04
// whatever day the test runs.
TDWDate FixedToday() {
  TDWDate today;
  today.m_year = 2031;
  today.m_month = 7;
  today.m_day = 4;
  return today;
}

// Precision is set on one side at a time. The text tests set it on the C type, where it says how
// many fraction digits to show; the column test sets it on the column, where it limits the
// fraction that may be kept.
class DateTimeSourceToSqlTest : public CToSqlTest {
protected:
  // The today source is static, so FixedToday would otherwise stay installed for tests that run
  // later in the process.
  ~DateTimeSourceToSqlTest() override { DateTimeTypesConversion::SetTodaySource(nullptr); }

  // Captured by value because the closure is run after this function has returned and its
  // parameter is gone.
  static DescribeC CPrecision(std::int16_t in_precision) {
    return [=](SqlCTypeMetadata& m) { m.SetPrecision(in_precision); };
  }
  /// A time's fraction digits travel in its length.
  static DescribeC CTimeDigits(std::uint64_t in_digits) {
    return [=](SqlCTypeMetadata& m) { m.SetLengthOrIntervalPrecision(in_digits); };
  }
  static DescribeSql SqlPrecision(std::int16_t in_precision) {
    return [=](SqlTypeMetadata& m) { m.SetPrecision(in_precision); };
  }
};

// Expected leap years come from Python's calendar, a year y below 1 counting as y + 1.
TEST_F(DateTimeSourceToSqlTest, FebruaryTheTwentyNinthFollowsTheCalendarBothSidesOfYearZero) {
  std::ostringstream years;
  std::vector<int> sample;
  // The run through zero covers several leap cycles on each side, and year 0 itself, which must be
  // refused.
  for (int y = -12; y <= 12; ++y) sample.push_back(y);
  // The further years probe the century rules, shifted by one below zero: -401 counts as -400 and
  // is leap, -101 counts as -100 and is not, -97 counts as -96 and is.
  for (int y : {-9999, -9997, -2001, -1601, -401, -397, -105, -101, -97, 1600, 1700, 1800, 1900,
                2000, 2100, 9996, 9999})
    sample.push_back(y);
  for (int y : sample) years << y << ',';
  // Python accepts the trailing comma that the loop leaves in the list. Filtering out 0 keeps year
  // 0 out of the leap set, so it falls under the expected refusals.
  const std::string command =
      "python3 -c \"import calendar; print(' '.join(str(y) for y in [" + years.str() +
      "] if y != 0 and calendar.isleap(y + 1 if y <= 0 else y)))\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::set<int> leap;
  // The %d conversion skips the blanks between years, and the loop ends once fscanf finds no
  // further number.
  int year = 0;
  while (1 == std::fscanf(pipe, "%d", &year)) leap.insert(year);
  // A missing python3 does not make popen return null. It shows only here, as a nonzero exit
  // status from the shell.
  ASSERT_EQ(0, pclose(pipe));
  // Checks the reference before it is used, since an empty set would turn every year into an
  // expected refusal. Year -1 proves the shift below zero, 2000 the 400-year rule and 1900 the
  // century rule.
  ASSERT_TRUE(leap.count(-1) && leap.count(2000) && !leap.count(1900));
  for (int y : sample) {
    SCOPED_TRACE(y);
    // Twenty characters hold the longest text here, the eleven of -9999-02-29, so a refusal can
    // only concern the date.
    const ParamRun run = Param(SQL_C_TYPE_DATE, Raw(Date(static_cast<SQLSMALLINT>(y), 2, 29)),
                               SQL_VARCHAR, Length(20));
    if (leap.count(y)) {
      char text[16];
      // The sign is written apart from the padded magnitude: year -1 must read -0001, while %04d
      // applied to -1 would give -001.
      std::snprintf(text, sizeof(text), y < 0 ? "-%04d-02-29" : "%04d-02-29", y < 0 ? -y : y);
      EXPECT_EQ("", run.outcome);
      EXPECT_EQ(text, run.bytes);
    } else {
      EXPECT_EQ("22008", run.outcome);
    }
  }
}

TEST_F(DateTimeSourceToSqlTest, DatesBecomeTextThatFitsWholeOrNotAtAll) {
  struct Case {
    SQL_DATE_STRUCT date;
    std::uint64_t length;
    std::string outcome;
    std::string text;
  };
  // The text takes ten characters, eleven with a sign, and has no shorter form. So 2024-12-31 just
  // fits 10, while -0044-03-15 into 10 gives 22003. Year 0, month 13 and 31 April fail as 22008 in
  // a column with ample room.
  const Case cases[] = {
      {Date(2024, 2, 29), 20, "", "2024-02-29"},
      {Date(-44, 3, 15), 20, "", "-0044-03-15"},
      {Date(2024, 12, 31), 10, "", "2024-12-31"},
      {Date(0, 1, 1), 20, "22008", ""},
      {Date(2024, 13, 1), 20, "22008", ""},
      {Date(2024, 4, 31), 20, "22008", ""},
      {Date(2024, 1, 2), 8, "22003", ""},
      {Date(-44, 3, 15), 10, "22003", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " into " + std::to_string(c.length));
    const ParamRun run = Param(SQL_C_TYPE_DATE, Raw(c.date), SQL_VARCHAR, Length(c.length));
    EXPECT_EQ(c.outcome, run.outcome);
    if (c.outcome.empty()) {
      EXPECT_EQ(c.text, run.bytes);
      // A wide column gets one code unit per character.
      for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                               std::make_pair("UTF-32LE", ENC_UTF32_LE)}) {
        // The length still counts characters: 2024-12-31 fits a wide column of 10 although its
        // UTF-32 form takes 40 bytes.
        const ParamRun wideRun =
            Param(SQL_C_TYPE_DATE, Raw(c.date), SQL_WVARCHAR, [&](SqlTypeMetadata& m) {
              m.SetLengthOrIntervalPrecision(c.length);
              m.SetEncoding(wide.second);
            });
        EXPECT_EQ("", wideRun.outcome);
        EXPECT_EQ(Encode(c.text, wide.first), wideRun.bytes);
      }
    }
  }
}

// A time has no fraction of its own: it shows one only with the keep-zero switch, and then
// keeps as many zeros as the column holds.
TEST_F(DateTimeSourceToSqlTest, TimesKeepTheirSecondsAndCutOnlyZeros) {
  struct Case {
    SQL_TIME_STRUCT time;
    std::uint64_t digits;
    bool keepZero;
    std::uint64_t length;
    std::string outcome;
    std::string text;
  };
  // With three zeros kept, 12:34:56.000 needs twelve characters. Length 10 leaves room for the
  // point and one zero, 9 would hold only the point and so drops it, and 8 is expected to be
  // refused while the switch is on. Second 61 is accepted, hour 24 and minute 60 are not.
  const Case cases[] = {
      {Time(23, 59, 61), 0, false, 10, "", "23:59:61"},
      {Time(24, 0, 0), 0, false, 10, "22008", ""},
      {Time(23, 60, 0), 0, false, 10, "22008", ""},
      {Time(12, 34, 56), 3, false, 20, "", "12:34:56"},
      {Time(12, 34, 56), 3, true, 20, "", "12:34:56.000"},
      {Time(12, 34, 56), 3, true, 10, "", "12:34:56.0"},
      // No point without a digit after it.
      {Time(12, 34, 56), 3, true, 9, "", "12:34:56"},
      {Time(12, 34, 56), 3, true, 8, "22003", ""},
      {Time(12, 34, 56), 3, false, 6, "22003", ""},
      // Beyond nine digits a fraction has no more digits to show.
      {Time(1, 2, 3), 40, true, 50, "", "01:02:03.000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " into " + std::to_string(c.length));
    // Lives for one pass of the loop, so it covers both the narrow and the wide conversion of this
    // case and is undone before the next.
    ScopedSwitch keep(ConversionUtilities::s_keepZeroTimeFraction, c.keepZero);
    const ParamRun run = Param(SQL_C_TYPE_TIME, Raw(c.time), SQL_CHAR, Length(c.length),
                               CTimeDigits(c.digits));
    EXPECT_EQ(c.outcome, run.outcome);
    if (c.outcome.empty()) {
      EXPECT_EQ(c.text, run.bytes);
      const ParamRun wide = Param(SQL_C_TYPE_TIME, Raw(c.time), SQL_WCHAR,
                                  [&](SqlTypeMetadata& m) {
                                    m.SetLengthOrIntervalPrecision(c.length);
                                    m.SetEncoding(ENC_UTF16_LE);
                                  },
                                  CTimeDigits(c.digits));
      EXPECT_EQ("", wide.outcome);
      EXPECT_EQ(Encode(c.text, "UTF-16LE"), wide.bytes);
    }
  }
}

TEST_F(DateTimeSourceToSqlTest, TimestampsAreNeverCutAndNeverLoseAFractionDigit) {
  struct Case {
    SQL_TIMESTAMP_STRUCT stamp;
    std::int16_t precision;
    std::uint64_t length;
    std::string outcome;
    std::string text;
  };
  // The seconds end at character 19 and six fraction digits make 26, so a length of 25 gives 22001
  // instead of a shortened text. At precision 6, 123456789 would lose its last three digits and
  // gives 22015. A zero fraction is not shown while its switch is off, which is why 19 characters
  // are enough in that row.
  const Case cases[] = {
      {Stamp(2024, 1, 2, 3, 4, 5, 120000000), 6, 30, "", "2024-01-02 03:04:05.120000"},
      {Stamp(2024, 1, 2, 3, 4, 5, 1), 9, 30, "", "2024-01-02 03:04:05.000000001"},
      {Stamp(-1, 2, 29, 23, 59, 61, 0), 6, 30, "", "-0001-02-29 23:59:61"},
      {Stamp(2024, 1, 2, 3, 4, 5, 123456789), 6, 30, "22015", ""},
      // Precision 0 holds no digit at all: the fraction is refused, not dropped.
      {Stamp(2024, 1, 2, 3, 4, 5, 500000000), 0, 30, "22015", ""},
      {Stamp(2024, 1, 2, 3, 4, 5, 120000000), 6, 25, "22001", ""},
      {Stamp(2024, 1, 2, 3, 4, 5, 0), 6, 19, "", "2024-01-02 03:04:05"},
      // A precision below 0 shows no fraction, and the column still holds the whole text.
      {Stamp(2024, 1, 2, 3, 4, 5, 0), -5, 30, "", "2024-01-02 03:04:05"},
      {Stamp(2024, 1, 2, 3, 4, 5, 0), 40, 40, "", "2024-01-02 03:04:05"},
      {Stamp(2024, 13, 2, 3, 4, 5, 0), 6, 30, "22008", ""},
      {Stamp(2024, 1, 2, 3, 4, 5, 1000000000), 9, 30, "22008", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " into " + std::to_string(c.length));
    const ParamRun run = Param(SQL_C_TYPE_TIMESTAMP, Raw(c.stamp), SQL_VARCHAR,
                               Length(c.length), CPrecision(c.precision));
    EXPECT_EQ(c.outcome, run.outcome);
    if (c.outcome.empty()) {
      EXPECT_EQ(c.text, run.bytes);
    }
    // Unlike the date and time tests, this loop also runs for refused cases, so wide columns must
    // report the same SQLSTATE as narrow ones.
    for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                             std::make_pair("UTF-32LE", ENC_UTF32_LE)}) {
      const ParamRun wideRun = Param(SQL_C_TYPE_TIMESTAMP, Raw(c.stamp), SQL_WLONGVARCHAR,
                                     [&](SqlTypeMetadata& m) {
                                       m.SetLengthOrIntervalPrecision(c.length);
                                       m.SetEncoding(wide.second);
                                     },
                                     CPrecision(c.precision));
      EXPECT_EQ(c.outcome, wideRun.outcome);
      if (c.outcome.empty()) {
        EXPECT_EQ(Encode(c.text, wide.first), wideRun.bytes);
      }
    }
  }
  // The zero fraction shows with its switch on, at the application's precision.
  ScopedSwitch keep(ConversionUtilities::s_keepZeroTimestampFraction, true);
  // This has to come after the table, whose zero-fraction rows expect no point at all.
  EXPECT_EQ("2024-01-02 03:04:05.000",
            Param(SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 3, 4, 5, 0)), SQL_VARCHAR,
                  Length(40), CPrecision(3))
                .bytes);
}

TEST_F(DateTimeSourceToSqlTest, DateTimeColumnsTakeTheFieldsOrRefuseWhatTheyCannotKeep) {
  // Must be set before the table runs, because the rows that put a time into a timestamp column
  // take their date from it.
  DateTimeTypesConversion::SetTodaySource(&FixedToday);
  // Only the date is set. The byte comparison relies on the default time fields standing for
  // midnight.
  TDWTimestamp midnight;
  midnight.m_year = 2024;
  midnight.m_month = 1;
  midnight.m_day = 2;
  // The date repeats FixedToday and the time repeats the 10:20:30 case, so a change to either must
  // be made here too.
  TDWTimestamp today = midnight;
  today.m_year = 2031;
  today.m_month = 7;
  today.m_day = 4;
  today.m_hour = 10;
  today.m_minute = 20;
  today.m_second = 30;
  TDWTimestamp month0;
  month0.m_year = 2024;
  month0.m_month = 0;
  month0.m_day = 1;
  // The stored fraction stays in billionths even for a time(1) column: half a second is 500000000,
  // not 5. Precision only limits which values are accepted.
  TDWTime halfSecond;
  halfSecond.m_hour = 3;
  halfSecond.m_minute = 4;
  halfSecond.m_second = 5;
  halfSecond.m_fraction = 500000000;
  TDWTime plainTime;
  plainTime.m_hour = 23;
  plainTime.m_minute = 59;
  plainTime.m_second = 61;
  TDWDate date;
  date.m_year = 2024;
  date.m_month = 1;
  date.m_day = 2;
  const SQL_TIMESTAMP_STRUCT badMonth = Stamp(2024, 13, 2, 0, 0, 0, 1);
  // Serves as both the value sent and the bytes expected, so these rows also depend on the stored
  // timestamp having the byte layout of the C structure.
  const SQL_TIMESTAMP_STRUCT oneNano = Stamp(2024, 1, 2, 3, 4, 5, 1);
  struct Case {
    const char* name;
    std::int16_t cType;
    std::string value;
    std::int16_t sqlType;
    std::int16_t precision;
    std::string outcome;
    std::string bytes;  // "" when nothing is checked
  };
  // A date column takes a timestamp only when the whole time part is zero: one second or one
  // nanosecond gives 22008. A time column measures the fraction against its precision, so .5
  // passes at 1 and .123456789 does not. Month 13 is refused on the way to a date or a time but
  // passes unchanged into a timestamp.
  const Case cases[] = {
      {"date at midnight", SQL_C_TYPE_DATE, Raw(Date(2024, 1, 2)), SQL_TYPE_TIMESTAMP, 6, "",
       Raw(midnight)},
      // Kept as it comes: no date check on the way into a timestamp.
      {"date of month 0", SQL_C_TYPE_DATE, Raw(Date(2024, 0, 1)), SQL_TYPE_TIMESTAMP, 6, "",
       Raw(month0)},
      {"time of day", SQL_C_TYPE_TIME, Raw(Time(23, 59, 61)), SQL_TYPE_TIME, 0, "",
       Raw(plainTime)},
      {"hour 24", SQL_C_TYPE_TIME, Raw(Time(24, 0, 0)), SQL_TYPE_TIME, 0, "22008", ""},
      {"time on today's date", SQL_C_TYPE_TIME, Raw(Time(10, 20, 30)), SQL_TYPE_TIMESTAMP, 6,
       "", Raw(today)},
      {"hour 24 on today", SQL_C_TYPE_TIME, Raw(Time(24, 0, 0)), SQL_TYPE_TIMESTAMP, 6,
       "22008", ""},
      {"midnight to date", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 0, 0, 0, 0)),
       SQL_TYPE_DATE, 0, "", Raw(date)},
      {"a second to date", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 0, 0, 1, 0)),
       SQL_TYPE_DATE, 0, "22008", ""},
      {"a nanosecond to date", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 0, 0, 0, 1)),
       SQL_TYPE_DATE, 0, "22008", ""},
      {"month 13 to date", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 13, 2, 0, 0, 0, 0)),
       SQL_TYPE_DATE, 0, "22008", ""},
      {"half second to time(1)", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 3, 4, 5, 500000000)),
       SQL_TYPE_TIME, 1, "", Raw(halfSecond)},
      {"nine digits to time(1)", SQL_C_TYPE_TIMESTAMP,
       Raw(Stamp(2024, 1, 2, 3, 4, 5, 123456789)), SQL_TYPE_TIME, 1, "22008", ""},
      {"month 13 to time", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 13, 2, 3, 4, 5, 0)),
       SQL_TYPE_TIME, 9, "22008", ""},
      {"nanosecond to timestamp(9)", SQL_C_TYPE_TIMESTAMP, Raw(oneNano), SQL_TYPE_TIMESTAMP, 9,
       "", Raw(oneNano)},
      // The refused value stays in the column; the error stops the row.
      {"nanosecond to timestamp(0)", SQL_C_TYPE_TIMESTAMP, Raw(oneNano), SQL_TYPE_TIMESTAMP, 0,
       "22008", Raw(oneNano)},
      {"month 13 to timestamp", SQL_C_TYPE_TIMESTAMP, Raw(badMonth), SQL_TYPE_TIMESTAMP, 9, "",
       Raw(badMonth)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, c.value, c.sqlType, SqlPrecision(c.precision));
    EXPECT_EQ(c.outcome, run.outcome);
    if (!c.bytes.empty()) {
      EXPECT_EQ(c.bytes, run.bytes);
    }
  }
}

// Values sent as parameters and fetched back as their own C type come back unchanged.
TEST_F(DateTimeSourceToSqlTest, DatesAndNanosecondTimestampsComeBackUnchanged) {
  const SQL_DATE_STRUCT dates[] = {Date(2024, 2, 29), Date(-44, 3, 15), Date(9999, 12, 31),
                                   Date(1, 1, 1)};
  for (const SQL_DATE_STRUCT& date : dates) {
    // The text column makes formatting and parsing agree with each other, the date column covers
    // the direct path.
    for (std::int16_t sqlType : {SQL_TYPE_DATE, SQL_VARCHAR}) {
      AutoPtr<SqlData> column = MakeTarget(sqlType, Length(20));
      // An ASSERT, because fetching from a column whose conversion failed would prove nothing.
      ASSERT_EQ("", Convert(SQL_C_TYPE_DATE, Raw(date), *column).outcome);
      EXPECT_EQ(Raw(date), FetchBack(*column, SQL_C_TYPE_DATE, sizeof(date)));
    }
  }
  // The first needs all nine digits, the second puts a lone last digit in a year below zero, and
  // the third has no fraction to show.
  const SQL_TIMESTAMP_STRUCT stamps[] = {Stamp(2024, 2, 29, 23, 59, 59, 999999999),
                                         Stamp(-1, 1, 1, 0, 0, 0, 1),
                                         Stamp(2000, 6, 15, 12, 0, 0, 0)};
  for (const SQL_TIMESTAMP_STRUCT& stamp : stamps) {
    for (std::int16_t sqlType : {SQL_TYPE_TIMESTAMP, SQL_VARCHAR}) {
      // The longest text, -0001-01-01 00:00:00.000000001, takes 30 characters, so 40 leaves room.
      // The precision of 9 is what lets the timestamp column keep the last digit.
      AutoPtr<SqlData> column = MakeTarget(sqlType, [](SqlTypeMetadata& m) {
        m.SetLengthOrIntervalPrecision(40);
        m.SetPrecision(9);
      });
      ASSERT_EQ("", Convert(SQL_C_TYPE_TIMESTAMP, Raw(stamp), *column, CPrecision(9)).outcome);
      // Precision 9 is given again for the fetch, matching the sending side, so that no fraction
      // digit is lost on the way back.
      const ConversionRun back =
          Run(*column, SQL_C_TYPE_TIMESTAMP, sizeof(stamp), false,
              [](SqlCTypeMetadata& m) { m.SetPrecision(9); });
      EXPECT_EQ("", back.outcome);
      EXPECT_EQ(Raw(stamp), back.bytes);
    }
  }
}

}  // namespace
