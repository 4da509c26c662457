/*
 * Lays small hand-written byte sequences under the window and vector classes and compares the
 * values, texts and raw positions they give back. A test appends bytes to a Bytes, takes a slice
 * of it, and builds a vector from the slice's address and a value count, so the three are declared
 * in that order and live side by side until the test ends. Reads outside a window or column are
 * expected to yield zeros or empty values, while validate is the separate call that reports a
 * count or an offset the bytes do not support.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "VectorFixture.h"
#include "raziv/ValueVectorFixed.h"
#include "raziv/ValueVectorNull.h"
#include "raziv/ValueVectorVarWidth.h"

namespace {

using namespace Raziv;
using VectorTest::Bytes;
using VectorTest::padded;
using VectorTest::textOf;
using VectorTest::written;

TEST(SlicedByteBuf, ReadsStayInsideTheWindow) {
  Bytes bytes;
  // In memory order the bytes are AA BB 04 03 02 01 FE FF, since put stores the low byte first.
  // Offset 4 therefore holds 02 01 FE FF, which reads as 0xFFFE0102.
  bytes.bytes({0xAA, 0xBB}).put<uint32_t>(0x01020304).put<int16_t>(-2);  // 8 bytes
  const SlicedByteBuf whole = bytes.slice();
  EXPECT_EQ(whole.getUint32(2), 0x01020304u);
  EXPECT_EQ(whole.readAt<int32_t>(4), static_cast<int32_t>(0xFFFE0102));  // the last four
  EXPECT_EQ(whole.readAt<int32_t>(5), 0);                                 // one past: nothing read
  EXPECT_EQ(whole.readAt<int16_t>(6), -2);
  // Adding the 8 bytes of an int64_t to this offset wraps round to 5, which looks as if it were
  // within the 8-byte window. A bounds check that compares offset plus width with the length would
  // accept it.
  EXPECT_EQ(whole.readAt<int64_t>(std::numeric_limits<size_t>::max() - 2), 0);

  // A child window starts at its parent's start plus the offset, over the same bytes, and
  // reads only its own bytes.
  const SlicedByteBuf parent(bytes.data(), 1, 7);
  // The parent covers bytes 1 to 7, so the child covers bytes 2 to 5. Byte 4 of the child would be
  // FE, which the parent does hold, yet it reads as 0 because the child's own length decides.
  const SlicedByteBuf child(parent, 1, 4);
  EXPECT_EQ(child.getStart(), 2u);
  EXPECT_EQ(child.getSliceStart(), bytes.data() + 2);
  EXPECT_EQ(child.getUint32(0), 0x01020304u);
  EXPECT_EQ(child.getByte(4), 0);

  // getEnd is the position of the last byte, 10 + 5 - 1 = 14 in the check below. An empty window
  // has no last byte and gives its start instead of start - 1.
  const SlicedByteBuf empty(bytes.data(), 3, 0);
  EXPECT_EQ(empty.getByte(0), 0);
  EXPECT_EQ(empty.getEnd(), 3u);
  EXPECT_EQ(SlicedByteBuf(bytes.data(), 10, 5).getEnd(), 14u);
}

TEST(SlicedByteBuf, FloatingValuesAreLittleEndian) {
  Bytes bytes;
  // 1.5f is 0x3FC00000 and -1.0 is 0xBFF0000000000000, both stored low byte first. The double
  // takes bytes 4 to 11 of 12, so reading one at offset 5 would need a thirteenth byte and gives
  // 0.0.
  bytes.bytes({0x00, 0x00, 0xC0, 0x3F}).bytes({0, 0, 0, 0, 0, 0, 0xF0, 0xBF});
  const SlicedByteBuf slice = bytes.slice();
  EXPECT_EQ(slice.readAt<float>(0), 1.5f);
  EXPECT_EQ(slice.readAt<double>(4), -1.0);
  EXPECT_EQ(slice.readAt<double>(5), 0.0);
}

// Formats the value at index 1, behind a zero at index 0, so a vector that steps by the wrong
// width or ignores the index shows a different text.
template <typename T>
std::string fixedText(T in_value) {
  Bytes bytes;
  bytes.put<T>(0);
  bytes.put<T>(in_value);
  const SlicedByteBuf slice = bytes.slice();
  return textOf(ValueVectorFixed<T>(&slice, 2), 1);
}

TEST(ValueVectorFixed, NumberTexts) {
  EXPECT_EQ(fixedText<int>(-42), "-42");
  // A signed char has to be written as a number: 65 is "65" and not the letter A.
  EXPECT_EQ(fixedText<signed char>(-5), "-5");
  EXPECT_EQ(fixedText<signed char>(65), "65");
  EXPECT_EQ(fixedText<signed char>(-128), "-128");
  EXPECT_EQ(fixedText<short>(32767), "32767");
  EXPECT_EQ(fixedText<long long>(std::numeric_limits<long long>::min()), "-9223372036854775808");
  // Floating texts have six significant digits without trailing zeros. They switch to an exponent
  // at a million and above or below 0.0001, so 0.0001234567 stays in plain notation and 0.00001
  // does not.
  EXPECT_EQ(fixedText<double>(1234567.0), "1.23457e+06");
  EXPECT_EQ(fixedText<double>(100.0), "100");
  EXPECT_EQ(fixedText<double>(0.5), "0.5");
  EXPECT_EQ(fixedText<double>(0.0001234567), "0.000123457");
  EXPECT_EQ(fixedText<double>(0.00001), "1e-05");
  EXPECT_EQ(fixedText<double>(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(fixedText<float>(0.1f), "0.1");
}

TEST(ValueVectorFixed, ReadsWidthsAndRawPositions) {
  Bytes bytes;
  for (short v : {10, -20, 30, 40, 50, 60}) bytes.put<short>(v);
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorFixed<short> vector(&slice, 6);
  EXPECT_EQ(vector.get(1), -20);
  EXPECT_EQ(vector.getSize(0), 2u);
  EXPECT_EQ(vector.getRaw(5), slice.getSliceStart() + 10);
  EXPECT_FALSE(vector.isNull(1));
  // An index past the column reads as 0.
  EXPECT_EQ(vector.get(6), 0);
  // Index 100 would start at byte 200 of a 12-byte buffer; the text is that of the 0 which get
  // returns.
  EXPECT_EQ(textOf(vector, 100), "0");
  // The text is cut like strncpy: no terminator when it fills the buffer.
  EXPECT_EQ(written(vector, 1, 2), "-2");
  // The three characters are followed by zero bytes up to the end of the 5-byte buffer.
  EXPECT_EQ(written(vector, 1, 5), padded("-20", 2));
}

TEST(ValueVectorBit, BitsAndTexts) {
  Bytes bytes;
  // Bits are numbered from the lowest bit of the first byte: 0x05 sets bits 0 and 2, and 0x02 in
  // the second byte sets bit 8 + 1 = 9.
  bytes.bytes({0x05, 0x02});
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorBit vector(&slice, 16);
  const bool expected[] = {true, false, true, false, false, false, false, false, false, true};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(vector.get(i), expected[i]) << i;
  }
  EXPECT_FALSE(vector.get(16));  // past the bytes
  EXPECT_EQ(written(vector, 0, 3), "tru");
  EXPECT_EQ(written(vector, 1, 10), padded("false", 5));
  EXPECT_EQ(vector.getSize(3), 1u);
  EXPECT_EQ(vector.getRaw(5), slice.getSliceStart() + 5);
}

TEST(ValueVectorVarWidth, ValuesBetweenOffsets) {
  Bytes bytes;
  // Three values need four 32-bit offsets, here 0, 3, 3, 8, so the data starts at byte 16. The
  // empty middle value shows as two equal offsets.
  bytes.varWidth({"abc", "", "defgh"});
  const SlicedByteBuf slice = bytes.slice();
  ValueVectorVarChar vector(&slice, 3);
  EXPECT_EQ(vector.getOffsetArray()->getLength(), 16u);
  EXPECT_EQ(vector.getData()->getLength(), 8u);
  EXPECT_EQ(vector.getSize(0), 3u);
  EXPECT_EQ(written(vector, 0, 5), "abc##");  // raw bytes, no terminator
  EXPECT_EQ(vector.getSize(1), 0u);
  EXPECT_EQ(written(vector, 1, 4), "####");
  EXPECT_EQ(written(vector, 2, 2), "de");
  EXPECT_EQ(vector.getRaw(2), bytes.data() + 16 + 3);
  std::string error;
  EXPECT_TRUE(vector.validate(error)) << error;

  Bytes none;
  none.varWidth({});
  const SlicedByteBuf noneSlice = none.slice();
  ValueVectorVarBinary empty(&noneSlice, 0);
  // With no values there is still one offset, the 0 that closes the list.
  EXPECT_EQ(empty.getOffsetArray()->getLength(), 4u);
  EXPECT_EQ(empty.getData()->getLength(), 0u);
}

// Offsets from the wire are checked before use; reads of a malformed column stay inside it.
TEST(ValueVectorVarWidth, MalformedOffsetsAreReportedAndNeverFollowed) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t count;
  };
  // Each entry breaks one rule. With 0, 5, 2 the second size would wrap below zero. The huge start
  // rises by just 15, so its size looks harmless and only a comparison with the data's length
  // rejects it. Four values need 20 offset bytes where 9 exist. For 2^40 values the offsets take
  // 2^42 + 4 bytes, which cut to 32 bits is 4 and would seem to fit.
  Case cases[] = {
      {"decreasing", Bytes().put<uint32_t>(0).put<uint32_t>(5).put<uint32_t>(2).text("abcde"), 2},
      {"past the data", Bytes().put<uint32_t>(0).put<uint32_t>(2).put<uint32_t>(9).text("abcde"),
       2},
      {"huge start", Bytes().put<uint32_t>(0xFFFFFFF0u).put<uint32_t>(0xFFFFFFFFu).text("ab"), 1},
      {"offsets cut short", Bytes().put<uint32_t>(0).put<uint32_t>(1).bytes({'x'}), 4},
      {"count past 32 bits", Bytes().put<uint32_t>(0).put<uint32_t>(1).bytes({'x'}),
       size_t(1) << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SlicedByteBuf slice = c.bytes.slice();
    ValueVectorVarBinary vector(&slice, c.count);
    std::string error;
    EXPECT_FALSE(vector.validate(error));
    EXPECT_FALSE(error.empty());
    // Six indices go beyond the value count in the cases that declare one or two values, so
    // out-of-range rows are covered too.
    for (size_t i = 0; i < 6; ++i) {
      const uint32_t size = vector.getSize(i);
      const uint8_t* raw = vector.getRaw(i);
      EXPECT_GE(raw, vector.getData()->getSliceStart());
      EXPECT_LE(raw + size, vector.getData()->getSliceStart() + vector.getData()->getLength());
      // The copy is made for the reads it performs; its text is not compared.
      written(vector, i, 16);
    }
  }
}

// A value count must fill the buffer exactly: more values do not fit, fewer leave bytes that
// describe values the count does not admit.
TEST(ValueVectorFixed, ValueCountThatDoesNotFillTheBufferFailsValidation) {
  Bytes bytes;
  bytes.put<int>(1).put<int>(2).bytes({1, 2, 3});
  const SlicedByteBuf slice = bytes.slice();
  std::string error;
  EXPECT_TRUE(ValueVectorFixed<signed char>(&slice, 11).validate(error)) << error;
  EXPECT_FALSE(ValueVectorFixed<int>(&slice, 2).validate(error));
  EXPECT_NE(error.find("not the buffer's 11"), std::string::npos) << error;
  EXPECT_FALSE(ValueVectorFixed<int>(&slice, 3).validate(error));
  EXPECT_NE(error.find("11 bytes"), std::string::npos) << error;
  // 2^62 values of 8 bytes come to 2^65, which wraps to 0 in 64 bits, so the product cannot be
  // compared with the length unchecked.
  EXPECT_FALSE(ValueVectorFixed<long long>(&slice, size_t(1) << 62).validate(error));
  EXPECT_TRUE(ValueVectorBit(&slice, 88).validate(error)) << error;
  // Bits round up to whole bytes: 81 to 88 bits fill 11 bytes, 80 need 10 and 89 need 12.
  EXPECT_TRUE(ValueVectorBit(&slice, 81).validate(error)) << error;
  EXPECT_FALSE(ValueVectorBit(&slice, 89).validate(error));
  EXPECT_FALSE(ValueVectorBit(&slice, 80).validate(error));
}

TEST(ValueVectorNull, AllNullAndUnimplementedWriteAnEmptyText) {
  Bytes bytes;
  bytes.bytes({7, 7});
  const SlicedByteBuf slice = bytes.slice();
  // An all-null vector works without a slice, and isNull does not depend on the index lying below
  // the count.
  ValueVectorNull nulls(nullptr, 3);
  ValueVectorUnimplemented unimplemented(&slice, 2);
  EXPECT_TRUE(nulls.isNull(0));
  EXPECT_TRUE(nulls.isNull(1000));
  EXPECT_EQ(nulls.getRaw(0), nullptr);
  EXPECT_FALSE(unimplemented.isNull(0));
  EXPECT_EQ(unimplemented.getRaw(1), slice.getSliceStart());
  for (const ValueVectorBase* vector : {static_cast<const ValueVectorBase*>(&nulls),
                                        static_cast<const ValueVectorBase*>(&unimplemented)}) {
    // One zero byte ends the empty text and the rest of the buffer keeps its '#' filling, unlike
    // the number texts, which are zero-padded to the end. With no room, not even the zero is
    // written.
    EXPECT_EQ(written(*vector, 0, 3), padded("", 1) + "##");
    EXPECT_EQ(written(*vector, 0, 0), "");
    EXPECT_EQ(vector->getSize(0), 0u);
  }
}

}  // namespace
