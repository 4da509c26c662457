// The text routines both conversion directions share, in each of their caller modes.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/BinaryTypesConversion.h"
#include "Support/TypedDataWrapper/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/IWStreamConverter.h"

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
    if (c.written.empty()) EXPECT_TRUE(buffer.Untouched());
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
      if (!asError) EXPECT_EQ(10, needed);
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
    if ('2' != (c.outcome + " ")[0] || "22001" == c.outcome) EXPECT_EQ(c.value, value) << c.text;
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

}  // namespace
