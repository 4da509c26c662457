// Intervals on either side: bare interval text read into every interval type, intervals
// written as text and as numbers, and intervals carried into intervals of their family.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <memory>
#include <random>
#include <vector>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;
using Words = std::vector<std::uint32_t>;

/// The 32-bit words of each interval type's holder before its sign: fields, then the fraction.
int WordsOf(int in_type) {
  // SECOND needs two words because its fraction has a word of its own even at precision 0. The
  // default covers the single fields without a fraction: DAY, HOUR, MINUTE, YEAR and MONTH.
  switch (in_type) {
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
    case TDW_SQL_INTERVAL_SECOND: return 2;
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND: return 3;
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND: return 4;
    case TDW_SQL_INTERVAL_DAY_TO_SECOND: return 5;
    default: return 1;
  }
}

/// Each field's size in seconds or months, leading field first; 0 marks the fraction.
std::vector<std::uint64_t> UnitsOf(int in_type) {
  // Dividing a unit by the one after it gives the number of values the later field can take, for
  // example 86400 / 3600 = 24 hours in a day. The tests below rely on that, and on a trailing 0 to
  // recognise types that carry a fraction.
  switch (in_type) {
    case TDW_SQL_INTERVAL_DAY: return {86400};
    case TDW_SQL_INTERVAL_HOUR: return {3600};
    case TDW_SQL_INTERVAL_MINUTE: return {60};
    case TDW_SQL_INTERVAL_SECOND: return {1, 0};
    case TDW_SQL_INTERVAL_DAY_TO_HOUR: return {86400, 3600};
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE: return {86400, 3600, 60};
    case TDW_SQL_INTERVAL_DAY_TO_SECOND: return {86400, 3600, 60, 1, 0};
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE: return {3600, 60};
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND: return {3600, 60, 1, 0};
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND: return {60, 1, 0};
    case TDW_SQL_INTERVAL_YEAR: return {12};
    case TDW_SQL_INTERVAL_MONTH: return {1};
    default: return {12, 1};  // YEAR TO MONTH
  }
}

// Builds and reads interval holders as raw bytes: the 32-bit fields in order, then the fraction if
// there is one, then a sign byte. For DAY TO SECOND that puts the sign at byte 20, after five
// words. WordsOf must agree with the real holders, or both the sign and the comparisons shift.
class IntervalTest : public SqlToSqlTest {
protected:
  // The leading precision is the number of digits allowed in the first field. A fractional
  // precision is set only for types that end in a fraction, so callers may pass any value for the
  // others.
  AutoPtr<SqlData> Interval(int in_type, std::uint64_t in_leading, short in_fraction) {
    auto data = Make(in_type);
    data->GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    if (0 == UnitsOf(in_type).back()) data->GetMetadata()->SetPrecision(in_fraction);
    return data;
  }
  // The word list must have exactly as many entries as WordsOf gives for the type, because the
  // sign is placed right after the last one. A shorter list would put the sign inside a field.
  AutoPtr<SqlData> Interval(int in_type, std::uint64_t in_leading, short in_fraction,
                            const Words& in_words, bool in_negative) {
    auto data = Interval(in_type, in_leading, in_fraction);
    std::memcpy(data->GetBuffer(), in_words.data(), 4 * in_words.size());
    data->GetBuffer()[4 * in_words.size()] = in_negative ? 1 : 0;
    return data;
  }
  // The word count comes from the holder's own metadata, so the caller need not name the type.
  static Words WordsIn(SqlData& in_data) {
    Words words(WordsOf(in_data.GetMetadata()->GetTDWType()));
    std::memcpy(words.data(), in_data.GetBuffer(), 4 * words.size());
    return words;
  }
  static bool NegativeIn(SqlData& in_data) {
    return 0 != in_data.GetBuffer()[4 * WordsOf(in_data.GetMetadata()->GetTDWType())];
  }
};

// The words and the sign are compared only when the outcome says the target was written, so
// refused cases leave the words empty.
struct IntervalTextCase {
  const char* text;
  int target;
  std::uint64_t leading;
  short fraction;
  const char* outcome;
  Words words;  // what the target holds when written
  bool negative;
};

// The text is folded into one total and split again over the target's fields, so "1 02:00" becomes
// 26 hours and "0 10:75:00" becomes 11:15. A remainder the target cannot hold is refused: 36 hours
// is not a whole number of days. Months do not carry in the same way, and "5-12" is malformed.
TEST_F(IntervalTest, BareTextIsCarriedIntoTheTargetsFields) {
  // The target decides how a colon pair is read: "48:00" is hours and minutes for DAY and gives 2
  // days, while "1:30" is minutes and seconds for SECOND and gives 90. Extra fraction digits are
  // cut toward zero with a warning, "up" for negative values and "down" for positive ones. A
  // leading field with too many digits gives 22015, with "large" or "small" by sign.
  const IntervalTextCase cases[] = {
      {"3", TDW_SQL_INTERVAL_DAY, 2, 0, "", {3}, false},
      {"48:00", TDW_SQL_INTERVAL_DAY, 2, 0, "", {2}, false},
      {"36:00", TDW_SQL_INTERVAL_DAY, 2, 0, "22015", {}, false},
      {"-2 12:00:00", TDW_SQL_INTERVAL_DAY, 2, 0, "22015", {}, false},
      {"-2 12:00:00", TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, "", {2, 12}, true},
      {"5", TDW_SQL_INTERVAL_HOUR, 2, 0, "", {5}, false},
      {"1 02:00", TDW_SQL_INTERVAL_HOUR, 2, 0, "", {26}, false},
      {"1:30", TDW_SQL_INTERVAL_HOUR, 2, 0, "22015", {}, false},
      {"10:20", TDW_SQL_INTERVAL_MINUTE_TO_SECOND, 2, 3, "", {10, 20, 0}, false},
      {"10:20.5", TDW_SQL_INTERVAL_MINUTE_TO_SECOND, 2, 3, "", {10, 20, 500}, false},
      {"1:02:03", TDW_SQL_INTERVAL_MINUTE_TO_SECOND, 2, 3, "", {62, 3, 0}, false},
      {"1:30", TDW_SQL_INTERVAL_SECOND, 2, 0, "", {90, 0}, false},
      {"45", TDW_SQL_INTERVAL_SECOND, 2, 6, "", {45, 0}, false},
      {"30.1234567", TDW_SQL_INTERVAL_SECOND, 2, 6, "01S07 down", {30, 123456}, false},
      {"-30.1234567", TDW_SQL_INTERVAL_SECOND, 2, 6, "01S07 up", {30, 123456}, true},
      {".0123456", TDW_SQL_INTERVAL_SECOND, 2, 6, "22018", {}, false},
      {"0.0123456", TDW_SQL_INTERVAL_SECOND, 2, 6, "01S07 down", {0, 12345}, false},
      {"0 10:75:00", TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 0, "", {0, 11, 15, 0, 0}, false},
      {"1 2:3:4", TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 0, "", {1, 2, 3, 4, 0}, false},
      {"5-11", TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, "", {5, 11}, false},
      {"5-12", TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, "22018", {}, false},
      {"5-123", TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, "22018", {}, false},
      {"5", TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, "", {5, 0}, false},
      {"1-6", TDW_SQL_INTERVAL_MONTH, 2, 0, "", {18}, false},
      {"1-0", TDW_SQL_INTERVAL_YEAR, 2, 0, "22015", {}, false},
      {"100", TDW_SQL_INTERVAL_DAY, 2, 0, "22015 large", {}, false},
      {"-100", TDW_SQL_INTERVAL_DAY, 2, 0, "22015 small", {}, true},
      {"1234567890", TDW_SQL_INTERVAL_DAY, 9, 0, "22015 large", {}, false},
      {"1.1234567890", TDW_SQL_INTERVAL_SECOND, 2, 9, "22015", {}, false},
      {"12:345", TDW_SQL_INTERVAL_HOUR_TO_MINUTE, 2, 0, "22018", {}, false},
      {"- 5", TDW_SQL_INTERVAL_DAY, 2, 0, "22018", {}, false},
      {"+5", TDW_SQL_INTERVAL_DAY, 2, 0, "", {5}, false},
      {"", TDW_SQL_INTERVAL_DAY, 2, 0, "22018", {}, false},
      {"  -  ", TDW_SQL_INTERVAL_DAY, 2, 0, "22018", {}, false},
      {"5x", TDW_SQL_INTERVAL_DAY, 2, 0, "22018", {}, false},
      // The fold is formed in 64 bits: 50000 days of seconds wrap 32 bits to eight digits.
      {"-50000 0", TDW_SQL_INTERVAL_SECOND, 9, 0, "22015 small", {}, true},
      {"50000 0", TDW_SQL_INTERVAL_MINUTE, 9, 0, "", {72000000}, false},
  };
  for (const auto& c : cases) {
    for (int source : {TDW_SQL_VARCHAR, TDW_SQL_WVARCHAR}) {
      SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.target) + " from " +
                   std::to_string(source));
      auto in = MakeText(source, c.text);
      auto out = Interval(c.target, c.leading, c.fraction);
      // Taken before the conversion so that a refusal can be shown to leave the fields untouched,
      // whatever they held.
      const Words before = WordsIn(*out);
      EXPECT_EQ(c.outcome, Convert(*in, *out));
      // Success is empty and the 01S07 warning starts with 0; both write the target. The errors in
      // this table start with 2.
      const bool written = c.outcome[0] == '\0' || c.outcome[0] == '0';
      EXPECT_EQ(written ? c.words : before, WordsIn(*out));
      if (written) {
        EXPECT_EQ(c.negative, NegativeIn(*out));
      }
      // The sign counts as one more 4-byte word, so DAY gives 8 and DAY TO SECOND gives 24. The
      // length is set even when the text is refused.
      EXPECT_EQ(4u * (WordsOf(c.target) + 1), out->GetConvertedLength());
    }
  }
}

TEST_F(IntervalTest, WideTextBeyondOneByteIsRefused) {
  auto in = MakeText(TDW_SQL_WCHAR, "1\xE2\x82\xAC");  // a euro sign
  auto out = Interval(TDW_SQL_INTERVAL_DAY, 2, 0);
  // The euro sign is 0x20AC. Keeping only its low byte would turn it into some other character, so
  // it must be refused as malformed text.
  EXPECT_EQ("22018", Convert(*in, *out));
}

// The expected text is compared only on plain success; refused cases leave it empty.
struct ToTextCase {
  int source;
  std::uint64_t leading;
  short fraction;
  Words words;
  bool negative;
  const char* outcome;
  const char* text;
};

// The leading field is written without padding and must fit its precision, so 12 is refused at one
// digit. Later fields take two digits and must be in range, so hour 24 is refused. The fraction is
// padded on the left to its precision: 5 at three digits is ".005", and at precision 0 the point
// disappears. A negative zero keeps its sign.
TEST_F(IntervalTest, IntervalsBecomeTheirTextNarrowAndWide) {
  const ToTextCase cases[] = {
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 6, {3, 4, 5, 6, 789}, true, "", "-3 04:05:06.000789"},
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, 1, 6, {12, 4, 5, 6, 789}, true, "22015", ""},
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 6, {3, 24, 5, 6, 789}, false, "22015", ""},
      // A fraction wider than its precision has no text in the fraction's places.
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 3, {3, 4, 5, 6, 1000}, false, "22015", ""},
      {TDW_SQL_INTERVAL_SECOND, 2, 0, {7, 0}, false, "", "7"},
      {TDW_SQL_INTERVAL_SECOND, 2, 3, {7, 0}, false, "", "7.000"},
      {TDW_SQL_INTERVAL_SECOND, 2, 3, {7, 5}, true, "", "-7.005"},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, {2, 3}, false, "", "2-03"},
      {TDW_SQL_INTERVAL_HOUR_TO_MINUTE, 3, 0, {100, 5}, false, "", "100:05"},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, {1, 2}, false, "", "1 02"},
      {TDW_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, {1, 2, 3}, false, "", "1 02:03"},
      {TDW_SQL_INTERVAL_HOUR_TO_SECOND, 2, 2, {1, 2, 3, 4}, false, "", "1:02:03.04"},
      {TDW_SQL_INTERVAL_MINUTE_TO_SECOND, 2, 0, {1, 2, 0}, false, "", "1:02"},
      {TDW_SQL_INTERVAL_MONTH, 2, 0, {0}, true, "", "-0"},
      {TDW_SQL_INTERVAL_YEAR, 2, 0, {100}, false, "22015", ""},
  };
  for (const auto& c : cases) {
    for (int target : {TDW_SQL_VARCHAR, TDW_SQL_WVARCHAR}) {
      SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(target));
      auto in = Interval(c.source, c.leading, c.fraction, c.words, c.negative);
      CappedSqlData out(Describe(target), 64);
      EXPECT_EQ(c.outcome, Convert(*in, out));
      if ('\0' != c.outcome[0]) continue;
      const std::string want = IsWideCharSqlType(TDWType(target))
                                   ? Encode(c.text, "UTF-16LE")
                                   : std::string(c.text);
      EXPECT_EQ(want, out.Value());
      // The converted length is in bytes, so it is twice the character count for the wide target.
      EXPECT_EQ(want.size(), out.GetConvertedLength());
    }
  }
}

// The full text is "-12 03". Three bytes keep "-12", while the converted length still reports all
// 6, which tells a caller how much room was needed.
TEST_F(IntervalTest, TextThatDoesNotFitKeepsWhatFits) {
  auto in = Interval(TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, {12, 3}, true);
  CappedSqlData narrow(Describe(TDW_SQL_CHAR), 3);
  EXPECT_EQ("01004", Convert(*in, narrow));
  EXPECT_EQ("-12", narrow.Value());
  EXPECT_EQ(6u, narrow.GetConvertedLength());
  EXPECT_TRUE(narrow.GuardsIntact());
  // Five bytes hold two whole UTF-16 units; the odd byte must not receive half a character.
  CappedSqlData wide(Describe(TDW_SQL_WCHAR), 5);
  EXPECT_EQ("01004", Convert(*in, wide));
  EXPECT_EQ(Encode("-1", "UTF-16LE"), wide.Value());
  EXPECT_TRUE(wide.GuardsIntact());
}

TEST_F(IntervalTest, ThePadSwitchFillsTheLeadingField) {
  auto in = Interval(TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 6, {3, 4, 5, 6, 789}, true);
  CappedSqlData out(Describe(TDW_SQL_VARCHAR), 64);
  // The switch is static and affects other conversions, so it is reset straight after the call and
  // the outcome is checked only then.
  ConversionUtilities::s_padIntervalLeadingField = true;
  const std::string outcome = Convert(*in, out);
  ConversionUtilities::s_padIntervalLeadingField = false;
  EXPECT_EQ("", outcome);
  // With a leading precision of 2, the 3 days are filled to "03".
  EXPECT_EQ("-03 04:05:06.000789", out.Value());
}

// Every interval type's text reads back into the same fields, narrow and wide.
TEST_F(IntervalTest, IntervalTextReadsBackIntoTheSameValue) {
  // The fixed seed makes a failing round repeat with the same values.
  std::mt19937 random(142);
  // Counting from DAY to YEAR TO MONTH relies on the interval type codes being consecutive.
  for (int type = TDW_SQL_INTERVAL_DAY; type <= TDW_SQL_INTERVAL_YEAR_TO_MONTH; ++type) {
    const auto units = UnitsOf(type);
    for (int text : {TDW_SQL_VARCHAR, TDW_SQL_WLONGVARCHAR}) {
      for (int round = 0; round < 20; ++round) {
        const short fraction = static_cast<short>(random() % 10);
        Words words;
        for (std::size_t i = 0; i < units.size(); ++i) {
          // The leading field may use all nine digits of its precision. A fraction stays below ten
          // to its precision, and other fields below the ratio to the unit before, such as 3600 /
          // 60 = 60 minutes. The order of the tests matters: the first avoids reading before the
          // start of the list, the second avoids dividing by the 0 that marks the fraction.
          const std::uint64_t span = (0 == i) ? 1000000000
                                     : (0 == units[i]) ? IntervalFields::PowerOfTen(fraction)
                                                       : units[i - 1] / units[i];
          words.push_back(static_cast<std::uint32_t>(random() % span));
        }
        const bool negative = 0 != (random() % 2);
        SCOPED_TRACE(std::to_string(type) + " round " + std::to_string(round));
        auto in = Interval(type, 9, fraction, words, negative);
        // The longest text is a sign, nine day digits, " 23:59:59" and a point with nine digits:
        // 29 characters, or 58 bytes when wide, so 64 is enough.
        CappedSqlData between(Describe(text), 64);
        // Stops the test here on failure, since there would be no text to read back.
        ASSERT_EQ("", Convert(*in, between));
        // The bytes are already in the encoding of this text type, so they are passed on as they
        // are instead of being encoded again.
        auto again = MakeBytes(text, between.Value());
        auto out = Interval(type, 9, fraction);
        ASSERT_EQ("", Convert(*again, *out)) << between.Value();
        EXPECT_EQ(words, WordsIn(*out));
        EXPECT_EQ(negative, NegativeIn(*out));
      }
    }
  }
}

struct ToNumberCase {
  int source;
  short fraction;
  Words words;
  bool negative;
  int target;
  const char* outcome;
  long long stored;  // integers: the value stored, cut to the target
  const char* exact;  // decimals: the value, "" when none
};

// An integer out of range is reported but its low bits are still stored: 200 in a signed byte
// becomes -56, and -129 becomes 127. Unsigned targets refuse a negative sign even on zero. A range
// error wins over a lost fraction, as -5.25 into UBIGINT shows. Types with several fields refuse
// numbers with 07006, apart from SECOND, whose fraction is part of one value.
TEST_F(IntervalTest, SingleFieldsAndSecondsBecomeNumbers) {
  const ToNumberCase cases[] = {
      {TDW_SQL_INTERVAL_MONTH, 0, {200}, false, TDW_SQL_STINYINT, "22003 large", -56, ""},
      {TDW_SQL_INTERVAL_MONTH, 0, {128}, true, TDW_SQL_STINYINT, "", -128, ""},
      {TDW_SQL_INTERVAL_MONTH, 0, {129}, true, TDW_SQL_STINYINT, "22003 small", 127, ""},
      {TDW_SQL_INTERVAL_DAY, 0, {0}, true, TDW_SQL_UINTEGER, "22003 small", 0, ""},
      {TDW_SQL_INTERVAL_HOUR, 0, {65536}, false, TDW_SQL_USMALLINT, "22003 large", 0, ""},
      {TDW_SQL_INTERVAL_YEAR, 0, {999999999}, true, TDW_SQL_SBIGINT, "", -999999999, ""},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 250}, false, TDW_SQL_SINTEGER, "01S07 down", 5, ""},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 250}, true, TDW_SQL_SINTEGER, "01S07 up", -5, ""},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 250}, true, TDW_SQL_UBIGINT, "22003 small", -5, ""},
      {TDW_SQL_INTERVAL_DAY, 0, {12345}, false, TDW_SQL_NUMERIC, "22003 large", 0, ""},
      {TDW_SQL_INTERVAL_DAY, 0, {12345}, true, TDW_SQL_DECIMAL, "", 0, "-12345.00"},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 250}, true, TDW_SQL_DECIMAL, "", 0, "-5.25"},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 7}, false, TDW_SQL_DECIMAL, "01S07 down", 0, "5.00"},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 7}, true, TDW_SQL_DECIMAL, "01S07 up", 0, "-5.00"},
      {TDW_SQL_INTERVAL_SECOND, 3, {5, 1000}, false, TDW_SQL_DECIMAL, "22015", 0, ""},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, 0, {1, 2}, false, TDW_SQL_SINTEGER, "07006", 0, ""},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, 0, {1, 2}, false, TDW_SQL_NUMERIC, "07006", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target) + " " +
                 c.outcome);
    auto in = Interval(c.source, 9, c.fraction, c.words, c.negative);
    auto out = Make(c.target);
    if (IsExactSqlType(TDWType(c.target))) {
      // With scale 2, precision 4 leaves two whole digits, so 12345 overflows the NUMERIC target.
      // Precision 7 leaves five, so the DECIMAL target just holds 12345.00.
      out->GetMetadata()->SetPrecision(TDW_SQL_NUMERIC == c.target ? 4 : 7);
      out->GetMetadata()->SetScale(2);
    }
    EXPECT_EQ(c.outcome, Convert(*in, *out));
    // Decimals are compared only where an exact text is given, integers in the other branch. A
    // 07006 outcome has no stored value to compare.
    if ('\0' != c.exact[0]) {
      unsigned long length = 0;
      // The caller owns the array that ToCharArray returns, so it is held here to be freed. The
      // length it sets bounds the comparison below.
      std::unique_ptr<char[]> text(
          SqlValueRef<TDWExactNumericType>(*out).ToCharArray(length, true));
      EXPECT_EQ(c.exact, std::string(text.get(), length));
    } else if (!IsExactSqlType(TDWType(c.target)) && std::string(c.outcome) != "07006") {
      long long stored = 0;
      // Copies only the target's own bytes into the low end of a zeroed 64-bit value, which
      // assumes a little-endian machine.
      std::memcpy(&stored, out->GetBuffer(), out->GetLength());
      const int shift = 64 - 8 * static_cast<int>(out->GetLength());
      // Shifting up and back down extends the sign from the target's width: the byte 0xC8 moves up
      // 56 bits and returns as -56. Unsigned targets are compared the same way, so the table gives
      // their bits as signed numbers. An 8-byte target needs no shift.
      if (shift > 0) stored = (stored << shift) >> shift;
      EXPECT_EQ(c.stored, stored);
    }
  }
  // A multi-field source refuses a number even when it is NULL.
  auto null = Interval(TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0);
  null->SetNull(true);
  auto out = Make(TDW_SQL_SINTEGER);
  EXPECT_EQ("07006", Convert(*null, *out));
}

// Unlike the text cases, the expected words are compared for errors too, since a carry writes its
// target even when it reports 22015.
struct CarryCase {
  int source;
  short sourceFraction;
  Words words;
  bool negative;
  int target;
  std::uint64_t leading;
  short targetFraction;
  const char* outcome;
  Words want;
};

// The source's total is divided over the target's fields: 1501 minutes make 1 day, 1 hour and 1
// minute. What is left below the finest field gives 22015 with the whole part stored, so 49 hours
// into DAY stores 2. Lost fraction digits alone, between types that both have a fraction, give
// only the 01S07 warning.
TEST_F(IntervalTest, IntervalsCarryIntoTheFieldsOfAnotherType) {
  // A leading total beyond 32 bits keeps its low bits: 50000 days are 4320000000 seconds, which
  // also break the nine-digit limit. A leading precision of 0 refuses even a zero.
  const CarryCase cases[] = {
      {TDW_SQL_INTERVAL_DAY, 0, {3}, false, TDW_SQL_INTERVAL_HOUR, 2, 0, "", {72}},
      {TDW_SQL_INTERVAL_DAY, 0, {3}, false, TDW_SQL_INTERVAL_DAY_TO_SECOND, 2, 6, "", {3, 0, 0, 0, 0}},
      {TDW_SQL_INTERVAL_HOUR, 0, {48}, false, TDW_SQL_INTERVAL_DAY, 2, 0, "", {2}},
      {TDW_SQL_INTERVAL_HOUR, 0, {49}, false, TDW_SQL_INTERVAL_DAY, 2, 0, "22015", {2}},
      {TDW_SQL_INTERVAL_HOUR, 0, {49}, false, TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, "", {2, 1}},
      {TDW_SQL_INTERVAL_MINUTE, 0, {1501}, false, TDW_SQL_INTERVAL_DAY_TO_HOUR, 2, 0, "22015", {1, 1}},
      {TDW_SQL_INTERVAL_MINUTE, 0, {1501}, false, TDW_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, "", {1, 1, 1}},
      {TDW_SQL_INTERVAL_SECOND, 6, {90061, 0}, false, TDW_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, "22015", {1, 1, 1}},
      {TDW_SQL_INTERVAL_SECOND, 6, {90060, 5}, false, TDW_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, "22015", {1, 1, 1}},
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, 6, {0, 0, 0, 0, 5}, false, TDW_SQL_INTERVAL_DAY_TO_MINUTE, 2, 0, "22015", {0, 0, 0}},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, 0, {1, 2}, true, TDW_SQL_INTERVAL_HOUR, 2, 0, "", {26}},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, 0, {1, 2}, true, TDW_SQL_INTERVAL_HOUR, 1, 0, "22015 small", {26}},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, 0, {1, 2}, false, TDW_SQL_INTERVAL_HOUR, 1, 0, "22015 large", {26}},
      // A leading overflow wins over a lost part and over a cut fraction.
      {TDW_SQL_INTERVAL_DAY_TO_MINUTE, 0, {1, 2, 3}, false, TDW_SQL_INTERVAL_HOUR, 1, 0, "22015 large", {26}},
      {TDW_SQL_INTERVAL_SECOND, 6, {100, 123456}, true, TDW_SQL_INTERVAL_SECOND, 2, 3, "22015 small", {100, 123}},
      {TDW_SQL_INTERVAL_DAY, 0, {0}, false, TDW_SQL_INTERVAL_HOUR, 0, 0, "22015 large", {0}},
      {TDW_SQL_INTERVAL_DAY, 0, {50000}, false, TDW_SQL_INTERVAL_SECOND, 9, 0, "22015 large", {uint32_t(4320000000ull), 0}},
      {TDW_SQL_INTERVAL_SECOND, 6, {1, 123456}, false, TDW_SQL_INTERVAL_SECOND, 2, 3, "01S07 down", {1, 123}},
      {TDW_SQL_INTERVAL_SECOND, 6, {1, 123456}, true, TDW_SQL_INTERVAL_SECOND, 2, 3, "01S07 up", {1, 123}},
      {TDW_SQL_INTERVAL_SECOND, 6, {1, 123000}, false, TDW_SQL_INTERVAL_SECOND, 2, 3, "", {1, 123}},
      {TDW_SQL_INTERVAL_SECOND, 3, {1, 500}, false, TDW_SQL_INTERVAL_MINUTE_TO_SECOND, 2, 6, "", {0, 1, 500000}},
      {TDW_SQL_INTERVAL_SECOND, 3, {1, 0}, false, TDW_SQL_INTERVAL_SECOND, 2, 0, "", {1, 0}},
      {TDW_SQL_INTERVAL_SECOND, 3, {1, 12345}, false, TDW_SQL_INTERVAL_SECOND, 2, 3, "01S07 down", {1, 12345}},
      // A fraction wider than its digits that cannot be scaled up within 32 bits.
      {TDW_SQL_INTERVAL_SECOND, 0, {1, 4000000}, false, TDW_SQL_INTERVAL_SECOND, 2, 9, "22015", {1, 0}},
      {TDW_SQL_INTERVAL_MONTH, 0, {24}, false, TDW_SQL_INTERVAL_YEAR, 2, 0, "", {2}},
      {TDW_SQL_INTERVAL_MONTH, 0, {25}, false, TDW_SQL_INTERVAL_YEAR, 2, 0, "22015", {2}},
      {TDW_SQL_INTERVAL_MONTH, 0, {25}, false, TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, "", {2, 1}},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, 0, {1, 6}, false, TDW_SQL_INTERVAL_YEAR, 2, 0, "22015", {1}},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, 0, {1, 6}, false, TDW_SQL_INTERVAL_MONTH, 2, 0, "", {18}},
      {TDW_SQL_INTERVAL_YEAR, 0, {5}, false, TDW_SQL_INTERVAL_MONTH, 2, 0, "", {60}},
      {TDW_SQL_INTERVAL_YEAR, 0, {400000000}, false, TDW_SQL_INTERVAL_MONTH, 9, 0, "22015 large", {uint32_t(4800000000ull)}},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, 0, {100, 6}, true, TDW_SQL_INTERVAL_YEAR, 2, 0, "22015 small", {100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target) + " " +
                 c.outcome);
    // The source gets nine leading digits, the most a table value here uses, so the refusals
    // tested come from the target's limits.
    auto in = Interval(c.source, 9, c.sourceFraction, c.words, c.negative);
    auto out = Interval(c.target, c.leading, c.targetFraction);
    EXPECT_EQ(c.outcome, Convert(*in, *out));
    EXPECT_EQ(c.want, WordsIn(*out));
    EXPECT_EQ(c.negative, NegativeIn(*out));
    EXPECT_EQ(4u * (WordsOf(c.target) + 1), out->GetConvertedLength());
  }
}

// For every pair of one family and seeded values: the target's total and the lost part make
// the source's total, the part is lost exactly when 22015 (invalid) says so and is smaller
// than the target's finest field.
TEST_F(IntervalTest, EveryCarryKeepsTheTotalOrReportsTheLostPart) {
  using boost::multiprecision::cpp_int;
  std::mt19937 random(40);
  // Adds up an interval exactly, in big integers, so that the check does not share the converter's
  // 32- or 64-bit limits. in_digits must be at least in_fraction, or the power of ten would be
  // negative. For 5 seconds and a fraction of 250 at three digits, in_digits 6 gives 5000000 +
  // 250000 = 5250000.
  auto total = [](int in_type, const Words& in_words, short in_fraction, int in_digits) {
    const auto units = UnitsOf(in_type);
    cpp_int sum = 0;  // in units of 10^-in_digits seconds (or months)
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (0 == units[i])
        sum += cpp_int(in_words[i]) * cpp_int(boost::multiprecision::pow(cpp_int(10), in_digits - in_fraction));
      else
        sum += cpp_int(in_words[i]) * units[i] * boost::multiprecision::pow(cpp_int(10), in_digits);
    }
    return sum;
  };
  for (int source = TDW_SQL_INTERVAL_DAY; source <= TDW_SQL_INTERVAL_YEAR_TO_MONTH; ++source) {
    for (int target = TDW_SQL_INTERVAL_DAY; target <= TDW_SQL_INTERVAL_YEAR_TO_MONTH; ++target) {
      // Months and seconds have no common unit, so pairs that mix the two families are skipped.
      const auto family = SqlToSqlFamilyOf(TDWType(source), TDWType(target));
      if (family != SqlToSqlFamily::DAY_TIME_TO_INTERVAL &&
          family != SqlToSqlFamily::YEAR_MONTH_TO_INTERVAL)
        continue;
      const auto sourceUnits = UnitsOf(source);
      const auto targetUnits = UnitsOf(target);
      const bool fractions = (0 == sourceUnits.back()) && (0 == targetUnits.back());
      for (int round = 0; round < 40; ++round) {
        const short sourceFraction = static_cast<short>(random() % 10);
        // When only one side has a fraction, the target's precision stays 0; digits can then be
        // lost only below the target's finest field.
        const short targetFraction = fractions ? static_cast<short>(random() % 10) : 0;
        Words words;
        for (std::size_t i = 0; i < sourceUnits.size(); ++i) {
          // The leading field goes up to 1000000 inclusive. That keeps the source within its nine
          // digits, yet 1000000 days in minutes or seconds overflows the target's leading field.
          const std::uint64_t span = (0 == i) ? 1000000 + 1
                                     : (0 == sourceUnits[i]) ? IntervalFields::PowerOfTen(sourceFraction)
                                                             : sourceUnits[i - 1] / sourceUnits[i];
          // The first five rounds alternate between all zeros and the top value of each field, to
          // hit the boundaries; the rest are random.
          words.push_back(static_cast<std::uint32_t>(round < 5 ? (round % 2) * (span - 1) : random() % span));
        }
        const bool negative = 0 != (random() % 2);
        SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target) + " round " +
                     std::to_string(round));
        auto in = Interval(source, 9, sourceFraction, words, negative);
        auto out = Interval(target, 9, targetFraction);
        const std::string outcome = Convert(*in, *out);
        const Words got = WordsIn(*out);
        EXPECT_EQ(negative, NegativeIn(*out));
        // On overflow the stored words may have wrapped, so the totals cannot be compared. Instead
        // the source must really reach 1000000000 of the target's leading unit, the first value
        // with ten digits.
        if (outcome == "22015 large" || outcome == "22015 small") {
          // Only a leading total of ten digits: its field keeps the low 32 bits.
          EXPECT_GE(total(source, words, sourceFraction, sourceFraction),
                    cpp_int(1000000000) * targetUnits[0] *
                        boost::multiprecision::pow(cpp_int(10), sourceFraction));
          continue;
        }
        // Taking the larger precision lets both totals be whole numbers in the same unit.
        const int digits = std::max<int>(sourceFraction, targetFraction);
        const cpp_int from = total(source, words, sourceFraction, digits);
        const cpp_int to = total(target, got, targetFraction, digits);
        // A carry cuts and does not round up, so the target's total cannot exceed the source's.
        // The lost part below depends on this.
        ASSERT_LE(to, from);
        const cpp_int lost = from - to;
        const std::uint64_t finest = (0 == targetUnits.back()) ? 0 : targetUnits.back();
        if (0 == finest) {
          // Fraction digits only, beyond the target's precision.
          EXPECT_LT(lost, boost::multiprecision::pow(cpp_int(10), digits - targetFraction));
          // Only the state code is compared, because the direction after it depends on the sign.
          EXPECT_EQ(lost != 0 ? "01S07" : "", outcome.substr(0, 5));
        } else {
          // A lost part as large as the finest unit would mean that the field should have been
          // higher: into DAY TO MINUTE, less than 60 seconds may be lost.
          EXPECT_LT(lost, cpp_int(finest) * boost::multiprecision::pow(cpp_int(10), digits));
          // The whole outcome is compared here, so a bare 22015 for a lost part is kept apart from
          // the "large" and "small" overflows handled above.
          EXPECT_EQ(lost != 0 ? "22015" : "", outcome);
        }
      }
    }
  }
}

}  // namespace
}  // namespace QuarnTest
