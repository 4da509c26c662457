// Data sent at execution time, piece by piece: the rules for pieces, chunking of long values,
// and text re-encoded across pieces (compared with ICU converting the whole text at once).
#include "DataProcessing/PushedParamConverter.h"

#include "DescriptorTestSupport.h"
#include "RecordingWarningListener.h"

#include "Descriptor/AppDescriptor.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Descriptor/ParameterSets.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::ParameterSets;
using Quarn::ODBC::PushedParamConverter;

// Descriptor fields that hold integers are passed in the pointer argument itself. Going through
// intptr_t gives the value the width of a pointer first.
SQLPOINTER AsPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

// Each chunk as its bytes, "NULL" or "DEFAULT".
class RecordingTarget : public Quarn::ODBC::ConversionTarget {
public:
  // A null chunk stands for the default value, so it must be tested before IsNull is called on it.
  // The bytes are copied with their length, which keeps embedded zeros and makes the record
  // independent of the chunk's buffer.
  void Process(Quarn::Support::SqlData* in_chunk) override {
    if (nullptr == in_chunk)
      m_chunks.push_back("DEFAULT");
    else if (in_chunk->IsNull())
      m_chunks.push_back("NULL");
    else
      m_chunks.emplace_back(reinterpret_cast<const char*>(in_chunk->GetBuffer()),
                            in_chunk->GetLength());
  }
  // Meant for values made of data only: the markers for NULL and default would be joined in as if
  // they were text.
  std::string Joined() const {
    std::string all;
    for (const std::string& chunk : m_chunks)
      all += chunk;
    return all;
  }
  std::vector<std::string> m_chunks;
};

class PushedParamConverterTest : public DescriptorFixture {
protected:
  PushedParamConverterTest()
      : m_ipd(nullptr, &m_messages, nullptr, &m_owner),
        m_apd(nullptr, &m_messages, nullptr, false, m_lock, nullptr, m_connection),
        m_sets(1, nullptr, true) {}

  // Parameter 1: the SQL type, its column size and encoding; the C type and its encoding.
  void Bind(SQLSMALLINT in_sqlType, std::int64_t in_columnSize, SQLSMALLINT in_cType,
            Quarn::Support::EncodingType in_cEncoding = Quarn::Support::ENC_UTF8,
            Quarn::Support::EncodingType in_sqlEncoding = Quarn::Support::ENC_UTF8) {
    // A failed assertion leaves only this function, so the calling test carries on with a
    // half-bound parameter.
    m_ipd.FindOrCreateRecord(1);
    ASSERT_EQ(SQL_SUCCESS,
              m_ipd.SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE, AsPointer(in_sqlType), 0));
    // A negative size leaves the length as the type set it; the integer and date cases use this.
    if (0 <= in_columnSize) {
      ASSERT_EQ(SQL_SUCCESS,
                m_ipd.SQLSetDescFieldW(1, SQL_DESC_LENGTH, AsPointer(in_columnSize), 0));
    }
    m_ipd.FindOrCreateRecord(1).GetMetadata()->SetEncoding(in_sqlEncoding);
    // The data pointer 1 is only a non-null token and must not be dereferenced. The data itself
    // arrives through PutData, because the length and indicator both point to m_token, which says
    // data at execution.
    m_apd.SqlBindCol(1, in_cType, 0, AsPointer(1), &m_token, &m_token);
    m_apd.FindOrCreateRecord(1).GetSqlCData().GetMetadata()->SetEncoding(in_cEncoding);
  }

  // Returns a converter that already has its first value open, so PutData can follow at once. It
  // throws when the value cannot be started, and the converter is then lost to the caller.
  std::unique_ptr<PushedParamConverter> Start(std::uint64_t in_chunkSize = 65532) {
    std::unique_ptr<PushedParamConverter> converter(
        new PushedParamConverter(m_apd, m_ipd, &m_listener, m_connection, in_chunkSize));
    converter->OnNewPushedParam({1, 1}, m_sets, false);
    return converter;
  }

  // The key, row and column of what the call threw; "" when it did not.
  template <typename Call>
  static std::string Failure(Call in_call) {
    // Only ErrorException is turned into text, such as "StrRightTruncErr@1,1". Anything else
    // passes through and fails the test.
    try {
      in_call();
    } catch (const Quarn::Support::ErrorException& e) {
      return e.GetMessageKeyOrText().GetAsUTF8() + "@" + std::to_string(e.GetRowNumber()) + "," +
             std::to_string(e.GetColumnNumber());
    }
    return "";
  }

  // Bound by address, so it has to live as long as the binding in m_apd.
  SQLLEN m_token = SQL_DATA_AT_EXEC;
  // Declared before m_apd, whose constructor receives it: members are initialized in the order of
  // their declaration.
  Quarn::Support::CriticalSection m_lock;
  Quarn::ODBC::ImplParamDescriptor m_ipd;
  Quarn::ODBC::ImplicitAppDescriptor m_apd;
  QuarnTest::RecordingWarningListener m_listener;
  ParameterSets m_sets;
  RecordingTarget m_target;
};

TEST_F(PushedParamConverterTest, EnforcesTheRulesForPieces) {
  struct Piece {
    const char* m_data;  // null: a null pointer
    SQLLEN m_length;
  };
  struct Case {
    const char* m_name;
    SQLSMALLINT m_sqlType;
    std::int64_t m_columnSize;
    SQLSMALLINT m_cType;
    std::vector<Piece> m_pieces;
    std::vector<std::string> m_chunks;  // delivered before the failure, if any
    std::string m_failure;              // of the last piece
  };
  // The cases keep a raw pointer to these four bytes, so the variable must outlive them.
  const std::int32_t seven = 7;
  const char* number = reinterpret_cast<const char*>(&seven);
  // The first case has a column of 5: "abc" fits, "def" brings the total to 6, and the error comes
  // only after the second chunk was delivered. The length -7 is none of the negative values with a
  // meaning, so it fails before any chunk. In the hexadecimal case every two digits make one byte,
  // in either letter case.
  const Case cases[] = {
      {"text beyond the column size is refused after it was pushed", SQL_VARCHAR, 5, SQL_C_CHAR,
       {{"abc", 3}, {"def", 3}}, {"abc", "def"}, "StrRightTruncErr@1,1"},
      {"NULL, then more", SQL_VARCHAR, 5, SQL_C_CHAR, {{"abc", SQL_NULL_DATA}, {"d", 1}},
       {"NULL"}, "SendConcatDataForDefaultOrNullParam@1,1"},
      {"default, then more", SQL_VARCHAR, 5, SQL_C_CHAR, {{"abc", SQL_DEFAULT_PARAM}, {"d", 1}},
       {"DEFAULT"}, "SendConcatDataForDefaultOrNullParam@1,1"},
      {"NULL after data", SQL_VARCHAR, 5, SQL_C_CHAR, {{"ab", 2}, {"c", SQL_NULL_DATA}}, {"ab"},
       "SendConcatDataForDefaultOrNullParam@1,1"},
      {"a number in two pieces", SQL_INTEGER, -1, SQL_C_SLONG, {{number, 4}, {number, 4}},
       {std::string(number, 4)}, "SendNonCharBinaryConcatData@1,1"},
      {"an empty piece is one empty chunk", SQL_VARCHAR, 5, SQL_C_CHAR, {{"", 0}}, {""}, ""},
      {"NTS", SQL_VARCHAR, 5, SQL_C_CHAR, {{"ab", SQL_NTS}, {"cd", SQL_NTS}}, {"ab", "cd"}, ""},
      {"negative length", SQL_VARCHAR, 5, SQL_C_CHAR, {{"ab", -7}}, {}, "InvalidStrOrBuffLen@1,1"},
      {"null data with a length", SQL_VARCHAR, 5, SQL_C_CHAR, {{nullptr, 3}}, {},
       "InvalidNullPointerInputParamConv@1,1"},
      {"hexadecimal text in pieces", SQL_VARBINARY, 0, SQL_C_CHAR, {{"0a0B", 4}, {"ff", 2}},
       {"\x0a\x0b", "\xff"}, ""},
      {"a number as text, bounded by the column", SQL_VARCHAR, 1, SQL_C_SLONG, {{number, 4}},
       {"7"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    // Each case binds parameter 1 again on the same descriptors, so the converter is created
    // afterwards and the shared target is emptied.
    Bind(c.m_sqlType, c.m_columnSize, c.m_cType);
    std::unique_ptr<PushedParamConverter> converter = Start();
    m_target.m_chunks.clear();
    std::string failure;
    for (const Piece& piece : c.m_pieces) {
      // Stops at the first failure, so a piece that fails too early shows up as missing chunks.
      failure = Failure([&] { converter->PutData(piece.m_data, piece.m_length, m_target); });
      if (!failure.empty())
        break;
    }
    EXPECT_EQ(c.m_failure, failure);
    EXPECT_EQ(c.m_chunks, m_target.m_chunks);
  }
}

TEST_F(PushedParamConverterTest, SplitsLongValuesIntoChunksOfTheDriversSize) {
  Bind(SQL_LONGVARBINARY, 0, SQL_C_BINARY);
  // 200000 is three chunks of 65532, together 196596, and a rest of 3404.
  const std::string value(200000, '\x5a');
  std::unique_ptr<PushedParamConverter> converter;
  ASSERT_EQ("", Failure([&] {
    // Started inside the call so that a failure to open the value is reported as text too.
    converter = Start();
    converter->PutData(value.data(), static_cast<SQLLEN>(value.size()), m_target);
  }));
  ASSERT_EQ(4u, m_target.m_chunks.size());
  EXPECT_EQ(65532u, m_target.m_chunks[0].size());
  EXPECT_EQ(65532u, m_target.m_chunks[2].size());
  EXPECT_EQ(3404u, m_target.m_chunks[3].size());
  EXPECT_EQ(value, m_target.Joined());

  // A chunk size below 16 counts as 16 instead of never advancing.
  m_target.m_chunks.clear();
  // With the minimum of 16, the 40 bytes arrive as 16, 16 and 8.
  converter = Start(0);
  converter->PutData(value.data(), 40, m_target);
  EXPECT_EQ((std::vector<std::string>{value.substr(0, 16), value.substr(0, 16),
                                      value.substr(0, 8)}),
            m_target.m_chunks);
}

std::string Utf16FromUtf8(const std::string& in_text) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 needs at most two bytes for each byte of UTF-8, so four and a small reserve leave room
  // for the terminator too. The returned length excludes the terminator, and the string is cut to
  // it.
  std::string out(in_text.size() * 4 + 8, '\0');
  const int32_t length = ucnv_convert("UTF-16LE", "UTF-8", &out[0],
                                      static_cast<int32_t>(out.size()), in_text.data(),
                                      static_cast<int32_t>(in_text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST_F(PushedParamConverterTest, ReEncodesTextSplitAnywhereAcrossPiecesLikeICUDoesAtOnce) {
  Bind(SQL_WLONGVARCHAR, 0, SQL_C_CHAR, Quarn::Support::ENC_UTF8,
       Quarn::Support::ENC_UTF16_LE);
  // Characters of one to four bytes; the emoji's four bytes are split in the first round.
  const std::string text = "a\xF0\x9F\x98\x80" "b\xC3\xA9\xE2\x82\xAC" "cd\xF0\x9F\x92\xA9xyz";
  // The 20 bytes of text become 26 bytes of UTF-16, more than one chunk of 16 can hold.
  const std::string expected = Utf16FromUtf8(text);
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::size_t> cuts = {0, text.size()};
    if (0 == round) {
      // Index 0 is the letter a and the emoji takes 1 to 4, so a cut at 3 leaves two of its bytes
      // in each piece.
      cuts.push_back(3);  // inside the emoji
    } else {
      // Adds one to five cuts. Equal cuts, or cuts at either end, are allowed and give empty
      // pieces.
      for (int i = 0; i < round % 5 + 1; ++i)
        cuts.push_back(random() % (text.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    SCOPED_TRACE("round " + std::to_string(round));
    m_target.m_chunks.clear();
    std::unique_ptr<PushedParamConverter> converter;
    ASSERT_EQ("", Failure([&] {
      converter = Start(16);
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        converter->PutData(text.data() + cuts[i], static_cast<SQLLEN>(cuts[i + 1] - cuts[i]),
                           m_target);
      // Converted text that does not fill a chunk is held back until this call, so without it the
      // end of the text would be missing from the comparison.
      converter->FinishValue(m_target);
    }));
    EXPECT_EQ(expected, m_target.Joined());
    for (const std::string& chunk : m_target.m_chunks)
      EXPECT_LE(chunk.size(), 16u);
    // A second value of the same parameter starts clean.
    m_target.m_chunks.clear();
    // Reuses the converter, which is allowed only because FinishValue has emptied it. Bytes left
    // over from the long text would show up in front of "ok".
    converter->OnNewPushedParam({1, 1}, m_sets, false);
    converter->PutData("ok", 2, m_target);
    converter->FinishValue(m_target);
    EXPECT_EQ(Utf16FromUtf8("ok"), m_target.Joined());
  }
}

// The bound a value may not pass: the column size in bytes of its encoding, or none.
TEST_F(PushedParamConverterTest, BoundsAValueByTheParametersSizeInBytes) {
  // The largest 64-bit value is odd. For UTF-16 the expected bound is therefore one less, the
  // largest whole number of two-byte units.
  const std::uint64_t none = ~std::uint64_t(0);
  struct Case {
    SQLSMALLINT m_sqlType;
    std::int64_t m_columnSize;
    Quarn::Support::EncodingType m_encoding;
    std::uint64_t m_bound;
  } cases[] = {
      {SQL_VARCHAR, 5, Quarn::Support::ENC_UTF8, 5},
      {SQL_WVARCHAR, 5, Quarn::Support::ENC_UTF16_LE, 10},
      {SQL_WVARCHAR, 0, Quarn::Support::ENC_UTF16_LE, none - 1},
      {SQL_VARBINARY, 0, Quarn::Support::ENC_UTF8, none},
      {SQL_VARBINARY, 7, Quarn::Support::ENC_UTF8, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_sqlType);
    Bind(c.m_sqlType, c.m_columnSize, SQL_C_BINARY, Quarn::Support::ENC_UTF8, c.m_encoding);
    // The bound depends on the parameter's record alone, so no converter is needed.
    Quarn::ODBC::PushParamSource source(&m_ipd.FindOrCreateRecord(1));
    EXPECT_EQ(c.m_bound, PushedParamConverter::GetMaxBytesAfterConversionForPushedParam(source));
  }
}

// Re-encoded text held back at the end of a value is never dropped silently, and a discarded
// value is read without reaching the target.
TEST_F(PushedParamConverterTest, NeitherLosesHeldBackTextNorDeliversADiscardedValue) {
  Bind(SQL_WLONGVARCHAR, 0, SQL_C_CHAR, Quarn::Support::ENC_UTF8,
       Quarn::Support::ENC_UTF16_LE);
  std::unique_ptr<PushedParamConverter> converter = Start(16);
  // "abc" is six bytes in UTF-16, less than the chunk of 16, so nothing has reached the target
  // yet.
  converter->PutData("abc", 3, m_target);
  EXPECT_TRUE(m_target.m_chunks.empty());
  // Opening the next value without FinishValue must fail, as the six bytes would otherwise be
  // lost.
  EXPECT_EQ("FlushFailed@-1,-1",
            Failure([&] { converter->OnNewPushedParam({1, 1}, m_sets, false); }));

  converter = Start(16);
  // Start has opened the value for delivery, but no data was put, so it can be opened again, this
  // time to be discarded.
  converter->OnNewPushedParam({1, 1}, m_sets, true);
  converter->PutData("abc", 3, m_target);
  converter->FinishValue(m_target);
  EXPECT_TRUE(m_target.m_chunks.empty());
  // Finishing closes a discarded value as well, so the converter is no longer ready for data.
  EXPECT_FALSE(converter->IsReady());
}

TEST_F(PushedParamConverterTest, RefusesATypePairThatCannotConvert) {
  Bind(SQL_TYPE_DATE, -1, SQL_C_SLONG);
  // Built directly instead of through Start, because the object has to survive the exception for
  // its state to be checked.
  PushedParamConverter converter(m_apd, m_ipd, &m_listener, m_connection, 65532);
  EXPECT_EQ("DataConvNotSupported@1,1",
            Failure([&] { converter.OnNewPushedParam({1, 1}, m_sets, false); }));
  // The failed call must not leave a value open.
  EXPECT_FALSE(converter.IsActive());
}

}
}
