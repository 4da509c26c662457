// Parameter text read as numbers, bits, GUIDs, binary strings, dates and times. Every row also
// runs as wide text (UTF-16 and UTF-32), which must give the same SQL value and outcome.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <stdlib.h>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

// Pushes table rows of text through Param or Convert into a new SQL value per run and compares the
// resulting ParamRun with the outcome, length and bytes a row expects. Text is the usual entry: it
// repeats the narrow conversion with wide input and hands back the narrow run. Stored bytes are
// then decoded according to the target, by ExactText for exact numbers, by copying into the date
// and time structs, by ReadHolder for intervals, or by fetching the value back as text. Expected
// numbers come from independent calculations, RescaleOracle for exact and strtod_l for approximate
// targets. Bytes may be decoded only where the outcome says a value was stored.
class CharacterSourceToSqlTest : public CToSqlTest {
protected:
  /// The text as a narrow parameter; the same text as wide parameters must end alike.
  ParamRun Text(const std::string& in_text, std::int16_t in_sqlType,
                const DescribeSql& in_describe = nullptr) {
    // This run is the reference for the two wide ones. No DescribeC is passed, so the narrow
    // source keeps the encoding its metadata starts with.
    const ParamRun narrow = Param(SQL_C_CHAR, in_text, in_sqlType, in_describe);
    // Each pair names one encoding twice, for Encode that produces the bytes and for the metadata
    // that tells the converter how to read them. The two halves must agree, or the units would be
    // misread.
    for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                             std::make_pair("UTF-32LE", ENC_UTF32_LE)}) {
      SCOPED_TRACE(wide.first);
      // Param makes another target for this run, so bytes left by the narrow run cannot make a
      // failing wide run look right.
      const ParamRun run =
          Param(SQL_C_WCHAR, Encode(in_text, wide.first), in_sqlType, in_describe,
                [&](SqlCTypeMetadata& m) { m.SetEncoding(wide.second); });
      EXPECT_EQ(narrow.outcome, run.outcome);
      // The converted length must agree even after an error, unlike the bytes compared below.
      EXPECT_EQ(narrow.converted, run.converted);
      // After an error the value's content is not part of the outcome.
      if (narrow.outcome.empty() || ('0' == narrow.outcome[0])) {
        // Outcomes beginning with '0' are warnings such as 01004 or "01S07 down", where a value is
        // still stored; the errors expected in these tables begin with '2'.
        EXPECT_EQ(narrow.bytes, run.bytes);
      }
    }
    return narrow;
  }

  /// The text of the exact number a NUMERIC or DECIMAL value holds.
  static std::string ExactText(const ParamRun& in_run) {
    TDWExactNumericType value;
    // The SQL value's bytes are taken as the image of a TDWExactNumericType, so call this only for
    // a run that stored a number: a shorter byte string would be read past its end.
    std::memcpy(static_cast<void*>(&value), in_run.bytes.data(), sizeof(value));
    unsigned long length = 0;
    // The caller owns the returned array and must release it with delete[]. The string is built
    // from the reported length before that, so nothing refers to the array afterwards.
    char* text = value.ToCharArray(length, true);
    const std::string result(text, length);
    delete[] text;
    return result;
  }
};

// In this table a null fetched text goes together with a non-empty outcome; a row that converts
// needs both an empty outcome and the text expected back.
struct IntegerCase {
  const char* text;
  std::int16_t sqlType;
  std::string outcome;
  const char* fetched;  // the value fetched back as text; null when not converted
};

// The integer part is kept; a lost fraction is an error for a parameter (fetching warns).
TEST_F(CharacterSourceToSqlTest, IntegersKeepTheirValueOrRefuseIt) {
  // The limits are tested one step either side: -2147483648 is the smallest signed 32-bit value
  // and passes, while -2147483649 and 2147483648 are refused as small and large. 12.7 would lose a
  // 7, but 12.000 loses only zeros and gives 12. An exponent is allowed, so 1e3 arrives as 1000.
  const IntegerCase cases[] = {
      {" 42 ", SQL_INTEGER, "", "42"},
      {"-2147483648", SQL_INTEGER, "", "-2147483648"},
      {"2147483648", SQL_INTEGER, "22003 large", nullptr},
      {"-2147483649", SQL_INTEGER, "22003 small", nullptr},
      {"12.7", SQL_INTEGER, "22001", nullptr},
      {"12.000", SQL_INTEGER, "", "12"},
      {"255", SQL_TINYINT, "", "255"},
      {"-129", SQL_SMALLINT, "", "-129"},
      {"18446744073709551615", SQL_BIGINT, "", "18446744073709551615"},
      {"1e3", SQL_BIGINT, "", "1000"},
      {"", SQL_INTEGER, "22018", nullptr},
      {"   ", SQL_INTEGER, "22018", nullptr},
      {"12a", SQL_INTEGER, "22018", nullptr},
      // No numeric literals, though an approximate target would store them.
      {"inf", SQL_INTEGER, "22018", nullptr},
      {"-Infinity", SQL_BIGINT, "22018", nullptr},
      {"NaN", SQL_SMALLINT, "22018", nullptr},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Unsigned where the value needs it: the text's own sign picks the column.
    const bool isUnsigned = (SQL_TINYINT == c.sqlType) || ('1' == c.text[0] && 20 == std::strlen(c.text));
    // The flag is true for the TINYINT row, because 255 exceeds a signed byte, and for the
    // 20-character 18446744073709551615, which is 2^64 - 1. 2147483648 stays signed, which is why
    // it overflows.
    const ParamRun run = Text(c.text, c.sqlType, [&](SqlTypeMetadata& m) { m.SetIsUnsigned(isUnsigned); });
    EXPECT_EQ(c.outcome, run.outcome);
    if (nullptr != c.fetched) {
      // Text returns a ParamRun and not the SQL value itself, so the conversion is repeated into a
      // target that is still there to fetch from. It needs the same signedness as the first one.
      AutoPtr<SqlData> value = MakeTarget(c.sqlType, [&](SqlTypeMetadata& m) { m.SetIsUnsigned(isUnsigned); });
      Convert(SQL_C_CHAR, c.text, *value);
      // The longest expected text has 20 characters, so 30 bytes hold it with its terminator, and
      // FetchBack's own check for an empty outcome is not upset by truncation.
      EXPECT_EQ(c.fetched, FetchBack(*value, SQL_C_CHAR, 30));
    }
  }
}

// No expected value is listed: for an empty outcome the test computes it from the same text.
struct ApproxCase {
  const char* text;
  std::int16_t sqlType;
  std::string outcome;
};

// Numbers as the C library reads them in the C locale; the special words are stored.
TEST_F(CharacterSourceToSqlTest, ApproximateNumbersAsTheCLibraryReadsThem) {
  // A separate locale object gives strtod_l a '.' as decimal point whatever locale the process
  // runs in, without changing that locale for other code.
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(nullptr, c);
  // Range is judged against the target's own type: 3.5e38 is an ordinary double but exceeds the
  // largest float, about 3.4028235e38, so REAL refuses it, while 3.4028234e38 still fits. 1e999 is
  // beyond double as well.
  const ApproxCase cases[] = {
      {"1.5", SQL_DOUBLE, ""},          {" -2.25e3 ", SQL_FLOAT, ""},
      {"0.1", SQL_REAL, ""},            {"3.4028234e38", SQL_REAL, ""},
      {"123456789.123456789", SQL_DOUBLE, ""},
      {"1e999", SQL_DOUBLE, "22003 large"}, {"-1e999", SQL_DOUBLE, "22003 small"},
      {"3.5e38", SQL_REAL, "22003 large"},  {"-3.5e38", SQL_REAL, "22003 small"},
      {"", SQL_DOUBLE, "22018"},           {"1.2.3", SQL_REAL, "22018"},
  };
  for (const ApproxCase& k : cases) {
    SCOPED_TRACE(k.text);
    const ParamRun run = Text(k.text, k.sqlType);
    EXPECT_EQ(k.outcome, run.outcome);
    if (!k.outcome.empty()) continue;
    // strtod_l skips leading blanks and stops at the first character it cannot use, so " -2.25e3 "
    // yields -2250 without trimming.
    const double expected = strtod_l(k.text, nullptr, c);
    // Only REAL is stored as a float; SQL_FLOAT is double precision in ODBC and belongs in the
    // other branch. The float expectation is the parsed double narrowed, compared byte for byte.
    if (SQL_REAL == k.sqlType) {
      EXPECT_EQ(Raw(static_cast<float>(expected)), run.bytes);
    } else {
      EXPECT_EQ(Raw(expected), run.bytes);
    }
  }
  // The remaining rows compare with literals and bit patterns, so the locale is not needed past
  // this point.
  freelocale(c);

  // Below the smallest normal number the value is its subnormal; the words are the special
  // values.
  const double inf = std::numeric_limits<double>::infinity();
  // NaN never compares equal to itself, so the stored bytes are compared with this exact quiet NaN
  // pattern, including its sign and payload.
  const std::uint64_t nanBits = 0x7ff8000000000000ull;
  double nan = 0;
  std::memcpy(&nan, &nanBits, sizeof(nan));
  // Underflow is no error here, unlike overflow: 1e-320 is still representable as a subnormal, and
  // 1e-400 lies below the smallest subnormal and becomes 0.0, both with an empty outcome.
  const std::pair<const char*, double> specials[] = {
      {"1e-320", 1e-320}, {"1e-400", 0.0}, {"inf", inf}, {"INFINITY", inf}, {" -Infinity ", -inf}, {"nan", nan}};
  for (const auto& s : specials) {
    SCOPED_TRACE(s.first);
    const ParamRun run = Text(s.first, SQL_DOUBLE);
    EXPECT_EQ("", run.outcome);
    EXPECT_EQ(Raw(s.second), run.bytes);
  }
  // Kept as an integer so that Raw yields the four bytes of the pattern itself, with no
  // floating-point conversion in between.
  const std::uint32_t floatNanBits = 0x7fc00000u;
  EXPECT_EQ(Raw(floatNanBits), Text("NaN", SQL_REAL).bytes);
}

/// The text an exact number of the given digits rescaled to in_scale has, or "22003 ..." when
/// a non-zero digit is lost or more than in_precision digits remain (NUMERIC only).
std::string RescaleOracle(const std::string& in_text, int in_precision, int in_scale,
                          bool in_checkPrecision) {
  using boost::multiprecision::cpp_int;
  // The sign is recognised only as the very first character, so a negative text given to this
  // function must not start with blanks.
  const bool negative = ('-' == in_text[0]);
  std::string digits;
  int scale = 0;
  bool afterPoint = false;
  // Collects the digits without the point and counts those after it: "12.345" gives 12345 with
  // scale 3. Other characters are skipped, which drops blanks, but also means that texts with an
  // exponent do not belong here.
  for (char ch : in_text) {
    if ('.' == ch) {
      afterPoint = true;
    } else if (std::isdigit(static_cast<unsigned char>(ch))) {
      digits += ch;
      scale += afterPoint ? 1 : 0;
    }
  }
  cpp_int magnitude(digits);
  // The direction follows the sign, and a zero counts as large even when written with a minus.
  const std::string overflow = (negative && (0 != magnitude)) ? "22003 small" : "22003 large";
  // A NUMERIC column with more scale than precision, such as (2, 4), refuses every text, even "0".
  // DECIMAL passes over this check.
  if (in_checkPrecision && (in_precision < in_scale)) return overflow;
  // At most one of the two loops does any work. Raising the scale appends zeros, so 1234.5 at
  // scale 2 becomes 123450; lowering it may remove only zeros, so 12.340 at scale 2 becomes 1234
  // while 12.345 is refused over its final 5.
  for (; scale < in_scale; ++scale) magnitude *= 10;
  for (; scale > in_scale; --scale) {
    if (0 != magnitude % 10) return overflow;
    magnitude /= 10;
  }
  std::string text = magnitude.str();
  // The digits are counted after rescaling, without leading zeros. 1234.5 therefore fits (5, 1) as
  // 12345 but not (5, 2), where 123450 has six digits; 0.001 in (3, 3) counts as a single digit.
  if (in_checkPrecision && (static_cast<int>(text.size()) > in_precision) && (0 != magnitude))
    return overflow;
  // Values below one need zeros in front before the point can be placed: -0.5 at scale 3 is 500,
  // padded to 0500, then 0.500.
  if (in_scale > 0) {
    if (static_cast<int>(text.size()) <= in_scale)
      text.insert(0, std::string(in_scale - text.size() + 1, '0'));
    text.insert(text.size() - in_scale, ".");
  }
  // A zero never carries a minus, so the expected text for it is unsigned.
  return ((negative && (0 != magnitude)) ? "-" : "") + text;
}

// NUMERIC keeps precision and scale, DECIMAL only the scale; a lost digit is out of range.
TEST_F(CharacterSourceToSqlTest, ExactNumbersRescaleWithoutLosingADigit) {
  const char* texts[] = {"12.345", "12.340", "1234.5", "-12.345", "99999.99", "0.001",
                         "-0.5",   "100000", "0",      "123456789.5", "  7.250  "};
  // The columns include two extremes: with (10, 0) only 100000 and 0 keep all their digits, and
  // (2, 4) has a scale larger than its precision.
  const std::pair<int, int> columns[] = {{5, 2}, {5, 1}, {10, 0}, {3, 3}, {2, 4}};
  // Running both types over the same columns shows where they part: 99999.99 into (5, 2) is
  // refused as NUMERIC for its seven digits, but stored as DECIMAL.
  for (const std::int16_t sqlType : {SQL_NUMERIC, SQL_DECIMAL}) {
    for (const char* text : texts) {
      for (const auto& column : columns) {
        SCOPED_TRACE(std::string(text) + " into (" + std::to_string(column.first) + ", " +
                     std::to_string(column.second) + ")" +
                     ((SQL_NUMERIC == sqlType) ? " NUMERIC" : " DECIMAL"));
        const ParamRun run = Text(text, sqlType, [&](SqlTypeMetadata& m) {
          m.SetPrecision(static_cast<std::int16_t>(column.first));
          m.SetScale(static_cast<std::int16_t>(column.second));
        });
        const std::string expected =
            RescaleOracle(text, column.first, column.second, SQL_NUMERIC == sqlType);
        // The oracle returns either a number or an outcome, told apart by the leading '2' of
        // "22003". A text whose number begins with 2 must therefore not be added to the table, as
        // it would be taken for a refusal.
        if ('2' == expected[0]) {
          EXPECT_EQ(expected, run.outcome);
        } else {
          EXPECT_EQ("", run.outcome);
          EXPECT_EQ(expected, ExactText(run));
        }
      }
    }
  }
  const std::pair<const char*, const char*> refused[] = {
      {"", "22018"},  {"1,5", "22018"}, {"inf", "22018"},
      {"-inf", "22018"}, {"nan", "22018"}, {"1e2x", "22018"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.first);
    EXPECT_EQ(r.second, Text(r.first, SQL_NUMERIC).outcome);
  }
  // 135 nines end in a plain 22003, without the "large" or "small" that refusals from rescaling
  // carry.
  EXPECT_EQ("22003", Text(std::string(135, '9'), SQL_DECIMAL).outcome);
}

// Only 0 and 1 are bits; a fraction between them is cut with a warning.
TEST_F(CharacterSourceToSqlTest, BitsAreZeroOrOne) {
  // The last member is the raw byte stored, 1 or 0, and not the character '1' or '0'. It is not
  // looked at for refused rows.
  const std::tuple<const char*, std::string, char> cases[] = {
      {"1.5", "01S07 down", 1}, {"0.5", "01S07 down", 0}, {"2", "22003 large", 0},
      {"-1", "22003 small", 0}, {"1.0", "", 1},           {" 0 ", "", 0},
      {"1", "", 1},             {"", "22018", 0},         {"inf", "22018", 0},
      {"NaN", "22018", 0},      {"x", "22018", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::get<0>(c));
    const ParamRun run = Text(std::get<0>(c), SQL_BIT);
    EXPECT_EQ(std::get<1>(c), run.outcome);
    // The converted length is 1 for refused text too, so this check stands outside the condition
    // below.
    EXPECT_EQ(1u, run.converted);
    // Indexing an empty outcome is well defined and gives a null character, so both success and
    // the 01S07 warning go on to the byte check.
    if ('2' != run.outcome[0]) {
      EXPECT_EQ(std::string(1, std::get<2>(c)), run.bytes);
    }
  }
}

// Plain, braced and escaped GUID text; what is stored fetches back as the same text.
TEST_F(CharacterSourceToSqlTest, GuidTextInItsThreeForms) {
  const std::string guid = "AABBCCDD-EEFF-1A2B-3C4D-5E6F7A8B9CAD";
  // Blanks around the plain form are accepted, and so are lower-case digits, which come back in
  // upper case. The capacity of 37 used for fetching is the 36 characters plus a terminator.
  const std::string accepted[] = {guid, "{" + guid + "}", "  " + guid + " ",
                                  "{guid '" + guid + "'}", "aabbccdd-eeff-1a2b-3c4d-5e6f7a8b9cad"};
  for (const std::string& text : accepted) {
    SCOPED_TRACE(text);
    AutoPtr<SqlData> value = MakeTarget(SQL_GUID, nullptr);
    // This conversion keeps its target for FetchBack; the later call to Text repeats the row so
    // that the wide encodings are covered as well.
    const ParamRun run = Convert(SQL_C_CHAR, text, *value);
    EXPECT_EQ("", run.outcome);
    EXPECT_EQ(20u, run.converted);
    EXPECT_EQ(guid, FetchBack(*value, SQL_C_CHAR, 37));
    EXPECT_EQ("", Text(text, SQL_GUID).outcome);
  }
  // The keyword of the escape is case-sensitive, although the hexadecimal digits are not: "{GUID
  // '...'}" is refused where "{guid '...'}" is accepted.
  const std::string refused[] = {guid.substr(1), "", "{GUID '" + guid + "'}", guid + "x"};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ("22018", Text(text, SQL_GUID).outcome);
  }
}

struct HexCase {
  const char* text;
  std::uint64_t sqlLength;
  std::string bytes;  // the SQL value
  std::uint64_t converted;
  std::string outcome;
};

// Two hexadecimal digits make a byte; the column's length caps the bytes with a warning.
TEST_F(CharacterSourceToSqlTest, HexadecimalTextBecomesBytes) {
  // A last odd digit is dropped without a warning, so ABC stores only AB. A length of 0 sets no
  // cap: 123456789 stores four bytes, while a length of 3 stores three and warns with 01004. Empty
  // text is an empty value, but a bare 0x is refused. Trailing blanks are ignored; leading and
  // inner ones are not.
  const HexCase cases[] = {
      {"0x0A1b", 10, "\x0A\x1B", 2, ""},
      {"0X0a1B", 10, "\x0A\x1B", 2, ""},
      {"ABC", 10, "\xAB", 1, ""},
      {"0A1B  ", 10, "\x0A\x1B", 2, ""},
      {"", 10, "", 0, ""},
      {"123456789", 0, "\x12\x34\x56\x78", 4, ""},
      {"123456789", 3, "\x12\x34\x56", 3, "01004"},
      {"00112233445566778899", 4, std::string("\x00\x11\x22\x33", 4), 4, "01004"},
      {"0x", 10, "", 0, "22018"},
      {"AG", 10, "", 0, "22018"},
      // A blank is no digit: bytes behind it are never left unwritten.
      {"0A 1B", 10, "", 0, "22018"},
      {" 0A1B", 10, "", 0, "22018"},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The three types must behave alike, which also means that BINARY is not padded: 0A1B in a
    // column of length 10 remains two bytes.
    for (const std::int16_t sqlType : {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY}) {
      const ParamRun run = Text(c.text, sqlType, Length(c.sqlLength));
      EXPECT_EQ(c.outcome, run.outcome);
      if ("22018" != c.outcome) {
        EXPECT_EQ(c.converted, run.converted);
        EXPECT_EQ(c.bytes, run.bytes);
      }
    }
  }
  // What was stored fetches back as the same digits.
  AutoPtr<SqlData> value = MakeTarget(SQL_VARBINARY, Length(0));
  // The mixed-case input comes back in upper case, and 9 bytes hold its eight digits and the
  // terminator.
  Convert(SQL_C_CHAR, "00ff7E10", *value);
  EXPECT_EQ("00FF7E10", FetchBack(*value, SQL_C_CHAR, 9));
}

// A wide unit beyond one byte is no text of any target.
TEST_F(CharacterSourceToSqlTest, WideUnitsBeyondOneByteAreRefusedByEveryTarget) {
  const std::string dash = Encode("1\xE2\x80\x93", "UTF-16LE");  // 1, then U+2013
  for (const std::int16_t sqlType :
       {SQL_INTEGER, SQL_DOUBLE, SQL_NUMERIC, SQL_BIT, SQL_GUID, SQL_VARBINARY, SQL_TYPE_DATE,
        SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_INTERVAL_DAY, SQL_INTERVAL_MINUTE_TO_SECOND}) {
    SCOPED_TRACE(sqlType);
    // Param is called directly because the text is already in UTF-16LE; Text would run those bytes
    // as narrow input and encode them again.
    EXPECT_EQ("22018", Param(SQL_C_WCHAR, dash, sqlType, Length(2)).outcome);
  }
  // U+00E9 narrows to one byte and is then judged as text.
  EXPECT_EQ("22018", Param(SQL_C_WCHAR, Encode("1\xC3\xA9", "UTF-16LE"), SQL_INTEGER).outcome);
}

// A row may list fewer than seven fields, and the rest are zero. Fractions are in nanoseconds, so
// .25 is 250000000. Rows with 22008 list fields too: the value keeps the fraction as read, and
// .1239 at precision 3 remains 123900000.
struct DateTimeCase {
  const char* text;
  std::int16_t sqlType;
  std::int16_t precision;
  std::string outcome;
  // The fields stored: year, month, day, hour, minute, second, fraction.
  std::int64_t fields[7];
};

// Dates, times and timestamps from text and escapes; what a parameter must not lose is an
// error (22008) where fetching warns.
TEST_F(CharacterSourceToSqlTest, DatesTimesAndTimestampsFromText) {
  // Blanks may surround a plain date but not precede an escape, whose keyword must be lower case.
  // A timestamp enters a DATE without error only at midnight. Second 61 is accepted but hour 24 is
  // not, and a tenth fraction digit makes the text invalid rather than too precise.
  const DateTimeCase cases[] = {
      {"2024-02-29", SQL_TYPE_DATE, 0, "", {2024, 2, 29}},
      {"2023-02-29", SQL_TYPE_DATE, 0, "22018", {}},
      {"  2024-01-05  ", SQL_TYPE_DATE, 0, "", {2024, 1, 5}},
      {"{d '2024-01-05'}", SQL_TYPE_DATE, 0, "", {2024, 1, 5}},
      {"{ts '2024-01-05 00:00:00'}", SQL_TYPE_DATE, 0, "", {2024, 1, 5}},
      {" {d '2024-01-05'}", SQL_TYPE_DATE, 0, "22018", {}},
      {"{D '2024-01-05'}", SQL_TYPE_DATE, 0, "22018", {}},
      {"2024-01-05 10:30:00", SQL_TYPE_DATE, 0, "22008", {2024, 1, 5}},
      {"10:30:00", SQL_TYPE_DATE, 0, "22018", {}},
      {"", SQL_TYPE_DATE, 0, "22018", {}},
      {"   ", SQL_TYPE_DATE, 0, "22018", {}},
      {"{t '23:59:61'}", SQL_TYPE_TIME, 0, "", {0, 0, 0, 23, 59, 61, 0}},
      {"24:00:00", SQL_TYPE_TIME, 0, "22018", {}},
      {"2024-01-05", SQL_TYPE_TIME, 0, "22018", {}},
      {"2024-01-05 00:00:00", SQL_TYPE_TIME, 0, "", {0, 0, 0, 0, 0, 0, 0}},
      {"12:00:00.5", SQL_TYPE_TIME, 0, "22008", {0, 0, 0, 12, 0, 0, 500000000}},
      {"12:00:00.25", SQL_TYPE_TIME, 2, "", {0, 0, 0, 12, 0, 0, 250000000}},
      {"", SQL_TYPE_TIME, 0, "22018", {}},
      {"{ts '2024-01-05 12:00:00.1239'}", SQL_TYPE_TIMESTAMP, 3, "22008",
       {2024, 1, 5, 12, 0, 0, 123900000}},
      {"2024-01-05 12:00:00.1230000", SQL_TYPE_TIMESTAMP, 3, "",
       {2024, 1, 5, 12, 0, 0, 123000000}},
      {"2024-01-05 12:00:00.0000001", SQL_TYPE_TIMESTAMP, 0, "22008",
       {2024, 1, 5, 12, 0, 0, 100}},
      {"2024-01-05 12:00:00.1234567891", SQL_TYPE_TIMESTAMP, 9, "22018", {}},
      {"{ts '2024-01-05'}", SQL_TYPE_TIMESTAMP, 0, "22018", {}},
      {"", SQL_TYPE_TIMESTAMP, 0, "22018", {}},
  };
  for (const DateTimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ParamRun run =
        Text(c.text, c.sqlType, [&](SqlTypeMetadata& m) { m.SetPrecision(c.precision); });
    EXPECT_EQ(c.outcome, run.outcome);
    // Only 22018 leaves nothing to decode; rows with 22008 go on to the field checks.
    if ("22018" == c.outcome) continue;
    // Starting from zeros lets the fields a type does not have match the zeros in the row.
    std::int64_t fields[7] = {};
    if (SQL_TYPE_DATE == c.sqlType) {
      TDWDate date;
      std::memcpy(static_cast<void*>(&date), run.bytes.data(), sizeof(date));
      // The converted length depends on the type alone, 6 here, 12 for a time and 16 for a
      // timestamp, and is also reported with 22008.
      EXPECT_EQ(6u, run.converted);
      fields[0] = date.m_year, fields[1] = date.m_month, fields[2] = date.m_day;
    } else if (SQL_TYPE_TIME == c.sqlType) {
      TDWTime time;
      std::memcpy(static_cast<void*>(&time), run.bytes.data(), sizeof(time));
      EXPECT_EQ(12u, run.converted);
      fields[3] = time.m_hour, fields[4] = time.m_minute, fields[5] = time.m_second;
      fields[6] = time.m_fraction;
    } else {
      TDWTimestamp ts;
      std::memcpy(static_cast<void*>(&ts), run.bytes.data(), sizeof(ts));
      EXPECT_EQ(16u, run.converted);
      const std::int64_t got[7] = {ts.m_year, ts.m_month, ts.m_day, ts.m_hour,
                                   ts.m_minute, ts.m_second, ts.m_fraction};
      std::copy(got, got + 7, fields);
    }
    EXPECT_EQ(std::vector<std::int64_t>(c.fields, c.fields + 7),
              std::vector<std::int64_t>(fields, fields + 7));
  }
}

// The interval type appears twice because the metadata takes the ODBC code and ReadHolder the
// IntervalType; both must name the same one. fractionField counts units of the column's fractional
// precision: .25 at precision 6 is 250000, and .5 at precision 1 is 5.
struct IntervalCase {
  const char* text;
  std::int16_t sqlType;
  IntervalType kind;
  std::uint64_t leading;  // the column's leading precision
  std::int16_t fraction;  // its fractional precision
  std::string outcome;
  std::vector<std::uint64_t> fields;  // leading to finest
  std::uint32_t fractionField;
  bool isNegative;
};

// Interval literals of the column's kind and bare fields, folded into the column's fields; a
// parameter loses no field and no non-zero fraction digit silently (fetching warns).
TEST_F(CharacterSourceToSqlTest, IntervalsFromLiteralsAndBareFields) {
  // Bare fields are folded: 1-6 into MONTH is 1 * 12 + 6 = 18, and "1 30" into DAY TO HOUR is 2
  // days 6 hours, yet the same fields in an INTERVAL literal are refused. 0:60 fills an HOUR
  // exactly, while 1:30 would lose 30 minutes. A single number sets the leading field, so 90 in
  // MINUTE TO SECOND means 90 minutes.
  const IntervalCase cases[] = {
      {"1-6", SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 2, 0, "", {1, 6}, 0, false},
      {"INTERVAL '1-6' YEAR TO MONTH", SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 2, 0, "", {1, 6}, 0, false},
      {"INTERVAL '1' YEAR TO MONTH", SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 2, 0, "22018", {}, 0, false},
      {"INTERVAL '1-6' YEAR", SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 2, 0, "22018", {}, 0, false},
      {"1-12", SQL_INTERVAL_YEAR_TO_MONTH, INTERVAL_YEAR_TO_MONTH, 2, 0, "22018", {}, 0, false},
      {"1-6", SQL_INTERVAL_YEAR, INTERVAL_YEAR, 2, 0, "22015 large", {}, 0, false},
      {"1-0", SQL_INTERVAL_YEAR, INTERVAL_YEAR, 2, 0, "22015 large", {}, 0, false},
      {"-1-6", SQL_INTERVAL_YEAR, INTERVAL_YEAR, 2, 0, "22015 small", {}, 0, true},
      {"1234567890", SQL_INTERVAL_YEAR, INTERVAL_YEAR, 9, 0, "22015 large", {}, 0, false},
      {"123", SQL_INTERVAL_YEAR, INTERVAL_YEAR, 2, 0, "22015 large", {}, 0, false},
      {"1-6", SQL_INTERVAL_MONTH, INTERVAL_MONTH, 2, 0, "", {18}, 0, false},
      {"5", SQL_INTERVAL_MONTH, INTERVAL_MONTH, 2, 0, "", {5}, 0, false},
      {"3 04:05:06.25", SQL_INTERVAL_DAY_TO_SECOND, INTERVAL_DAY_TO_SECOND, 2, 6, "", {3, 4, 5, 6}, 250000, false},
      {"1 30", SQL_INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_HOUR, 2, 0, "", {2, 6}, 0, false},
      {"INTERVAL '1 30' DAY TO HOUR", SQL_INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_HOUR, 2, 0, "22018", {}, 0, false},
      {"90", SQL_INTERVAL_MINUTE_TO_SECOND, INTERVAL_MINUTE_TO_SECOND, 2, 6, "", {90, 0}, 0, false},
      {"1:30", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 6, "", {90}, 0, false},
      {"48:00", SQL_INTERVAL_DAY, INTERVAL_DAY, 2, 0, "", {2}, 0, false},
      {"1:30", SQL_INTERVAL_HOUR, INTERVAL_HOUR, 2, 0, "22015 large", {}, 0, false},
      {"0:60", SQL_INTERVAL_HOUR, INTERVAL_HOUR, 2, 0, "", {1}, 0, false},
      {"1.5", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 1, "", {1}, 5, false},
      {"1.55", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 1, "22015 large", {1}, 5, false},
      {"-1.55", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 1, "22015 small", {1}, 5, true},
      // Zeros beyond the precision lose nothing.
      {"1.50", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 1, "", {1}, 5, false},
      {"1.0000000001", SQL_INTERVAL_SECOND, INTERVAL_SECOND, 2, 6, "22015", {}, 0, false},
      {"INTERVAL -'2' DAY", SQL_INTERVAL_DAY, INTERVAL_DAY, 2, 0, "", {2}, 0, true},
      {"12:34", SQL_INTERVAL_HOUR_TO_MINUTE, INTERVAL_HOUR_TO_MINUTE, 2, 0, "", {12, 34}, 0, false},
      {"1 02:03", SQL_INTERVAL_DAY_TO_MINUTE, INTERVAL_DAY_TO_MINUTE, 2, 0, "", {1, 2, 3}, 0, false},
      {"100:00:01.5", SQL_INTERVAL_HOUR_TO_SECOND, INTERVAL_HOUR_TO_SECOND, 3, 3, "", {100, 0, 1}, 500, false},
      {"", SQL_INTERVAL_DAY, INTERVAL_DAY, 2, 0, "22018", {}, 0, false},
      {"1 x", SQL_INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_HOUR, 2, 0, "22018", {}, 0, false},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ParamRun run = Text(c.text, c.sqlType, [&](SqlTypeMetadata& m) {
      // For intervals this sets the leading precision, the number of digits allowed in the first
      // field: with 2, the text 123 is refused as 22015.
      m.SetLengthOrIntervalPrecision(c.leading);
      m.SetPrecision(c.fraction);
    });
    EXPECT_EQ(c.outcome, run.outcome);
    // An empty list marks rows whose stored value is not checked. The 1.55 rows are refused yet
    // list fields, because the value still holds 1 second and the fraction cut to 5.
    if (c.fields.empty()) continue;
    const IntervalFields::IntervalValue value =
        IntervalToOtherTypesConversion::ReadHolder(c.kind, run.bytes.data());
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(c.kind);
    // first and last are both inclusive positions in the field array, hence the + 1 for the end of
    // the range.
    EXPECT_EQ(c.fields, std::vector<std::uint64_t>(value.field + kind.first,
                                                   value.field + kind.last + 1));
    EXPECT_EQ(c.fractionField, value.fraction);
    EXPECT_EQ(c.isNegative, value.isNegative);
  }
}

// A time alone takes today's local date.
TEST_F(CharacterSourceToSqlTest, ATimeAloneIsToday) {
  // Read before the conversion, so that this reading and the one taken afterwards enclose the
  // moment at which the converter looks up the date.
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  const ParamRun run = Text("10:30:00", SQL_TYPE_TIMESTAMP);
  EXPECT_EQ("", run.outcome);
  TDWTimestamp ts;
  std::memcpy(static_cast<void*>(&ts), run.bytes.data(), sizeof(ts));
  // Around midnight the day may have turned between the two readings.
  std::tm after {};
  const std::time_t later = std::time(nullptr);
  localtime_r(&later, &after);
  EXPECT_TRUE((local.tm_mday == ts.m_day) || (after.tm_mday == ts.m_day));
  // tm_year counts from 1900, whereas the stored year is the full one.
  EXPECT_EQ(1900 + after.tm_year, ts.m_year);
  EXPECT_EQ(10, ts.m_hour);
  EXPECT_EQ(30, ts.m_minute);
}

}  // namespace
