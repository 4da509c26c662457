// DOUBLE values fetched as text through the connection's converter factory, into buffers of
// exactly their capacity between guard bytes; glibc's %.16g is the oracle for the text and
// iconv for the wide encodings.
#include "DSII/DRDoubleToCConverters.h"
#include "DSII/DRSqlConverterFactory.h"
#include "SqlToCHarness.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Quarn::Support;
using Quarn::Orvan::DRSqlConverterFactory;
using QuarnTest::ConversionRun;
using QuarnTest::Encode;
using QuarnTest::GuardedBuffer;
using QuarnTest::OutcomeName;
using QuarnTest::Raw;

// Serves as the expected text for finite values only. Sixteen significant digits with trailing
// zeros dropped need at most 24 characters, as in -1.797693134862316e+308 with room to spare, so
// 64 bytes cannot cut the text.
std::string Printf16g(double in_value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.16g", in_value);
  return text;
}

// The converters under the connection's factory; the wide encoding is set per test.
class DRDoubleToCTest : public QuarnTest::SqlToCTest {
protected:
  DRDoubleToCTest() : m_factory(nullptr) {}

  // Runs one conversion from start to end: builds the source value, describes the target, lets the
  // factory choose the converter and copies everything the tests check into a ConversionRun. The
  // capacity counts bytes, not characters, so a wide target needs 2 or 4 times as much for the
  // same text.
  ConversionRun Fetch(std::int16_t in_sqlType, double in_value, std::int16_t in_cType,
                      std::int64_t in_capacity, bool in_null = false) {
    // A REAL value is handed over as the 4 bytes of a float, so the double is narrowed first; the
    // other source types used here get the 8 bytes of the double.
    AutoPtr<SqlData> value = (SQL_REAL == in_sqlType)
                                 ? MakeValue(in_sqlType, Raw(static_cast<float>(in_value)))
                                 : MakeValue(in_sqlType, Raw(in_value));
    value->SetNull(in_null);
    SqlCData target(m_cMetadataFactory, in_cType);
    target.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(in_capacity));
    AutoPtr<ISqlToCConverter> converter =
        m_factory.CreateNewSqlToCConverter(*value, target, &m_warnings);
    GuardedBuffer buffer(in_capacity);
    target.SetData(buffer.Data());
    // No case expects -999, so a converter that leaves the length unset fails the length check
    // instead of passing on a leftover value.
    target.SetConvertedLength(-999);
    AutoPtr<ConversionResult> result = converter->Convert(*value, target);
    ConversionRun run;
    // A null result means the conversion had nothing to report and becomes the empty string, which
    // the tests compare with as plain success.
    run.outcome = result.IsNull() ? std::string() : OutcomeName(*result);
    // A NULL target is recorded as -1, which cannot be mistaken for the byte length of a text.
    run.length = target.IsNull() ? -1 : target.GetConvertedLength();
    run.bytes = buffer.Bytes(static_cast<std::size_t>(in_capacity));
    run.guardsIntact = buffer.GuardsIntact();
    run.untouched = buffer.Untouched();
    return run;
  }

  DRSqlConverterFactory m_factory;
};

// Every kind of double: seeded random bit patterns (all exponents, subnormals included),
// seeded values near the switch between fixed and exponent forms, and the named examples.
std::vector<double> SeededDoubles() {
  // Several of these sit on the edges where %.16g changes form: 9999999999999998 is still written
  // out in full but 1e16 becomes 1e+16, and 0.0001 stays fixed but 0.00001 becomes 1e-05.
  std::vector<double> values = {0.1, 1.0, 123456.789, 1e16, 9999999999999998.0, 1e15, 0.0001,
                                0.00001, 2.0 / 3.0, -0.0, 0.0, -1.5, DBL_MAX, -DBL_MAX, DBL_MIN,
                                std::numeric_limits<double>::denorm_min(), 1e-308, -2.5e-300};
  // The constant seed gives the same bit patterns on each run, so a failing value can be
  // reproduced.
  std::mt19937_64 random(20261212);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    // Patterns with all exponent bits set are infinities or NaNs. They are dropped because printf
    // spells them inf and nan, while the converter is expected to write INFINITY and NaN;
    // SpecialValuesAndNull covers them.
    if (std::isfinite(value)) values.push_back(value);
  }
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-7, 18);
  // Odd rounds are negative, and exponents from -7 to 18 reach past both switches of form, below
  // 1e-4 and from 1e16 up.
  for (int i = 0; i < 500; ++i)
    values.push_back((i % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random)));
  return values;
}

TEST_F(DRDoubleToCTest, TextEqualsPrintfInEveryTargetEncoding) {
  struct Target {
    std::int16_t cType;
    EncodingType encoding;
    const char* iconvName;
    // Bytes per character in the target. It scales the capacity and is also the size of the
    // terminator.
    std::int64_t unit;
  };
  const Target targets[] = {{SQL_C_CHAR, ENC_UTF16_LE, nullptr, 1},
                            {SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", 2},
                            {SQL_C_WCHAR, ENC_UTF32_LE, "UTF-32LE", 4}};
  const std::vector<double> values = SeededDoubles();
  for (const Target& target : targets) {
    quarn_wstring::SetDriverManagerEncoding(target.encoding);
    for (const double value : values) {
      const std::string text = Printf16g(value);
      const std::string expected =
          (nullptr == target.iconvName) ? text : Encode(text, target.iconvName);
      // The longest text, and its terminator, fill 24 characters.
      const ConversionRun run = Fetch(SQL_DOUBLE, value, target.cType, 24 * target.unit);
      SCOPED_TRACE(text + " into " + std::to_string(target.unit) + "-byte units");
      // Only the text and its terminator are compared; what lies behind them in the buffer is left
      // open.
      ASSERT_EQ(expected + std::string(target.unit, '\0'),
                run.bytes.substr(0, expected.size() + target.unit));
      // The length is in bytes and leaves out the terminator: 0.6666666666666666 has 18 characters
      // and gives 18, 36 or 72.
      EXPECT_EQ(static_cast<std::int64_t>(expected.size()), run.length);
      EXPECT_EQ("", run.outcome);
      EXPECT_TRUE(run.guardsIntact);
    }
  }
}

TEST_F(DRDoubleToCTest, SpecialValuesAndNull) {
  struct Case {
    double value;
    std::int16_t cType;
    EncodingType encoding;
    // Holds the terminator too, which is why the rows pass an explicit count: built from the bare
    // literal, the string would end before the zero byte.
    std::string bytes;
    std::int64_t length;
  };
  const double INF = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {std::nan(""), SQL_C_CHAR, ENC_UTF16_LE, std::string("NaN\0", 4), 3},
      {INF, SQL_C_CHAR, ENC_UTF16_LE, std::string("INFINITY\0", 9), 8},
      {-INF, SQL_C_CHAR, ENC_UTF16_LE, std::string("-INFINITY\0", 10), 9},
      {std::nan(""), SQL_C_WCHAR, ENC_UTF32_LE, Encode(std::string("NaN\0", 4), "UTF-32LE"), 12},
      {-INF, SQL_C_WCHAR, ENC_UTF16_LE, Encode(std::string("-INFINITY\0", 10), "UTF-16LE"), 18},
  };
  for (const Case& c : cases) {
    quarn_wstring::SetDriverManagerEncoding(c.encoding);
    // 96 bytes hold 24 characters even at 4 bytes each, so none of these texts is cut.
    const ConversionRun run = Fetch(SQL_DOUBLE, c.value, c.cType, 96);
    EXPECT_EQ(c.bytes, run.bytes.substr(0, c.bytes.size()));
    EXPECT_EQ(c.length, run.length);
    EXPECT_EQ("", run.outcome);
  }
  for (const std::int16_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    // The source holds 1.0 but is marked null, so a converter that ignored the mark would write
    // text and be caught by the untouched check.
    const ConversionRun run = Fetch(SQL_DOUBLE, 1.0, cType, 24, true);
    EXPECT_EQ(-1, run.length);  // the target is NULL
    EXPECT_TRUE(run.untouched);
  }
}

// A short buffer holds whole characters and the terminator, never more, and says it was cut.
TEST_F(DRDoubleToCTest, ShortBuffersCutWithinTheirCapacity) {
  struct Case {
    double value;
    std::int16_t cType;
    EncodingType encoding;
    const char* iconvName;
    std::int64_t capacity;
    std::string written;  // the characters before the terminator
    // The byte length of the whole text, even when it was cut, so a caller can tell how large a
    // buffer would do.
    std::int64_t length;
    std::string outcome;
  };
  const double TWO_THIRDS = 2.0 / 3.0;
  // With 8 bytes, a narrow target holds 7 characters and the terminator, UTF-16 holds 3 and UTF-32
  // only 1. The cut drops digits without rounding, giving 0.66666. Text of 7 characters such as
  // -1e-300 fits exactly and reports nothing.
  const Case cases[] = {
      {TWO_THIRDS, SQL_C_CHAR, ENC_UTF16_LE, nullptr, 8, "0.66666", 18, "01004"},
      {TWO_THIRDS, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", 8, "0.6", 36, "01004"},
      {TWO_THIRDS, SQL_C_WCHAR, ENC_UTF32_LE, "UTF-32LE", 8, "0", 72, "01004"},
      {-1e-300, SQL_C_CHAR, ENC_UTF16_LE, nullptr, 8, "-1e-300", 7, ""},
      {0.1, SQL_C_CHAR, ENC_UTF16_LE, nullptr, 3, "0.", 3, "01004"},
      {0.1, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", 8, "0.1", 6, ""},
      {0.1, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", 7, "0.", 6, "01004"},  // half a unit unused
      {std::numeric_limits<double>::infinity(), SQL_C_CHAR, ENC_UTF16_LE, nullptr, 1, "", 8,
       "01004"},
  };
  for (const Case& c : cases) {
    quarn_wstring::SetDriverManagerEncoding(c.encoding);
    const ConversionRun run = Fetch(SQL_DOUBLE, c.value, c.cType, c.capacity);
    SCOPED_TRACE(c.written + " in " + std::to_string(c.capacity) + " bytes");
    // The terminator is added before encoding, so it widens with the text to 2 or 4 bytes.
    const std::string terminated = std::string(c.written) + '\0';
    const std::string expected =
        (nullptr == c.iconvName) ? terminated : Encode(terminated, c.iconvName);
    EXPECT_EQ(expected, run.bytes.substr(0, expected.size()));
    EXPECT_EQ(c.length, run.length);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_TRUE(run.guardsIntact);
  }
  // No room for a terminator: nothing is written, and the cut is still reported.
  for (const auto& target : {std::make_pair(SQL_C_CHAR, 0), std::make_pair(SQL_C_WCHAR, 3)}) {
    // In UTF-32 a terminator takes 4 bytes, so the wide target's 3 bytes cannot hold even that.
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF32_LE);
    const ConversionRun empty = Fetch(SQL_DOUBLE, 0.5, target.first, target.second);
    EXPECT_EQ("01004", empty.outcome);
    // The full length of 0.5 is still reported: 3 characters, at 1 or 4 bytes each.
    EXPECT_EQ(SQL_C_CHAR == target.first ? 3 : 12, empty.length);
    EXPECT_TRUE(empty.untouched);
    EXPECT_TRUE(empty.guardsIntact);
  }
}

// Only DOUBLE into narrow or wide text is taken over: its 16 digits give 0.3, where the standard
// converter gives the shortest text that reads back, 0.30000000000000004.
TEST_F(DRDoubleToCTest, OtherPairsKeepTheStandardConverters) {
  struct Case {
    std::int16_t sqlType;
    std::int16_t cType;
    std::string bytes;
    std::string outcome;
  };
  const double SUM = 0.1 + 0.2;
  // The REAL row also reads 0.3, but for another reason: Fetch narrows the sum to a float, for
  // which 0.3 is already the shortest text that reads back. The integer row loses its fraction and
  // reports that.
  const Case cases[] = {
      {SQL_DOUBLE, SQL_C_CHAR, std::string("0.3\0", 4), ""},
      {SQL_DOUBLE, SQL_C_WCHAR, Encode(std::string("0.3\0", 4), "UTF-16LE"), ""},
      {SQL_FLOAT, SQL_C_CHAR, "0.30000000000000004", ""},
      {SQL_REAL, SQL_C_CHAR, std::string("0.3\0", 4), ""},
      {SQL_DOUBLE, SQL_C_SLONG, Raw<std::int32_t>(0), "01S07 down"},
  };
  for (const Case& c : cases) {
    const ConversionRun run = Fetch(c.sqlType, SUM, c.cType, 64);
    EXPECT_EQ(c.bytes, run.bytes.substr(0, c.bytes.size())) << c.sqlType << " " << c.cType;
    EXPECT_EQ(c.outcome, run.outcome);
  }
  SqlCData defaultTarget(m_cMetadataFactory, SQL_C_DEFAULT);
  AutoPtr<SqlData> value = MakeValue(SQL_DOUBLE, Raw(SUM));
  // The source is DOUBLE, but SQL_C_DEFAULT is neither of the two text types, so the factory has
  // to decline with a null converter.
  EXPECT_TRUE(m_factory.CreateNewCustomSqlToCConverter(*value, defaultTarget, nullptr).IsNull());
}

}  // namespace
