// Character values fetched as text (copied or transcoded), as binary, and read as numbers,
// bits and GUIDs.
#include "SqlToCHarness.h"

#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <clocale>
#include <cstdlib>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class CharacterToCTest : public SqlToCTest {
protected:
  AutoPtr<SqlData> Text(std::int16_t in_sqlType, const std::string& in_bytes,
                        EncodingType in_encoding) {
    AutoPtr<SqlData> value = MakeValue(in_sqlType, in_bytes);
    value->GetMetadata()->SetEncoding(in_encoding);
    return value;
  }
};

struct CopyCase {
  const char* name;
  EncodingType encoding;  // both sides
  std::int16_t cType;
  std::string text;  // stored bytes
  std::int64_t capacity;
  bool nullTarget;
  std::string written;  // the target's leading bytes
  std::string outcome;
};

// Same encoding on both sides: copied unchanged, cut at a code unit, terminated.
TEST_F(CharacterToCTest, SameEncodingCopiesCutAtACodeUnit) {
  const std::string six = "abcdef";
  const std::string u16 = Encode("abcd", "UTF-16LE");
  const std::string u32 = Encode("abc", "UTF-32LE");
  const std::string pair = Encode("a\xF0\x9F\x98\x80", "UTF-16LE");  // a, then a surrogate pair
  const CopyCase cases[] = {
      {"fits", ENC_UTF8, SQL_C_CHAR, six, 7, false, six + '\0', ""},
      {"one short", ENC_UTF8, SQL_C_CHAR, six, 6, false, "abcde" + std::string(1, '\0'), "01004"},
      {"one byte", ENC_UTF8, SQL_C_CHAR, six, 1, false, std::string(1, '\0'), "01004"},
      {"probe", ENC_UTF8, SQL_C_CHAR, six, 0, false, "", "01004"},
      {"no target", ENC_UTF8, SQL_C_CHAR, six, 0, true, "", ""},
      {"utf16 cut", ENC_UTF16_LE, SQL_C_WCHAR, u16, 7, false, u16.substr(0, 4) + std::string(2, '\0'), "01004"},
      {"utf16 fits", ENC_UTF16_LE, SQL_C_WCHAR, u16, 10, false, u16 + std::string(2, '\0'), ""},
      {"utf16 below a unit", ENC_UTF16_LE, SQL_C_WCHAR, u16, 1, false, "", "01004"},
      {"surrogate split", ENC_UTF16_LE, SQL_C_WCHAR, pair, 6, false, pair.substr(0, 4) + std::string(2, '\0'), "01004"},
      {"utf32 cut", ENC_UTF32_LE, SQL_C_WCHAR, u32, 11, false, u32.substr(0, 4) + std::string(4, '\0'), "01004"},
      {"utf32 below a unit", ENC_UTF32_LE, SQL_C_WCHAR, u32, 3, false, "", "01004"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    AutoPtr<SqlData> value =
        Text((SQL_C_WCHAR == c.cType) ? SQL_WVARCHAR : SQL_VARCHAR, c.text, c.encoding);
    const ConversionRun run = Run(*value, c.cType, c.capacity, c.nullTarget,
                                  [&](SqlCTypeMetadata& m) { m.SetEncoding(c.encoding); });
    EXPECT_EQ(c.written, run.bytes.substr(0, c.written.size()));
    if (c.written.empty()) {
      EXPECT_TRUE(run.untouched);
    }
    EXPECT_EQ(static_cast<std::int64_t>(c.text.size()), run.length);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_TRUE(run.guardsIntact);
  }
}

// Different encodings: whole characters only, the length of the whole text in the target
// encoding as iconv counts it.
TEST_F(CharacterToCTest, DifferentEncodingsTranscodeWholeCharacters) {
  const std::string accented = "h\xC3\xA9llo";  // UTF-8
  const std::string longText(3000, 'x');
  struct TranscodeCase {
    const char* name;
    std::int16_t sqlType;
    EncodingType from;
    std::string source;
    std::int16_t cType;
    EncodingType to;
    const char* toName;
    std::string utf8;  // the whole text
    std::int64_t capacity;
    bool nullTarget;
    std::string written;  // UTF-8 of what fits before the terminator
    std::string outcome;
  };
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  const TranscodeCase cases[] = {
      {"fits", SQL_VARCHAR, ENC_UTF8, accented, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", accented, 12, false, accented, ""},
      {"cut", SQL_VARCHAR, ENC_UTF8, accented, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", accented, 6, false, "h\xC3\xA9", "01004"},
      {"no target", SQL_VARCHAR, ENC_UTF8, accented, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", accented, 0, true, "", ""},
      {"below a unit", SQL_VARCHAR, ENC_UTF8, accented, SQL_C_WCHAR, ENC_UTF16_LE, "UTF-16LE", accented, 1, false, "", "01004"},
      {"long", SQL_LONGVARCHAR, ENC_UTF8, longText, SQL_C_WCHAR, ENC_UTF32_LE, "UTF-32LE", longText, 12, false, "xx", "01004"},
      {"wide to narrow", SQL_WVARCHAR, ENC_UTF16_LE, Encode(japanese, "UTF-16LE"), SQL_C_CHAR, ENC_UTF8, "UTF-8", japanese, 5, false, "\xE6\x97\xA5", "01004"},
  };
  for (const TranscodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AutoPtr<SqlData> value = Text(c.sqlType, c.source, c.from);
    const ConversionRun run = Run(*value, c.cType, c.capacity, c.nullTarget,
                                  [&](SqlCTypeMetadata& m) { m.SetEncoding(c.to); });
    const std::string whole = Encode(c.utf8, c.toName);
    EXPECT_EQ(static_cast<std::int64_t>(whole.size()), run.length);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_TRUE(run.guardsIntact);
    if (!c.nullTarget && (c.capacity >= 2)) {
      const std::string expected = Encode(c.written, c.toName);
      EXPECT_EQ(expected, run.bytes.substr(0, expected.size()));
    }
    if (c.nullTarget || (c.capacity < 2)) {
      EXPECT_TRUE(run.untouched);
    }
  }
}


TEST_F(CharacterToCTest, BuilderChoosesByEncodings) {
  struct ChoiceCase {
    EncodingType sql;
    EncodingType c;
    int expected;  // code-unit size of the copy, 0 for the transcoder
  };
  const ChoiceCase cases[] = {
      {ENC_UTF8, ENC_UTF8, 1}, {ENC_UTF16_LE, ENC_UTF16_LE, 2}, {ENC_UTF32_LE, ENC_UTF32_LE, 4},
      {ENC_UTF8, ENC_UTF16_LE, 0}, {ENC_UTF16_LE, ENC_UTF8, 0},
  };
  for (const ChoiceCase& c : cases) {
    for (std::int16_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      AutoPtr<SqlData> value = Text(SQL_WVARCHAR, "", c.sql);
      SqlCData target(m_cMetadataFactory, cType);
      target.GetMetadata()->SetEncoding(c.c);
      AutoPtr<ISqlToCConverter> converter =
          m_converterFactory.CreateNewSqlToCConverter(*value, target, &m_warnings);
      ISqlToCConverter* raw = converter.Get();
      const int chosen =
          dynamic_cast<TavSqlToCConverter<CharToCharIdentEncCvtFunctor<1>>*>(raw) ? 1
          : dynamic_cast<TavSqlToCConverter<CharToCharIdentEncCvtFunctor<2>>*>(raw) ? 2
          : dynamic_cast<TavSqlToCConverter<CharToCharIdentEncCvtFunctor<4>>*>(raw) ? 4
          : dynamic_cast<TavSqlToCConverter<CharToFromWCharCvtFunctor>*>(raw) ? 0
                                                                              : -1;
      EXPECT_EQ(c.expected, chosen);
    }
  }
}

TEST_F(CharacterToCTest, BinaryTargetGetsTheStoredBytes) {
  const std::string wide = Encode("ab", "UTF-16LE");
  struct BinaryCase {
    std::int16_t sqlType;
    std::string stored;
    std::int64_t capacity;
    std::string outcome;
  };
  const BinaryCase cases[] = {
      {SQL_CHAR, "abcdef", 3, "01004"},
      {SQL_VARCHAR, "abcdef", 6, ""},
      {SQL_WCHAR, wide, 4, ""},
  };
  for (const BinaryCase& c : cases) {
    AutoPtr<SqlData> value = MakeValue(c.sqlType, c.stored);
    const ConversionRun run = Run(*value, SQL_C_BINARY, c.capacity);
    EXPECT_EQ(c.stored.substr(0, static_cast<std::size_t>(c.capacity)), run.bytes);
    EXPECT_EQ(static_cast<std::int64_t>(c.stored.size()), run.length);
    EXPECT_EQ(c.outcome, run.outcome);
  }
}

struct ParseCase {
  std::string text;
  std::int16_t cType;
  std::string value;  // the bytes the target must hold, "" when not checked
  std::string outcome;
};

template <typename T>
std::string V(T in_value) {
  return Raw(in_value);
}

// Narrow and wide text give the same value and outcome for every numeric, bit and GUID target.
TEST_F(CharacterToCTest, TextReadsAsNumbersBitsAndGuids) {
  const double inf = std::numeric_limits<double>::infinity();
  SQLGUID guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  const ParseCase cases[] = {
      {" 42  ", SQL_C_SLONG, V<std::int32_t>(42), ""},
      {"4\t2", SQL_C_SLONG, "", "22018"},
      {"42\t", SQL_C_SLONG, "", "22018"},
      {"12.50", SQL_C_SLONG, V<std::int32_t>(12), "01S07 down"},
      {"-12.50", SQL_C_SLONG, V<std::int32_t>(-12), "01S07 up"},
      {"12.00", SQL_C_SLONG, V<std::int32_t>(12), ""},
      {"1E3", SQL_C_SSHORT, V<std::int16_t>(1000), ""},
      {"128", SQL_C_STINYINT, "", "22003 large"},
      {"-129", SQL_C_STINYINT, "", "22003 small"},
      {"-128", SQL_C_TINYINT, V<std::int8_t>(-128), ""},
      {"255", SQL_C_UTINYINT, V<std::uint8_t>(255), ""},
      {"-1", SQL_C_UTINYINT, "", "22003 small"},
      {"65535", SQL_C_USHORT, V<std::uint16_t>(65535), ""},
      {"4294967296", SQL_C_ULONG, "", "22003 large"},
      {"-0.5", SQL_C_UBIGINT, V<std::uint64_t>(0), "01S07 up"},
      {"9223372036854775807", SQL_C_SBIGINT, V<std::int64_t>(INT64_MAX), ""},
      {"9223372036854775808", SQL_C_SBIGINT, "", "22003 large"},
      {"18446744073709551615", SQL_C_UBIGINT, V<std::uint64_t>(UINT64_MAX), ""},
      {"infinityx", SQL_C_SLONG, "", "22018"},
      {"in", SQL_C_SLONG, "", "22018"},
      {"", SQL_C_SLONG, "", "22018"},
      {"   ", SQL_C_SLONG, "", "22018"},
      {std::string(140, '1'), SQL_C_SBIGINT, "", "22003"},
      {"inf", SQL_C_DOUBLE, V(inf), ""},
      {"-INFINITY", SQL_C_DOUBLE, V(-inf), ""},
      {"1e400", SQL_C_DOUBLE, "", "22003 large"},
      {"-1e400", SQL_C_DOUBLE, "", "22003 small"},
      {"1e-320", SQL_C_DOUBLE, V(1e-320), ""},
      {"1e-400", SQL_C_DOUBLE, V(0.0), ""},
      {"-1e-32768", SQL_C_DOUBLE, V(-0.0), ""},
      {"0e99999", SQL_C_DOUBLE, V(0.0), ""},
      {"0e99999", SQL_C_SLONG, V<std::int32_t>(0), ""},
      {"1e-32768", SQL_C_SLONG, V<std::int32_t>(0), "01S07 down"},
      {"1e32768", SQL_C_SLONG, "", "22003"},
      {" 0.1 ", SQL_C_DOUBLE, V(0.1), ""},
      {"1e39", SQL_C_FLOAT, "", "22003 large"},
      {"0.1", SQL_C_FLOAT, V(0.1f), ""},
      {"1e-39", SQL_C_FLOAT, V(std::strtof("1e-39", nullptr)), ""},
      {"7e-46", SQL_C_FLOAT, V(0.0f), ""},
      {"8e-46", SQL_C_FLOAT, V(std::strtof("8e-46", nullptr)), ""},
      {"16777217", SQL_C_FLOAT, V(16777216.0f), ""},
      {"1.0000000596046447753906250001", SQL_C_FLOAT,
       V(std::strtof("1.0000000596046447753906250001", nullptr)), ""},
      {"1.00000017881393432617187500001", SQL_C_FLOAT,
       V(std::strtof("1.00000017881393432617187500001", nullptr)), ""},
      {"3.4028235677973366e38", SQL_C_FLOAT, V(FLT_MAX), ""},
      {"3.4028235677973367e38", SQL_C_FLOAT, "", "22003 large"},
      {"0x10", SQL_C_DOUBLE, "", "22018"},
      {"\t1", SQL_C_DOUBLE, "", "22018"},
      {"", SQL_C_DOUBLE, "", "22018"},
      {"1", SQL_C_BIT, V<unsigned char>(1), ""},
      {" 0 ", SQL_C_BIT, V<unsigned char>(0), ""},
      {"0.4", SQL_C_BIT, V<unsigned char>(0), "01S07 down"},
      {"1.7", SQL_C_BIT, V<unsigned char>(1), "01S07 down"},
      {"2", SQL_C_BIT, "", "22003 large"},
      {"-1", SQL_C_BIT, "", "22003 small"},
      {"yes", SQL_C_BIT, "", "22018"},
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}", SQL_C_GUID, V(guid), ""},
      {" {guid '00112233-4455-6677-8899-aabbccddeeff'}", SQL_C_GUID, V(guid), ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << c.cType);
    for (const bool wide : {false, true}) {
      AutoPtr<SqlData> value = wide ? Text(SQL_WVARCHAR, Encode(c.text, "UTF-16LE"), ENC_UTF16_LE)
                                    : Text(SQL_VARCHAR, c.text, ENC_UTF8);
      // SQLGUID is written whole whatever length the application declared, as every
      // fixed-size C type is; the other types take their size from their description.
      const ConversionRun run = Run(*value, c.cType, sizeof(SQLGUID));
      EXPECT_EQ(c.outcome, run.outcome) << (wide ? "wide" : "narrow");
      if (!c.value.empty()) {
        EXPECT_EQ(c.value, run.bytes) << (wide ? "wide" : "narrow");
      }
      EXPECT_TRUE(run.guardsIntact);
      const ConversionRun probe = Run(*value, c.cType, 0, true);
      EXPECT_EQ(c.outcome, probe.outcome) << "without a target";
    }
  }
}

struct LiteralCase {
  std::string text;
  std::int16_t cType;
  std::string outcome;
  const char* rule;  // the row of the ODBC character-to-C table that decides
};

// Text that is no literal of the target's type is an invalid character value (22018), for
// every target and whether or not a buffer is given; 22003 stays for literals whose value the
// target cannot hold.
TEST_F(CharacterToCTest, TextThatIsNoLiteralOfTheTargetIsInvalidNotOutOfRange) {
  const char* const NOT_NUMERIC = "not a numeric literal: 22018";
  const char* const NOT_DATE = "not a date literal: 22018";
  const char* const NOT_TIME = "not a time literal: 22018";
  const char* const NOT_TIMESTAMP = "not a timestamp literal: 22018";
  const char* const NOT_GUID = "not a GUID: 22018";
  const char* const BEYOND = "a numeric literal beyond the type: 22003";
  const LiteralCase cases[] = {
      {"", SQL_C_BIT, "22018", NOT_NUMERIC},
      {"   ", SQL_C_BIT, "22018", NOT_NUMERIC},
      {"NaN", SQL_C_BIT, "22018", NOT_NUMERIC},
      {"inf", SQL_C_BIT, "22018", NOT_NUMERIC},
      {"nan", SQL_C_SLONG, "22018", NOT_NUMERIC},
      {"NaN", SQL_C_STINYINT, "22018", NOT_NUMERIC},
      {"inf", SQL_C_SLONG, "22018", NOT_NUMERIC},
      {"Infinity", SQL_C_SBIGINT, "22018", NOT_NUMERIC},
      {"-inf", SQL_C_SSHORT, "22018", NOT_NUMERIC},
      {" -INFINITY ", SQL_C_UBIGINT, "22018", NOT_NUMERIC},
      {"NaN", SQL_C_NUMERIC, "22018", NOT_NUMERIC},
      {"-INF", SQL_C_NUMERIC, "22018", NOT_NUMERIC},
      {"-", SQL_C_SLONG, "22018", NOT_NUMERIC},
      {"+", SQL_C_SBIGINT, "22018", NOT_NUMERIC},
      {" - ", SQL_C_UTINYINT, "22018", NOT_NUMERIC},
      {".", SQL_C_SSHORT, "22018", NOT_NUMERIC},
      {"-.", SQL_C_NUMERIC, "22018", NOT_NUMERIC},
      {"+", SQL_C_BIT, "22018", NOT_NUMERIC},
      {"-", SQL_C_DOUBLE, "22018", NOT_NUMERIC},
      {".", SQL_C_FLOAT, "22018", NOT_NUMERIC},
      {"0.0x", SQL_C_SLONG, "22018", NOT_NUMERIC},
      {"1e", SQL_C_FLOAT, "22018", NOT_NUMERIC},
      {"", SQL_C_TYPE_DATE, "22018", NOT_DATE},
      {"   ", SQL_C_TYPE_DATE, "22018", NOT_DATE},
      {"{x '2024-02-29'}", SQL_C_TYPE_DATE, "22018", NOT_DATE},
      {"{D '2024-02-29'}", SQL_C_TYPE_DATE, "22018", NOT_DATE},
      {"", SQL_C_TYPE_TIME, "22018", NOT_TIME},
      {"   ", SQL_C_TYPE_TIME, "22018", NOT_TIME},
      {"", SQL_C_TYPE_TIMESTAMP, "22018", NOT_TIMESTAMP},
      {"   ", SQL_C_TYPE_TIMESTAMP, "22018", NOT_TIMESTAMP},
      {"{x '2024-02-29 12:34:56.5'}", SQL_C_TYPE_TIMESTAMP, "22018", NOT_TIMESTAMP},
      {"", SQL_C_GUID, "22018", NOT_GUID},
      {"   ", SQL_C_GUID, "22018", NOT_GUID},
      {"00112233-4455-6677-8899-AABBCCDDEEFG", SQL_C_GUID, "22018", NOT_GUID},
      {"00112233-4455-6677-8899-AABBCCDDEEF", SQL_C_GUID, "22018", NOT_GUID},
      {"{guid '00112233-4455-6677-8899-AABBCCDDEEFF'", SQL_C_GUID, "22018", NOT_GUID},
      {"NaN", SQL_C_GUID, "22018", NOT_GUID},
      {"128", SQL_C_STINYINT, "22003 large", BEYOND},
      {"-1", SQL_C_UTINYINT, "22003 small", BEYOND},
      {"1e20", SQL_C_SBIGINT, "22003 large", BEYOND},
      {"2", SQL_C_BIT, "22003 large", BEYOND},
      {std::string(140, '9'), SQL_C_NUMERIC, "22003", BEYOND},
      {"1e400", SQL_C_DOUBLE, "22003 large", BEYOND},
      {"1e32768", SQL_C_SLONG, "22003", BEYOND},
      {"-1e32768", SQL_C_NUMERIC, "22003", BEYOND},
      {"1e32768", SQL_C_FLOAT, "22003 large", BEYOND},
      {"1e32768", SQL_C_BIT, "22003", BEYOND},
      {std::string(400, '9'), SQL_C_BIT, "22003", BEYOND},
      {"-1e32768", SQL_C_BIT, "22003", BEYOND},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << c.cType << ": " << c.rule);
    for (const bool wide : {false, true}) {
      AutoPtr<SqlData> value = wide ? Text(SQL_WVARCHAR, Encode(c.text, "UTF-16LE"), ENC_UTF16_LE)
                                    : Text(SQL_VARCHAR, c.text, ENC_UTF8);
      const ConversionRun run = Run(*value, c.cType, 0);
      EXPECT_EQ(c.outcome, run.outcome) << (wide ? "wide" : "narrow");
      EXPECT_TRUE(run.guardsIntact);
      EXPECT_EQ(c.outcome, Run(*value, c.cType, 0, true).outcome) << "without a target";
    }
  }
}

TEST_F(CharacterToCTest, TextFillsTheNumericStructureAtTheDescribedPrecisionAndScale) {
  const NumericCase cases[] = {
      {"123.456", 5, 2, 12345, 1, "01S07 down"},
      {"123.456", 4, 2, 0, 0, "22003 large"},
      {"-1.5", 38, 0, 1, 0, "01S07 up"},
      {" 1e2 ", 38, 0, 100, 1, ""},
      {"abc", 38, 0, 0, 0, "22018"},
      {std::string(140, '9'), 38, 0, 0, 0, "22003"},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.value);
    for (const bool wide : {false, true}) {
      AutoPtr<SqlData> value = wide ? Text(SQL_WCHAR, Encode(c.value, "UTF-16LE"), ENC_UTF16_LE)
                                    : Text(SQL_CHAR, c.value, ENC_UTF8);
      ExpectNumeric(*value, c);
    }
  }
}

TEST_F(CharacterToCTest, WideTextBeyondOneByteIsInvalid) {
  struct WideCase {
    std::string bytes;
    EncodingType encoding;
    std::int16_t cType;
    std::string outcome;
  };
  const WideCase cases[] = {
      {Encode("4\xC4\x80", "UTF-16LE"), ENC_UTF16_LE, SQL_C_SLONG, "22018"},  // U+0100
      {Encode("1", "UTF-32LE"), ENC_UTF32_LE, SQL_C_BIT, ""},
      {Encode("42", "UTF-16BE"), ENC_UTF16_BE, SQL_C_SLONG, ""},
      {"", ENC_UTF16_LE, SQL_C_SLONG, "22018"},
      {Encode("1", "UTF-16LE") + "\x20", ENC_UTF16_LE, SQL_C_DOUBLE, ""},  // a partial unit
      {Encode("\xE2\x82\xAC", "UTF-16LE"), ENC_UTF16_LE, SQL_C_GUID, "22018"},
  };
  for (const WideCase& c : cases) {
    AutoPtr<SqlData> value = Text(SQL_WLONGVARCHAR, c.bytes, c.encoding);
    EXPECT_EQ(c.outcome, Run(*value, c.cType, 0).outcome);
  }
}

// A column-wise caller that hands a double's functor a smaller buffer gets nothing written
// rather than a copy past its end.
TEST_F(CharacterToCTest, ApproximateTargetTooSmallForTheValueIsLeftAlone) {
  AutoPtr<SqlData> value = Text(SQL_VARCHAR, "inf", ENC_UTF8);
  SqlCData target(m_cMetadataFactory, SQL_C_DOUBLE);
  const SqlToCBuildContext context{*value->GetMetadata(), *target.GetMetadata(), 8, ENC_UTF16_LE};
  SqlToCFunctor<TDW_SQL_VARCHAR, TDW_C_DOUBLE> functor(context);
  GuardedBuffer buffer(4);
  std::int64_t length = 4;
  RecordingConversionListener listener;
  functor("inf", 3, buffer.Data(), length, listener);
  EXPECT_TRUE(buffer.Untouched());
  EXPECT_TRUE(buffer.GuardsIntact());
  EXPECT_EQ(4, length);
}

// Reading numbers ignores the host's locale: a comma-decimal locale changes nothing.
TEST_F(CharacterToCTest, ParsingIgnoresTheHostLocale) {
#ifdef QUARN_TEST_LOCALE_DIR
  setenv("LOCPATH", QUARN_TEST_LOCALE_DIR, 1);
#endif
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (nullptr == std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
  AutoPtr<SqlData> value = Text(SQL_VARCHAR, "1.5", ENC_UTF8);
  const ConversionRun run = Run(*value, SQL_C_DOUBLE, 8);
  AutoPtr<SqlData> comma = Text(SQL_VARCHAR, "1,5", ENC_UTF8);
  const ConversionRun commaRun = Run(*comma, SQL_C_DOUBLE, 8);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(V(1.5), run.bytes);
  EXPECT_EQ("22018", commaRun.outcome);
}

}  // namespace
