/*
 * Checks nullable columns, stored as one flag byte per row followed by the values.
 * NullableValueVectorFixed covers plain numbers, while NullableValueVectorTyped passes the bytes
 * after the flags to a wrapped vector. The tests assemble such bytes by hand and compare nullness,
 * sizes and texts. Validation is separate from reading: on a malformed column validate returns
 * false, yet the getters still give bounded results such as 0 or an empty value. The final test
 * compares markNulls with isNull for three kinds of vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VectorFixture.h"
#include "raziv/NullableValueVectorFixed.h"
#include "raziv/NullableValueVectorTyped.h"
#include "raziv/ValueVectorDecimal.h"
#include "raziv/ValueVectorNull.h"
#include "raziv/ValueVectorTyped.h"
#include "raziv/ValueVectorVarWidth.h"

namespace {

using namespace Raziv;
using VectorTest::Bytes;
using VectorTest::padded;
using VectorTest::textOf;
using VectorTest::written;

TEST(NullableValueVectorFixed, FlagsThenValues) {
  Bytes bytes;
  // Three flags put the ints at bytes 3, 7 and 11, off their natural alignment. Row 1 is null but
  // still has a slot, so later rows keep their positions.
  bytes.bytes({1, 0, 255}).put<int>(-7).put<int>(12345).put<int>(42);
  const SlicedByteBuf slice = bytes.slice();
  NullableValueVectorFixed<int> vector(&slice, 3);
  EXPECT_FALSE(vector.isNull(0));
  EXPECT_TRUE(vector.isNull(1));
  EXPECT_FALSE(vector.isNull(2));  // any non-zero flag marks a value
  EXPECT_TRUE(vector.isNull(3));   // past the flags
  EXPECT_EQ(vector.getValues()->getStart(), 3u);
  EXPECT_EQ(vector.getValues()->getLength(), slice.getLength() - 3);
  EXPECT_EQ(vector.get(2), 42);  // bytes 11 to 14
  EXPECT_EQ(vector.get(0), -7);
  EXPECT_EQ(vector.getSize(0), 4u);
  EXPECT_EQ(textOf(vector, 0), "-7");
  // The text fills both bytes, which leaves no room for a terminator.
  EXPECT_EQ(written(vector, 0, 2), "-7");
  EXPECT_EQ(textOf(vector, 1), "NULL");
  // Even for row 2 the raw pointer is the start of the column, flags included, not the start of
  // that row's value.
  EXPECT_EQ(vector.getRaw(2), slice.getSliceStart());
  std::string error;
  EXPECT_TRUE(vector.validate(error)) << error;
}

TEST(NullableValueVectorFixed, TextsOfEachWidth) {
  Bytes tiny;
  // A signed char has to print as a number, so 65 gives its digits and not the letter A.
  tiny.bytes({1, 1}).put<signed char>(-5).put<signed char>(65);
  Bytes wide;
  wide.bytes({1}).put<double>(1234567.0);
  const SlicedByteBuf tinySlice = tiny.slice();
  const SlicedByteBuf wideSlice = wide.slice();
  NullableValueVectorFixed<signed char> tinyVector(&tinySlice, 2);
  NullableValueVectorFixed<double> wideVector(&wideSlice, 1);
  EXPECT_EQ(textOf(tinyVector, 0), "-5");
  EXPECT_EQ(textOf(tinyVector, 1), "65");
  // Six significant digits, as C++ streams print by default, turn 1234567 into exponent form.
  EXPECT_EQ(textOf(wideVector, 0), "1.23457e+06");
  EXPECT_EQ(wideVector.getSize(0), 8u);
}

TEST(NullableValueVectorFixed, ShortColumnFailsValidationAndReadsSafely) {
  Bytes bytes;
  // Three rows need 3 + 3 * 2 = 9 bytes and only 5 are there. Row 0 is complete and still reads 9,
  // while row 2 lies past the end and reads 0.
  bytes.bytes({1, 1, 1}).put<short>(9);  // three flags but one value
  const SlicedByteBuf slice = bytes.slice();
  NullableValueVectorFixed<short> vector(&slice, 3);
  std::string error;
  EXPECT_FALSE(vector.validate(error));
  EXPECT_EQ(vector.get(0), 9);
  EXPECT_EQ(vector.get(2), 0);

  // Fewer bytes than flags: what there is stays the flags, the values are empty.
  Bytes flagsOnly;
  flagsOnly.bytes({1, 1});
  const SlicedByteBuf flagsSlice = flagsOnly.slice();
  // Five rows are claimed over two bytes, and both bytes become flags. Row 1 is therefore not null
  // but has no value bytes and reads 0, while row 4 has no flag and counts as null.
  NullableValueVectorFixed<long long> cut(&flagsSlice, 5);
  EXPECT_FALSE(cut.validate(error));
  EXPECT_EQ(cut.getNullFlags()->getLength(), 2u);
  EXPECT_EQ(cut.getValues()->getLength(), 0u);
  EXPECT_FALSE(cut.isNull(1));
  EXPECT_TRUE(cut.isNull(4));
  EXPECT_EQ(cut.get(1), 0);
}

TEST(NullableValueVectorTyped, NullTextIsBoundedLikeStrncpy) {
  Bytes bytes;
  // The 5 sits under a null flag and must not show up in the text.
  bytes.bytes({0}).put<int>(5);
  const SlicedByteBuf slice = bytes.slice();
  NullableValueVectorTyped<int, ValueVectorDecimalTrivial<int>> vector(&slice, 1, 2);
  // A buffer longer than the word is padded to its end, here 60 bytes after 4 letters. One of 4
  // bytes or fewer gets just the letters that fit.
  EXPECT_EQ(written(vector, 0, 64), padded("NULL", 60));
  EXPECT_EQ(written(vector, 0, 5), padded("NULL", 1));
  EXPECT_EQ(written(vector, 0, 4), "NULL");
  EXPECT_EQ(written(vector, 0, 2), "NU");
  EXPECT_EQ(written(vector, 0, 0), "");
}

// A present value reads exactly as the wrapped vector reads it over the bytes after the flags.
TEST(NullableValueVectorTyped, PresentValuesComeFromTheWrappedVector) {
  Bytes values;
  // Both vectors read this same encoding, one of them behind three flags, so the plain one
  // supplies the expected text.
  values.varWidth({"hello", "", "xy"});
  Bytes bytes;
  bytes.bytes({1, 0, 1}).append(values);
  const SlicedByteBuf slice = bytes.slice();
  const SlicedByteBuf valuesSlice = values.slice();
  NullableValueVectorTyped<VarWidthHolder, ValueVectorVarChar> nullable(&slice, 3);
  ValueVectorVarChar plain(&valuesSlice, 3);
  // The sizes fall below, between and above the text lengths of 5 and 2.
  for (size_t size : {1, 3, 8}) {
    EXPECT_EQ(written(nullable, 0, size), written(plain, 0, size));
    EXPECT_EQ(written(nullable, 2, size), written(plain, 2, size));
  }
  // Unlike NULL, a value's text is not padded: the two bytes after hello come back as #.
  EXPECT_EQ(written(nullable, 0, 7), "hello##");
  EXPECT_EQ(nullable.getSize(0), 5u);
  EXPECT_EQ(nullable.getSize(2), 2u);
  EXPECT_EQ(nullable.getSize(1), 0u);  // null
  EXPECT_EQ(nullable.getVector()->getOffsetArray()->getStart(), 3u);
  // Three values have four 4-byte offsets, so 16 bytes lie between the flags and the data.
  EXPECT_EQ(nullable.getVector()->getData()->getStart(), 3u + 16);
  EXPECT_EQ(nullable.getRaw(2), slice.getSliceStart());
}

TEST(NullableValueVectorTyped, BitsAndFixedSlotsFollowTheFlags) {
  Bytes bits;
  // Flags take a byte per row, but the bits are packed eight to a byte, lowest first. Row 9 is bit
  // 1 of the second byte, which 0x02 sets, and row 8 is bit 0, which is clear.
  bits.bytes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).bytes({0x00, 0x02});
  const SlicedByteBuf bitSlice = bits.slice();
  NullableValueVectorTyped<unsigned char, ValueVectorBit> bitVector(&bitSlice, 10);
  EXPECT_EQ(textOf(bitVector, 9), "true");
  EXPECT_EQ(textOf(bitVector, 8), "false");

  Bytes dates;
  // -86400000 milliseconds is exactly one day before 1970-01-01.
  dates.bytes({1, 1}).put<long long>(0).put<long long>(-86400000LL);
  const SlicedByteBuf dateSlice = dates.slice();
  NullableValueVectorTyped<DateHolder, ValueVectorTyped<DateHolder, long long>> dateVector(
      &dateSlice, 2);
  EXPECT_EQ(textOf(dateVector, 1), "1969-12-31");
  EXPECT_EQ(dateVector.getSize(1), 8u);

  Bytes days;
  // A slot is 12 bytes: the days, the milliseconds and 4 more bytes that do not show in the text.
  // 3723004 is 3600000 + 120000 + 3000 + 4, so it prints as 1:2:3.4 without padding zeros.
  days.bytes({1}).put<int>(1).put<int>(3723004).put<int>(0);
  const SlicedByteBuf daySlice = days.slice();
  NullableValueVectorTyped<IntervalDayHolder, ValueVectorTypedComposite<IntervalDayHolder>>
      dayVector(&daySlice, 1);
  EXPECT_EQ(dayVector.getSize(0), 12u);
  EXPECT_EQ(textOf(dayVector, 0), "1 1:2:3.4");
}

TEST(NullableValueVectorTyped, DecimalScaleReachesTheWrappedVector) {
  Bytes bytes;
  bytes.bytes({1}).put<long long>(-12345);
  const SlicedByteBuf slice = bytes.slice();
  NullableValueVectorTyped<long long, ValueVectorDecimalTrivial<long long>> vector(&slice, 1, 4);
  EXPECT_EQ(vector.getVector()->getScale(), 4);
  EXPECT_EQ(textOf(vector, 0), "-1.2345");

  // The var-width decimal takes the scale as a 64-bit number; a negative one survives.
  Bytes var;
  var.bytes({1}).put<uint32_t>(0).put<uint32_t>(1).bytes({0x07});
  const SlicedByteBuf varSlice = var.slice();
  // The cast turns -2 into 2^64 - 2, which must come back as -2, so the value 7 gains two zeros.
  NullableValueVectorTyped<DecimalValue, ValueVectorVarDecimal> varVector(
      &varSlice, 1, static_cast<uint64_t>(int64_t(-2)));
  EXPECT_EQ(varVector.getVector()->getScale(), -2);
  EXPECT_EQ(textOf(varVector, 0), "700");
}

TEST(NullableValueVectorTyped, EmptyAndMalformedColumns) {
  Bytes values;
  // Even with no rows there is one offset of 4 bytes, which is the length expected below.
  values.varWidth({});
  const SlicedByteBuf slice = values.slice();
  NullableValueVectorTyped<VarWidthHolder, ValueVectorVarBinary> none(&slice, 0);
  EXPECT_EQ(none.getNullFlags()->getLength(), 0u);
  EXPECT_EQ(none.getValues()->getLength(), 4u);
  std::string error;
  EXPECT_TRUE(none.validate(error)) << error;

  // Offsets of the wrapped vector that run past its data fail the whole column.
  Bytes bad;
  // The end offset of 50 exceeds the 3 bytes of data. The row then counts as empty and writing it
  // leaves the buffer untouched.
  bad.bytes({1}).put<uint32_t>(0).put<uint32_t>(50).text("abc");
  const SlicedByteBuf badSlice = bad.slice();
  NullableValueVectorTyped<VarWidthHolder, ValueVectorVarChar> badVector(&badSlice, 1);
  EXPECT_FALSE(badVector.validate(error));
  EXPECT_EQ(badVector.getSize(0), 0u);
  EXPECT_EQ(written(badVector, 0, 4), "####");
}

}  // namespace

// A column's flags at once are what isNull says row by row, for windows inside the flags,
// reaching past them and starting past them; a vector that says it holds no nulls has none.
TEST(ValueVectorNulls, MarksAgreeWithIsNullForEveryWindow) {
  Bytes bytes;
  // The flag 7 counts as a value like any non-zero flag, so only rows 1 and 3 are null.
  bytes.bytes({1, 0, 7, 0, 1}).put<int>(1).put<int>(2).put<int>(3).put<int>(4).put<int>(5);
  const SlicedByteBuf slice = bytes.slice();
  Bytes plainBytes;
  plainBytes.put<int>(1).put<int>(2).put<int>(3);
  const SlicedByteBuf plainSlice = plainBytes.slice();
  const NullableValueVectorFixed<int> nullable(&slice, 5);
  const ValueVectorFixed<int> plain(&plainSlice, 3);
  // A column of nothing but nulls needs no bytes, so it is built without a slice.
  const ValueVectorNull allNull(nullptr, 4);
  const ValueVectorBase* const vectors[] = {&nullable, &plain, &allNull};
  // Each pair is a first row and a row count. The same windows also run past the 3 rows of plain
  // and the 4 of allNull.
  const size_t windows[][2] = {{0, 5}, {1, 3}, {4, 1}, {3, 4}, {5, 2}, {0, 0}};
  for (const ValueVectorBase* vector : vectors) {
    for (const auto& window : windows) {
      SCOPED_TRACE(std::to_string(window[0]) + " + " + std::to_string(window[1]));
      // 99 is neither of the two marks, so an entry that markNulls fails to write is caught below.
      std::vector<int64_t> marks(window[1], 99);
      vector->markNulls(window[0], window[1], -1, 3, marks.data());
      for (size_t i = 0; i < window[1]; ++i) {
        EXPECT_EQ(marks[i], vector->isNull(window[0] + i) ? -1 : 3) << "row " << window[0] + i;
        // A vector that cannot hold nulls must say so even for rows past its end, where a nullable
        // one reports null.
        if (!vector->canHoldNulls()) {
          EXPECT_FALSE(vector->isNull(window[0] + i));
        }
      }
    }
  }
  EXPECT_TRUE(nullable.canHoldNulls());
  EXPECT_FALSE(plain.canHoldNulls());
  EXPECT_TRUE(allNull.canHoldNulls());
}
