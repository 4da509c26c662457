// BIT and binary values: numbers into BIT, BIT into everything it converts to, binary as
// hexadecimal text (Python's binascii wrote the expected texts), hexadecimal text as binary,
// and the byte images of fixed-size values laid out by sizeof/offsetof.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <cstddef>
#include <limits>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

// Runs single SQL values through the harness's Convert and compares three things: the outcome text
// (empty when nothing went wrong), the bytes in the target and the converted length.
// Variable-length targets go through Into, which grants a chosen number of bytes and checks the
// guards around them. Fixed-size targets such as BIT, DOUBLE and NUMERIC are made directly and
// read back by type. Most tests walk a table of cases, and the last one chains two conversions so
// that each direction checks the other.
class BitBinaryTest : public SqlToSqlTest {
protected:
  // When the room is too small, value holds only what was written while convertedLength still
  // reports the whole result, so the two are checked separately.
  struct Bytes {
    std::string outcome;
    std::string value;
    std::uint64_t convertedLength;
  };

  // The cap counts bytes, not characters, so a UTF-16 target needs twice the cap of a narrow one
  // for the same text. The default of 65536 is ample for the cases here that expect no cut.
  Bytes Into(SqlData& in_source, int in_target, std::uint32_t in_cap = 1u << 16,
             EncodingType in_encoding = ENC_UTF16_LE) {
    SqlTypeMetadata* metadata = Describe(in_target);
    // The encoding is set before the target is built on this metadata, and only for wide character
    // types; for the others in_encoding is ignored.
    if (IsWideCharSqlType(TDWType(in_target))) metadata->SetEncoding(in_encoding);
    CappedSqlData target(metadata, in_cap);
    Bytes bytes;
    bytes.outcome = Convert(in_source, target);
    bytes.value = target.Value();
    bytes.convertedLength = target.GetConvertedLength();
    EXPECT_TRUE(target.GuardsIntact());
    return bytes;
  }
};

TEST_F(BitBinaryTest, NumbersBecomeABitWhenTheyLieBetweenZeroAndTwo) {
  struct Case {
    int type;
    // Every integer row holds a small whole number, which a double represents exactly, so the
    // casts below lose nothing.
    double value;  // integers and approximate numbers
    const char* decimal;  // or a decimal's text
    const char* outcome;
    // -1 marks a refused row, where the target must keep its earlier content.
    int bit;
  } const cases[] = {
      {TDW_SQL_SSMALLINT, 2, nullptr, "22003 large", -1},
      {TDW_SQL_SSMALLINT, -1, nullptr, "22003 small", -1},
      {TDW_SQL_UBIGINT, 1, nullptr, "", 1},
      {TDW_SQL_STINYINT, 0, nullptr, "", 0},
      {TDW_SQL_DOUBLE, 0.5, nullptr, "01S07 down", 0},
      {TDW_SQL_DOUBLE, 1.5, nullptr, "01S07 down", 1},
      {TDW_SQL_DOUBLE, 2.0, nullptr, "22003 large", -1},
      {TDW_SQL_DOUBLE, -0.0, nullptr, "", 0},
      {TDW_SQL_REAL, -0.25, nullptr, "22003 small", -1},
      {TDW_SQL_DOUBLE, std::numeric_limits<double>::quiet_NaN(), nullptr, "01S07 down", 1},
      {TDW_SQL_DECIMAL, 0, "1.00", "", 1},
      {TDW_SQL_DECIMAL, 0, "1.25", "01S07 down", 1},
      {TDW_SQL_NUMERIC, 0, "-0.5", "22003 small", -1},
      {TDW_SQL_NUMERIC, 0, "2", "22003 large", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.decimal ? c.decimal : std::to_string(c.value)));
    AutoPtr<SqlData> source;
    // Each cast gives the source the C type that matches its SQL type. The default branch takes
    // the DECIMAL and NUMERIC rows, which must therefore supply the decimal text.
    switch (c.type) {
      case TDW_SQL_SSMALLINT: source = MakeOf(c.type, static_cast<short>(c.value)); break;
      case TDW_SQL_UBIGINT: source = MakeOf(c.type, static_cast<unsigned long long>(c.value)); break;
      case TDW_SQL_STINYINT: source = MakeOf(c.type, static_cast<signed char>(c.value)); break;
      case TDW_SQL_REAL: source = MakeOf(c.type, static_cast<float>(c.value)); break;
      case TDW_SQL_DOUBLE: source = MakeOf(c.type, c.value); break;
      default:
        source = Make(c.type);
        SqlValueRef<TDWExactNumericType>(*source).Set(c.decimal, true);
        break;
    }
    auto target = Make(TDW_SQL_BIT);
    // 0x5a is neither 0 nor 1, so a refused conversion that still wrote a bit would show, and so
    // would a successful one that wrote nothing.
    WriteSqlValue(*target, static_cast<unsigned char>(0x5a));
    EXPECT_EQ(c.outcome, Convert(*source, *target));
    // This holds for refused rows too: the length of a BIT is 1 whatever the outcome.
    EXPECT_EQ(1u, target->GetConvertedLength());
    EXPECT_EQ((c.bit < 0) ? 0x5a : c.bit, Read<unsigned char>(*target));
  }
}

TEST_F(BitBinaryTest, ABitBecomesItsDigitByteOrNumber) {
  for (unsigned char bit : {0, 1}) {
    auto source = MakeOf(TDW_SQL_BIT, bit);
    const std::string digit(1, static_cast<char>('0' + bit));
    const Bytes narrow = Into(*source, TDW_SQL_CHAR);
    EXPECT_EQ("", narrow.outcome);
    EXPECT_EQ(digit, narrow.value);
    EXPECT_EQ(1u, narrow.convertedLength);
    const Bytes wide = Into(*source, TDW_SQL_WVARCHAR);
    EXPECT_EQ(Encode(digit, "UTF-16LE"), wide.value);
    EXPECT_EQ(2u, wide.convertedLength);
    const Bytes wide32 = Into(*source, TDW_SQL_WCHAR, 1u << 16, ENC_UTF32_LE);
    EXPECT_EQ(Encode(digit, "UTF-32LE"), wide32.value);
    // Binary receives the raw byte, not the digit: bit 1 gives 0x01, where the character targets
    // above get the character 1.
    EXPECT_EQ(std::string(1, static_cast<char>(bit)), Into(*source, TDW_SQL_VARBINARY).value);

    auto real = Make(TDW_SQL_DOUBLE);
    EXPECT_EQ("", Convert(*source, *real));
    EXPECT_EQ(double(bit), Read<double>(*real));
    EXPECT_EQ(8u, real->GetConvertedLength());
    auto decimal = Make(TDW_SQL_NUMERIC);
    EXPECT_EQ("", Convert(*source, *decimal));
    // Compare returns 0 for equal numbers, so the check is on the numeric value rather than on its
    // stored form.
    EXPECT_EQ(0, SqlValueRef<TDWExactNumericType>(*decimal).Compare(TDWExactNumericType(int(bit))));
  }
  // No room: a digit is refused, a byte cut off.
  auto one = MakeOf(TDW_SQL_BIT, static_cast<unsigned char>(1));
  EXPECT_EQ("22003", Into(*one, TDW_SQL_CHAR, 0).outcome);
  // One byte is only half a UTF-16 unit, so the digit does not fit and is refused just as with no
  // room at all.
  EXPECT_EQ("22003", Into(*one, TDW_SQL_WCHAR, 1).outcome);
  const Bytes cut = Into(*one, TDW_SQL_BINARY, 0);
  EXPECT_EQ("01004", cut.outcome);
  EXPECT_EQ("", cut.value);
  EXPECT_EQ(1u, cut.convertedLength);
}

TEST_F(BitBinaryTest, BinaryIsWrittenAsHexadecimalDigitsOfWholeBytes) {
  struct Case {
    // Built with an explicit length, because a literal starting with \x00 would otherwise end at
    // once and give an empty value.
    std::string bytes;
    std::uint32_t cap;
    const char* outcome;
    const char* text;
  } const cases[] = {
      {std::string("\x0a\xff", 2), 100, "", "0AFF"},
      {std::string("", 0), 100, "", ""},
      {std::string("\x0a\xff", 2), 3, "01004", "0A"},
      // Room for four digits keeps two whole bytes.
      {std::string("\x00\x10\xab", 3), 4, "01004", "0010"},
      {std::string("\x00\x10\xab", 3), 1, "01004", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.cap));
    auto source = MakeBytes(TDW_SQL_VARBINARY, c.bytes);
    const Bytes narrow = Into(*source, TDW_SQL_VARCHAR, c.cap);
    EXPECT_EQ(c.outcome, narrow.outcome);
    EXPECT_EQ(c.text, narrow.value);
    // The length does not depend on the cap: three bytes need 6 narrow digits, or 12 bytes in
    // UTF-16, even when only 0010 was written.
    EXPECT_EQ(2 * c.bytes.size(), narrow.convertedLength);
    // Doubling the cap leaves room for the same number of digits, so one row serves both widths.
    const Bytes wide = Into(*source, TDW_SQL_WVARCHAR, 2 * c.cap);
    EXPECT_EQ(c.outcome, wide.outcome);
    EXPECT_EQ(Encode(c.text, "UTF-16LE"), wide.value);
    EXPECT_EQ(4 * c.bytes.size(), wide.convertedLength);
  }
}

TEST_F(BitBinaryTest, HexadecimalTextBecomesBinary) {
  struct Case {
    const char* text;
    std::uint32_t cap;
    const char* outcome;
    std::string bytes;  // what the target holds when there is no error
  } const cases[] = {
      {"0aff", 100, "", std::string("\x0a\xff", 2)},
      {"0AF", 100, "", std::string("\x0a", 1)},
      {"", 100, "", std::string()},
      {"0aff", 1, "01004", std::string("\x0a", 1)},
      {"0x1F", 100, "22018", ""},
      {"0a g", 100, "22018", ""},
      // A bad character beyond the room is still bad.
      {"0a0z", 1, "22018", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.cap));
    for (int type : {TDW_SQL_VARCHAR, TDW_SQL_WLONGVARCHAR}) {
      auto source = MakeText(type, c.text);
      const Bytes bytes = Into(*source, TDW_SQL_VARBINARY, c.cap);
      EXPECT_EQ(c.outcome, bytes.outcome);
      // An empty outcome has the terminating NUL at index 0 and a cut starts with 0, so only the
      // 22018 rows skip the checks on the content.
      if ('2' != c.outcome[0]) {
        EXPECT_EQ(c.bytes, bytes.value);
        // Integer division drops an unpaired last digit: 0AF has three digits and counts as one
        // byte, with no warning. For 0aff cut to one byte the length is still 2.
        EXPECT_EQ(std::strlen(c.text) / 2, bytes.convertedLength);
      }
    }
  }
  // A code unit beyond ASCII whose low byte is a digit is no digit.
  auto wide = MakeText(TDW_SQL_WVARCHAR, "\xc4\xb0" "0");
  // The bytes c4 b0 are UTF-8 for U+0130, whose low byte 0x30 is the digit 0. A converter that
  // narrowed each unit would read 00 and wrongly produce a zero byte.
  EXPECT_EQ("22018", Into(*wide, TDW_SQL_BINARY).outcome);
}

TEST_F(BitBinaryTest, FixedSizeValuesGiveTheirByteImages) {
  auto integer = MakeOf(TDW_SQL_SINTEGER, 1);
  const Bytes one = Into(*integer, TDW_SQL_BINARY);
  // The expected image is little-endian, lowest byte first.
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), one.value);
  EXPECT_EQ(4u, one.convertedLength);

  auto time = Make(TDW_SQL_TYPE_TIME);
  // The reference reaches into the source's own buffer, so the assignments below fill the value
  // that is converted.
  TDWTime& value = SqlValueRef<TDWTime>(*time);
  value.m_hour = 12;
  value.m_minute = 34;
  value.m_second = 56;
  // Four different bytes make the order visible: they must come out as 04 03 02 01.
  value.m_fraction = 0x01020304;
  const Bytes packed = Into(*time, TDW_SQL_LONGVARBINARY);
  // Three two-byte fields and a four-byte fraction make 10 bytes, with no padding before the
  // fraction; aligning it to offset 8 would give 12.
  EXPECT_EQ(std::string("\x0c\x00\x22\x00\x38\x00\x04\x03\x02\x01", 10), packed.value);

  auto interval = Make(TDW_SQL_INTERVAL_DAY_TO_SECOND);
  const Bytes image = Into(*interval, TDW_SQL_VARBINARY);
  EXPECT_EQ(sizeof(TDWDaySecondInterval), image.value.size());
  // The interval is compared with the source buffer itself, so the image must be the whole
  // structure, byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(interval->GetBuffer()), sizeof(TDWDaySecondInterval)),
            image.value);

  auto decimal = Make(TDW_SQL_DECIMAL);
  SqlValueRef<TDWExactNumericType>(*decimal).Set("-12.5", true);
  const Bytes decimalImage = Into(*decimal, TDW_SQL_BINARY);
  EXPECT_EQ(sizeof(TDWExactNumericType), decimalImage.value.size());
  // A target that grants less keeps the first bytes.
  const Bytes cut = Into(*integer, TDW_SQL_BINARY, 3);
  EXPECT_EQ("01004", cut.outcome);
  EXPECT_EQ(std::string("\x01\x00\x00", 3), cut.value);
  EXPECT_EQ(4u, cut.convertedLength);
}

// Binary and hexadecimal text are converted by converters written apart; the round trip
// must give back every byte.
TEST_F(BitBinaryTest, BinaryRoundTripsThroughText) {
  std::string all;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and the
  // loop would not end.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (int textType : {TDW_SQL_LONGVARCHAR, TDW_SQL_WVARCHAR}) {
    auto source = MakeBytes(TDW_SQL_VARBINARY, all);
    auto text = Make(textType);
    EXPECT_EQ("", Convert(*source, *text));
    auto back = Make(TDW_SQL_LONGVARBINARY);
    EXPECT_EQ("", Convert(*text, *back));
    // The string is built from pointer and length since the data contains a zero byte; a wrong
    // length fails the comparison as well.
    EXPECT_EQ(all, std::string(reinterpret_cast<char*>(back->GetBuffer()), back->GetLength()));
  }
}

}  // namespace
}  // namespace QuarnTest
