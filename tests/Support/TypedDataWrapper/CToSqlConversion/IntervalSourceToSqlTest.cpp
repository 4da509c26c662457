// Parameter intervals into text columns.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

SQL_INTERVAL_STRUCT DayTime(SQLUINTEGER in_day, SQLUINTEGER in_hour, SQLUINTEGER in_minute,
                            SQLUINTEGER in_second, SQLUINTEGER in_fraction,
                            SQLSMALLINT in_sign = 0) {
  SQL_INTERVAL_STRUCT value{};
  // The bound C type decides the fields; the structure's own type is never read.
  value.interval_type = SQL_IS_YEAR;
  value.interval_sign = in_sign;
  value.intval.day_second.day = in_day;
  value.intval.day_second.hour = in_hour;
  value.intval.day_second.minute = in_minute;
  value.intval.day_second.second = in_second;
  value.intval.day_second.fraction = in_fraction;
  return value;
}

SQL_INTERVAL_STRUCT YearMonth(SQLUINTEGER in_year, SQLUINTEGER in_month, SQLSMALLINT in_sign) {
  SQL_INTERVAL_STRUCT value{};
  value.interval_type = SQL_IS_YEAR_TO_MONTH;
  value.interval_sign = in_sign;
  value.intval.year_month.year = in_year;
  value.intval.year_month.month = in_month;
  return value;
}

class IntervalSourceToSqlTest : public CToSqlTest {
protected:
  static DescribeC Precisions(std::uint64_t in_leading, std::int16_t in_fraction) {
    return [=](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(in_leading);
      m.SetPrecision(in_fraction);
    };
  }
};

TEST_F(IntervalSourceToSqlTest, IntervalsBecomeLiteralBodiesWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::int16_t cType;
    SQL_INTERVAL_STRUCT value;
    std::uint64_t leading;
    std::int16_t fraction;
    std::uint64_t length;
    std::string outcome;
    std::string text;  // what the column holds; "" for nothing
  };
  const Case cases[] = {
      {"day to second", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7), 2, 6, 17, "",
       "3 04:05:06.000007"},
      {"negative", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7, 1), 2, 6, 30, "",
       "-3 04:05:06.000007"},
      {"sign 2 is positive", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7, 2), 2, 6, 30,
       "", "3 04:05:06.000007"},
      {"no fraction digits", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7), 2, 0, 30, "",
       "3 04:05:06"},
      {"fraction beyond 10^9", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 1000000000), 2,
       0, 30, "22015", ""},
      // A fraction finer than the application's precision is refused, its digits zeros.
      {"fraction beyond its digits", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 123), 2,
       2, 30, "22015", "3 04:05:06.00"},
      {"precision 10", SQL_C_INTERVAL_SECOND, DayTime(0, 0, 0, 6, 1), 2, 10, 30, "22015", ""},
      {"leading digits", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(100, 1, 0, 0, 0), 2, 0, 30, "22015",
       ""},
      {"hour 24", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(100, 24, 0, 0, 0), 3, 0, 30, "22015", ""},
      {"day 0", SQL_C_INTERVAL_DAY, DayTime(0, 0, 0, 0, 0), 2, 0, 30, "", "0"},
      {"year to month", SQL_C_INTERVAL_YEAR_TO_MONTH, YearMonth(5, 3, 1), 2, 0, 30, "", "-5-03"},
      {"month 12", SQL_C_INTERVAL_YEAR_TO_MONTH, YearMonth(5, 12, 0), 2, 0, 30, "22015", ""},
      {"minute to second", SQL_C_INTERVAL_MINUTE_TO_SECOND, DayTime(0, 0, 7, 0, 25), 2, 3, 30,
       "", "7:00.025"},
      {"nine digits", SQL_C_INTERVAL_SECOND, DayTime(0, 0, 0, 999999999, 0), 9, 0, 30, "",
       "999999999"},
      {"exactly fills", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(3, 4, 0, 0, 0), 2, 0, 4, "", "3 04"},
      {"one too long", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(3, 4, 0, 0, 0, 1), 2, 0, 4, "22001",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, Raw(c.value), SQL_VARCHAR, Length(c.length),
                               Precisions(c.leading, c.fraction));
    EXPECT_EQ(c.outcome, run.outcome);
    if (!c.text.empty() && c.outcome.empty()) EXPECT_EQ(c.text, run.bytes);
    if (c.outcome.empty()) {
      for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                               std::make_pair("UTF-32BE", ENC_UTF32_BE)}) {
        const ParamRun wideRun = Param(c.cType, Raw(c.value), SQL_WVARCHAR,
                                       [&](SqlTypeMetadata& m) {
                                         m.SetLengthOrIntervalPrecision(c.length);
                                         m.SetEncoding(wide.second);
                                       },
                                       Precisions(c.leading, c.fraction));
        EXPECT_EQ("", wideRun.outcome);
        EXPECT_EQ(Encode(c.text, wide.first), wideRun.bytes);
      }
    }
  }
}

TEST_F(IntervalSourceToSqlTest, TheZeroFillSwitchPadsTheLeadingField) {
  const bool saved = ConversionUtilities::s_padIntervalLeadingField;
  ConversionUtilities::s_padIntervalLeadingField = true;
  const ParamRun run = Param(SQL_C_INTERVAL_DAY, Raw(DayTime(3, 0, 0, 0, 0, 1)), SQL_VARCHAR,
                             Length(20), Precisions(4, 0));
  ConversionUtilities::s_padIntervalLeadingField = saved;
  EXPECT_EQ("", run.outcome);
  EXPECT_EQ("-0003", run.bytes);
}

}  // namespace
