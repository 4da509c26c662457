// Text into numbers, BIT, GUID and text of another encoding (iconv(3) gives the expected
// bytes), and integers and decimals round-tripped through text by converters written apart.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>
#include <random>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

// Feeds text through the converter table into numbers, BIT, GUIDs and text of other encodings, and
// checks both the stored value and the name of the outcome, where an empty name means that the
// converter returned no result. Most tests make a source and a target from their type codes and
// call Convert, which picks the cell by the types in their metadata. The transcoding test sets the
// encodings on the metadata itself and calls the cell directly. The last test needs no table of
// expected values: it sends numbers to text and back and compares them with what went in.
class TextToValueTest : public SqlToSqlTest {};

struct TextCase {
  const char* text;
  int target;
  // The SQLSTATE, followed by the direction where a fraction was cut or the range was left.
  // Cutting goes towards zero, so 42.5 goes down to 42 while -42.5 goes up to -42.
  const char* outcome;
  double value;  // what the target holds when there is no error
};

TEST_F(TextToValueTest, NumbersAndBitsAreParsedFromNarrowAndWideText) {
  const double inf = std::numeric_limits<double>::infinity();
  // A fraction that is cut still stores a value, so -0.5 into an unsigned integer is 0 with a
  // warning, whereas -1 is out of range. 3.4028234663852886e38 is the largest float and is
  // accepted; 3.5e38 is not.
  const TextCase cases[] = {
      {"  42  ", TDW_SQL_SINTEGER, "", 42},
      {"42.0", TDW_SQL_SINTEGER, "", 42},
      {"42.5", TDW_SQL_SBIGINT, "01S07 down", 42},
      {"-42.5", TDW_SQL_SSMALLINT, "01S07 up", -42},
      {"300", TDW_SQL_UTINYINT, "22003 large", 0},
      {"-1", TDW_SQL_UINTEGER, "22003 small", 0},
      {"-0.5", TDW_SQL_UINTEGER, "01S07 up", 0},
      {"18446744073709551615", TDW_SQL_UBIGINT, "", 18446744073709551615.0},
      // No numeric literals, though an approximate target stores them.
      {" INF ", TDW_SQL_STINYINT, "22018", 0},
      {"-inf", TDW_SQL_SINTEGER, "22018", 0},
      {"nan", TDW_SQL_SINTEGER, "22018", 0},
      {"in", TDW_SQL_SINTEGER, "22018", 0},
      {"", TDW_SQL_SINTEGER, "22018", 0},
      {"1\t", TDW_SQL_SINTEGER, "22018", 0},
      // Below the normal floats, the nearest subnormal.
      {"1e-40", TDW_SQL_REAL, "", double(std::strtof("1e-40", nullptr))},
      {"1e-46", TDW_SQL_REAL, "", 0},
      {"3.4028234663852886e38", TDW_SQL_REAL, "", 3.4028234663852886e38},
      {"3.5e38", TDW_SQL_REAL, "22003 large", 0},
      {"-1e39", TDW_SQL_REAL, "22003 small", 0},
      {"inf", TDW_SQL_REAL, "", inf},
      {"-Infinity", TDW_SQL_DOUBLE, "", -inf},
      {" 2.5e3 ", TDW_SQL_FLOAT, "", 2500},
      {"abc", TDW_SQL_DOUBLE, "22018", 0},
      {"   ", TDW_SQL_DOUBLE, "22018", 0},
      {" 1 ", TDW_SQL_BIT, "", 1},
      {"0.000", TDW_SQL_BIT, "", 0},
      {"0.4", TDW_SQL_BIT, "01S07 down", 0},
      {"1.7", TDW_SQL_BIT, "01S07 down", 1},
      {"2", TDW_SQL_BIT, "22003 large", 0},
      {"-1", TDW_SQL_BIT, "22003 small", 0},
      {"", TDW_SQL_BIT, "22018", 0},
      {"yes", TDW_SQL_BIT, "22018", 0},
  };
  for (const TextCase& c : cases) {
    // Each row must give the same outcome and value from one-byte and from wide text.
    for (int source : {TDW_SQL_VARCHAR, TDW_SQL_WCHAR}) {
      SCOPED_TRACE(std::string("'") + c.text + "' from " + std::to_string(source) + " to " +
                   std::to_string(c.target));
      auto text = MakeText(source, c.text);
      auto target = Make(c.target);
      EXPECT_EQ(c.outcome, Convert(*text, *target));
      // Outcomes of class 22 are errors, after which the target is not read. 01S07 starts with 0,
      // and an empty outcome has its terminating zero here, so both go on to the comparison.
      if ('2' == c.outcome[0]) continue;
      double stored = 0;
      // Read copies sizeof(V) bytes, so V must match the width of the target. FLOAT and DOUBLE
      // both hold a double and share the default branch.
      switch (c.target) {
        case TDW_SQL_UTINYINT:
        case TDW_SQL_BIT: stored = Read<unsigned char>(*target); break;
        case TDW_SQL_STINYINT: stored = Read<signed char>(*target); break;
        case TDW_SQL_SSMALLINT: stored = Read<short>(*target); break;
        case TDW_SQL_SINTEGER: stored = Read<int>(*target); break;
        case TDW_SQL_UINTEGER: stored = Read<unsigned>(*target); break;
        case TDW_SQL_SBIGINT: stored = static_cast<double>(Read<long long>(*target)); break;
        // 18446744073709551615 has no exact double and rounds to 2^64; the literal in the table
        // rounds the same way, so the two compare equal.
        case TDW_SQL_UBIGINT: stored = static_cast<double>(Read<unsigned long long>(*target)); break;
        case TDW_SQL_REAL: stored = Read<float>(*target); break;
        default: stored = Read<double>(*target); break;
      }
      EXPECT_EQ(c.value, stored);
    }
  }
}

TEST_F(TextToValueTest, DecimalsAreFittedToTheTarget) {
  struct Case {
    const char* text;
    short precision, scale;
    const char* outcome;
    // Null where the conversion fails and there is nothing to read back.
    const char* stored;
  } const cases[] = {
      {" 12.345 ", 10, 2, "01S07 down", "12.34"},
      {"-12.345", 10, 2, "01S07 up", "-12.34"},
      {"123456", 4, 0, "22003 large", nullptr},
      {"1.5e2", 5, 1, "", "150.0"},
      {"inf", 5, 1, "22018", nullptr},
      {"12a", 5, 1, "22018", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = MakeText(TDW_SQL_WVARCHAR, c.text);
    auto target = Make(TDW_SQL_NUMERIC);
    // Convert builds its converter from fresh descriptions, so the limits have to be on the
    // target's own metadata. With scale 2, 12.345 is cut to 12.34; with scale 1, 1.5e2 is padded
    // to 150.0; six digits do not fit a precision of 4.
    target->GetMetadata()->SetPrecision(c.precision);
    target->GetMetadata()->SetScale(c.scale);
    EXPECT_EQ(c.outcome, Convert(*text, *target));
    if (nullptr != c.stored) {
      unsigned long length = 0;
      char* stored = SqlValueRef<TDWExactNumericType>(*target).ToCharArray(length, true);
      EXPECT_EQ(c.stored, std::string(stored, length));
      // The array returned by ToCharArray belongs to the caller.
      delete[] stored;
    }
  }
}

TEST_F(TextToValueTest, GuidsAreParsedInEachOfTheirForms) {
  const TDWGuid expected("6F9619FF-8B86-D011-B42D-00C04FC964FF", true);
  for (const char* text : {"6F9619FF-8B86-D011-B42D-00C04FC964FF",
                           " {6f9619ff-8b86-d011-b42d-00c04fc964ff} ",
                           "{guid '6F9619FF-8B86-D011-B42D-00C04FC964FF'}"}) {
    for (int source : {TDW_SQL_CHAR, TDW_SQL_WLONGVARCHAR}) {
      SCOPED_TRACE(text);
      auto guid = Make(TDW_SQL_GUID);
      auto value = MakeText(source, text);
      EXPECT_EQ("", Convert(*value, *guid));
      EXPECT_TRUE(expected == SqlValueRef<TDWGuid>(*guid));
      EXPECT_EQ(20u, guid->GetConvertedLength());
    }
  }
  // The keyword of the escape form must be lower case, although the hex digits are accepted in
  // either case.
  for (const char* bad : {"{GUID '6F9619FF-8B86-D011-B42D-00C04FC964FF'}", "6F9619FF", ""}) {
    auto guid = Make(TDW_SQL_GUID);
    auto value = MakeText(TDW_SQL_VARCHAR, bad);
    EXPECT_EQ("22018", Convert(*value, *guid)) << bad;
  }
}

TEST_F(TextToValueTest, WideTextBeyondOneBytePerUnitIsNoNumber) {
  // U+00E9 narrows to one byte that is no digit; U+0100 does not narrow at all; U+0131 would
  // narrow to '1' by its low byte.
  for (const char* text : {"1\xc3\xa9", "\xc4\x80", "\xc4\xb1"}) {
    auto value = MakeText(TDW_SQL_WVARCHAR, text);
    auto target = Make(TDW_SQL_SINTEGER);
    EXPECT_EQ("22018", Convert(*value, *target)) << text;
    // BIT has a converter family of its own, so the narrowing of wide text is tried there too.
    auto bit = Make(TDW_SQL_BIT);
    EXPECT_EQ("22018", Convert(*value, *bit)) << text;
  }
}

TEST_F(TextToValueTest, TextBetweenEncodingsIsTranscodedOrCopied) {
  // The characters take one, two, three and four bytes in UTF-8, and the last one needs a
  // surrogate pair in UTF-16.
  const std::string text = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80";  // Grüß € 😀
  struct Case {
    int source;
    EncodingType from;
    const char* fromName;
    int target;
    EncodingType to;
    const char* toName;
  } const cases[] = {
      {TDW_SQL_VARCHAR, ENC_UTF8, "UTF-8", TDW_SQL_WVARCHAR, ENC_UTF16_LE, "UTF-16LE"},
      {TDW_SQL_WCHAR, ENC_UTF16_LE, "UTF-16LE", TDW_SQL_LONGVARCHAR, ENC_UTF8, "UTF-8"},
      {TDW_SQL_WCHAR, ENC_UTF16_LE, "UTF-16LE", TDW_SQL_WCHAR, ENC_UTF32_LE, "UTF-32LE"},
      {TDW_SQL_WCHAR, ENC_UTF16_LE, "UTF-16LE", TDW_SQL_VARCHAR, ENC_UTF16_LE, "UTF-16LE"},
  };
  // In the last row both sides use UTF-16LE although the types differ, so the bytes are expected
  // unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fromName) + " to " + c.toName);
    SqlTypeMetadata* from = Describe(c.source);
    // Set before the value is created and its bytes are encoded, so that the value and the
    // converter see the same encoding.
    from->SetEncoding(c.from);
    AutoPtr<SqlData> source = m_sqlDataFactory.CreateNewSqlData(from);
    const std::string bytes = Encode(text, c.fromName);
    source->SetLength(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(source->GetBuffer(), bytes.data(), bytes.size());
    SqlTypeMetadata* to = Describe(c.target);
    to->SetEncoding(c.to);
    const std::string expected = Encode(text, c.toName);

    // Build would describe both types anew with their default encodings and lose the ones set
    // above.
    auto converter = m_table.Cell(c.source, c.target)(*from, *to);
    CappedSqlData whole(to, 1u << 12);
    EXPECT_TRUE(converter->Convert(*source, whole).IsNull());
    EXPECT_EQ(expected, whole.Value());
    EXPECT_EQ(expected.size(), whole.GetConvertedLength());
    // The same converter again, into a target that holds a few bytes: what fits, and 01004.
    CappedSqlData cut(to, 5);
    auto result = converter->Convert(*source, cut);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ("01004", OutcomeName(*result));
    // The cut may end before the fifth byte, since 5 bytes hold two whole UTF-16 units or one
    // UTF-32 unit. Comparing with a prefix of the granted length allows for that.
    EXPECT_EQ(expected.substr(0, cut.GetLength()), cut.Value());
    EXPECT_TRUE(cut.GuardsIntact());
  }
}

// Integers go to text and back through converters specified apart.
TEST_F(TextToValueTest, IntegersAndDecimalsRoundTripThroughText) {
  // The fixed seed makes each run try the same numbers.
  std::mt19937_64 random(40);
  for (int i = 0; i < 200; ++i) {
    // A shift by 0 to 63 bits spreads the values from full 64-bit size down to 0 or -1 and keeps
    // the sign; unshifted, nearly all would have 18 or 19 digits.
    const long long value = static_cast<long long>(random()) >> (random() % 64);
    for (int textType : {TDW_SQL_VARCHAR, TDW_SQL_WVARCHAR}) {
      auto source = MakeOf(TDW_SQL_SBIGINT, value);
      auto text = Make(textType);
      ASSERT_EQ("", Convert(*source, *text));
      auto back = Make(TDW_SQL_SBIGINT);
      ASSERT_EQ("", Convert(*text, *back));
      ASSERT_EQ(value, Read<long long>(*back));
    }
  }
  for (const char* decimal : {"-123.4500", "0.001", "98765432109876543210.5"}) {
    auto source = Make(TDW_SQL_DECIMAL);
    SqlValueRef<TDWExactNumericType>(*source).Set(decimal, true);
    auto text = Make(TDW_SQL_LONGVARCHAR);
    ASSERT_EQ("", Convert(*source, *text));
    auto back = Make(TDW_SQL_DECIMAL);
    back->GetMetadata()->SetPrecision(38);
    // The source's scale is carried over because a smaller one would cut digits and give 01S07
    // instead of the empty outcome expected below.
    back->GetMetadata()->SetScale(SqlValueRef<TDWExactNumericType>(*source).GetScale());
    EXPECT_EQ("", Convert(*text, *back)) << decimal;
    EXPECT_EQ(0, SqlValueRef<TDWExactNumericType>(*back).Compare(SqlValueRef<TDWExactNumericType>(*source)))
        << decimal;
  }
}

}  // namespace
}  // namespace QuarnTest
