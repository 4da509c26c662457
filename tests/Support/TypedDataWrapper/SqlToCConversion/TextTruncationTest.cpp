// Values whose text does not fit the application's character buffer, held to ODBC's rules for
// SQL data into SQL_C_CHAR and SQL_C_WCHAR: only fraction digits are ever cut, a cut is string
// truncation (01004) and the length is the whole text's; a buffer without room for the other
// digits is refused (22003). Each row runs narrow and in both wide encodings, where the
// capacity counts characters and the length counts bytes.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/quarn_wstring.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <functional>
#include <initializer_list>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

struct TruncationCase {
  const char* rule;  // the ODBC rule the row holds the driver to
  std::function<AutoPtr<SqlData>()> value;
  std::int64_t characters;  // the buffer, in characters of the target
  std::string whole;        // the value's whole text
  std::string written;      // what the buffer holds before its terminator; "" when refused
  std::string outcome;
};

class TextTruncationTest : public SqlToCTest {
protected:
  ~TextTruncationTest() override { quarn_wstring::s_driverManagerEncoding = m_savedEncoding; }

  AutoPtr<SqlData> Timestamp(int in_year, int in_month, int in_day, int in_hour, int in_minute,
                             int in_second, std::uint32_t in_fraction, std::int16_t in_precision) {
    TDWTimestamp value;
    value.m_year = static_cast<std::int16_t>(in_year);
    value.m_month = static_cast<std::uint16_t>(in_month);
    value.m_day = static_cast<std::uint16_t>(in_day);
    value.m_hour = static_cast<std::uint16_t>(in_hour);
    value.m_minute = static_cast<std::uint16_t>(in_minute);
    value.m_second = static_cast<std::uint16_t>(in_second);
    value.m_fraction = in_fraction;
    AutoPtr<SqlData> data = MakeValue(SQL_TYPE_TIMESTAMP, Raw(value));
    data->GetMetadata()->SetPrecision(in_precision);
    return data;
  }

  AutoPtr<SqlData> Time(int in_hour, int in_minute, int in_second, std::uint32_t in_fraction,
                        std::int16_t in_precision) {
    TDWTime value;
    value.m_hour = static_cast<std::uint16_t>(in_hour);
    value.m_minute = static_cast<std::uint16_t>(in_minute);
    value.m_second = static_cast<std::uint16_t>(in_second);
    value.m_fraction = in_fraction;
    AutoPtr<SqlData> data = MakeValue(SQL_TYPE_TIME, Raw(value));
    data->GetMetadata()->SetPrecision(in_precision);
    return data;
  }

  AutoPtr<SqlData> Date(int in_year, int in_month, int in_day) {
    TDWDate value;
    value.m_year = static_cast<std::int16_t>(in_year);
    value.m_month = static_cast<std::uint16_t>(in_month);
    value.m_day = static_cast<std::uint16_t>(in_day);
    return MakeValue(SQL_TYPE_DATE, Raw(value));
  }

  /// An interval of the SQL type: its fields in order (the fraction last for kinds with
  /// seconds), its sign, leading and fraction precisions.
  AutoPtr<SqlData> Interval(std::int16_t in_sqlType, std::initializer_list<std::uint32_t> in_fields,
                            bool in_isNegative, std::uint64_t in_leading, std::int16_t in_precision) {
    std::string bytes;
    for (std::uint32_t field : in_fields) bytes += Raw(field);
    bytes += std::string(1, in_isNegative ? '\1' : '\0') + std::string(3, '\0');
    AutoPtr<SqlData> data = MakeValue(in_sqlType, bytes);
    data->GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    data->GetMetadata()->SetPrecision(in_precision);
    return data;
  }

  AutoPtr<SqlData> Decimal(const std::string& in_text) {
    const TDWExactNumericType value(in_text.c_str(), static_cast<unsigned long>(in_text.size()), true);
    return MakeValue(SQL_DECIMAL, Raw(value));
  }

  AutoPtr<SqlData> Double(double in_value) { return MakeValue(SQL_DOUBLE, Raw(in_value)); }
  AutoPtr<SqlData> Real(float in_value) { return MakeValue(SQL_REAL, Raw(in_value)); }

  /// The row narrow, then in UTF-16 and UTF-32 (the target's encoding and the driver
  /// manager's, which interval text is written in).
  void Check(const TruncationCase& in_case) {
    SCOPED_TRACE(in_case.rule);
    SCOPED_TRACE(testing::Message() << in_case.whole << " into " << in_case.characters
                                    << " characters");
    AutoPtr<SqlData> value = in_case.value();
    const bool refused = in_case.written.empty();
    const ConversionRun narrow = Run(*value, SQL_C_CHAR, in_case.characters);
    EXPECT_EQ(in_case.outcome, narrow.outcome);
    EXPECT_TRUE(narrow.guardsIntact);
    if (refused) {
      EXPECT_TRUE(narrow.untouched);
    } else {
      EXPECT_EQ(static_cast<std::int64_t>(in_case.whole.size()), narrow.length);
      EXPECT_EQ(in_case.written + '\0', narrow.bytes.substr(0, in_case.written.size() + 1));
    }
    struct Wide {
      EncodingType encoding;
      const char* name;
      std::int64_t unit;
    };
    for (const Wide& wide : {Wide{ENC_UTF16_LE, "UTF-16LE", 2}, Wide{ENC_UTF32_LE, "UTF-32LE", 4}}) {
      SCOPED_TRACE(wide.name);
      quarn_wstring::s_driverManagerEncoding = wide.encoding;
      const ConversionRun run =
          Run(*value, SQL_C_WCHAR, in_case.characters * wide.unit, false,
              [&](SqlCTypeMetadata& m) { m.SetEncoding(wide.encoding); });
      EXPECT_EQ(in_case.outcome, run.outcome);
      EXPECT_TRUE(run.guardsIntact);
      if (refused) {
        EXPECT_TRUE(run.untouched);
      } else {
        EXPECT_EQ(static_cast<std::int64_t>(in_case.whole.size()) * wide.unit, run.length);
        const std::string expected = Encode(in_case.written + '\0', wide.name);
        EXPECT_EQ(expected, run.bytes.substr(0, expected.size()));
      }
    }
  }

private:
  EncodingType m_savedEncoding = quarn_wstring::s_driverManagerEncoding;
};

// Timestamp, time and date text: the seconds are the least a buffer may keep; fraction digits
// that do not fit are cut with 01004, never silently.
TEST_F(TextTruncationTest, TimestampTextCutsOnlyFractionalSecondsWithAWarning) {
  const auto late = [this] { return Timestamp(1969, 12, 31, 23, 59, 59, 999000000, 3); };
  const auto time = [this] { return Time(9, 5, 3, 500000000, 3); };
  const TruncationCase cases[] = {
      {"timestamp: BufferLength > length of data: data", late, 24, "1969-12-31 23:59:59.999",
       "1969-12-31 23:59:59.999", ""},
      {"timestamp: 20 <= BufferLength <= length: fractional seconds truncated, 01004", late, 22,
       "1969-12-31 23:59:59.999", "1969-12-31 23:59:59.9", "01004"},
      {"timestamp: 20 <= BufferLength <= length: the point goes with the last digit, 01004",
       late, 21, "1969-12-31 23:59:59.999", "1969-12-31 23:59:59", "01004"},
      {"timestamp: BufferLength 20 holds the seconds, 01004", late, 20,
       "1969-12-31 23:59:59.999", "1969-12-31 23:59:59", "01004"},
      {"timestamp: BufferLength < 20: 22003", late, 19, "1969-12-31 23:59:59.999", "", "22003"},
      {"timestamp: zero digits cut are a cut all the same, 01004",
       [this] { return Timestamp(2024, 3, 7, 1, 2, 3, 500000000, 6); }, 22,
       "2024-03-07 01:02:03.500000", "2024-03-07 01:02:03.5", "01004"},
      {"timestamp with a negative year: its sign is one more character to keep, 01004",
       [this] { return Timestamp(-44, 3, 15, 1, 2, 3, 120000000, 2); }, 21,
       "-0044-03-15 01:02:03.12", "-0044-03-15 01:02:03", "01004"},
      {"time: 9 <= BufferLength <= length: fractional seconds truncated, 01004", time, 9,
       "09:05:03.500", "09:05:03", "01004"},
      {"time: BufferLength < 9: 22003", time, 8, "09:05:03.500", "", "22003"},
      {"date: BufferLength < 11: 22003", [this] { return Date(2024, 3, 7); }, 10, "2024-03-07",
       "", "22003"},
  };
  for (const TruncationCase& c : cases) Check(c);
}

// Day-time intervals keep every whole field or are refused; only the fraction is cut, with
// 01004. Year-month intervals and kinds without seconds are whole or refused.
TEST_F(TextTruncationTest, IntervalTextCutsOnlyFractionDigits) {
  const auto daySecond = [this] {
    return Interval(SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 3, 4, 500}, true, 2, 3);
  };
  const TruncationCase cases[] = {
      {"day-time: BufferLength > length of data: data", daySecond, 16, "-1 02:03:04.500",
       "-1 02:03:04.500", ""},
      {"day-time: whole digits < BufferLength <= length: fraction truncated, 01004", daySecond,
       14, "-1 02:03:04.500", "-1 02:03:04.5", "01004"},
      {"day-time: no fraction digit fits: the point goes too, 01004", daySecond, 13,
       "-1 02:03:04.500", "-1 02:03:04", "01004"},
      {"day-time: whole digits < BufferLength, exactly, 01004", daySecond, 12, "-1 02:03:04.500",
       "-1 02:03:04", "01004"},
      {"day-time: whole digits >= BufferLength: 22003", daySecond, 11, "-1 02:03:04.500", "",
       "22003"},
      {"second: whole digits < BufferLength <= length: 01004",
       [this] { return Interval(SQL_INTERVAL_SECOND, {6, 25}, false, 2, 2); }, 3, "6.25", "6",
       "01004"},
      {"day to minute: whole digits >= BufferLength: 22003",
       [this] { return Interval(SQL_INTERVAL_DAY_TO_MINUTE, {12, 3, 4}, false, 2, 0); }, 8,
       "12 03:04", "", "22003"},
      {"year-month: whole digits >= BufferLength: 22003",
       [this] { return Interval(SQL_INTERVAL_YEAR_TO_MONTH, {5, 3}, true, 2, 0); }, 5, "-5-03",
       "", "22003"},
  };
  for (const TruncationCase& c : cases) Check(c);
}

// A cut text's length is the whole value's, for every source whose text may be cut, so that
// the application can tell that it was cut and how much it needs.
TEST_F(TextTruncationTest, TruncatedTextReportsTheWholeLength) {
  const TruncationCase cases[] = {
      {"decimal: indicator holds the length of the whole value",
       [this] { return Decimal("-2.5000000000"); }, 4, "-2.5000000000", "-2", "01004"},
      {"decimal of 31 characters: indicator 31, not the 20 written",
       [this] { return Decimal("12345678901234567890.1234567890"); }, 22,
       "12345678901234567890.1234567890", "12345678901234567890", "01004"},
      {"double: indicator holds the length of the whole value",
       [this] { return Double(-1234.5678); }, 8, "-1234.5678", "-1234.5", "01004"},
      {"real: indicator holds the length of the whole value",
       [this] { return Real(3.1415927f); }, 4, "3.1415927", "3.1", "01004"},
      {"interval: indicator holds the length of the whole value",
       [this] { return Interval(SQL_INTERVAL_HOUR_TO_SECOND, {100, 0, 1, 999999}, false, 3, 6); },
       10, "100:00:01.999999", "100:00:01", "01004"},
  };
  for (const TruncationCase& c : cases) Check(c);
}

// Approximate numbers cut after their point post string truncation, as every other source
// does; their whole digits, and any exponent form, are whole or refused.
TEST_F(TextTruncationTest, ApproximateTextCutPostsStringTruncation) {
  const TruncationCase cases[] = {
      {"double: BufferLength > length of data: data", [this] { return Double(0.3); }, 4,
       "0.3", "0.3", ""},
      {"double: whole digits < BufferLength <= length: 01004",
       [this] { return Double(2.0 / 3.0); }, 6, "0.6666666666666666", "0.666", "01004"},
      {"double: a cut right after the point keeps it, 01004",
       [this] { return Double(-2.5); }, 4, "-2.5", "-2.", "01004"},
      {"double: whole digits >= BufferLength: 22003", [this] { return Double(-2.5); }, 2, "-2.5",
       "", "22003"},
      {"double in exponent form: no digit of it may be cut, 22003",
       [this] { return Double(1.5e-16); }, 8, "1.5e-016", "", "22003"},
      {"real: whole digits < BufferLength <= length: 01004",
       [this] { return Real(-0.125f); }, 4, "-0.125", "-0.", "01004"},
      {"real: whole digits >= BufferLength: 22003", [this] { return Real(12345678.0f); }, 8,
       "12345678", "", "22003"},
  };
  for (const TruncationCase& c : cases) Check(c);
}

}  // namespace
