// The leading field of interval texts and the sign reader of number texts.
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Quarn::Support;

namespace {

// Restores the padding switch that a test changes.
class PaddingSwitch {
public:
  explicit PaddingSwitch(bool in_pad) : m_saved(ConversionUtilities::s_padIntervalLeadingField) {
    ConversionUtilities::s_padIntervalLeadingField = in_pad;
  }
  ~PaddingSwitch() { ConversionUtilities::s_padIntervalLeadingField = m_saved; }

private:
  bool m_saved;
};

// The field written into a heap buffer of exactly in_length bytes, so that the address sanitizer
// sees any byte written outside it; "error" when the call throws "NumToStrConvFailed".
std::string Field(std::uint32_t in_value, bool in_isNegative, std::uint64_t in_precision,
                  std::uint16_t in_length, bool in_pad) {
  PaddingSwitch padding(in_pad);
  std::unique_ptr<char[]> buffer(new char[in_length]);
  std::memset(buffer.get(), 'x', in_length);
  try {
    char* start = ConversionUtilities::GetLeadingIntervalField(in_value, in_isNegative,
                                                               in_precision, buffer.get(),
                                                               in_length);
    EXPECT_GE(start, buffer.get());
    EXPECT_EQ('\0', buffer[in_length - 1]);
    return std::string(start);
  } catch (const ErrorException& e) {
    EXPECT_EQ("NumToStrConvFailed", e.GetMessageKeyOrText().GetAsUTF8());
    return "error";
  }
}

}  // namespace

TEST(ConversionUtilitiesTest, LeadingIntervalField) {
  struct Case {
    std::uint32_t m_value;
    bool m_isNegative;
    std::uint64_t m_precision;
    std::uint16_t m_length;
    const char* m_plain;
    const char* m_padded;
  };
  const Case cases[] = {
      {5, false, 3, 5, "5", "005"},
      {5, true, 3, 5, "-5", "-005"},
      {0, false, 2, 4, "0", "00"},
      {0, true, 2, 4, "-0", "-00"},
      // More digits than the precision are never cut.
      {1234, false, 2, 6, "1234", "1234"},
      {1234, true, 2, 6, "-1234", "-1234"},
      {4294967295u, false, 9, 11, "4294967295", "4294967295"},
      {42, false, 9, 11, "42", "000000042"},
      {42, true, 9, 11, "-42", "-000000042"},
      // Callers size the buffer P + 2 and accept P + 1 digits: a negative value of P + 1
      // digits has no room left for its sign.
      {123, false, 2, 4, "123", "123"},
      {123, true, 2, 4, "error", "error"},
      {1000000000, true, 9, 11, "error", "error"},
      // Too many digits for the buffer at all.
      {12345, false, 2, 4, "error", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m_value) + (c.m_isNegative ? " negative" : ""));
    EXPECT_EQ(c.m_plain, Field(c.m_value, c.m_isNegative, c.m_precision, c.m_length, false));
    EXPECT_EQ(c.m_padded, Field(c.m_value, c.m_isNegative, c.m_precision, c.m_length, true));
  }
}

TEST(ConversionUtilitiesTest, LeadingSpacesAndSign) {
  struct Case {
    const char* m_text;
    const char* m_rest;
    bool m_isPositive;
  };
  const Case cases[] = {
      {"   -12", "12", false}, {"+7", "7", true},   {"   ", "", true},   {"+", "", true},
      {"-", "", false},       {"", "", true},       {"\t-1", "\t-1", true}, {" 3 ", "3 ", true},
      {"--1", "-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_text);
    const char* text = c.m_text;
    std::size_t length = std::strlen(c.m_text);
    EXPECT_EQ(c.m_isPositive, ConversionUtilities::LTrimAndGetSign(text, length));
    EXPECT_EQ(c.m_rest, std::string(text, length));
  }
}

TEST(ConversionUtilitiesTest, SettingsStartAsTheDriverExpects) {
  EXPECT_FALSE(ConversionUtilities::s_keepNumstringLeadingZero);
  EXPECT_TRUE(ConversionUtilities::s_numstringTruncateZero);
  EXPECT_FALSE(ConversionUtilities::s_padIntervalLeadingField);
  EXPECT_FALSE(ConversionUtilities::s_keepZeroTimestampFraction);
  EXPECT_FALSE(ConversionUtilities::s_keepZeroTimeFraction);
  EXPECT_FALSE(ConversionUtilities::s_UseStdlibStrtod);
}
