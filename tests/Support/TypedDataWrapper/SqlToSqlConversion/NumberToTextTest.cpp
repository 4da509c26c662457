// Numbers written as narrow and wide text: integers against std::to_string, approximate numbers
// against glibc's "%.*g" where the text is in exponent form, and the wide forms against
// iconv(3). Targets that grant less than asked show what may be cut.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

class NumberToTextTest : public SqlToSqlTest {
protected:
  // What one conversion left behind, gathered so that a test can compare the outcome, the bytes
  // and the reported length separately.
  struct Text {
    std::string outcome;
    std::string value;
    // In bytes, not characters: for wide targets it is compared with the size of the encoded text,
    // so "-5" counts 4 in UTF-16 and 8 in UTF-32.
    std::uint64_t convertedLength;
  };

  /// Converts into a target of the type and encoding that grants at most in_cap bytes.
  Text ToText(SqlData& in_source, int in_target, std::uint32_t in_cap = 1u << 16,
              EncodingType in_encoding = ENC_UTF8) {
    SqlTypeMetadata* metadata = Describe(in_target);
    // Set on the metadata before the target is built from it. For narrow types in_encoding is
    // ignored.
    if (IsWideCharSqlType(TDWType(in_target))) metadata->SetEncoding(in_encoding);
    CappedSqlData target(metadata, in_cap);
    Text text;
    text.outcome = Convert(in_source, target);
    text.value = target.Value();
    text.convertedLength = target.GetConvertedLength();
    // These two checks run for each conversion made through this helper, failed ones included: an
    // error must neither write past the grant nor turn the target null.
    EXPECT_TRUE(target.GuardsIntact());
    EXPECT_FALSE(target.IsNull());
    return text;
  }

  AutoPtr<SqlData> MakeDecimal(const char* in_text) {
    auto data = Make(TDW_SQL_DECIMAL);
    SqlValueRef<TDWExactNumericType>(*data).Set(in_text, true);
    return data;
  }
};

TEST_F(NumberToTextTest, IntegersWriteTheirDecimalDigitsWholeOrNotAtAll) {
  struct Case {
    int type;
    long long value;
    // Unsigned sources use this column, because the largest 64-bit unsigned value does not fit the
    // signed one. The column that does not apply is 0.
    unsigned long long bits;
  } const cases[] = {
      {TDW_SQL_SBIGINT, std::numeric_limits<long long>::min(), 0},
      {TDW_SQL_UBIGINT, 0, std::numeric_limits<unsigned long long>::max()},
      {TDW_SQL_SINTEGER, 0, 0},
      {TDW_SQL_STINYINT, -5, 0},
      {TDW_SQL_STINYINT, -128, 0},
      {TDW_SQL_USMALLINT, 0, 65535},
  };
  for (const Case& c : cases) {
    AutoPtr<SqlData> source;
    switch (c.type) {
      case TDW_SQL_SBIGINT: source = MakeOf(c.type, c.value); break;
      case TDW_SQL_UBIGINT: source = MakeOf(c.type, c.bits); break;
      case TDW_SQL_SINTEGER: source = MakeOf(c.type, int(c.value)); break;
      case TDW_SQL_STINYINT: source = MakeOf(c.type, static_cast<signed char>(c.value)); break;
      default: source = MakeOf(c.type, static_cast<unsigned short>(c.bits)); break;
    }
    // Has to pick the same column as the switch above, or an unsigned row would be expected to
    // read "0".
    const std::string expected = (TDW_SQL_UBIGINT == c.type || TDW_SQL_USMALLINT == c.type)
                                     ? std::to_string(c.bits)
                                     : std::to_string(c.value);
    SCOPED_TRACE(expected);
    const Text narrow = ToText(*source, TDW_SQL_VARCHAR);
    EXPECT_EQ("", narrow.outcome);
    EXPECT_EQ(expected, narrow.value);
    EXPECT_EQ(expected.size(), narrow.convertedLength);

    // The name goes to Encode, while the target wants the enum. The character at index 4 tells the
    // two apart: '3' in UTF-32LE, '1' in UTF-16LE.
    for (const char* encoding : {"UTF-16LE", "UTF-32LE"}) {
      const Text wide = ToText(*source, TDW_SQL_WVARCHAR, 1u << 16,
                               ('3' == encoding[4]) ? ENC_UTF32_LE : ENC_UTF16_LE);
      EXPECT_EQ("", wide.outcome);
      EXPECT_EQ(Encode(expected, encoding), wide.value);
      EXPECT_EQ(wide.value.size(), wide.convertedLength);
    }
    // One character short of the text: a cut number would be another number.
    const Text cut = ToText(*source, TDW_SQL_CHAR, static_cast<std::uint32_t>(expected.size() - 1));
    // For the source 0 the text is one character long, so the cap here is 0 bytes, and that must
    // fail in the same way.
    EXPECT_EQ("22003", cut.outcome);
    // One byte short, which splits the last UTF-16 unit: "-128" needs 8 bytes and is granted 7.
    const Text wideCut = ToText(*source, TDW_SQL_WCHAR,
                                static_cast<std::uint32_t>(2 * expected.size() - 1), ENC_UTF16_LE);
    EXPECT_EQ("22003", wideCut.outcome);
  }
}

// The digits are the fewest that identify the value in its own type, so a REAL 0.1 is "0.1" and
// not the longer expansion of that float as a double. A REAL 123456789 is written as 123456792,
// the float nearest to it. Negative zero keeps its sign, and small numbers stay in plain form down
// to 1e-15; 1e-16 below takes an exponent.
TEST_F(NumberToTextTest, ApproximateNumbersAreTheShortestTextThatReadsBack) {
  struct Case {
    int type;
    double value;
    const char* text;
  } const cases[] = {
      {TDW_SQL_DOUBLE, 0.1, "0.1"},
      {TDW_SQL_DOUBLE, 100.0, "100"},
      {TDW_SQL_DOUBLE, 123456.789, "123456.789"},
      {TDW_SQL_DOUBLE, 1234567890.1234567, "1234567890.1234567"},
      {TDW_SQL_DOUBLE, 1.23456789e-10, "0.000000000123456789"},
      {TDW_SQL_FLOAT, 1e-15, "0.000000000000001"},
      {TDW_SQL_DOUBLE, 2147483648.5, "2147483648.5"},
      {TDW_SQL_DOUBLE, -0.0, "-0"},
      {TDW_SQL_REAL, 0.1, "0.1"},
      {TDW_SQL_REAL, 123456789, "123456792"},
      {TDW_SQL_REAL, 2345678.5, "2345678.5"},
      {TDW_SQL_REAL, 1.5, "1.5"},
      {TDW_SQL_DOUBLE, std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {TDW_SQL_DOUBLE, std::numeric_limits<double>::infinity(), "INFINITY"},
      {TDW_SQL_REAL, -std::numeric_limits<double>::infinity(), "-INFINITY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cast rounds to float before the conversion sees the value, which is what makes the REAL
    // rows differ from DOUBLE ones.
    auto source = (TDW_SQL_REAL == c.type) ? MakeOf(c.type, static_cast<float>(c.value))
                                           : MakeOf(c.type, c.value);
    const Text narrow = ToText(*source, TDW_SQL_LONGVARCHAR);
    EXPECT_EQ("", narrow.outcome);
    EXPECT_EQ(c.text, narrow.value);
    EXPECT_EQ(narrow.value.size(), narrow.convertedLength);
    const Text wide = ToText(*source, TDW_SQL_WLONGVARCHAR, 1u << 16, ENC_UTF32_LE);
    EXPECT_EQ("", wide.outcome);
    EXPECT_EQ(Encode(c.text, "UTF-32LE"), wide.value);
  }
}

// Exponent forms are glibc's "%.*g" with a third exponent digit, at the fewest digits that
// glibc reads back as the same value.
TEST_F(NumberToTextTest, ExponentFormsFollowPrintfWithThreeExponentDigits) {
  struct Case {
    int type;
    double value;
  } const cases[] = {{TDW_SQL_DOUBLE, 1e-16},  {TDW_SQL_DOUBLE, 1.2345678901234567e19},
                     {TDW_SQL_DOUBLE, 1e20},   {TDW_SQL_DOUBLE, -1.5e-20},
                     {TDW_SQL_REAL, 3.0e9},    {TDW_SQL_DOUBLE, 1e300}};
  for (const Case& c : cases) {
    const bool isReal = (TDW_SQL_REAL == c.type);
    // For REAL the value is first rounded to float, so that printf works on the number the source
    // really stores.
    const double value = isReal ? double(float(c.value)) : c.value;
    char printed[64];
    // Ends for any finite number, because 17 digits bring back a double and 9 a float. A NaN in
    // the table would loop forever, as it equals nothing.
    for (int digits = 1;; ++digits) {
      std::snprintf(printed, sizeof(printed), "%.*g", digits, value);
      // REAL is read back with strtof: reading with strtod would ask for the digits of a double
      // and give a longer text than the conversion writes.
      if (value == (isReal ? double(std::strtof(printed, nullptr)) : std::strtod(printed, nullptr)))
        break;
    }
    std::string expected(printed);
    const std::size_t e = expected.find('e');
    // Guards the table itself: a value that printf writes without an exponent has nothing to pad
    // and does not belong in this test.
    ASSERT_NE(std::string::npos, e) << printed;
    // From the 'e' on, a two-digit exponent takes four characters, and the zero goes in behind the
    // sign: 1e+20 becomes 1e+020. An exponent such as e+300 already has three digits and stays.
    if (expected.size() - e == 4) expected.insert(e + 2, "0");
    SCOPED_TRACE(expected);
    auto source = (TDW_SQL_REAL == c.type) ? MakeOf(c.type, static_cast<float>(c.value))
                                           : MakeOf(c.type, c.value);
    const Text whole = ToText(*source, TDW_SQL_VARCHAR);
    EXPECT_EQ("", whole.outcome);
    EXPECT_EQ(expected, whole.value);
    // An exponent form cut short reads as another number.
    const Text cut = ToText(*source, TDW_SQL_VARCHAR, static_cast<std::uint32_t>(expected.size() - 1));
    EXPECT_EQ("22003", cut.outcome);
  }
}

// Losing fraction digits is a warning, but losing an integer digit would change the magnitude and
// is an error. So 123.45 may shrink to "123" in three characters and fails in two. A cut right
// after the point keeps the point, as in "-123.".
TEST_F(NumberToTextTest, OnlyFractionDigitsOfApproximateNumbersAndDecimalsAreCut) {
  struct Case {
    const char* decimal;  // a DECIMAL source, or null for the DOUBLE below
    double value;
    std::uint32_t cap;
    const char* outcome;
    const char* text;
  } const cases[] = {
      {nullptr, 123.45, 3, "01S07 down", "123"},
      {nullptr, 123.45, 2, "22003", nullptr},
      {nullptr, -123.45, 5, "01S07 up", "-123."},
      {nullptr, 123.45, 6, "", "123.45"},
      {"12.345", 0, 6, "", "12.345"},
      {"12.345", 0, 4, "01S07 down", "12.3"},
      {"-12.345", 0, 5, "01S07 up", "-12.3"},
      {"12.345", 0, 1, "22003", nullptr},
      // Without the process-wide leading-zero setting a value below 1 starts at the point.
      {"-0.50", 0, 16, "", "-.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decimal ? c.decimal : std::to_string(c.value)) + " in " +
                 std::to_string(c.cap));
    // A null decimal selects the DOUBLE column, so one table covers both kinds of source.
    auto source = c.decimal ? MakeDecimal(c.decimal) : MakeOf(TDW_SQL_DOUBLE, c.value);
    const Text text = ToText(*source, TDW_SQL_CHAR, c.cap);
    EXPECT_EQ(c.outcome, text.outcome);
    // Error rows have a null text, and whatever the target then holds is left unchecked.
    if (nullptr != c.text) {
      EXPECT_EQ(c.text, text.value);
    }
    // UTF-16 takes two bytes for each of these characters, so the doubled cap grants the same
    // number of characters and the outcome must match the narrow one.
    const Text wide = ToText(*source, TDW_SQL_WCHAR, 2 * c.cap, ENC_UTF16_LE);
    EXPECT_EQ(c.outcome, wide.outcome);
    if (nullptr != c.text) {
      EXPECT_EQ(Encode(c.text, "UTF-16LE"), wide.value);
    }
  }
}

}  // namespace
}  // namespace QuarnTest
