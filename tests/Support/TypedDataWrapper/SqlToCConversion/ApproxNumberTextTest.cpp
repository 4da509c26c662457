// The text of REAL, FLOAT and DOUBLE values, fetched with a terminator and sent without one.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/ApproxNumTypesConversion.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/// The fewest significant digits with which glibc's "%.*e" writes a text that glibc reads back
/// as the same bits (strtof for a float).
int FewestDigits(double in_value, bool in_isFloat) {
  for (int digits = 1;; ++digits) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*e", digits - 1, in_value);
    const double back = in_isFloat ? static_cast<double>(std::strtof(text, nullptr))
                                   : std::strtod(text, nullptr);
    if (0 == std::memcmp(&back, &in_value, sizeof(back))) return digits;
  }
}

/// The significant digits of a text: those between its first non-zero digit and its exponent,
/// less the zeros that end an integer.
int SignificantDigits(const std::string& in_text) {
  const std::size_t e = std::min(in_text.find('e'), in_text.size());
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (std::isdigit(static_cast<unsigned char>(in_text[i]))) digits += in_text[i];
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while ((digits.size() > 1) && ('0' == digits.back())) digits.pop_back();
  return static_cast<int>(digits.size());
}

std::string Format(double in_value, unsigned short in_digits, std::size_t* out_whole = nullptr) {
  char text[ApproxNumTypesConversion::TEXT_BUFFER_SIZE];
  std::size_t whole = 0;
  const std::size_t length = ApproxNumTypesConversion::FormatNumber(in_value, in_digits, text, whole);
  EXPECT_EQ(std::strlen(text), length);
  if (out_whole) *out_whole = whole;
  return std::string(text, length);
}

TEST_F(ApproxNumberTextTest, TextIsTheShortestThatReadsBackWithThreeDigitExponents) {
  struct TextCase {
    double value;
    std::int16_t type;
    const char* text;
  };
  const TextCase cases[] = {
      {0.1, SQL_DOUBLE, "0.1"},
      {1.0 / 3, SQL_DOUBLE, "0.3333333333333333"},
      {2.0 / 3, SQL_FLOAT, "0.6666666666666666"},
      {100.0, SQL_DOUBLE, "100"},
      {-1234.5678, SQL_DOUBLE, "-1234.5678"},
      {0.0, SQL_DOUBLE, "0"},
      {-0.0, SQL_DOUBLE, "-0"},
      {1e10, SQL_DOUBLE, "10000000000"},
      {1e15, SQL_DOUBLE, "1e+015"},
      {1e20, SQL_DOUBLE, "1e+020"},
      {1.5e-16, SQL_DOUBLE, "1.5e-016"},
      {1e300, SQL_DOUBLE, "1e+300"},
      {1.7976931348623157e308, SQL_DOUBLE, "1.7976931348623157e+308"},
      {0.1 + 0.2, SQL_DOUBLE, "0.30000000000000004"},
      {4.9406564584124654e-324, SQL_DOUBLE, "5e-324"},
      {-2.2250738585072014e-308, SQL_DOUBLE, "-2.2250738585072014e-308"},
      {1.2345678901234568e-10, SQL_DOUBLE, "1.2345678901234568e-010"},
      {999999999999999.9, SQL_DOUBLE, "999999999999999.9"},
      {-1.23456789012345e-300, SQL_DOUBLE, "-1.23456789012345e-300"},
      {3e9, SQL_DOUBLE, "3000000000"},
      {2147483648.5, SQL_DOUBLE, "2147483648.5"},
      {1e-15, SQL_DOUBLE, "0.000000000000001"},
      {-2.5e-10, SQL_DOUBLE, "-0.00000000025"},
      {3.1415927f, SQL_REAL, "3.1415927"},
      {0.1f, SQL_REAL, "0.1"},
      {12345678.0f, SQL_REAL, "12345678"},
      {1234567.5f, SQL_REAL, "1234567.5"},
      {2147483520.0f, SQL_REAL, "2147483520"},
      {3.4028234663852886e38, SQL_REAL, "3.4028235e+038"},
      {1.401298464324817e-45, SQL_REAL, "1e-045"},
      {-0.0, SQL_REAL, "-0"},
      {3e9f, SQL_REAL, "3e+009"},
      {2147483648.0f, SQL_REAL, "2.1474836e+009"},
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

// Random bit patterns and magnitudes of every size: the text reads back (strtod, strtof) as the
// same bits, has the fewest significant digits that do, and for a double is "%.*g"'s text at 15
// digits (its exponent widened) wherever that text reads back too. Exponent forms are whole,
// fixed forms may lose only what follows the point, and no text is longer than 24 characters.
TEST_F(ApproxNumberTextTest, TextReadsBackAsTheSameValue) {
  std::mt19937_64 random(3417);
  std::uniform_real_distribution<double> exponent(-320.0, 308.0);
  std::uniform_real_distribution<double> near(-17.0, 11.0);
  // Every text fits the display size the type reports.
  const std::size_t realDisplay = Real(0)->GetMetadata()->GetDisplaySize(0);
  const std::size_t doubleDisplay = Double(0)->GetMetadata()->GetDisplaySize(0);
  EXPECT_EQ(Format(-1.00000015e-07f, 7).size(), realDisplay);
  EXPECT_EQ(Format(-2.2250738585072014e-308, 15).size(), doubleDisplay);
  for (int i = 0; i < 40000; ++i) {
    const bool isFloat = (i & 4);
    double v = 0;
    if (3 == (i & 3) && (i & 16)) {
      // A few decimals, the usual stored value.
      const std::int64_t digits = static_cast<std::int64_t>(random() % 10000000000);
      v = static_cast<double>(digits) / std::pow(10.0, static_cast<double>(random() % 10));
      if (isFloat) v = static_cast<float>(v);
    } else if (i & 8) {
      // A random bit pattern of the type.
      const std::uint64_t bits = random();
      if (isFloat) {
        float single = 0;
        const std::uint32_t low = static_cast<std::uint32_t>(bits);
        std::memcpy(&single, &low, sizeof(single));
        v = single;
      } else {
        std::memcpy(&v, &bits, sizeof(v));
      }
    } else {
      const double magnitude = std::pow(10.0, (i & 1) ? exponent(random) : near(random));
      v = (i & 2) ? -magnitude : magnitude;
      if (isFloat) v = static_cast<float>(v);
    }
    if (!std::isfinite(v)) continue;
    const unsigned short digits = isFloat ? 7 : 15;
    std::size_t whole = 0;
    const std::string text = Format(v, digits, &whole);
    SCOPED_TRACE(text);
    ASSERT_LE(text.size(), isFloat ? realDisplay : doubleDisplay);
    const double back = isFloat ? static_cast<double>(std::strtof(text.c_str(), nullptr))
                                : std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(0, std::memcmp(&back, &v, sizeof(v))) << v;
    const double a = std::fabs(v);
    // A float from 10^7 to 2^31 is whole and shows every digit.
    const bool isWholeFloat = isFloat && (a >= 1e7) && (a <= 2147483647.0);
    if ((0 != v) && !isWholeFloat) {
      EXPECT_EQ(FewestDigits(v, isFloat), SignificantDigits(text)) << v;
    }
    // Outside the fixed range a double's text was "%.*g"'s, and stays so wherever that read
    // back (fifteen digits never read back where fewer do), but for a subnormal. A float's
    // seven digits may read back where six do too.
    const std::string before = LibraryText(v, digits);
    const double beforeBack = isFloat ? static_cast<double>(std::strtof(before.c_str(), nullptr))
                                      : std::strtod(before.c_str(), nullptr);
    const double smallestNormal = isFloat ? FLT_MIN : DBL_MIN;
    if (!isFloat && (beforeBack == v) && (a >= smallestNormal) &&
        ((a > 2147483647.0) || (a < std::pow(10.0, -digits)))) {
      EXPECT_EQ(before, text) << v;
    }
    const std::size_t point = text.find('.');
    const bool isExponent = std::string::npos != text.find('e');
    EXPECT_EQ(isExponent ? text.size() : ((std::string::npos == point) ? text.size() : point), whole);
  }
}

/// The first of glibc's "%.*f" texts with 0 to 8 decimals that glibc reads back as in_value;
/// "" when none does.
std::string FewestFixedDecimals(double in_value) {
  for (int decimals = 0; decimals <= 8; ++decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, in_value);
    if (std::strtod(text, nullptr) == in_value) return text;
  }
  return "";
}

// A double with at most 8 decimals that give it back is written with the fewest of them, as
// glibc rounds them: around 2^49 / 10^8, where the few-decimal road changes its step, at whole
// numbers, values one step beside a few decimals and the largest values a few decimals write. A
// value that no 8 decimals give back takes the exponent or long road.
TEST_F(ApproxNumberTextTest, FewDecimalsAreTheFewestThatReadBack) {
  std::mt19937_64 random(2049);
  const double magnitudes[] = {1e-8, 1e-4, 0.5, 1, 7919, 1e6, 5629499.0, 5629499.53, 5629500.0,
                               6e6, 3e7, 8e7, 1e8, 2147483647.0};
  for (const double magnitude : magnitudes) {
    for (int i = 0; i < 3000; ++i) {
      const int decimals = static_cast<int>(random() % 10);
      const double scale = std::pow(10.0, decimals);
      // Near the magnitude, on a multiple of 10^-decimals, or one ulp beside it.
      double v = std::round(magnitude * (0.999 + 0.002 * static_cast<double>(random() % 1000) / 1000) *
                            scale) / scale;
      if (1 == i % 3) v = std::nextafter(v, INF);
      if (2 == i % 5) v = -v;
      SCOPED_TRACE(v);
      const std::string text = Format(v, 15);
      const std::string expected = FewestFixedDecimals(v);
      // Below it the 8 decimals are nearer than the value's step, so only the nearest reads
      // back; above it another text of as many decimals may read back too.
      if ((std::fabs(v) < 5629499.53421875) && !expected.empty()) {
        EXPECT_EQ(expected, text);
      } else {
        EXPECT_EQ(v, std::strtod(text.c_str(), nullptr)) << text;
        EXPECT_EQ(FewestDigits(v, false), SignificantDigits(text)) << text;
        if ((std::fabs(v) <= 2147483647.0) && !expected.empty()) {
          EXPECT_EQ(expected.size(), text.size());
        }
      }
    }
  }
  EXPECT_EQ("5629499.53421875", Format(5629499.53421875, 15));
  EXPECT_EQ("0.00000001", Format(1e-8, 15));
  EXPECT_EQ("0.000000005", Format(5e-9, 15));
  EXPECT_EQ("0.123456789", Format(0.123456789, 15));
  EXPECT_EQ("7919", Format(7919.0, 15));
  EXPECT_EQ("-10000.75", Format(-10000.75, 15));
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
      {12345678901.0, 10, "", 14, "22003"},  // 1.2345679e+010 is never cut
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
