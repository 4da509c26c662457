// The plain parameter conversions: values whose C and SQL representations are the same,
// binary values, bits and GUIDs.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/CToSqlConversion/BytesBitGuidAlgorithms.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTime.h"

#include <cmath>
#include <limits>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

// Checks the conversions that need no parsing or rounding: plain copies of fixed-size values,
// binary images, bits and GUIDs going from C parameters to SQL values. The cases run through two
// helpers. Param is given a SQL type and a callback describing the column, while Convert works on
// a target the test itself holds. Holding the target lets a test plant an old value in it first or
// read the result back with FetchBack. Both return a ParamRun, whose outcome is empty on success
// and a SQLSTATE on refusal, next to the bytes and the converted length. One test calls the
// functors directly to pass source lengths and a null target of its own choosing.
class BytesBitGuidToSqlTest : public CToSqlTest {};

struct BytesCopyCase {
  std::int16_t cType;
  std::int16_t sqlType;
  bool isUnsigned;
  std::string value;
};

// The C value is the SQL value, byte for byte, unchecked; the integers fetch back unchanged.
TEST_F(BytesBitGuidToSqlTest, SameRepresentationsAreCopiedUnseen) {
  // Year, month and day as three 16-bit fields, 6 bytes in all. Month 13 and day 40 don't exist,
  // so the date row passes only while the copy does no range check.
  const std::uint16_t month13[3] = {2024, 13, 40};
  const BytesCopyCase cases[] = {
      {SQL_C_BIT, SQL_BIT, false, Raw(std::uint8_t{7})},
      {SQL_C_STINYINT, SQL_TINYINT, false, Raw(std::int8_t{-128})},
      {SQL_C_UTINYINT, SQL_TINYINT, true, Raw(std::uint8_t{255})},
      {SQL_C_SSHORT, SQL_SMALLINT, false, Raw(std::int16_t{-300})},
      {SQL_C_SHORT, SQL_SMALLINT, false, Raw(std::int16_t{32767})},
      {SQL_C_USHORT, SQL_SMALLINT, true, Raw(std::uint16_t{65535})},
      {SQL_C_SLONG, SQL_INTEGER, false, Raw(std::int32_t{-2147483647 - 1})},
      {SQL_C_LONG, SQL_INTEGER, false, Raw(std::int32_t{123456})},
      {SQL_C_ULONG, SQL_INTEGER, true, Raw(std::uint32_t{4000000000u})},
      {SQL_C_SBIGINT, SQL_BIGINT, false, Raw(std::int64_t{INT64_MIN})},
      {SQL_C_UBIGINT, SQL_BIGINT, true, Raw(std::uint64_t{UINT64_MAX})},
      {SQL_C_FLOAT, SQL_REAL, false, Raw(std::numeric_limits<float>::quiet_NaN())},
      {SQL_C_DOUBLE, SQL_FLOAT, false, Raw(-std::numeric_limits<double>::infinity())},
      {SQL_C_DOUBLE, SQL_DOUBLE, false, Raw(std::nan("7"))},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, false, std::string(reinterpret_cast<const char*>(month13), 6)},
  };
  for (const BytesCopyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.cType) + " to " + std::to_string(c.sqlType));
    // The ODBC code alone does not tell signed from unsigned: SQL_INTEGER serves both -2147483648
    // and 4000000000 here, and the flag makes the difference.
    AutoPtr<SqlData> value =
        MakeTarget(c.sqlType, [&](SqlTypeMetadata& m) { m.SetIsUnsigned(c.isUnsigned); });
    const ParamRun run = Convert(c.cType, c.value, *value);
    EXPECT_EQ("", run.outcome);
    // Comparing raw bytes rather than numbers lets the NaN rows match, since a NaN never equals
    // itself as a floating-point value.
    EXPECT_EQ(c.value, run.bytes);
    EXPECT_EQ(c.value.size(), run.converted);
    const bool isInteger = (SQL_C_FLOAT != c.cType) && (SQL_C_DOUBLE != c.cType) &&
                           (SQL_C_TYPE_DATE != c.cType) && (SQL_C_BIT != c.cType);
    if (isInteger) {
      EXPECT_EQ(c.value, FetchBack(*value, c.cType, static_cast<std::int64_t>(c.value.size())));
    }
  }
}

// A copy reads neither the length nor, without a target, writes anything.
TEST_F(BytesBitGuidToSqlTest, CopiesIgnoreTheSourceLengthAndProbeWithoutATarget) {
  SqlCData cType(m_cMetadataFactory, SQL_C_SLONG);
  AutoPtr<SqlData> sqlType = MakeTarget(SQL_INTEGER, nullptr);
  // Built directly from the two descriptions, without the converter around it, so that the calls
  // below can pass any source length and a null target.
  CToSqlFunctor<TDW_C_SLONG, TDW_SQL_SINTEGER> copy(
      CToSqlBuildContext{*cType.GetMetadata(), *sqlType->GetMetadata()});
  const std::int32_t value = 42;
  RecordingConversionListener listener;
  // Neither length fits a 4-byte integer. A copy that trusted 0 would leave the target at 0, and
  // one that trusted 1000 would read far past the value.
  for (const std::int64_t sourceLength : {0, 1000}) {
    std::int32_t target = 0;
    std::int64_t length = 0;
    copy(&value, sourceLength, &target, length, listener);
    EXPECT_EQ(42, target);
    EXPECT_EQ(4, length);
  }
  std::int64_t length = 0;
  // With no target the call still reports the 4 bytes a real copy would produce, so a caller can
  // ask for the size first.
  copy(&value, 4, nullptr, length, listener);
  EXPECT_EQ(4, length);

  // No description makes the old tiny integer, but its byte is taken unchecked.
  CToSqlFunctor<TDW_C_TINYINT, TDW_SQL_UTINYINT> tiny(
      CToSqlBuildContext{*cType.GetMetadata(), *sqlType->GetMetadata()});
  // The bit pattern of -1 is 0xFF, which reads as 255 once it lies in an unsigned byte. A
  // range-checked conversion would have to refuse it.
  const std::int8_t minusOne = -1;
  std::uint8_t byte = 0;
  tiny(&minusOne, 1, &byte, length, listener);
  EXPECT_EQ(255, byte);
  // The length still held 4 from the call before, so 1 shows that the functor sets it itself.
  EXPECT_EQ(1, length);
  // The same listener served the calls above, so one check at the end covers them together.
  EXPECT_TRUE(listener.m_posts.empty());
}

// The two sizes agree except for SQL_TYPE_TIME: its image has 10 bytes, but the holder has 12
// because of 2 padding bytes before the fraction.
struct ImageCase {
  std::int16_t sqlType;
  std::size_t image;  // the bytes the application must hand over
  std::uint64_t holder;  // the SQL value's size
};

// A binary value into a fixed-length column must be the holder's exact image: one byte less or
// more is refused, and nothing of it is taken.
TEST_F(BytesBitGuidToSqlTest, BinaryImagesMustHaveTheirHoldersSize) {
  const ImageCase cases[] = {
      {SQL_BIT, 1, 1},           {SQL_NUMERIC, 68, 68},     {SQL_DECIMAL, 68, 68},
      {SQL_TINYINT, 1, 1},       {SQL_SMALLINT, 2, 2},      {SQL_INTEGER, 4, 4},
      {SQL_BIGINT, 8, 8},        {SQL_REAL, 4, 4},          {SQL_FLOAT, 8, 8},
      {SQL_DOUBLE, 8, 8},        {SQL_TYPE_DATE, 6, 6},     {SQL_TYPE_TIME, 10, 12},
      {SQL_TYPE_TIMESTAMP, 16, 16},
      {SQL_INTERVAL_DAY, 8, 8},  {SQL_INTERVAL_HOUR, 8, 8}, {SQL_INTERVAL_MINUTE, 8, 8},
      {SQL_INTERVAL_MONTH, 8, 8}, {SQL_INTERVAL_YEAR, 8, 8}, {SQL_INTERVAL_SECOND, 12, 12},
      {SQL_INTERVAL_DAY_TO_HOUR, 12, 12}, {SQL_INTERVAL_HOUR_TO_MINUTE, 12, 12},
      {SQL_INTERVAL_YEAR_TO_MONTH, 12, 12}, {SQL_INTERVAL_DAY_TO_MINUTE, 16, 16},
      {SQL_INTERVAL_MINUTE_TO_SECOND, 16, 16}, {SQL_INTERVAL_HOUR_TO_SECOND, 20, 20},
      {SQL_INTERVAL_DAY_TO_SECOND, 24, 24}, {SQL_GUID, 20, 20},
  };
  for (const ImageCase& c : cases) {
    for (const bool isUnsigned : {false, true}) {
      const bool isInteger = (SQL_TINYINT == c.sqlType) || (SQL_SMALLINT == c.sqlType) ||
                             (SQL_INTEGER == c.sqlType) || (SQL_BIGINT == c.sqlType);
      // Only the integer types have an unsigned variant to test; the others run once.
      if (isUnsigned && !isInteger) continue;
      SCOPED_TRACE(std::to_string(c.sqlType) + (isUnsigned ? " unsigned" : ""));
      const auto describe = [&](SqlTypeMetadata& m) { m.SetIsUnsigned(isUnsigned); };
      std::string image;
      // The bytes run 0x11, 0x22 up to 0xFF and then start over, so byte 15 is 0x11 again. None is
      // ever 0, which makes a byte left unwritten in a zeroed holder stand out.
      for (std::size_t i = 0; i < c.image; ++i) image += static_cast<char>(0x11 * (i % 15 + 1));
      const ParamRun exact = Param(SQL_C_BINARY, image, c.sqlType, describe);
      EXPECT_EQ("", exact.outcome);
      EXPECT_EQ(c.holder, exact.converted);
      if (SQL_TYPE_TIME == c.sqlType) {
        // Hour, minute and second, then the fraction behind the holder's padding.
        EXPECT_EQ(image.substr(0, 6), exact.bytes.substr(0, 6));
        // Image bytes 6 to 9 must land at holder offsets 8 to 11. The padding at offsets 6 and 7
        // is left unchecked because its content carries no meaning.
        EXPECT_EQ(image.substr(6, 4), exact.bytes.substr(8, 4));
      } else {
        EXPECT_EQ(image, exact.bytes);
      }
      // One byte short and one byte long. For the 1-byte types the short one is empty, so an empty
      // image must be refused too.
      for (const std::string& wrongSize : {image.substr(1), image + "\x77"}) {
        const ParamRun run = Param(SQL_C_BINARY, wrongSize, c.sqlType, describe);
        EXPECT_EQ("22003", run.outcome);
        // Even a refused image reports the holder's size, not the size of what was handed over.
        EXPECT_EQ(c.holder, run.converted);
      }
    }
  }
  // The holder's size is no time image.
  EXPECT_EQ("22003", Param(SQL_C_BINARY, std::string(12, '\0'), SQL_TYPE_TIME).outcome);
  // A GUID's image carries the holder's set flag in its 17th byte.
  std::string guid(20, '\0');
  guid[0] = '\x42';
  guid[16] = '\x01';
  AutoPtr<SqlData> value = MakeTarget(SQL_GUID, nullptr);
  Convert(SQL_C_BINARY, guid, *value);
  // The explicit length 4 is needed because the expected bytes contain zeros, at which a plain
  // literal would end.
  EXPECT_EQ(std::string("\x42\0\0\0", 4), FetchBack(*value, SQL_C_GUID, 16).substr(0, 4));
}

// On success converted is the number of bytes passed on; on refusal it is the column's limit in
// bytes.
struct BytesCase {
  const char* name;
  std::int16_t sqlType;
  std::uint64_t sqlLength;
  EncodingType sqlEncoding;
  std::size_t valueSize;
  std::string outcome;
  std::uint64_t converted;
};

// Binary bytes into text or binary columns pass unchanged, or are refused when longer than
// the column: never cut.
TEST_F(BytesBitGuidToSqlTest, BinaryBytesPassUnchangedOrAreRefused) {
  // The column length counts code units, so the byte limit depends on the encoding: 10 units of
  // UTF-32 give 40 bytes, and the 41st is refused. A length of 0 means no limit. Three bytes pass
  // into a UTF-16 column although they make no whole number of units.
  const BytesCase cases[] = {
      {"longer than the column", SQL_VARBINARY, 4, ENC_UTF8, 5, "22001", 4},
      {"no limit", SQL_VARBINARY, 0, ENC_UTF8, 5, "", 5},
      {"exactly", SQL_BINARY, 5, ENC_UTF8, 5, "", 5},
      {"odd bytes into utf16", SQL_WCHAR, 10, ENC_UTF16_LE, 3, "", 3},
      {"utf32 limit", SQL_WVARCHAR, 10, ENC_UTF32_LE, 40, "", 40},
      {"beyond the utf32 limit", SQL_WVARCHAR, 10, ENC_UTF32_LE, 41, "22001", 40},
      {"narrow text", SQL_LONGVARCHAR, 2, ENC_UTF8, 3, "22001", 2},
      {"empty", SQL_VARCHAR, 2, ENC_UTF8, 0, "", 0},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (std::size_t i = 0; i < c.valueSize; ++i) bytes += static_cast<char>('A' + i % 26);
    const ParamRun run = Param(SQL_C_BINARY, bytes, c.sqlType, [&](SqlTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(c.sqlLength);
      m.SetEncoding(c.sqlEncoding);
    });
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.converted, run.converted);
    if (c.outcome.empty()) {
      EXPECT_EQ(bytes, run.bytes);
    }
  }
  // Built with a length because the first byte is 0. The value must come back as exactly 3 bytes,
  // although 10 are offered.
  const std::string bytes("\x00\xFF\x10", 3);
  AutoPtr<SqlData> value = MakeTarget(SQL_VARBINARY, Length(10));
  Convert(SQL_C_BINARY, bytes, *value);
  EXPECT_EQ(bytes, FetchBack(*value, SQL_C_BINARY, 10));
}

// A bit's byte is taken as it is: 2 is the number 2 and the character '1'.
TEST_F(BytesBitGuidToSqlTest, BitsWidenIntoNumbersAndText) {
  const std::string two = Raw(std::uint8_t{2});
  EXPECT_EQ(Raw(std::int32_t{2}), Param(SQL_C_BIT, two, SQL_INTEGER).bytes);
  EXPECT_EQ(Raw(std::uint64_t{2}),
            Param(SQL_C_BIT, two, SQL_BIGINT, [](SqlTypeMetadata& m) { m.SetIsUnsigned(true); })
                .bytes);
  EXPECT_EQ(Raw(2.0f), Param(SQL_C_BIT, two, SQL_REAL).bytes);
  EXPECT_EQ(Raw(2.0), Param(SQL_C_BIT, two, SQL_DOUBLE).bytes);
  EXPECT_EQ("1", Param(SQL_C_BIT, two, SQL_VARCHAR, Length(0)).bytes);
  EXPECT_EQ("0", Param(SQL_C_BIT, Raw(std::uint8_t{0}), SQL_CHAR, Length(10)).bytes);
  EXPECT_EQ(Encode("1", "UTF-16LE"), Param(SQL_C_BIT, two, SQL_WCHAR, Length(0)).bytes);
  EXPECT_EQ(Encode("0", "UTF-32LE"),
            Param(SQL_C_BIT, Raw(std::uint8_t{0}), SQL_WVARCHAR, [](SqlTypeMetadata& m) {
              // Without an encoding set, the wide text is expected in UTF-16LE, as in the check
              // above.
              m.SetEncoding(ENC_UTF32_LE);
            }).bytes);

  // An exact number keeps scale 0, whatever its column's scale.
  const ParamRun decimal = Param(SQL_C_BIT, Raw(std::uint8_t{1}), SQL_DECIMAL,
                                 [](SqlTypeMetadata& m) { m.SetScale(2); });
  TDWExactNumericType number;
  std::memcpy(static_cast<void*>(&number), decimal.bytes.data(), sizeof(number));
  // The column has scale 2, yet the value must arrive as 1 with scale 0, not as 100 with scale 2.
  EXPECT_EQ(0, number.GetScale());
  EXPECT_TRUE(number == 1);

  // A reused interval holder keeps no sign or fraction of its earlier value.
  AutoPtr<SqlData> seconds = MakeTarget(SQL_INTERVAL_SECOND, nullptr);
  TDWSecondInterval old;
  old.m_second = 9;
  old.m_fraction = 500;
  old.m_isNegative = true;
  // Plants minus 9.500 style leftovers straight in the target's buffer. A conversion that wrote
  // only the seconds field would leave the old fraction and sign beside the new 1.
  std::memcpy(seconds->GetBuffer(), &old, sizeof(old));
  Convert(SQL_C_BIT, Raw(std::uint8_t{1}), *seconds);
  TDWSecondInterval now;
  std::memcpy(&now, seconds->GetBuffer(), sizeof(now));
  EXPECT_EQ(1u, now.m_second);
  EXPECT_EQ(0u, now.m_fraction);
  EXPECT_FALSE(now.m_isNegative);
  AutoPtr<SqlData> days = MakeTarget(SQL_INTERVAL_DAY, nullptr);
  TDWSingleFieldInterval negative;
  negative.m_value = 4;
  negative.m_isNegative = true;
  std::memcpy(days->GetBuffer(), &negative, sizeof(negative));
  // The same check for an interval of one field, where only the sign could survive. The converted
  // length is the whole 8-byte holder.
  EXPECT_EQ(8u, Convert(SQL_C_BIT, Raw(std::uint8_t{1}), *days).converted);
  TDWSingleFieldInterval day;
  std::memcpy(&day, days->GetBuffer(), sizeof(day));
  EXPECT_EQ(1u, day.m_value);
  EXPECT_FALSE(day.m_isNegative);

  AutoPtr<SqlData> bit = MakeTarget(SQL_BIT, nullptr);
  Convert(SQL_C_BIT, Raw(std::uint8_t{1}), *bit);
  // Two bytes leave room for the digit and its terminator.
  EXPECT_EQ("1", FetchBack(*bit, SQL_C_CHAR, 2));
}

// The GUID's text whatever the platform's byte order of its numbers; a narrow column must
// hold all of it, a wide one always gets it.
TEST_F(BytesBitGuidToSqlTest, GuidsAsHoldersAndAsText) {
  std::string guid(16, '\0');
  const std::uint32_t data1 = 0xAABBCCDD;
  const std::uint16_t data2 = 0xEEFF;
  const std::uint16_t data3 = 0x1A2B;
  // The numbers are copied in the platform's own order, so on a little-endian machine the first
  // byte is 0xDD. The text must still begin with AABBCCDD, which fails if the bytes are simply
  // printed in memory order.
  std::memcpy(&guid[0], &data1, 4);
  std::memcpy(&guid[4], &data2, 2);
  std::memcpy(&guid[6], &data3, 2);
  // These are single bytes with no byte order to undo: the first two form the fourth group, 3C4D,
  // and the other six the last one.
  const unsigned char data4[8] = {0x3C, 0x4D, 0x5E, 0x6F, 0x7A, 0x8B, 0x9C, 0xAD};
  std::memcpy(&guid[8], data4, 8);
  const std::string text = "AABBCCDD-EEFF-1A2B-3C4D-5E6F7A8B9CAD";

  // 32 digits and 4 hyphens make 36 characters, so this column fits exactly.
  EXPECT_EQ(text, Param(SQL_C_GUID, guid, SQL_CHAR, Length(36)).bytes);
  EXPECT_EQ(text, Param(SQL_C_GUID, guid, SQL_VARCHAR, Length(100)).bytes);
  // A column of no stated length takes the whole text.
  EXPECT_EQ(text, Param(SQL_C_GUID, guid, SQL_LONGVARCHAR, Length(0)).bytes);
  const ParamRun shortColumn = Param(SQL_C_GUID, guid, SQL_VARCHAR, Length(35));
  EXPECT_EQ("22003", shortColumn.outcome);
  // The refusal reports the column's 35, not the 36 the text needs.
  EXPECT_EQ(35u, shortColumn.converted);
  // A stated length of 10 would refuse the text in a narrow column, but here all 36 characters
  // arrive, as 72 bytes.
  const ParamRun wide = Param(SQL_C_GUID, guid, SQL_WCHAR, Length(10));
  EXPECT_EQ("", wide.outcome);
  EXPECT_EQ(Encode(text, "UTF-16LE"), wide.bytes);

  AutoPtr<SqlData> value = MakeTarget(SQL_GUID, nullptr);
  const ParamRun run = Convert(SQL_C_GUID, guid, *value);
  // The holder is larger than the 16 GUID bytes because the set flag and its padding follow them.
  EXPECT_EQ(20u, run.converted);
  EXPECT_EQ(guid, FetchBack(*value, SQL_C_GUID, 16));
  // 36 characters and the terminator.
  EXPECT_EQ(text, FetchBack(*value, SQL_C_CHAR, 37));
}

}  // namespace
