// The text of REAL, FLOAT and DOUBLE values, fetched with a terminator and sent without one.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

class ApproxNumberTextTest : public SqlToCTest {
protected:
  AutoPtr<SqlData> Double(double in_value, std::int16_t in_type = SQL_DOUBLE) {
    return MakeValue(in_type, Raw(in_value));
  }
  AutoPtr<SqlData> Real(float in_value) { return MakeValue(SQL_REAL, Raw(in_value)); }
};

/// What glibc's "%.*g" writes in the C locale, its exponent widened to three digits.
std::string LibraryText(double in_value, int in_digits) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*g", in_digits, in_value);
  std::string out(text);
  const std::size_t e = out.find('e');
  if ((std::string::npos != e) && (out.size() - e == 4)) out.insert(e + 2, "0");
  return out;
}

std::string Format(double in_value, unsigned short in_digits, std::size_t* out_whole = nullptr) {
  char text[ApproxNumTypesConversion::TEXT_BUFFER_SIZE];
  std::size_t whole = 0;
  const std::size_t length = ApproxNumTypesConversion::FormatNumber(in_value, in_digits, text, whole);
  EXPECT_EQ(std::strlen(text), length);
  if (out_whole) *out_whole = whole;
  return std::string(text, length);
}

TEST_F(ApproxNumberTextTest, TextKeepsTheTypesDigitsAndThreeDigitExponents) {
  struct TextCase {
    double value;
    std::int16_t type;
    const char* text;
  };
  const TextCase cases[] = {
      {0.1, SQL_DOUBLE, "0.1"},
      {1.0 / 3, SQL_DOUBLE, "0.333333333333333"},
      {2.0 / 3, SQL_FLOAT, "0.666666666666667"},
      {100.0, SQL_DOUBLE, "100"},
      {-1234.5678, SQL_DOUBLE, "-1234.5678"},
      {0.0, SQL_DOUBLE, "0"},
      {-0.0, SQL_DOUBLE, "0"},
      {1e10, SQL_DOUBLE, "10000000000"},
      {1e15, SQL_DOUBLE, "1e+015"},
      {1e20, SQL_DOUBLE, "1e+020"},
      {1.5e-16, SQL_DOUBLE, "1.5e-016"},
      {1e300, SQL_DOUBLE, "1e+300"},
      {1.7976931348623157e308, SQL_DOUBLE, "1.79769313486232e+308"},
      {-1.23456789012345e-300, SQL_DOUBLE, "-1.23456789012345e-300"},
      {3e9, SQL_DOUBLE, "3000000000"},
      {2147483648.5, SQL_DOUBLE, "2147483648.5"},
      {1e-15, SQL_DOUBLE, "0.000000000000001"},
      {-2.5e-10, SQL_DOUBLE, "-0.00000000025"},
      {3.1415927f, SQL_REAL, "3.141593"},
      {0.1f, SQL_REAL, "0.1"},
      {12345678.0f, SQL_REAL, "12345678"},
      {1234567.5f, SQL_REAL, "1234568"},
      {3e9f, SQL_REAL, "3e+009"},
      {2147483648.0f, SQL_REAL, "2.147484e+009"},
      {1e-8f, SQL_REAL, "1e-008"},
      {1e-7f, SQL_REAL, "0.0000001"},
      {-1.175494e-38f, SQL_REAL, "-1.175494e-038"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    AutoPtr<SqlData> value = (SQL_REAL == c.type) ? Real(static_cast<float>(c.value))
                                                  : Double(c.value, c.type);
    const ConversionRun run = Run(*value, SQL_C_CHAR, 40);
    EXPECT_EQ("", run.outcome);
    EXPECT_EQ(static_cast<std::int64_t>(std::strlen(c.text)), run.length);
    EXPECT_EQ(std::string(c.text) + '\0', run.bytes.substr(0, std::strlen(c.text) + 1));
  }
}

// Against glibc's "%.*g" where the text takes that road, and within half a unit of the last
// digit (read back by strtod) where it is fixed; exponent forms are whole, fixed forms may lose
// only what follows the point.
TEST_F(ApproxNumberTextTest, TextAgreesWithTheLibraryAndReadsBack) {
  std::mt19937_64 random(3417);
  std::uniform_real_distribution<double> exponent(-320.0, 308.0);
  std::uniform_real_distribution<double> near(-17.0, 11.0);
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::pow(10.0, (i & 1) ? exponent(random) : near(random));
    const double value = (i & 2) ? -magnitude : magnitude;
    const unsigned short digits = (i & 4) ? 7 : 15;
    const double v = (7 == digits) ? static_cast<double>(static_cast<float>(value)) : value;
    if (!std::isfinite(v) || (0 == v)) continue;  // zeros are in the table above
    std::size_t whole = 0;
    const std::string text = Format(v, digits, &whole);
    SCOPED_TRACE(text);
    ASSERT_LE(text.size(), 22u);
    const double a = std::fabs(v);
    if ((a > 2147483647.0) || (a < std::pow(10.0, -digits))) {
      EXPECT_EQ(LibraryText(v, digits), text) << v;
    } else {
      const double wholePart = std::trunc(a);
      const int wholeDigits = (0 == wholePart) ? 0 : static_cast<int>(std::floor(std::log10(wholePart))) + 1;
      const double unit = std::pow(10.0, -std::max(0, digits - wholeDigits));
      EXPECT_LE(std::fabs(std::strtod(text.c_str(), nullptr) - v), unit / 2 + a * 1e-15) << v;
      EXPECT_EQ(std::string::npos, text.find('e'));
    }
    const std::size_t point = text.find('.');
    const bool isExponent = std::string::npos != text.find('e');
    EXPECT_EQ(isExponent ? text.size() : ((std::string::npos == point) ? text.size() : point), whole);
  }
}

struct CutCase {
  double value;
  std::int64_t capacity;
  std::string text;  // "" when nothing is written
  std::int64_t length;
  std::string outcome;
};

// The digits before the point are never cut; what follows may be, as string truncation. An exponent form is never cut: 1e+020 cut to 1e+ or 1e+02 would be another number.
TEST_F(ApproxNumberTextTest, NarrowTextIsCutOnlyAfterItsPoint) {
  const CutCase cases[] = {
      {-1234.5678, 11, "-1234.5678", 10, ""},
      {-1234.5678, 7, "-1234.", 10, "01004"},
      {-1234.5678, 6, "-1234", 10, "01004"},
      {-1234.5678, 5, "", 10, "22003"},
      {2.25, 3, "2.", 4, "01004"},
      {0.1, 4, "0.1", 3, ""},
      {0.1, 0, "", 3, "22003"},
      {1e20, 7, "1e+020", 6, ""},
      {1e20, 6, "", 6, "22003"},
      {1e20, 4, "", 6, "22003"},
      {1.5e-16, 8, "", 8, "22003"},
      {NaN, 4, "NaN", 3, ""},
      {NaN, 3, "", 3, "22003"},
      {INF, 9, "INFINITY", 8, ""},
      {INF, 8, "", 8, "22003"},
      {-INF, 10, "-INFINITY", 9, ""},
      {-INF, 9, "", 9, "22003"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " into " << c.capacity);
    AutoPtr<SqlData> value = Double(c.value);
    const ConversionRun run = Run(*value, SQL_C_CHAR, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if (c.text.empty()) {
      EXPECT_TRUE(run.untouched);
    } else {
      EXPECT_EQ(c.text + '\0', run.bytes.substr(0, c.text.size() + 1));
    }
    // A length probe reports the whole text and posts nothing.
    const ConversionRun probe = Run(*value, SQL_C_CHAR, c.capacity, true);
    EXPECT_EQ("", probe.outcome);
    EXPECT_EQ(c.length, probe.length);
  }
}

// Wide text counts code units; a cut text reports the whole text's bytes.
TEST_F(ApproxNumberTextTest, WideTextCountsCodeUnits) {
  struct WideCase {
    double value;
    EncodingType encoding;
    const char* name;
    std::int64_t capacity;
    std::string text;
    std::int64_t length;
    std::string outcome;
  };
  const WideCase cases[] = {
      {2.5, ENC_UTF16_LE, "UTF-16LE", 8, "2.5", 6, ""},
      {2.5, ENC_UTF16_BE, "UTF-16BE", 8, "2.5", 6, ""},
      {2.5, ENC_UTF32_LE, "UTF-32LE", 16, "2.5", 12, ""},
      {2.5, ENC_UTF16_LE, "UTF-16LE", 6, "2.", 6, "01004"},
      {-2.5, ENC_UTF16_LE, "UTF-16LE", 7, "-2", 8, "01004"},
      {2.5, ENC_UTF16_LE, "UTF-16LE", 3, "", 6, "22003"},
      {1e20, ENC_UTF16_LE, "UTF-16LE", 13, "", 12, "22003"},
      {1e20, ENC_UTF16_LE, "UTF-16LE", 14, "1e+020", 12, ""},
      {NaN, ENC_UTF16_LE, "UTF-16LE", 8, "NaN", 6, ""},
      {NaN, ENC_UTF16_LE, "UTF-16LE", 7, "", 6, "22003"},
      {-INF, ENC_UTF32_BE, "UTF-32BE", 40, "-INFINITY", 36, ""},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.name << " into " << c.capacity);
    AutoPtr<SqlData> value = Double(c.value);
    const auto describe = [&](SqlCTypeMetadata& m) { m.SetEncoding(c.encoding); };
    const ConversionRun run = Run(*value, SQL_C_WCHAR, c.capacity, false, describe);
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
  AutoPtr<SqlData> value = Double(123.25);
  EXPECT_EQ(12, Run(*value, SQL_C_WCHAR, 0, true).length);
}

// Sent from an application's float or double into a character column: no terminator, the
// same cut rules; a capacity is used as given for narrow text and by magnitude for wide.
TEST_F(ApproxNumberTextTest, TextWithoutTerminatorForParameters) {
  const CutCase cases[] = {
      {-12.5, 5, "-12.5", 5, ""},
      {-12.5, 4, "-12.", 5, "01S07 up"},
      {-12.5, 3, "-12", 5, "01S07 up"},
      {-12.5, 2, "", 5, "22003"},
      {12345678901.0, 10, "", 13, "22003"},  // 1.234568e+010 is never cut
      {NaN, 3, "NaN", 3, ""},
      {NaN, 2, "", 3, "22003"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " into " << c.capacity);
    RecordingConversionListener listener;
    GuardedBuffer buffer(c.capacity);
    std::int64_t length = c.capacity;
    const float single = static_cast<float>(c.value);
    ApproxNumTypesConversion::ConvertToChar<TDW_C_FLOAT, false>(&single, 4, buffer.Data(), length,
                                                               listener);
    EXPECT_EQ(c.outcome, listener.Last());
    EXPECT_EQ(c.length, length);
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_EQ(c.text.empty(), buffer.Untouched());
    EXPECT_EQ(c.text, buffer.Bytes(c.text.size()));
  }
  // Wide: three UTF-16 units fit in 7 bytes; the length is what was written.
  RecordingConversionListener listener;
  GuardedBuffer buffer(7);
  std::int64_t length = -7;
  const double value = -12.5;
  ApproxNumTypesConversion::ConvertToWChar<TDW_C_DOUBLE, false>(&value, 8, buffer.Data(), length,
                                                               ENC_UTF16_LE, listener);
  EXPECT_EQ("01S07 up", listener.Last());
  EXPECT_EQ(6, length);
  EXPECT_EQ(Encode("-12", "UTF-16LE"), buffer.Bytes(6));
  EXPECT_TRUE(buffer.GuardsIntact());
}

// A fetch's narrow capacity is used as given (-8 holds nothing), a wide one by its magnitude.
TEST_F(ApproxNumberTextTest, NegativeCapacities) {
  const double value = 2.5;
  RecordingConversionListener narrow;
  std::int64_t length = -8;
  char text[16];
  ApproxNumTypesConversion::ConvertToChar<TDW_SQL_DOUBLE, true>(&value, 8, text, length, narrow);
  EXPECT_EQ("22003", narrow.Last());
  EXPECT_EQ(3, length);

  RecordingConversionListener wide;
  GuardedBuffer buffer(8);
  length = -8;
  ApproxNumTypesConversion::ConvertToWChar<TDW_SQL_DOUBLE, true>(&value, 8, buffer.Data(), length,
                                                                ENC_UTF16_LE, wide);
  EXPECT_EQ("", wide.Last());
  EXPECT_EQ(6, length);
  EXPECT_EQ(Encode(std::string("2.5\0", 4), "UTF-16LE"), buffer.Bytes(8));

  // The reserved indicator values hold nothing.
  RecordingConversionListener reserved;
  length = INT64_MIN;
  ApproxNumTypesConversion::ConvertToWChar<TDW_SQL_DOUBLE, true>(&value, 8, buffer.Data(), length,
                                                                ENC_UTF16_LE, reserved);
  EXPECT_EQ("22003", reserved.Last());
  length = INT64_MIN;
  ApproxNumTypesConversion::ConvertToChar<TDW_SQL_DOUBLE, true>(&value, 8, text, length, reserved);
  EXPECT_EQ("22003", reserved.Last());
}

// A comma-decimal host locale changes nothing.
TEST_F(ApproxNumberTextTest, TextIgnoresTheHostLocale) {
#ifdef QUARN_TEST_LOCALE_DIR
  setenv("LOCPATH", QUARN_TEST_LOCALE_DIR, 1);
#endif
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (nullptr == std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
  AutoPtr<SqlData> large = Double(1.5e20);
  AutoPtr<SqlData> small = Double(-2.5e-30);
  const ConversionRun largeRun = Run(*large, SQL_C_CHAR, 16);
  const ConversionRun smallRun = Run(*small, SQL_C_CHAR, 16);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(std::string("1.5e+020\0", 9), largeRun.bytes.substr(0, 9));
  EXPECT_EQ(std::string("-2.5e-030\0", 10), smallRun.bytes.substr(0, 10));
}

}  // namespace
