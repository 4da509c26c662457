// The text routines both conversion directions share, in each of their caller modes.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/BinaryTypesConversion.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/IWStreamConverter.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <random>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class SharedTextRoutinesTest : public SqlToCTest {};

TEST_F(SharedTextRoutinesTest, NegativeLengthsStandForTheirMagnitude) {
  EXPECT_EQ(10, NormalizeLength(-10));
  EXPECT_EQ(0, NormalizeLength(INT64_MIN));
  EXPECT_EQ(0, NormalizeLength(INT64_MIN + 5));
  EXPECT_EQ(INT64_MAX - 5, NormalizeLength(INT64_MIN + 6));
  EXPECT_EQ(INT32_MAX, ClampToInt(std::int64_t(1) << 31));
}

// Fetching: terminated, cut as a warning. Parameters: unterminated, refused as an error.
TEST_F(SharedTextRoutinesTest, IdentityCopyInEachMode) {
  struct CopyCase {
    bool terminate;
    bool truncationIsError;
    std::int64_t capacity;
    std::string written;
    std::int64_t length;
    std::string outcome;
  };
  const CopyCase cases[] = {
      {true, false, 4, std::string("abc\0", 4), 3, ""},
      {true, false, 3, std::string("ab\0", 3), 3, "01004"},
      {true, false, 0, "", 3, "01004"},
      {true, false, -4, "", 3, "01004"},
      {false, true, 3, "abc", 3, ""},
      {false, true, 2, "", 2, "22001"},
      {false, false, 2, "ab", 3, "01004"},
      {true, true, 3, "", 3, "22001"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminate << c.truncationIsError << c.capacity);
    GuardedBuffer buffer(c.capacity);
    RecordingConversionListener listener;
    std::int64_t length = -1;
    StringTypesConversion::CharIdenticalHelper<1>("abc", 3, buffer.Data(), length, c.capacity,
                                                  listener, c.terminate, c.truncationIsError);
    EXPECT_EQ(c.written, buffer.Bytes(c.written.size()));
    if (c.written.empty()) {
      EXPECT_TRUE(buffer.Untouched());
    }
    EXPECT_EQ(c.length, length);
    EXPECT_EQ(c.outcome, listener.Last());
    EXPECT_TRUE(buffer.GuardsIntact());
  }
}

TEST_F(SharedTextRoutinesTest, TranscodingInEachMode) {
  const std::string text = "h\xC3\xA9llo";
  for (const bool asError : {false, true}) {
    for (const bool terminate : {false, true}) {
      SCOPED_TRACE(testing::Message() << asError << terminate);
      AutoPtr<IWStreamConverter> cache;
      GuardedBuffer buffer(6);
      RecordingConversionListener listener;
      std::int64_t written = -1;
      std::int64_t needed = -1;
      StringTypesConversion::ConvertCharHelper(text.data(), static_cast<std::int64_t>(text.size()),
                                               ENC_UTF8, buffer.Data(), 6, ENC_UTF16_LE, &written,
                                               &needed, terminate, asError, cache, listener);
      EXPECT_EQ(asError ? "22001" : "01004", listener.Last());
      EXPECT_EQ(terminate ? 4 : 6, written);
      if (!asError) {
        EXPECT_EQ(10, needed);
      }
      EXPECT_TRUE(buffer.GuardsIntact());
      // The cached converter is kept for the next value.
      ASSERT_FALSE(cache.IsNull());
      IWStreamConverter* kept = cache.Get();
      std::int64_t again = 0;
      StringTypesConversion::ConvertCharHelper("ab", 2, ENC_UTF8, nullptr, 0, ENC_UTF16_LE,
                                               &written, &again, terminate, asError, cache,
                                               listener);
      EXPECT_EQ(kept, cache.Get());
      EXPECT_EQ(4, again);
    }
  }
}

TEST_F(SharedTextRoutinesTest, TextToIntegerByParameterFlag) {
  struct IntegerCase {
    const char* text;
    bool isParameter;
    std::int16_t value;
    std::string outcome;
  };
  const IntegerCase cases[] = {
      {"12.5", false, 12, "01S07 down"},
      {"12.5", true, 12, "22001"},
      {"-12.5", false, -12, "01S07 up"},
      {"12.0", true, 12, ""},
      {"32768", false, 0, "22003 large"},
  };
  for (const IntegerCase& c : cases) {
    RecordingConversionListener listener;
    std::int16_t value = 0;
    StringTypesConversion::StringToInteger<std::int16_t>(
        c.text, static_cast<std::int64_t>(std::strlen(c.text)), c.isParameter, value, listener);
    EXPECT_EQ(c.outcome, listener.Last()) << c.text;
    if ('2' != (c.outcome + " ")[0] || "22001" == c.outcome) {
      EXPECT_EQ(c.value, value) << c.text;
    }
  }
}

TEST_F(SharedTextRoutinesTest, BinaryCopyReportsAnAlreadyCutSource) {
  struct BinaryCase {
    std::int64_t sourceLength;
    std::int64_t capacity;
    std::int64_t length;
    std::string outcome;
  };
  const BinaryCase cases[] = {
      {3, 3, 3, ""},
      {-3, 3, 3, "01004"},
      {3, -10, 3, ""},
      {INT64_MIN + 2, 3, 0, ""},
      {3, INT64_MIN + 5, 3, "01004"},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceLength << " into " << c.capacity);
    unsigned char target[16] = {};
    RecordingConversionListener listener;
    std::int64_t length = c.capacity;
    VariableTypesConversion::ConvertSqlToCIdent("abc", c.sourceLength, target, length, listener);
    EXPECT_EQ(c.length, length);
    EXPECT_EQ(c.outcome, listener.Last());
  }
}

// Without a terminator (as parameters call it) the text may use the whole capacity.
TEST_F(SharedTextRoutinesTest, ExactNumberTextWithoutTerminator) {
  const TDWExactNumericType value("123.45", 6, true);
  struct TextCase {
    std::int64_t capacity;
    std::string text;
    std::string outcome;
  };
  const TextCase cases[] = {
      {6, "123.45", ""}, {5, "123.4", "01004"}, {4, "123", "01004"},
      {3, "123", "01004"}, {2, "", "22003"}, {-1, "", "22003"},
  };
  for (const TextCase& c : cases) {
    GuardedBuffer buffer(c.capacity);
    RecordingConversionListener listener;
    std::int64_t length = c.capacity;
    const bool written = NumericTypesConversion::ConvertExactNumericToChar(
        &value, 0, reinterpret_cast<char*>(buffer.Data()), length, listener, false);
    EXPECT_EQ(c.outcome, listener.Last()) << c.capacity;
    EXPECT_EQ(!c.text.empty(), written);
    EXPECT_EQ(c.text.empty() ? c.capacity : static_cast<std::int64_t>(c.text.size()), length);
    EXPECT_EQ(c.text, buffer.Bytes(c.text.size()));
    EXPECT_TRUE(buffer.GuardsIntact());
  }
}

// The date and time parsers report a parameter's lost parts as errors, a fetched value's as
// warnings; text that is no literal is 22018 either way.
TEST_F(SharedTextRoutinesTest, DateTimeParsersByParameterFlag) {
  struct ParserCase {
    const char* parser;
    std::string text;
    bool isParameter;
    std::string outcome;
  };
  const ParserCase cases[] = {
      {"date", "", true, "22018"},
      {"date", "", false, "22018"},
      {"date", "{x '2024-01-05'}", true, "22018"},
      {"date", "2024-01-05 10:00:00", true, "22008"},
      {"date", "2024-01-05 10:00:00", false, "01S07 down"},
      {"time", "12:00:00.5", true, "22008"},
      {"time", "12:00:00.5", false, "01S07 down"},
      {"time", "", false, "22018"},
      {"timestamp", "", true, "22018"},
      {"timestamp", "{ts 2024-01-05 10:00:00.12}", true, "22018"},
      {"timestamp", "{ts 2024-01-05 10:00:00.12}", false, "22018"},
      {"timestamp", "2024-01-05 10:00:00.123", true, "22008"},
  };
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parser << " \"" << c.text << "\" " << c.isParameter);
    RecordingConversionListener listener;
    if (std::string("date") == c.parser) {
      std::int16_t year = 0;
      std::uint16_t month = 0, day = 0;
      StringTypesConversion::StringToDate(c.text.data(), c.text.size(), c.isParameter, year,
                                          month, day, listener);
    } else if (std::string("time") == c.parser) {
      std::uint16_t hour = 0, minute = 0, second = 0;
      std::uint32_t fraction = 0;
      StringTypesConversion::StringToTime(c.text.data(), c.text.size(), c.isParameter, 0, hour,
                                          minute, second, fraction, listener);
      // A parameter's fraction is kept as parsed; a fetched one is cut.
      if (!c.outcome.empty() && '0' == c.outcome[0]) {
        EXPECT_EQ(0u, fraction);
      }
      if ("22008" == c.outcome) {
        EXPECT_EQ(500000000u, fraction);
      }
    } else {
      TDWTimestamp timestamp;
      StringTypesConversion::StringToTimestamp(c.text.data(), c.text.size(), c.isParameter, 2,
                                               &timestamp, listener);
    }
    EXPECT_EQ(c.outcome, listener.Last());
  }
}

// Decimal digits as a number; boost reads a leading zero as octal.
boost::multiprecision::cpp_int Decimal(const std::string& in_digits) {
  const std::size_t first = in_digits.find_first_not_of('0');
  return boost::multiprecision::cpp_int(
      (std::string::npos == first) ? std::string("0") : in_digits.substr(first));
}

// Against boost::multiprecision: the integer part lands when it fits the type, else 22003.
template <typename T>
void CheckTextToIntegerAgainstBoost(std::mt19937_64& io_random) {
  using boost::multiprecision::cpp_int;
  std::uniform_int_distribution<int> digitCount(1, 22);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 300; ++i) {
    std::string whole;
    const int count = digitCount(io_random);
    for (int d = 0; d < count; ++d) whole += static_cast<char>('0' + digit(io_random));
    const bool negative = (0 == digit(io_random) % 2);
    const std::string fraction = (digit(io_random) < 5) ? "" : std::to_string(digit(io_random));
    const std::string text =
        (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
    cpp_int integer = Decimal(whole);
    if (negative) integer = -integer;
    const bool fits = (integer >= cpp_int(std::numeric_limits<T>::min())) &&
                      (integer <= cpp_int(std::numeric_limits<T>::max()));
    RecordingConversionListener listener;
    T value = 0;
    StringTypesConversion::StringToInteger<T>(text.data(), static_cast<std::int64_t>(text.size()),
                                              false, value, listener);
    SCOPED_TRACE(text);
    if (!fits) {
      EXPECT_EQ(0u, listener.Last().find("22003"));
      continue;
    }
    EXPECT_EQ(integer, cpp_int(value));
    const bool lost = !fraction.empty() && ("0" != fraction);
    const bool isNegative = negative && ((0 != integer) || lost);
    EXPECT_EQ(lost ? (isNegative ? "01S07 up" : "01S07 down") : "", listener.Last());
  }
}

TEST_F(SharedTextRoutinesTest, TextToIntegerMatchesBoostForEveryType) {
  std::mt19937_64 random(20261212);
  CheckTextToIntegerAgainstBoost<std::int8_t>(random);
  CheckTextToIntegerAgainstBoost<std::uint8_t>(random);
  CheckTextToIntegerAgainstBoost<std::int16_t>(random);
  CheckTextToIntegerAgainstBoost<std::uint16_t>(random);
  CheckTextToIntegerAgainstBoost<std::int32_t>(random);
  CheckTextToIntegerAgainstBoost<std::uint32_t>(random);
  CheckTextToIntegerAgainstBoost<std::int64_t>(random);
  CheckTextToIntegerAgainstBoost<std::uint64_t>(random);
}

// Against boost::multiprecision: the text of a random exact number, whole, at a capacity that
// holds it.
TEST_F(SharedTextRoutinesTest, ExactNumberTextMatchesBoost) {
  using boost::multiprecision::cpp_int;
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> digitCount(1, 40);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> scaleOf(-3, 12);
  for (int i = 0; i < 500; ++i) {
    std::string digits;
    const int count = digitCount(random);
    for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + digit(random));
    const int scale = scaleOf(random);
    const bool negative = (0 == digit(random) % 2);
    const cpp_int magnitude = Decimal(digits);
    // The oracle: magnitude * 10^-scale as plain text, no leading zero before the point.
    std::string expected;
    if (0 == magnitude) {
      expected = "0";
    } else {
      std::string plain = magnitude.str();
      if (scale <= 0) {
        plain += std::string(static_cast<std::size_t>(-scale), '0');
      } else {
        if (plain.size() <= static_cast<std::size_t>(scale))
          plain = std::string(static_cast<std::size_t>(scale) - plain.size() + 1, '0') + plain;
        plain.insert(plain.size() - static_cast<std::size_t>(scale), ".");
        if ('0' == plain[0]) plain.erase(0, 1);
      }
      expected = (negative ? "-" : "") + plain;
    }
    // The holder is built from its magnitude bytes so that it keeps the scale as given.
    std::vector<unsigned char> bytes;
    boost::multiprecision::export_bits(magnitude, std::back_inserter(bytes), 8, false);
    TDWExactNumericType value;
    value.Set(bytes.data(), static_cast<short>(bytes.size()), !negative,
              static_cast<short>(scale), true);
    const std::string text = expected;
    char target[80];
    std::int64_t length = sizeof(target);
    RecordingConversionListener listener;
    ASSERT_TRUE(NumericTypesConversion::ConvertExactNumericToChar(&value, 0, target, length,
                                                                  listener, true))
        << text;
    EXPECT_EQ(expected, std::string(target, static_cast<std::size_t>(length))) << text;
    EXPECT_EQ("", listener.Last()) << text;
  }
}

}  // namespace
