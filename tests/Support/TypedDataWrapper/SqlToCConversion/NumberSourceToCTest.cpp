// BIT, NUMERIC and DECIMAL values fetched as text, numbers, bits and intervals.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <clocale>
#include <cstdlib>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class NumberSourceToCTest : public SqlToCTest {
protected:
  AutoPtr<SqlData> Exact(const std::string& in_text, std::int16_t in_sqlType = SQL_DECIMAL) {
    TDWExactNumericType value(in_text.c_str(), static_cast<unsigned long>(in_text.size()), true);
    return MakeValue(in_sqlType, Raw(value));
  }
  AutoPtr<SqlData> Bit(unsigned char in_bit) { return MakeValue(SQL_BIT, Raw(in_bit)); }
};

struct NumberTextCase {
  std::string value;
  std::int64_t capacity;
  std::string text;  // "" with an error
  std::int64_t length;
  std::string outcome;
};

// Sign and whole digits are never cut; fraction digits are, and a trailing point goes too. The
// length is the whole text's, so that a cut shows.
TEST_F(NumberSourceToCTest, ExactNumberTextCutsOnlyFractionDigits) {
  const NumberTextCase cases[] = {
      {"123.45", 7, "123.45", 6, ""},
      {"123.45", 6, "123.4", 6, "01004"},
      {"123.45", 5, "123", 6, "01004"},
      {"123.45", 4, "123", 6, "01004"},
      {"123.45", 3, "", 3, "22003"},
      {"0.05", 4, ".05", 3, ""},
      {"0.05", 3, ".0", 3, "01004"},
      {"0.05", 2, "", 3, "01004"},
      {"-0.05", 5, "-.05", 4, ""},
      {"5E2", 4, "500", 3, ""},
      {"5E2", 3, "", 3, "22003"},
      {"0.00", 2, "0", 1, ""},
      {"0", 1, "", 1, "22003"},
      {"-12", 3, "", 3, "22003"},
  };
  for (const NumberTextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " into " << c.capacity);
    AutoPtr<SqlData> value = Exact(c.value);
    const ConversionRun run = Run(*value, SQL_C_CHAR, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (c.text.empty() && ('2' == c.outcome[0])) {
      EXPECT_TRUE(run.untouched);
    } else {
      EXPECT_EQ(c.text + '\0', run.bytes.substr(0, c.text.size() + 1));
    }
    // Without a target: the same length and outcome.
    const ConversionRun probe = Run(*value, SQL_C_CHAR, c.capacity, true);
    EXPECT_EQ(c.outcome, probe.outcome);
    EXPECT_EQ(c.length, probe.length);
  }
}

TEST_F(NumberSourceToCTest, ExactNumberTextFollowsTheNumberSwitches) {
  ConversionUtilities::s_keepNumstringLeadingZero = true;
  ConversionUtilities::s_numstringTruncateZero = false;
  AutoPtr<SqlData> small = Exact("0.05");
  AutoPtr<SqlData> zero = Exact("0.00");
  const ConversionRun smallRun = Run(*small, SQL_C_CHAR, 10);
  const ConversionRun zeroRun = Run(*zero, SQL_C_CHAR, 10);
  const ConversionRun zeroCut = Run(*zero, SQL_C_CHAR, 3);
  ConversionUtilities::s_keepNumstringLeadingZero = false;
  ConversionUtilities::s_numstringTruncateZero = true;
  EXPECT_EQ(std::string("0.05\0", 5), smallRun.bytes.substr(0, 5));
  EXPECT_EQ(std::string("0.00\0", 5), zeroRun.bytes.substr(0, 5));
  EXPECT_EQ(std::string("0.\0", 3), zeroCut.bytes.substr(0, 3));
  EXPECT_EQ("01004", zeroCut.outcome);
}

TEST_F(NumberSourceToCTest, ExactNumberWideTextCountsCodeUnits) {
  struct WideCase {
    EncodingType encoding;
    const char* name;
    std::int64_t capacity;
    std::string text;
    std::string outcome;
  };
  const WideCase cases[] = {
      {ENC_UTF16_LE, "UTF-16LE", 8, "-42", ""},
      {ENC_UTF16_BE, "UTF-16BE", 8, "-42", ""},
      {ENC_UTF32_LE, "UTF-32LE", 16, "-42", ""},
      {ENC_UTF16_LE, "UTF-16LE", 7, "", "22003"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    AutoPtr<SqlData> value = Exact("-42");
    const ConversionRun run = Run(*value, SQL_C_WCHAR, c.capacity, false,
                                  [&](SqlCTypeMetadata& m) { m.SetEncoding(c.encoding); });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_TRUE(run.guardsIntact);
    if (c.outcome.empty()) {
      const std::string expected = Encode(c.text + std::string(1, '\0'), c.name);
      EXPECT_EQ(static_cast<std::int64_t>(expected.size() / 4 * 3), run.length);
      EXPECT_EQ(expected, run.bytes.substr(0, expected.size()));
    }
  }
}

TEST_F(NumberSourceToCTest, ExactNumbersCutTowardZeroIntoNumbers) {
  struct NumberCase {
    std::string value;
    std::int16_t cType;
    std::string bytes;  // "" when not checked
    std::string outcome;
  };
  const NumberCase cases[] = {
      {"2.7", SQL_C_SLONG, Raw<std::int32_t>(2), "01S07 down"},
      {"-2.7", SQL_C_SLONG, Raw<std::int32_t>(-2), "01S07 up"},
      {"7.000", SQL_C_SLONG, Raw<std::int32_t>(7), ""},
      {"128", SQL_C_STINYINT, "", "22003 large"},
      {"-129", SQL_C_STINYINT, "", "22003 small"},
      {"-1", SQL_C_UTINYINT, "", "22003 small"},
      {"-0.5", SQL_C_USHORT, Raw<std::uint16_t>(0), "01S07 up"},
      {"18446744073709551615", SQL_C_UBIGINT, Raw<std::uint64_t>(UINT64_MAX), ""},
      {"-9223372036854775808", SQL_C_SBIGINT, Raw<std::int64_t>(INT64_MIN), ""},
      {"0.1", SQL_C_DOUBLE, Raw(0.1), ""},
      {"1E39", SQL_C_FLOAT, "", "22003 large"},
      {"-1E39", SQL_C_FLOAT, "", "22003 small"},
      {"0.5", SQL_C_BIT, Raw<unsigned char>(0), "01S07 down"},
      {"1.5", SQL_C_BIT, Raw<unsigned char>(1), "01S07 down"},
      {"1", SQL_C_BIT, Raw<unsigned char>(1), ""},
      {"2", SQL_C_BIT, "", "22003 large"},
      {"-0.5", SQL_C_BIT, "", "22003 small"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " as " << c.cType);
    for (std::int16_t sqlType : {SQL_NUMERIC, SQL_DECIMAL}) {
      AutoPtr<SqlData> value = Exact(c.value, sqlType);
      const ConversionRun run = Run(*value, c.cType, 0);
      EXPECT_EQ(c.outcome, run.outcome);
      if (!c.bytes.empty()) {
        EXPECT_EQ(c.bytes, run.bytes);
      }
      EXPECT_EQ(static_cast<std::int64_t>(run.bytes.size()), run.length);
      EXPECT_EQ(c.outcome, Run(*value, c.cType, 0, true).outcome);
    }
  }
}

TEST_F(NumberSourceToCTest, ExactNumbersFillTheNumericStructure) {
  const NumericCase cases[] = {
      {"123.456", 5, 2, 12345, 1, "01S07 down"},
      {"123.456", 4, 2, 0, 0, "22003 large"},
      {"0.05", 1, 2, 0, 0, "22003 large"},
      {"2.999", 38, 2, 299, 1, "01S07 down"},
      {"1.5", 38, 0, 1, 1, "01S07 down"},
      {"-1.5", 38, 0, 1, 0, "01S07 up"},
      {"-7", 38, 0, 7, 0, ""},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.value);
    AutoPtr<SqlData> value = Exact(c.value);
    ExpectNumeric(*value, c);
  }
}

TEST_F(NumberSourceToCTest, ExactNumbersFillSingleFieldIntervals) {
  struct IntervalCase {
    std::string value;
    std::int16_t cType;
    std::uint64_t leading;
    std::int16_t fractional;
    SQLINTERVAL type;
    int sign;
    SQLUINTEGER field;
    SQLUINTEGER fraction;
    std::string outcome;
  };
  const IntervalCase cases[] = {
      {"12", SQL_C_INTERVAL_DAY, 2, 6, SQL_IS_DAY, 0, 12, 0, ""},
      {"123", SQL_C_INTERVAL_DAY, 2, 6, SQL_IS_DAY, 0, 0, 0, "22015 large"},
      {"-123", SQL_C_INTERVAL_HOUR, 2, 6, SQL_IS_HOUR, 1, 0, 0, "22015 small"},
      {"-5.5", SQL_C_INTERVAL_DAY, 2, 6, SQL_IS_DAY, 1, 5, 0, "01S07 up"},
      {"-0.5", SQL_C_INTERVAL_MINUTE, 2, 6, SQL_IS_MINUTE, 1, 0, 0, "01S07 up"},
      {"1000000000", SQL_C_INTERVAL_YEAR, 9, 6, SQL_IS_YEAR, 0, 0, 0, "22015 large"},
      {"999999999", SQL_C_INTERVAL_MONTH, 9, 6, SQL_IS_MONTH, 0, 999999999, 0, ""},
      {"1.2345678", SQL_C_INTERVAL_SECOND, 2, 6, SQL_IS_SECOND, 0, 1, 234567, "01S07 down"},
      {"1.2345678", SQL_C_INTERVAL_SECOND, 2, 7, SQL_IS_SECOND, 0, 1, 2345678, ""},
      {"-1.2345678", SQL_C_INTERVAL_SECOND, 2, 6, SQL_IS_SECOND, 1, 1, 234567, "01S07 down"},
      {"1.5", SQL_C_INTERVAL_SECOND, 2, 10, SQL_IS_SECOND, 0, 0, 0, "22015"},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " as " << c.cType);
    AutoPtr<SqlData> value = Exact(c.value);
    const ConversionRun run = Run(*value, c.cType, 0, false, [&](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(c.leading);
      m.SetPrecision(c.fractional);
    });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(28, run.length);
    if (("22015" == c.outcome)) continue;
    const SQL_INTERVAL_STRUCT interval = IntervalOf(run.bytes);
    EXPECT_EQ(c.sign, interval.interval_sign);
    if ('2' == (c.outcome + " ")[0]) continue;
    EXPECT_EQ(c.type, interval.interval_type);
    const SQLUINTEGER field =
        (SQL_IS_YEAR == c.type)    ? interval.intval.year_month.year
        : (SQL_IS_MONTH == c.type) ? interval.intval.year_month.month
        : (SQL_IS_DAY == c.type)   ? interval.intval.day_second.day
        : (SQL_IS_HOUR == c.type)  ? interval.intval.day_second.hour
        : (SQL_IS_MINUTE == c.type) ? interval.intval.day_second.minute
                                    : interval.intval.day_second.second;
    EXPECT_EQ(c.field, field);
    EXPECT_EQ(c.fraction, interval.intval.day_second.fraction);
  }
}

TEST_F(NumberSourceToCTest, MultiFieldIntervalsRefuseEveryNumber) {
  for (std::int16_t cType : {SQL_C_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_MINUTE_TO_SECOND,
                             SQL_C_INTERVAL_YEAR_TO_MONTH}) {
    AutoPtr<SqlData> exact = Exact("5");
    AutoPtr<SqlData> bit = Bit(0);
    for (SqlData* value : {exact.Get(), bit.Get()}) {
      const ConversionRun run = Run(*value, cType, 0);
      EXPECT_EQ("22015", run.outcome);
      EXPECT_TRUE(run.untouched);
    }
  }
}

TEST_F(NumberSourceToCTest, BitReachesEveryTarget) {
  struct BitCase {
    unsigned char bit;
    std::int16_t cType;
    std::int64_t capacity;
    std::string bytes;
    std::int64_t length;
    std::string outcome;
  };
  const BitCase cases[] = {
      {1, SQL_C_CHAR, 2, std::string("1\0", 2), 1, ""},
      {1, SQL_C_CHAR, 1, "", 1, "22003"},
      {0, SQL_C_WCHAR, 4, Encode(std::string("0\0", 2), "UTF-16LE"), 2, ""},
      {0, SQL_C_WCHAR, 3, std::string(3, '\0'), 2, "22003"},
      {1, SQL_C_BIT, 0, Raw<unsigned char>(1), 1, ""},
      {1, SQL_C_DOUBLE, 0, Raw(1.0), 8, ""},
      {1, SQL_C_FLOAT, 0, Raw(1.0f), 4, ""},
      {1, SQL_C_UTINYINT, 0, Raw<std::uint8_t>(1), 1, ""},
      {1, SQL_C_SSHORT, 0, Raw<std::int16_t>(1), 2, ""},
      {0, SQL_C_ULONG, 0, Raw<std::uint32_t>(0), 4, ""},
      {1, SQL_C_SBIGINT, 0, Raw<std::int64_t>(1), 8, ""},
  };
  for (const BitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bit) << " as " << c.cType);
    AutoPtr<SqlData> value = Bit(c.bit);
    const ConversionRun run = Run(*value, c.cType, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (c.bytes.empty())
      EXPECT_TRUE(run.untouched);
    else
      EXPECT_EQ(c.bytes, run.bytes.substr(0, c.bytes.size()));
  }
}

// SQL_C_NUMERIC takes its precision and scale from the application's description (the ARD's
// under SQL_ARD_TYPE) for every source: a bit fills the structure as the integer 0 or 1 does.
TEST_F(NumberSourceToCTest, BitFillsTheNumericStructureAtTheDescribedPrecisionAndScale) {
  struct BitNumericCase {
    unsigned char bit;
    NumericCase expected;
  };
  const BitNumericCase cases[] = {
      {1, {"1", 38, 0, 1, 1, ""}},
      {1, {"1", 10, 2, 100, 1, ""}},
      {1, {"1", 2, 1, 10, 1, ""}},
      {0, {"0", 5, 3, 0, 1, ""}},
      {1, {"1", 1, 1, 0, 0, "22003 large"}},
      {1, {"1", 1, 0, 1, 1, ""}},
  };
  for (const BitNumericCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bit) << " at " << c.expected.precision << ","
                                    << c.expected.scale);
    AutoPtr<SqlData> bit = Bit(c.bit);
    ExpectNumeric(*bit, c.expected);
    // The integer source of the same value is the reference.
    AutoPtr<SqlData> integer = MakeValue(SQL_INTEGER, Raw<std::int32_t>(c.bit));
    auto describe = [&](SqlCTypeMetadata& m) {
      m.SetPrecision(c.expected.precision);
      m.SetScale(c.expected.scale);
    };
    const ConversionRun fromBit = Run(*bit, SQL_C_NUMERIC, 0, false, describe);
    const ConversionRun fromInteger = Run(*integer, SQL_C_NUMERIC, 0, false, describe);
    EXPECT_EQ(fromInteger.outcome, fromBit.outcome);
    if (fromInteger.outcome.empty()) {
      EXPECT_EQ(fromInteger.bytes, fromBit.bytes);
    }
  }
}

TEST_F(NumberSourceToCTest, BitFillsSingleFieldIntervals) {
  AutoPtr<SqlData> one = Bit(1);
  const ConversionRun minute = Run(*one, SQL_C_INTERVAL_MINUTE, 0);
  const SQL_INTERVAL_STRUCT interval = IntervalOf(minute.bytes);
  EXPECT_EQ(SQL_IS_MINUTE, interval.interval_type);
  EXPECT_EQ(0, interval.interval_sign);
  EXPECT_EQ(1u, interval.intval.day_second.minute);
  EXPECT_EQ("", minute.outcome);

  const ConversionRun noDigits = Run(*one, SQL_C_INTERVAL_YEAR, 0, false,
                                     [](SqlCTypeMetadata& m) { m.SetLengthOrIntervalPrecision(0); });
  EXPECT_EQ("22015 large", noDigits.outcome);
}

// Writing numbers ignores the host's locale.
TEST_F(NumberSourceToCTest, TextIgnoresTheHostLocale) {
#ifdef QUARN_TEST_LOCALE_DIR
  setenv("LOCPATH", QUARN_TEST_LOCALE_DIR, 1);
#endif
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (nullptr == std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
  AutoPtr<SqlData> value = Exact("-1.25");
  const ConversionRun run = Run(*value, SQL_C_CHAR, 10);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(std::string("-1.25\0", 6), run.bytes.substr(0, 6));
}

}  // namespace
