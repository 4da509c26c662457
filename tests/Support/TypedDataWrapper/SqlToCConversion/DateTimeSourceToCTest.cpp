// DATE, TIME and TIMESTAMP values fetched as text and as date, time and timestamp structures.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <ctime>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

TDWDate Date(int in_year, int in_month, int in_day) {
  TDWDate date;
  date.m_year = static_cast<std::int16_t>(in_year);
  date.m_month = static_cast<std::uint16_t>(in_month);
  date.m_day = static_cast<std::uint16_t>(in_day);
  return date;
}

TDWTime Time(int in_hour, int in_minute, int in_second, std::uint32_t in_fraction) {
  TDWTime time;
  time.m_hour = static_cast<std::uint16_t>(in_hour);
  time.m_minute = static_cast<std::uint16_t>(in_minute);
  time.m_second = static_cast<std::uint16_t>(in_second);
  time.m_fraction = in_fraction;
  return time;
}

TDWTimestamp Timestamp(const TDWDate& in_date, const TDWTime& in_time) {
  TDWTimestamp value;
  value.m_year = in_date.m_year;
  value.m_month = in_date.m_month;
  value.m_day = in_date.m_day;
  value.m_hour = in_time.m_hour;
  value.m_minute = in_time.m_minute;
  value.m_second = in_time.m_second;
  value.m_fraction = in_time.m_fraction;
  return value;
}

class DateTimeSourceToCTest : public SqlToCTest {
protected:
  ~DateTimeSourceToCTest() override {
    ConversionUtilities::s_keepZeroTimeFraction = false;
    ConversionUtilities::s_keepZeroTimestampFraction = false;
    DateTimeTypesConversion::SetTodaySource(nullptr);
  }
  /// A value of the SQL type with the fraction digits of its description.
  template <typename Holder>
  AutoPtr<SqlData> Value(std::int16_t in_type, const Holder& in_value, std::int16_t in_precision) {
    AutoPtr<SqlData> data = MakeValue(in_type, Raw(in_value));
    data->GetMetadata()->SetPrecision(in_precision);
    return data;
  }
};

struct DateTimeTextCase {
  std::int16_t type;
  TDWTimestamp value;  // the date, time or both of it are used
  std::int16_t precision;
  bool keepZero;
  std::int64_t capacity;
  std::string text;  // "" when nothing is written
  std::int64_t length;  // as it came in (the capacity) after 22008
  std::string outcome;
};

const TDWDate D0 = Date(1970, 1, 1);
const TDWTime T0 = Time(0, 0, 0, 0);

// Fields are zero padded; a fraction shows its first p digits, cut; a buffer too small keeps
// fewer fraction digits with 01004 and the whole text's length, and below the seconds holds
// nothing. Non-zero digits beyond a time's precision warn too; a timestamp's do not.
TEST_F(DateTimeSourceToCTest, TextFormsAndTheirCuts) {
  const DateTimeTextCase cases[] = {
      {SQL_TYPE_DATE, Timestamp(Date(1, 1, 1), T0), 0, false, 11, "0001-01-01", 10, ""},
      {SQL_TYPE_DATE, Timestamp(Date(-44, 3, 15), T0), 0, false, 12, "-0044-03-15", 11, ""},
      {SQL_TYPE_DATE, Timestamp(Date(2024, 12, 31), T0), 0, false, 10, "", 10, "22003"},
      {SQL_TYPE_DATE, Timestamp(Date(1900, 2, 29), T0), 0, false, 11, "", 11, "22008"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 120000000)), 3, false, 20, "09:05:03.120", 12, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 0)), 3, false, 20, "09:05:03", 8, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 0)), 3, true, 20, "09:05:03.000", 12, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 999999999)), 3, false, 20, "09:05:03.999", 12, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(23, 59, 59, 999999999)), 0, false, 9, "23:59:59", 8, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 500000000)), 6, false, 13, "09:05:03.500", 15, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 512000000)), 6, false, 13, "09:05:03.512", 15, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 512300000)), 6, false, 13, "09:05:03.512", 15, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 512300000)), 6, false, 10, "09:05:03", 15, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 512300000)), 6, false, 9, "09:05:03", 15, "01004"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 512300000)), 6, false, 8, "", 15, "22003"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 0)), 6, false, 8, "", 8, "22003"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(9, 5, 3, 1)), 9, false, 19, "09:05:03.000000001", 18, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(23, 59, 59, 500000000)), 9, false, 30,
       "2024-03-07 23:59:59.500000000", 29, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789)), 3, false, 24,
       "2024-03-07 01:02:03.123", 23, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789)), 3, false, 22,
       "2024-03-07 01:02:03.1", 23, "01004"},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789)), 3, false, 21,
       "2024-03-07 01:02:03", 23, "01004"},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789)), 3, false, 20,
       "2024-03-07 01:02:03", 23, "01004"},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789)), 3, false, 19,
       "", 23, "22003"},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(-1, 1, 2), T0), 6, true, 28,
       "-0001-01-02 00:00:00.000000", 27, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), T0), 6, false, 20, "2024-03-07 00:00:00", 19, ""},
      // Fields past their two digits have no text (rather than one of another time).
      {SQL_TYPE_TIMESTAMP, Timestamp(Date(2024, 3, 7), Time(100, 0, 0, 0)), 0, false, 40, "", 40,
       "22008"},
  };
  for (const DateTimeTextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " into " << c.capacity << " (" << c.type << ")");
    ConversionUtilities::s_keepZeroTimeFraction = c.keepZero;
    ConversionUtilities::s_keepZeroTimestampFraction = c.keepZero;
    AutoPtr<SqlData> value;
    if (SQL_TYPE_DATE == c.type) {
      value = Value(c.type, Date(c.value.m_year, c.value.m_month, c.value.m_day), c.precision);
    } else if (SQL_TYPE_TIME == c.type) {
      value = Value(c.type, Time(c.value.m_hour, c.value.m_minute, c.value.m_second, c.value.m_fraction),
                    c.precision);
    } else {
      value = Value(c.type, c.value, c.precision);
    }
    const ConversionRun run = Run(*value, SQL_C_CHAR, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (c.text.empty()) {
      EXPECT_TRUE(run.untouched);
    } else {
      EXPECT_EQ(c.text + '\0', run.bytes.substr(0, c.text.size() + 1));
    }
    // The wide form: the same characters in UTF-16 when they fit whole.
    const auto utf16 = [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF16_LE); };
    const ConversionRun wide = Run(*value, SQL_C_WCHAR, 2 * c.capacity, false, utf16);
    if (!c.text.empty() && (static_cast<std::int64_t>(c.text.size()) == c.length)) {
      EXPECT_EQ(Encode(c.text + '\0', "UTF-16LE"), wide.bytes.substr(0, 2 * c.text.size() + 2));
      EXPECT_EQ(2 * c.length, wide.length);
    }
    EXPECT_TRUE(wide.guardsIntact);
    // A length probe posts only what the value itself causes.
    const ConversionRun probe = Run(*value, SQL_C_CHAR, c.capacity, true);
    EXPECT_EQ(("22008" == c.outcome) ? c.outcome : "", probe.outcome);
    EXPECT_EQ(c.length, probe.length);
  }
}

// Wide text counts code units and is cut as narrow text is, counted in whole characters; the
// length is the whole text's bytes.
TEST_F(DateTimeSourceToCTest, WideTextCountsCodeUnits) {
  struct WideCase {
    std::int16_t type;
    EncodingType encoding;
    const char* name;
    std::int64_t capacity;
    std::string text;
    std::int64_t length;
    std::string outcome;
  };
  const WideCase cases[] = {
      {SQL_TYPE_DATE, ENC_UTF16_LE, "UTF-16LE", 22, "2024-03-07", 20, ""},
      {SQL_TYPE_DATE, ENC_UTF16_LE, "UTF-16LE", 21, "", 20, "22003"},
      {SQL_TYPE_DATE, ENC_UTF32_BE, "UTF-32BE", 44, "2024-03-07", 40, ""},
      {SQL_TYPE_TIME, ENC_UTF16_BE, "UTF-16BE", 25, "01:02:03.12", 36, "01004"},
      {SQL_TYPE_TIME, ENC_UTF32_LE, "UTF-32LE", 39, "01:02:03", 72, "01004"},
      {SQL_TYPE_TIME, ENC_UTF32_LE, "UTF-32LE", 35, "", 72, "22003"},
      {SQL_TYPE_TIMESTAMP, ENC_UTF16_LE, "UTF-16LE", 60, "2024-03-07 01:02:03.123456789", 58, ""},
      {SQL_TYPE_TIMESTAMP, ENC_UTF16_LE, "UTF-16LE", 58, "2024-03-07 01:02:03.12345678", 58, "01004"},
      {SQL_TYPE_TIMESTAMP, ENC_UTF32_LE, "UTF-32LE", 87, "2024-03-07 01:02:03", 116, "01004"},
      {SQL_TYPE_TIMESTAMP, ENC_UTF16_LE, "UTF-16LE", 39, "", 58, "22003"},
  };
  const TDWTimestamp value = Timestamp(Date(2024, 3, 7), Time(1, 2, 3, 123456789));
  for (const WideCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " in " << c.name << " into " << c.capacity);
    AutoPtr<SqlData> source =
        (SQL_TYPE_DATE == c.type)   ? Value(c.type, Date(2024, 3, 7), 9)
        : (SQL_TYPE_TIME == c.type) ? Value(c.type, Time(1, 2, 3, 123456789), 9)
                                    : Value(c.type, value, 9);
    const auto describe = [&](SqlCTypeMetadata& m) { m.SetEncoding(c.encoding); };
    const ConversionRun run = Run(*source, SQL_C_WCHAR, c.capacity, false, describe);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (c.text.empty()) {
      EXPECT_TRUE(run.untouched);
    } else {
      const std::string expected = Encode(c.text + '\0', c.name);
      EXPECT_EQ(expected, run.bytes.substr(0, expected.size()));
    }
  }
  // A length probe of a wide timestamp reports the text and refuses nothing.
  AutoPtr<SqlData> source = Value(SQL_TYPE_TIMESTAMP, value, 9);
  const ConversionRun probe = Run(*source, SQL_C_WCHAR, 0, true,
                                  [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF16_LE); });
  EXPECT_EQ("", probe.outcome);
  EXPECT_EQ(58, probe.length);
}

TDWDate FixedToday() { return Date(2031, 7, 4); }

// The structures take what they have fields for; dropped fractions and times of day are
// fractional truncation. A time fetched as a timestamp is placed on today's date.
TEST_F(DateTimeSourceToCTest, StructuresTakeTheirFields) {
  DateTimeTypesConversion::SetTodaySource(&FixedToday);
  struct FixedCase {
    std::int16_t type;
    TDWTimestamp value;
    std::int16_t sqlPrecision;
    std::int16_t cType;
    std::int16_t cPrecision;
    TDWTimestamp expected;  // the fields the structure has
    std::int64_t length;
    std::string outcome;
  };
  const TDWDate day = Date(2020, 5, 5);
  const FixedCase cases[] = {
      {SQL_TYPE_DATE, Timestamp(day, T0), 0, SQL_C_TYPE_DATE, 0, Timestamp(day, T0), 6, ""},
      {SQL_TYPE_DATE, Timestamp(day, T0), 0, SQL_C_TYPE_TIMESTAMP, 6, Timestamp(day, T0), 16, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(23, 59, 61, 0)), 6, SQL_C_TYPE_TIME, 0,
       Timestamp(D0, Time(23, 59, 61, 0)), 6, ""},
      {SQL_TYPE_TIME, Timestamp(D0, Time(1, 2, 3, 4)), 9, SQL_C_TYPE_TIME, 0,
       Timestamp(D0, Time(1, 2, 3, 0)), 6, "01S07 down"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(24, 0, 0, 0)), 6, SQL_C_TYPE_TIME, 0, Timestamp(D0, T0), 6,
       "22008"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(1, 2, 3, 123456789)), 9, SQL_C_TYPE_TIMESTAMP, 6,
       Timestamp(FixedToday(), Time(1, 2, 3, 123456000)), 16, "01S07 down"},
      {SQL_TYPE_TIME, Timestamp(D0, Time(1, 2, 3, 123456789)), 9, SQL_C_TYPE_TIMESTAMP, 12,
       Timestamp(FixedToday(), Time(1, 2, 3, 123456789)), 16, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(day, T0), 9, SQL_C_TYPE_DATE, 0, Timestamp(day, T0), 6, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(day, Time(0, 0, 0, 1)), 9, SQL_C_TYPE_DATE, 0, Timestamp(day, T0),
       6, "01S07 down"},
      {SQL_TYPE_TIMESTAMP, Timestamp(day, Time(7, 8, 9, 1)), 9, SQL_C_TYPE_TIME, 0,
       Timestamp(D0, Time(7, 8, 9, 0)), 6, "01S07 down"},
      {SQL_TYPE_TIMESTAMP, Timestamp(day, Time(7, 8, 9, 123456789)), 9, SQL_C_TYPE_TIMESTAMP, 0,
       Timestamp(day, Time(7, 8, 9, 123456789)), 16, ""},
      {SQL_TYPE_TIMESTAMP, Timestamp(day, Time(7, 8, 9, 1)), 0, SQL_C_TYPE_TIMESTAMP, 9,
       Timestamp(day, Time(7, 8, 9, 0)), 16, "01S07 down"},
      // An application's timestamp precision outside 0 to 9 is taken as the nearest of them.
      {SQL_TYPE_TIME, Timestamp(D0, Time(1, 2, 3, 123456789)), 9, SQL_C_TYPE_TIMESTAMP, -3,
       Timestamp(FixedToday(), Time(1, 2, 3, 0)), 16, "01S07 down"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " as " << c.cType << " " << c.outcome);
    const TDWTimestamp& v = c.value;
    AutoPtr<SqlData> value =
        (SQL_TYPE_DATE == c.type)   ? Value(c.type, Date(v.m_year, v.m_month, v.m_day), c.sqlPrecision)
        : (SQL_TYPE_TIME == c.type) ? Value(c.type, Time(v.m_hour, v.m_minute, v.m_second, v.m_fraction),
                                            c.sqlPrecision)
                                    : Value(c.type, v, c.sqlPrecision);
    const auto describe = [&](SqlCTypeMetadata& m) { m.SetPrecision(c.cPrecision); };
    const ConversionRun run = Run(*value, c.cType, 0, false, describe);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    const TDWTimestamp& e = c.expected;
    if ("22008" == c.outcome) {
      EXPECT_TRUE(run.untouched);
    } else if (SQL_C_TYPE_DATE == c.cType) {
      const SQL_DATE_STRUCT date{e.m_year, e.m_month, e.m_day};
      EXPECT_EQ(Raw(date), run.bytes);
    } else if (SQL_C_TYPE_TIME == c.cType) {
      const SQL_TIME_STRUCT time{e.m_hour, e.m_minute, e.m_second};
      EXPECT_EQ(Raw(time), run.bytes);
    } else {
      EXPECT_EQ(Raw(e), run.bytes);
    }
    EXPECT_EQ(c.outcome, Run(*value, c.cType, 0, true, describe).outcome);
  }
}

// Without a source of its own, today is the local calendar date of the system clock.
TEST_F(DateTimeSourceToCTest, TodayIsTheLocalDate) {
  const auto localDate = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  };
  const TDWDate before = localDate();
  AutoPtr<SqlData> value = Value(SQL_TYPE_TIME, Time(1, 2, 3, 0), 0);
  const ConversionRun run = Run(*value, SQL_C_TYPE_TIMESTAMP, 0);
  const TDWDate after = localDate();
  SQL_TIMESTAMP_STRUCT timestamp;
  std::memcpy(&timestamp, run.bytes.data(), sizeof(timestamp));
  const TDWDate got = Date(timestamp.year, timestamp.month, timestamp.day);
  EXPECT_TRUE((Raw(got) == Raw(before)) || (Raw(got) == Raw(after)));
  EXPECT_EQ(1, timestamp.hour);
}

}  // namespace
