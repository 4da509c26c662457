// Parameter text into text columns: copied in a shared encoding, transcoded otherwise, and
// never cut: text beyond the column's bytes is refused.
#include "CToSqlHarness.h"

#include "Support/TypedDataWrapper/CToSqlConversion/CharacterCopyFunctors.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class CharacterCopyToSqlTest : public CToSqlTest {};

struct CopyCase {
  const char* name;
  std::int16_t cType;
  const char* cEncoding;  // iconv name of the application's encoding
  EncodingType cEncodingType;
  std::int16_t sqlType;
  const char* sqlEncoding;
  EncodingType sqlEncodingType;
  std::uint64_t sqlLength;
  std::string utf8;  // the text
  std::string outcome;
};

// The value is the text in the column's encoding, as iconv writes it, and as long as that;
// the column's length in characters bounds it by their largest byte count.
TEST_F(CharacterCopyToSqlTest, TextArrivesInTheColumnsEncodingOrIsRefused) {
  const std::string e3 = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three two-byte characters
  const std::string nul("a\0b", 3);
  const std::string emoji = "x\xF0\x9F\x98\x80y";
  const std::string longText(5000, 'q');
  const CopyCase cases[] = {
      {"utf8 within the bytes", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_VARCHAR, "UTF-8", ENC_UTF8, 3, e3, ""},
      {"utf8 beyond the bytes", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_VARCHAR, "UTF-8", ENC_UTF8, 1, "abcdefg", "22001"},
      {"no length bound", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_LONGVARCHAR, "UTF-8", ENC_UTF8, 0, longText, ""},
      {"embedded nul", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_CHAR, "UTF-8", ENC_UTF8, 3, nul, ""},
      {"empty", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_VARCHAR, "UTF-8", ENC_UTF8, 3, "", ""},
      {"utf16 copy", SQL_C_WCHAR, "UTF-16LE", ENC_UTF16_LE, SQL_WVARCHAR, "UTF-16LE", ENC_UTF16_LE, 4, emoji, ""},
      {"utf32 copy", SQL_C_WCHAR, "UTF-32LE", ENC_UTF32_LE, SQL_WCHAR, "UTF-32LE", ENC_UTF32_LE, 4, emoji, ""},
      {"utf16 into utf8", SQL_C_WCHAR, "UTF-16LE", ENC_UTF16_LE, SQL_VARCHAR, "UTF-8", ENC_UTF8, 10, e3 + emoji, ""},
      {"utf16 into a short utf8 column", SQL_C_WCHAR, "UTF-16LE", ENC_UTF16_LE, SQL_VARCHAR, "UTF-8", ENC_UTF8, 2, "abcdefghijk", "22001"},
      {"utf8 into utf16", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_WVARCHAR, "UTF-16LE", ENC_UTF16_LE, 10, e3 + emoji, ""},
      {"utf8 into utf32", SQL_C_CHAR, "UTF-8", ENC_UTF8, SQL_WLONGVARCHAR, "UTF-32LE", ENC_UTF32_LE, 0, longText + e3, ""},
      {"utf32 into latin1", SQL_C_WCHAR, "UTF-32LE", ENC_UTF32_LE, SQL_CHAR, "ISO-8859-1", ENC_LATIN1, 5, "caf\xC3\xA9", ""},
      {"latin1 into utf8", SQL_C_CHAR, "ISO-8859-1", ENC_LATIN1, SQL_VARCHAR, "UTF-8", ENC_UTF8, 4, "caf\xC3\xA9", ""},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Encode(c.utf8, c.cEncoding);
    const ParamRun run = Param(
        c.cType, source, c.sqlType,
        [&](SqlTypeMetadata& m) {
          m.SetLengthOrIntervalPrecision(c.sqlLength);
          m.SetEncoding(c.sqlEncodingType);
        },
        [&](SqlCTypeMetadata& m) { m.SetEncoding(c.cEncodingType); });
    EXPECT_EQ(c.outcome, run.outcome);
    if (c.outcome.empty()) {
      const std::string expected = Encode(c.utf8, c.sqlEncoding);
      EXPECT_EQ(expected, run.bytes);
      EXPECT_EQ(expected.size(), run.converted);
    } else if (c.cEncodingType == c.sqlEncodingType) {
      // A copy that does not fit keeps the bytes it was given, reporting no more.
      EXPECT_EQ(run.length, run.converted);
    } else {
      // A transcode that does not fit leaves an empty value.
      EXPECT_EQ(0u, run.length);
      EXPECT_EQ(0u, run.converted);
    }
  }
}

// One converter serves value after value: a reused value shrinks to each, a NULL passes as
// NULL, and the transcoder keeps its stream converter.
TEST_F(CharacterCopyToSqlTest, OneConverterServesManyValues) {
  AutoPtr<SqlData> target = MakeTarget(SQL_VARCHAR, [](SqlTypeMetadata& m) {
    m.SetLengthOrIntervalPrecision(0);
    m.SetEncoding(ENC_UTF8);
  });
  SqlCData source(m_cMetadataFactory, SQL_C_WCHAR);
  source.GetMetadata()->SetEncoding(ENC_UTF16_LE);
  AutoPtr<ICToSqlConverter> converter =
      m_converterFactory.CreateNewCToSqlConverter(source, *target, &m_warnings);
  auto* transcoder =
      dynamic_cast<TavCToSqlConverter<CToSqlDiffEncodingFunctor>*>(converter.Get());
  ASSERT_NE(nullptr, transcoder);
  const IWStreamConverter* stream = nullptr;
  for (const std::string& text : {std::string(300, 'a'), std::string("xy"), std::string()}) {
    std::string bytes = Encode(text, "UTF-16LE");
    source.SetData(reinterpret_cast<unsigned char*>(&bytes[0]));
    source.SetLength(static_cast<std::int64_t>(bytes.size()));
    const ParamRun run = Settle(converter->Convert(source, *target), *target);
    EXPECT_EQ(text, run.bytes);
    if (!text.empty()) {
      if (nullptr != stream) {
        EXPECT_EQ(stream, transcoder->GetFunctor().GetStreamConverter());
      }
      stream = transcoder->GetFunctor().GetStreamConverter();
    }
  }
  source.SetNull(true);
  EXPECT_TRUE(Settle(converter->Convert(source, *target), *target).isNull);
}

}  // namespace
