// Character values read as dates, times and timestamps.
#include "SqlToCHarness.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <ctime>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class CharacterDateTimeToCTest : public SqlToCTest {
protected:
  /// Runs the text narrow and as UTF-16LE; both must agree, and the narrow run is returned.
  ConversionRun Both(const std::string& in_text, std::int16_t in_cType,
                     std::int16_t in_precision = 6) {
    auto describe = [in_precision](SqlCTypeMetadata& m) { m.SetPrecision(in_precision); };
    AutoPtr<SqlData> narrow = MakeValue(SQL_VARCHAR, in_text);
    narrow->GetMetadata()->SetEncoding(ENC_UTF8);
    AutoPtr<SqlData> wide = MakeValue(SQL_WVARCHAR, Encode(in_text, "UTF-16LE"));
    wide->GetMetadata()->SetEncoding(ENC_UTF16_LE);
    const ConversionRun run = Run(*narrow, in_cType, 0, false, describe);
    const ConversionRun wideRun = Run(*wide, in_cType, 0, false, describe);
    EXPECT_EQ(run.outcome, wideRun.outcome) << "wide";
    if (run.outcome.empty()) {
      EXPECT_EQ(run.bytes, wideRun.bytes) << "wide";
    }
    EXPECT_EQ(run.outcome, Run(*narrow, in_cType, 0, true, describe).outcome) << "no target";
    return run;
  }
};

struct DateCase {
  std::string text;
  SQL_DATE_STRUCT date;
  std::string outcome;
};

TEST_F(CharacterDateTimeToCTest, TextReadsAsDates) {
  const SQL_DATE_STRUCT leap = {2024, 2, 29};
  const SQL_DATE_STRUCT none = {0, 0, 0};
  const DateCase cases[] = {
      {"2024-02-29", leap, ""},
      {"  2024-02-29  ", leap, ""},
      {"2023-02-29", none, "22018"},
      {"2024-02-29 13:00:00", leap, "01S07 down"},
      {"2024-02-29 00:00:00", leap, ""},
      {"24-02-29", none, "22018"},
      {"{d '2024-02-29'}", leap, ""},
      {"{ts '2024-02-29 00:00:00'}", leap, ""},
      {" {d '2024-02-29'}", none, "22018"},
      {"10:30:00", none, "22018"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ConversionRun run = Both(c.text, SQL_C_TYPE_DATE);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(6, run.length);
    if ('2' != (c.outcome + " ")[0]) {
      EXPECT_EQ(Raw(c.date), run.bytes);
    }
  }
}

struct TimeCase {
  std::string text;
  SQL_TIME_STRUCT time;
  std::string outcome;
};

TEST_F(CharacterDateTimeToCTest, TextReadsAsTimes) {
  const SQL_TIME_STRUCT noon = {12, 34, 56};
  const SQL_TIME_STRUCT none = {0, 0, 0};
  const TimeCase cases[] = {
      {"12:34:56", noon, ""},
      {"12:34:56.000", noon, ""},
      {"12:34:56.5", noon, "01S07 down"},
      {"2024-02-29 12:34:56", noon, ""},
      {"2024-02-29", none, "22018"},
      {"00:00:00", none, ""},
      {"{t '12:34:56'}", noon, ""},
      {" {t '12:34:56'}", noon, ""},
      {"{t '23:59:61'}", {23, 59, 61}, ""},
      {"24:00:00", none, "22018"},
      {"{t 12:34:56}", none, "22018"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ConversionRun run = Both(c.text, SQL_C_TYPE_TIME);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(6, run.length);
    if ('2' != (c.outcome + " ")[0]) {
      EXPECT_EQ(Raw(c.time), run.bytes);
    }
  }
}

struct TimestampCase {
  std::string text;
  std::int16_t precision;
  SQLUINTEGER fraction;
  std::string outcome;
};

TEST_F(CharacterDateTimeToCTest, TextReadsAsTimestampsCutToThePrecision) {
  const TimestampCase cases[] = {
      {"2024-02-29 12:34:56.123456789", 6, 123456000, "01S07 down"},
      {"2024-02-29 12:34:56.123456789", 9, 123456789, ""},
      {"2024-02-29 12:34:56.123456789", 0, 0, "01S07 down"},
      // Beyond nanoseconds a descriptor's precision keeps nanoseconds.
      {"2024-02-29 12:34:56.123456789", 12, 123456789, ""},
      {"2024-02-29 12:34:56.123", 6, 123000000, ""},
      {"2024-02-29 12:34:56.123000000", 3, 123000000, ""},
      {"{ts '2024-02-29 12:34:56.5'}", 6, 500000000, ""},
      {"{ts '2024'}", 6, 0, "22018"},
      {"2024-02-30 00:00:00", 6, 0, "22018"},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.precision);
    const ConversionRun run = Both(c.text, SQL_C_TYPE_TIMESTAMP, c.precision);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(16, run.length);
    if ('2' == (c.outcome + " ")[0]) continue;
    SQL_TIMESTAMP_STRUCT timestamp;
    std::memcpy(&timestamp, run.bytes.data(), sizeof(timestamp));
    EXPECT_EQ(2024, timestamp.year);
    EXPECT_EQ(29, timestamp.day);
    EXPECT_EQ(c.fraction, timestamp.fraction);
  }
}

// A time alone takes today's local date.
TEST_F(CharacterDateTimeToCTest, TimeAloneIsTodayAsATimestamp) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    return SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(local.tm_year + 1900),
                           static_cast<SQLUSMALLINT>(local.tm_mon + 1),
                           static_cast<SQLUSMALLINT>(local.tm_mday)};
  };
  const SQL_DATE_STRUCT before = today();
  AutoPtr<SqlData> value = MakeValue(SQL_CHAR, "10:30:00");
  const ConversionRun run = Run(*value, SQL_C_TYPE_TIMESTAMP, 0);
  const SQL_DATE_STRUCT after = today();
  if (previous) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ("", run.outcome);
  SQL_TIMESTAMP_STRUCT timestamp;
  std::memcpy(&timestamp, run.bytes.data(), sizeof(timestamp));
  const std::string date = Raw(timestamp).substr(0, 6);
  EXPECT_TRUE(date == Raw(before) || date == Raw(after));
  EXPECT_EQ(10, timestamp.hour);
  EXPECT_EQ(30, timestamp.minute);
}

}  // namespace
