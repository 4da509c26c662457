/*
 * Checks decimal decoding by building column bytes in memory and comparing the integers and texts
 * the vectors read from them with expected ones. The helpers sparse and dense encode a value
 * without using the vectors, so a mistake in the decoder cannot cancel itself out, and fromGroups
 * gives the integer that a dense encoding should decode to. A test fills a Bytes, takes a slice of
 * it and passes the slice's address to a vector, so the slice has to be a named local that
 * outlives the vector. The last two tests turn to the text itself, first through decimalText and
 * then with extreme scales and small buffers.
 */
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <string>
#include <vector>

#include "VectorFixture.h"
#include "raziv/ValueVectorDecimal.h"

namespace {

using namespace Raziv;
using boost::multiprecision::cpp_int;
using VectorTest::Bytes;
using VectorTest::textOf;
using VectorTest::written;

// Wide values go in as digit strings because 38 digits exceed what an integer literal can hold.
cpp_int big(const char* in_digits) { return cpp_int(in_digits); }

cpp_int pow10(unsigned in_exponent) { return boost::multiprecision::pow(cpp_int(10), in_exponent); }

// The sparse layout written from its description: base-10^9 words, most significant first, the
// fraction left-aligned on a word boundary, the sign in bit 31 of the first word.
Bytes sparse(const cpp_int& in_unscaled, int in_scale, int in_words) {
  // The sign is kept apart from the magnitude, so the remainders below are taken from a
  // non-negative number.
  cpp_int rest = abs(in_unscaled);
  // Pads the fraction to whole words: 12345 at scale 2 becomes 12345 * 10^7 = 123450000000, which
  // splits into the words 123 and 450000000. A scale that is a multiple of 9 already fills its
  // words.
  if (in_scale > 0 && in_scale % 9 != 0) {
    rest *= pow10(9 - in_scale % 9);
  }
  std::vector<uint32_t> words(in_words);
  // Filling from the least significant end leaves 0 in the leading words of a short value.
  // in_words must be large enough, because digits still in rest after the loop are dropped.
  for (int k = in_words - 1; k >= 0; --k) {
    words[k] = static_cast<uint32_t>(rest % 1000000000);
    rest /= 1000000000;
  }
  if (in_unscaled < 0) {
    // A word is below 10^9 and so below 2^30, which leaves bit 31 free for the sign.
    words[0] |= 0x80000000u;
  }
  Bytes bytes;
  for (uint32_t word : words) bytes.put<uint32_t>(word);
  return bytes;
}

// The dense layout written from its description: one big-endian bit string of the sign, (for
// DECIMAL28DENSE an ignored bit,) the top group and 30-bit groups.
Bytes dense(const std::vector<uint32_t>& in_groups, bool in_negative, int in_width,
            bool in_ignoredBit = false) {
  const int bits = 8 * in_width;
  cpp_int packed = 0;
  // In 16 bytes, four 30-bit groups take 120 bits and leave the sign and 7 bits for the top group,
  // at most 127. In 12 bytes, three groups take 90 bits and leave the sign, the ignored bit and 4
  // bits, at most 15. A larger top group would run into the flag bits.
  for (uint32_t group : in_groups) packed = (packed << 30) | group;
  if (in_negative) packed |= cpp_int(1) << (bits - 1);
  if (in_ignoredBit) packed |= cpp_int(1) << (bits - 2);
  Bytes bytes;
  // The highest byte goes first, whatever the byte order of the host.
  for (int i = in_width - 1; i >= 0; --i) {
    bytes.put<uint8_t>(static_cast<uint8_t>((packed >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// Groups are digits in base 10^9, so {1, 5} gives 1000000005.
cpp_int fromGroups(const std::vector<uint32_t>& in_groups) {
  cpp_int value = 0;
  for (uint32_t group : in_groups) value = value * 1000000000 + group;
  return value;
}

// A fraction gets no 0 before the point here, so 5 at scale 2 is .05, and a negative scale appends
// zeros, so 7 at -2 is 700. The smallest int and long long are included because their magnitudes
// do not fit the same type.
TEST(ValueVectorDecimalTrivial, TextsOfScaledIntegers) {
  struct Case {
    int value;
    int scale;
    const char* text;
  } cases[] = {{12345, 2, "123.45"}, {5, 2, ".05"},
               {-5, 2, "-.05"},      {0, 3, ".000"},
               {-7, 0, "-7"},        {100, 2, "1.00"},
               {7, -2, "700"},       {-2147483647 - 1, 9, "-2.147483648"}};
  for (const Case& c : cases) {
    Bytes bytes;
    bytes.put<int>(c.value);
    const SlicedByteBuf slice = bytes.slice();
    EXPECT_EQ(textOf(ValueVectorDecimalTrivial<int>(&slice, 1, c.scale), 0), c.text)
        << c.value << " scale " << c.scale;
  }
  Bytes wide;
  wide.put<long long>(-9223372036854775807LL - 1);
  const SlicedByteBuf wideSlice = wide.slice();
  ValueVectorDecimalTrivial<long long> vector(&wideSlice, 1, 18);
  EXPECT_EQ(textOf(vector, 0), "-9.223372036854775808");
  EXPECT_EQ(vector.getSize(0), 8u);
}

TEST(ValueVectorDecimal, SparseMatchesItsLayout) {
  struct Case {
    const char* unscaled;
    int scale;
  } cases[] = {{"12345", 2},
               {"-12345", 2},
               {"123450000000", 9},
               {"0", 5},
               {"-1", 17},
               {"99999999999999999999999999999999999999", 10},
               {"-12345678901234567890123456789012345678", 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unscaled);
    const cpp_int unscaled = big(c.unscaled);
    // Six words hold 54 digits, enough for 38 digits and the at most 8 that the alignment adds.
    const Bytes bytes38 = sparse(unscaled, c.scale, 6);
    const SlicedByteBuf slice38 = bytes38.slice();
    EXPECT_EQ((ValueVectorDecimal<6, 24, true, 38>(&slice38, 1, c.scale).get(0).m_unscaledValue),
              unscaled);
    if (abs(unscaled) < pow10(28)) {
      const Bytes bytes28 = sparse(unscaled, c.scale, 5);
      const SlicedByteBuf slice28 = bytes28.slice();
      EXPECT_EQ((ValueVectorDecimal<5, 20, true, 28>(&slice28, 1, c.scale).get(0).m_unscaledValue),
                unscaled);
    }
  }
}

TEST(ValueVectorDecimal, SparseWordsAndTexts) {
  Bytes positive;
  // The words are spelled out by hand, so this test does not depend on sparse.
  for (uint32_t word : {0u, 0u, 0u, 0u, 123u, 450000000u}) positive.put<uint32_t>(word);
  Bytes negative;
  for (uint32_t word : {0x80000000u, 0u, 0u, 0u, 123u, 450000000u}) negative.put<uint32_t>(word);
  Bytes nineDigits;
  for (uint32_t word : {0u, 0u, 0u, 123u, 450000000u}) nineDigits.put<uint32_t>(word);
  const SlicedByteBuf p = positive.slice();
  const SlicedByteBuf n = negative.slice();
  const SlicedByteBuf nine = nineDigits.slice();
  ValueVectorDecimal<6, 24, true, 38> positiveVector(&p, 1, 2);
  EXPECT_EQ(positiveVector.get(0).m_unscaledValue, 12345);
  EXPECT_EQ(positiveVector.get(0).m_scale, 2);
  EXPECT_EQ(textOf(positiveVector, 0), "123.45");
  EXPECT_EQ(textOf(ValueVectorDecimal<6, 24, true, 38>(&n, 1, 2), 0), "-123.45");
  // At scale 9 the last word is the whole fraction, so its zeros count as digits. At scale 2 the
  // same words lose seven padding zeros and give 12345.
  EXPECT_EQ(textOf(ValueVectorDecimal<5, 20, true, 28>(&nine, 1, 9), 0), "123.450000000");
  EXPECT_EQ(positiveVector.getSize(0), 24u);
  // With size 4 the text is cut without a terminator.
  EXPECT_EQ(written(positiveVector, 0, 4), "123.");
  // A value past the column reads as 0.
  EXPECT_EQ(textOf(positiveVector, 1), "0.00");
}

TEST(ValueVectorDecimal, DenseMatchesItsLayout) {
  const std::vector<std::vector<uint32_t>> groups38 = {
      {0, 0, 0, 0, 5},
      {127, 999999999, 999999999, 999999999, 999999999},
      {1, 2, 3, 4, 5},
      {99, 123456789, 0, 987654321, 1}};
  for (const auto& groups : groups38) {
    for (bool negative : {false, true}) {
      const Bytes bytes = dense(groups, negative, 16);
      const SlicedByteBuf slice = bytes.slice();
      const cpp_int expected = negative ? cpp_int(-fromGroups(groups)) : fromGroups(groups);
      EXPECT_EQ((ValueVectorDecimal<4, 16, false, 38>(&slice, 1, 0).get(0).m_unscaledValue),
                expected);
    }
  }
  const std::vector<std::vector<uint32_t>> groups28 = {
      {5, 1, 2, 3}, {15, 999999999, 999999999, 999999999}, {0, 0, 0, 1}, {9, 876543210, 5, 0}};
  for (const auto& groups : groups28) {
    for (bool negative : {false, true}) {
      const cpp_int expected = negative ? cpp_int(-fromGroups(groups)) : fromGroups(groups);
      // The decoded value must be the same whether the spare bit is set or clear.
      for (bool ignoredBit : {false, true}) {
        const Bytes bytes = dense(groups, negative, 12, ignoredBit);
        const SlicedByteBuf slice = bytes.slice();
        EXPECT_EQ((ValueVectorDecimal<3, 12, false, 28>(&slice, 1, 0).get(0).m_unscaledValue),
                  expected);
      }
    }
  }
  // Checks the helper against powers of ten, since the expectations above rest on it.
  EXPECT_EQ(fromGroups({5, 1, 2, 3}), 5 * pow10(27) + pow10(18) + 2 * pow10(9) + 3);
}

TEST(ValueVectorDecimal, DenseSecondValueAndText) {
  Bytes bytes;
  // The second value has the groups 1 and 5, so 1000000005, which reads 1000000.005 at scale 3. It
  // starts at byte 12, one value's width after the first.
  bytes.append(dense({0, 0, 0, 7}, false, 12)).append(dense({0, 0, 1, 5}, true, 12));
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorDecimal<3, 12, false, 28> vector(&slice, 2, 3);
  EXPECT_EQ(textOf(vector, 0), "0.007");
  EXPECT_EQ(textOf(vector, 1), "-1000000.005");
  EXPECT_EQ(vector.getRaw(1), slice.getSliceStart() + 12);
}

// Values are big-endian two's complement: 0xFF38 is -200, so scale 1 gives -20.0, and 255 needs a
// leading 0x00 to stay positive. An empty value counts as 0.
TEST(ValueVectorVarDecimal, TwosComplementValuesAndTexts) {
  struct Case {
    std::vector<uint8_t> bytes;
    int scale;
    const char* text;
  } cases[] = {{{0xFF, 0x38}, 1, "-20.0"}, {{0x00, 0xFF}, 0, "255"},    {{0x80}, 0, "-128"},
               {{0x01}, 0, "1"},           {{0x80, 0x00}, 0, "-32768"}, {{0x05}, 2, "0.05"},
               {{0xFB}, 2, "-.05"},        {{0xF4}, 2, "-.12"},         {{0x0C}, 2, "0.12"},
               {{0xFF, 0x85}, 2, "-1.23"}, {{0x64}, 2, "1.00"},         {{}, 2, "0.00"}};
  Bytes bytes;
  // The offsets are running ends after an initial 0, one more than there are values. They all
  // precede the data, hence two passes over the cases.
  uint32_t end = 0;
  bytes.put<uint32_t>(0);
  for (const Case& c : cases) {
    end += static_cast<uint32_t>(c.bytes.size());
    bytes.put<uint32_t>(end);
  }
  for (const Case& c : cases) {
    for (uint8_t b : c.bytes) bytes.put<uint8_t>(b);
  }
  const SlicedByteBuf slice = bytes.slice();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // The scale belongs to the whole vector, so each case builds its own vector over the same
    // bytes.
    ValueVectorVarDecimal vector(&slice, sizeof(cases) / sizeof(cases[0]),
                                 static_cast<uint64_t>(cases[i].scale));
    EXPECT_EQ(textOf(vector, i), cases[i].text) << i;
    EXPECT_EQ(vector.getSize(i), cases[i].bytes.size());
  }
  // A wide value needs no fixed width.
  Bytes wide;
  // Only the top bit of 17 bytes, or 136 bits, is set, which makes the value -2^135.
  wide.put<uint32_t>(0).put<uint32_t>(17).bytes({0x80}).bytes(
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const SlicedByteBuf wideSlice = wide.slice();
  EXPECT_EQ(ValueVectorVarDecimal(&wideSlice, 1, 0).get(0).m_unscaledValue, -(cpp_int(1) << 135));
}

TEST(DecimalText, IntegerPartAndPadding) {
  // The third argument asks for a 0 before the point, but a negative fraction goes without it
  // either way.
  EXPECT_EQ(decimalText(5, 2, true), "0.05");
  EXPECT_EQ(decimalText(5, 2, false), ".05");
  EXPECT_EQ(decimalText(-5, 2, true), "-.05");
  EXPECT_EQ(decimalText(0, 0, true), "0");
  // Zero gains no zeros from a negative scale, whereas -12 at -3 becomes -12000.
  EXPECT_EQ(decimalText(0, -3, true), "0");
  EXPECT_EQ(decimalText(-12, -3, true), "-12000");
  EXPECT_EQ(decimalText(big("-12345678901234567890123456789012345678"), 38, true),
            "-.12345678901234567890123456789012345678");
}

// A scale from the wire near the 32-bit limit costs no more than the caller's buffer.
TEST(DecimalText, ExtremeScalesAreBoundedByTheBuffer) {
  Bytes bytes;
  bytes.put<int>(-5).put<int>(5);
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorDecimalTrivial<int> huge(&slice, 2, 2147483647);
  // The full text would run to over two billion digits; the buffer takes only the sign, the point
  // and the first four zeros.
  EXPECT_EQ(written(huge, 0, 6), "-.0000");
  EXPECT_EQ(written(huge, 1, 3), ".00");
  // The smallest int cannot be negated in 32 bits, so the number of zeros to append, 2147483648,
  // has to be handled in a wider type or capped.
  ValueVectorDecimalTrivial<int> negative(&slice, 2, -2147483647 - 1);
  EXPECT_EQ(written(negative, 1, 4), "5000");

  // The same for a variable-width value, whose scale arrives as 64 bits.
  Bytes one;
  one.put<uint32_t>(0).put<uint32_t>(1).bytes({0xFB});
  const SlicedByteBuf oneSlice = one.slice();
  EXPECT_EQ(written(ValueVectorVarDecimal(&oneSlice, 1, 2147483647), 0, 6), "-.0000");
}

}  // namespace
