// Dates, times, timestamps and GUIDs: as text (checked against strftime of the same
// fields) and into one another, with the clock injected for today's date.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <ctime>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

// The pinned "today". The time-to-timestamp test expects year 2024 and day 29 from it, so changing
// this date changes those checks.
TDWDate FixedToday() {
  TDWDate date;
  date.m_year = 2024;
  date.m_month = 2;
  date.m_day = 29;
  return date;
}

class DateTimeTest : public SqlToSqlTest {
protected:
  // The today source is static and shared by later conversions, so the one in force is kept here
  // and put back by the destructor. Without that, tests run afterwards would still see 29 February
  // 2024.
  DateTimeTest() { m_previous = DateTimeTypesConversion::SetTodaySource(&FixedToday); }
  ~DateTimeTest() override { DateTimeTypesConversion::SetTodaySource(m_previous); }

  // Fields are written straight into the holder with no range check, which lets a test build an
  // impossible hour such as 100. The fraction counts billionths of a second whatever the
  // precision, so half a second is 500000000 even at precision 3.
  AutoPtr<SqlData> Time(short in_precision, std::uint16_t in_h, std::uint16_t in_m,
                        std::uint16_t in_s, std::uint32_t in_fraction) {
    auto data = Make(TDW_SQL_TYPE_TIME);
    data->GetMetadata()->SetPrecision(in_precision);
    TDWTime& time = SqlValueRef<TDWTime>(*data);
    time.m_hour = in_h;
    time.m_minute = in_m;
    time.m_second = in_s;
    time.m_fraction = in_fraction;
    return data;
  }

  // Returns the outcome and the target's bytes together so one comparison can check both. An empty
  // outcome means success without a warning. The cap is in bytes, and the guard check catches a
  // write past it.
  std::pair<std::string, std::string> Text(SqlData& in_source, int in_target,
                                           std::uint32_t in_cap = 1u << 12) {
    CappedSqlData target(Describe(in_target), in_cap);
    const std::string outcome = Convert(in_source, target);
    EXPECT_TRUE(target.GuardsIntact());
    return {outcome, target.Value()};
  }

  DateTimeTypesConversion::TodaySource m_previous;
};

// The whole seconds take 8 characters and must fit, so a cap of 7 gives 22003 and no text. A cap
// of 10 leaves room for the point and one digit, giving "13:45:07.1" with 01004. A zero fraction
// drops the point altogether, and at precision 0 the half second is left out without a warning.
TEST_F(DateTimeTest, TimesAreWrittenAtTheirFractionalPrecision) {
  struct Case {
    short precision;
    std::uint32_t fraction;
    std::uint32_t cap;
    const char* outcome;
    const char* text;
  } const cases[] = {
      {3, 500000000, 100, "", "13:45:07.500"},
      {0, 500000000, 100, "", "13:45:07"},
      {3, 0, 100, "", "13:45:07"},
      {3, 123456789, 100, "01004", "13:45:07.123"},
      {3, 123456789, 10, "01004", "13:45:07.1"},
      {3, 123456789, 7, "22003", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.precision) + " " + std::to_string(c.fraction) + " in " +
                 std::to_string(c.cap));
    auto time = Time(c.precision, 13, 45, 7, c.fraction);
    const auto narrow = Text(*time, TDW_SQL_VARCHAR, c.cap);
    EXPECT_EQ(c.outcome, narrow.first);
    EXPECT_EQ(c.text, narrow.second);
  }
  // An hour past its two digits has no text.
  auto wide = Time(0, 100, 0, 0, 0);
  EXPECT_EQ("22008", Text(*wide, TDW_SQL_CHAR).first);
}

TEST_F(DateTimeTest, DatesAndTimestampsAsTextMatchStrftime) {
  auto date = Make(TDW_SQL_TYPE_DATE);
  TDWDate& value = SqlValueRef<TDWDate>(*date);
  value.m_year = 2021;
  value.m_month = 7;
  value.m_day = 4;
  std::tm fields{};
  // tm_year counts from 1900 and tm_mon from 0, so July is 6 here but 7 in the source value.
  fields.tm_year = 2021 - 1900;
  fields.tm_mon = 6;
  fields.tm_mday = 4;
  char expected[32];
  std::strftime(expected, sizeof(expected), "%Y-%m-%d", &fields);
  EXPECT_EQ(std::make_pair(std::string(), std::string(expected)), Text(*date, TDW_SQL_VARCHAR));
  const auto wide = Text(*date, TDW_SQL_WVARCHAR);
  EXPECT_EQ(Encode(expected, "UTF-16LE"), wide.second);
  // The date needs ten characters; at nine it is refused with 22003 instead of being cut.
  EXPECT_EQ("22003", Text(*date, TDW_SQL_CHAR, 9).first);
  value.m_month = 13;
  EXPECT_EQ("22008", Text(*date, TDW_SQL_CHAR).first);

  auto stamp = Make(TDW_SQL_TYPE_TIMESTAMP);
  stamp->GetMetadata()->SetPrecision(3);
  TDWTimestamp& ts = SqlValueRef<TDWTimestamp>(*stamp);
  ts.m_year = 2020; ts.m_month = 2; ts.m_day = 29;
  ts.m_hour = 10; ts.m_minute = 0; ts.m_second = 5; ts.m_fraction = 123456789;
  fields = std::tm{};
  fields.tm_year = 120; fields.tm_mon = 1; fields.tm_mday = 29;
  fields.tm_hour = 10; fields.tm_sec = 5;
  // strftime has no fraction field, so the three digits kept from 123456789 at precision 3 are
  // spelled out in the format.
  std::strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S.123", &fields);
  EXPECT_EQ(expected, Text(*stamp, TDW_SQL_LONGVARCHAR).second);
  // Five digits do not fit the four-digit year of the text form.
  ts.m_year = 10000;
  EXPECT_EQ("22008", Text(*stamp, TDW_SQL_CHAR).first);
}

TEST_F(DateTimeTest, DateTimeValuesConvertIntoOneAnother) {
  auto stamp = Make(TDW_SQL_TYPE_TIMESTAMP);
  TDWTimestamp& ts = SqlValueRef<TDWTimestamp>(*stamp);
  ts.m_year = 2020; ts.m_month = 2; ts.m_day = 29; ts.m_hour = 10; ts.m_fraction = 0;
  auto date = Make(TDW_SQL_TYPE_DATE);
  // Dropping ten hours is reported as a loss, yet the date is still written, as the next check
  // shows.
  EXPECT_EQ("01S07 down", Convert(*stamp, *date));
  EXPECT_EQ(29, SqlValueRef<TDWDate>(*date).m_day);
  ts.m_hour = 0;
  EXPECT_EQ("", Convert(*stamp, *date));

  // A time has no date of its own, so the timestamp takes it from the injected clock, while
  // precision 3 cuts the fraction to 987000000.
  auto time = Time(9, 23, 59, 59, 987654321);
  auto target = Make(TDW_SQL_TYPE_TIMESTAMP);
  target->GetMetadata()->SetPrecision(3);
  EXPECT_EQ("01S07 down", Convert(*time, *target));
  const TDWTimestamp& today = SqlValueRef<TDWTimestamp>(*target);
  EXPECT_EQ(2024, today.m_year);
  EXPECT_EQ(29, today.m_day);
  EXPECT_EQ(987000000u, today.m_fraction);
  // The length is the holder's size: six 2-byte fields and a 4-byte fraction.
  EXPECT_EQ(16u, target->GetConvertedLength());

  auto back = Make(TDW_SQL_TYPE_TIMESTAMP);
  // The date still holds the result of the midnight conversion above.
  EXPECT_EQ("", Convert(*date, *back));
  EXPECT_EQ(0, SqlValueRef<TDWTimestamp>(*back).m_hour);
}

// Text and date/time values are converted by converters specified apart.
TEST_F(DateTimeTest, DateTimeAndGuidValuesRoundTripThroughText) {
  // The second form is the ODBC date escape, with blanks around it that must be skipped.
  for (const char* text : {"2021-07-04", " {d '2021-07-04'} "}) {
    auto source = MakeText(TDW_SQL_WVARCHAR, text);
    auto date = Make(TDW_SQL_TYPE_DATE);
    EXPECT_EQ("", Convert(*source, *date)) << text;
    auto again = Make(TDW_SQL_VARCHAR);
    EXPECT_EQ("", Convert(*date, *again));
    EXPECT_EQ("2021-07-04", std::string(reinterpret_cast<char*>(again->GetBuffer()), again->GetLength()));
  }
  auto stampText = MakeText(TDW_SQL_VARCHAR, "2021-07-04 10:11:12.5");
  auto stamp = Make(TDW_SQL_TYPE_TIMESTAMP);
  stamp->GetMetadata()->SetPrecision(1);
  EXPECT_EQ("", Convert(*stampText, *stamp));
  auto stampBack = Make(TDW_SQL_LONGVARCHAR);
  EXPECT_EQ("", Convert(*stamp, *stampBack));
  EXPECT_EQ("2021-07-04 10:11:12.5",
            std::string(reinterpret_cast<char*>(stampBack->GetBuffer()), stampBack->GetLength()));
  // A two-digit year is malformed text, not a short form of 2021.
  auto shortDate = MakeText(TDW_SQL_CHAR, "21-07-04");
  auto date = Make(TDW_SQL_TYPE_DATE);
  EXPECT_EQ("22018", Convert(*shortDate, *date));

  const char* guidText = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  auto guidSource = MakeText(TDW_SQL_VARCHAR, guidText);
  auto guid = Make(TDW_SQL_GUID);
  EXPECT_EQ("", Convert(*guidSource, *guid));
  // The GUID text is exactly 36 characters; with one byte less it is refused, not truncated.
  EXPECT_EQ(std::make_pair(std::string(), std::string(guidText)), Text(*guid, TDW_SQL_CHAR, 36));
  EXPECT_EQ("22003", Text(*guid, TDW_SQL_CHAR, 35).first);
  EXPECT_EQ(Encode(guidText, "UTF-16LE"), Text(*guid, TDW_SQL_WCHAR).second);
}

}  // namespace
}  // namespace QuarnTest
