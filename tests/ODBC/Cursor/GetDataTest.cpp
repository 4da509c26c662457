// SQLGetData: a value read in parts through every strategy and every buffer length, under the
// driver manager's UTF-16 and UTF-32 (ICU gives the expected text), and the rules around the
// parts: another column restarts a value, a C type cannot change inside one, the zero-length
// probe consumes nothing, a fixed-width value is read once whatever the buffer length.
#include "CursorTestSupport.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace CursorTest {
namespace {

constexpr std::size_t GETDATA_GUARD = 16;
constexpr unsigned char GETDATA_GUARD_BYTE = 0xAB;

// "aé€😀" three times, and the bytes 0x00 .. 0x0C.
const std::string TEXT = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                         "b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                         "c\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
const std::string BYTES("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 13);

std::string Hex(const std::string& in_bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : in_bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// The outcome of one SQLGetData call.
struct Call {
  enum { DATA, NO_DATA, ERROR } m_kind = DATA;
  Quarn::Support::DiagState m_diagState = Quarn::Support::DIAG_INVALID;
  std::string m_key;
};

class GetDataTest : public CursorFixture {
protected:
  explicit GetDataTest(Quarn::Support::EncodingType in_encoding = Quarn::Support::ENC_UTF16_LE)
      : CursorFixture(in_encoding) {}

  Call Get(std::uint16_t in_column, SQLSMALLINT in_cType, void* out_target,
           std::int64_t in_bufferLength, std::int64_t* out_length) {
    Call call;
    try {
      m_cursor->GetData(in_column, in_cType, out_target, in_bufferLength, out_length, m_ard);
    } catch (const Quarn::ODBC::NoDataException&) {
      call.m_kind = Call::NO_DATA;
    } catch (const Quarn::Support::ErrorException& e) {
      call.m_kind = Call::ERROR;
      call.m_diagState = e.GetStateKey();
      call.m_key = e.GetMessageKeyOrText().GetAsUTF8();
    }
    return call;
  }

  std::size_t Truncations() {
    std::size_t count = 0;
    for (const Record& record : Records(m_cursorOwner.m_diagMgr))
      count += ("01004" == record.m_state) ? 1 : 0;
    return count;
  }

  // One column of one row holding in_value, fetched.
  void OpenOne(SQLSMALLINT in_sqlType, Quarn::Support::EncodingType in_encoding,
               const std::string& in_value) {
    Open({ColumnScript{in_sqlType, in_encoding, {Cell(in_value)}}});
    ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  }

  struct Strategy {
    const char* m_name;
    SQLSMALLINT m_sqlType;
    bool m_sourceIsWide;  // the value in the driver manager's wide encoding
    bool m_sourceIsBinary;
    SQLSMALLINT m_cType;
  };

  // The whole value as the application's buffers receive it, without terminators.
  std::string ExpectedValue(const Strategy& in_strategy) {
    if (in_strategy.m_sourceIsBinary) {
      if (SQL_C_BINARY == in_strategy.m_cType)
        return BYTES;
      if (SQL_C_CHAR == in_strategy.m_cType)
        return Hex(BYTES);
      return Transcode(Hex(BYTES), "UTF-8", WideName().c_str());
    }
    if (SQL_C_WCHAR == in_strategy.m_cType)
      return Transcode(TEXT, "UTF-8", WideName().c_str());
    return in_strategy.m_sourceIsWide ? Transcode(TEXT, "UTF-8", WideName().c_str()) : TEXT;
  }

  // Reads the value in parts with every buffer length from the smallest that makes progress
  // to the value's length + 2, checking each part, its length, its warning and the guards.
  void ReadInParts(const Strategy& in_strategy) {
    const std::size_t unit = WideUnit();
    const bool isWide = (SQL_C_WCHAR == in_strategy.m_cType);
    const bool isBinary = (SQL_C_BINARY == in_strategy.m_cType);
    const std::size_t terminator = isBinary ? 0 : (isWide ? unit : 1);
    const std::string expected = ExpectedValue(in_strategy);
    std::string source = in_strategy.m_sourceIsBinary ? BYTES : TEXT;
    if (in_strategy.m_sourceIsWide)
      source = Transcode(TEXT, "UTF-8", WideName().c_str());
    const bool transcodes = isWide && !in_strategy.m_sourceIsWide && !in_strategy.m_sourceIsBinary;
    // A part must hold a whole character (4 bytes of UTF-8 or of a surrogate pair), or two
    // hexadecimal digits, besides the terminator.
    std::size_t smallest = terminator + 1;
    if (transcodes)
      smallest = 4 + unit;
    else if (in_strategy.m_sourceIsBinary && !isBinary)
      smallest = terminator + 2 * (isWide ? unit : 1);
    else if (isWide)
      smallest = 2 * unit;
    const Quarn::Support::EncodingType sourceEncoding =
        in_strategy.m_sourceIsWide ? quarn_wstring::s_driverManagerEncoding
                                   : Quarn::Support::ENC_UTF8;

    for (std::size_t b = smallest; b <= expected.size() + 2; ++b) {
      SCOPED_TRACE(std::string(in_strategy.m_name) + ", buffer " + std::to_string(b));
      OpenOne(in_strategy.m_sqlType, sourceEncoding, source);
      std::string joined;
      for (int parts = 0;; ++parts) {
        ASSERT_LT(parts, 100) << "the parts never end";
        std::vector<unsigned char> buffer(b + 2 * GETDATA_GUARD, GETDATA_GUARD_BYTE);
        std::vector<unsigned char> lengthBuffer(sizeof(std::int64_t) + 2 * GETDATA_GUARD, GETDATA_GUARD_BYTE);
        unsigned char* target = buffer.data() + GETDATA_GUARD;
        std::memset(target, 0xCD, b);
        std::int64_t* length = reinterpret_cast<std::int64_t*>(lengthBuffer.data() + GETDATA_GUARD);
        m_cursorOwner.m_diagMgr.Clear();
        const Call call = Get(1, in_strategy.m_cType, target, static_cast<std::int64_t>(b), length);
        for (std::size_t i = 0; i < GETDATA_GUARD; ++i) {
          ASSERT_EQ(GETDATA_GUARD_BYTE, buffer[i]);
          ASSERT_EQ(GETDATA_GUARD_BYTE, buffer[GETDATA_GUARD + b + i]);
          ASSERT_EQ(GETDATA_GUARD_BYTE, lengthBuffer[i]);
          ASSERT_EQ(GETDATA_GUARD_BYTE, lengthBuffer[GETDATA_GUARD + sizeof(std::int64_t) + i]);
        }
        if (Call::NO_DATA == call.m_kind) {
          EXPECT_EQ(expected.size(), joined.size());
          break;
        }
        ASSERT_EQ(Call::DATA, call.m_kind) << call.m_key;
        std::int64_t reported;
        std::memcpy(&reported, length, sizeof(reported));
        // The part ends at its terminator, or fills a binary buffer.
        std::size_t size = 0;
        if (isBinary) {
          size = (SQL_NO_TOTAL == reported) ? b : static_cast<std::size_t>(reported);
        } else {
          const std::size_t step = isWide ? unit : 1;
          while ((size + step <= b) &&
                 (std::string(reinterpret_cast<char*>(target) + size, step) != std::string(step, '\0')))
            size += step;
          ASSERT_LT(size, b) << "a part without its terminator";
        }
        const std::string part(reinterpret_cast<char*>(target), size);
        joined += part;
        const bool isLast = joined.size() >= expected.size();
        if (isLast) {
          EXPECT_EQ(static_cast<std::int64_t>(size), reported);
          EXPECT_EQ(0u, Truncations());
        } else {
          EXPECT_EQ(SQL_NO_TOTAL, reported);
          EXPECT_EQ(1u, Truncations());
          ASSERT_GT(size, 0u) << "a part that makes no progress";
        }
        if (transcodes) {
          // Whole characters per part: each part decodes alone, back to UTF-8 text.
          const std::string back = Transcode(part, WideName().c_str(), "UTF-8");
          EXPECT_EQ(part, Transcode(back, "UTF-8", WideName().c_str()));
          EXPECT_EQ(std::string::npos, back.find("\xEF\xBF\xBD")) << "a character was split";
        }
      }
      EXPECT_EQ(expected, joined);
    }
  }

  void ReadEveryStrategy() {
    const Strategy strategies[] = {
        {"copy, narrow", SQL_VARCHAR, false, false, SQL_C_CHAR},
        {"copy, wide", SQL_WVARCHAR, true, false, SQL_C_WCHAR},
        {"stream, narrow to wide", SQL_VARCHAR, false, false, SQL_C_WCHAR},
        {"binary, raw", SQL_VARBINARY, false, true, SQL_C_BINARY},
        {"binary, hexadecimal text", SQL_VARBINARY, false, true, SQL_C_CHAR},
        {"binary, hexadecimal wide text", SQL_VARBINARY, false, true, SQL_C_WCHAR},
        {"binary, text as its bytes", SQL_VARCHAR, false, false, SQL_C_BINARY},
    };
    for (const Strategy& strategy : strategies) {
      ReadInParts(strategy);
      if (HasFatalFailure())
        return;
    }
  }
};

class GetDataUtf32Test : public GetDataTest {
protected:
  GetDataUtf32Test() : GetDataTest(Quarn::Support::ENC_UTF32_LE) {}
};

TEST_F(GetDataTest, EveryStrategyDeliversTheWholeValueInPartsUnderUtf16) {
  ReadEveryStrategy();
}

TEST_F(GetDataUtf32Test, EveryStrategyDeliversTheWholeValueInPartsUnderUtf32) {
  ReadEveryStrategy();
}

TEST_F(GetDataTest, AValueRestartsAfterAnotherColumnAndKeepsItsCType) {
  Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell("abcdefghij"), Cell("klm")}},
        ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell("xyz"), Cell("uvw")}}});
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  char buffer[5];
  std::int64_t length = 0;
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, buffer, 5, &length).m_kind);
  EXPECT_STREQ("abcd", buffer);
  ASSERT_EQ(Call::DATA, Get(2, SQL_C_CHAR, buffer, 5, &length).m_kind);
  EXPECT_STREQ("xyz", buffer);
  // Column 1 again: from its first byte.
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, buffer, 5, &length).m_kind);
  EXPECT_STREQ("abcd", buffer);

  // Another C type for the rest of the value is refused; the value's next part still comes.
  wchar_t wide[8];
  const Call change = Get(1, SQL_C_WCHAR, wide, sizeof(wide), &length);
  EXPECT_EQ(Call::ERROR, change.m_kind);
  EXPECT_EQ("ChangeTypesInMultipartSQLGetDataNotSupported", change.m_key);
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, buffer, 5, &length).m_kind);
  EXPECT_STREQ("efgh", buffer);

  // On the next row the new C type is accepted.
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  unsigned char wideText[64];
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_WCHAR, wideText, sizeof(wideText), &length).m_kind);
  EXPECT_EQ(static_cast<std::int64_t>(3 * WideUnit()), length);
  EXPECT_EQ(Call::NO_DATA, Get(1, SQL_C_WCHAR, wideText, sizeof(wideText), &length).m_kind);
}

TEST_F(GetDataTest, ArdTypeAndDefaultTakeTheirCTypeFromTheRecordAndTheColumn) {
  const std::int32_t number = 31;
  const Cell numberCell(std::string(reinterpret_cast<const char*>(&number), sizeof(number)));
  Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell("abc"), Cell("de")}},
        ColumnScript{SQL_INTEGER, Quarn::Support::ENC_UTF8, {numberCell, numberCell}}});
  ASSERT_EQ(SQL_SUCCESS,
            m_ard.SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE,
                                   reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_C_CHAR)), 0));
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  unsigned char buffer[64] = {};
  std::int64_t length = 0;
  ASSERT_EQ(Call::DATA, Get(1, SQL_ARD_TYPE, buffer, sizeof(buffer), &length).m_kind);
  EXPECT_EQ(3, length);
  EXPECT_STREQ("abc", reinterpret_cast<char*>(buffer));
  // SQL_C_DEFAULT: the column's own C type, 4 bytes for an INTEGER.
  std::int32_t value = 0;
  ASSERT_EQ(Call::DATA, Get(2, SQL_C_DEFAULT, &value, sizeof(value), &length).m_kind);
  EXPECT_EQ(31, value);
  EXPECT_EQ(4, length);

  // The record changed: the next read follows it.
  ASSERT_EQ(SQL_SUCCESS,
            m_ard.SQLSetDescFieldW(1, SQL_DESC_CONCISE_TYPE,
                                   reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_C_WCHAR)), 0));
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  ASSERT_EQ(Call::DATA, Get(1, SQL_ARD_TYPE, buffer, sizeof(buffer), &length).m_kind);
  EXPECT_EQ(Transcode("de", "UTF-8", WideName().c_str()),
            std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)));
}

TEST_F(GetDataTest, AZeroLengthProbeConsumesNothing) {
  for (const std::string& value : {std::string("hello"), std::string()}) {
    SCOPED_TRACE("value '" + value + "'");
    OpenOne(SQL_VARCHAR, Quarn::Support::ENC_UTF8, value);
    char buffer[16] = {};
    std::int64_t length = 0;
    m_cursorOwner.m_diagMgr.Clear();
    ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, buffer, 0, &length).m_kind);
    EXPECT_EQ(value.empty() ? 0 : SQL_NO_TOTAL, length);
    EXPECT_EQ(1u, Truncations());
    ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, buffer, sizeof(buffer), &length).m_kind);
    EXPECT_EQ(value, std::string(buffer));
    EXPECT_EQ(static_cast<std::int64_t>(value.size()), length);
    EXPECT_EQ(Call::NO_DATA, Get(1, SQL_C_CHAR, buffer, sizeof(buffer), &length).m_kind);
  }
}

TEST_F(GetDataTest, AFixedWidthValueIsReadOnceWhateverTheBufferLength) {
  const auto cells = [](std::int32_t in_first, std::int32_t in_second) {
    std::vector<Cell> result;
    for (std::int32_t number : {in_first, in_second})
      result.push_back(std::string(reinterpret_cast<const char*>(&number), sizeof(number)));
    return result;
  };
  Open({ColumnScript{SQL_INTEGER, Quarn::Support::ENC_UTF8, cells(12345, -7)}});
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  std::int32_t value = 0;
  std::int64_t length = 0;
  // Buffer length 0 is no probe for a fixed-length C type.
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_SLONG, &value, 0, &length).m_kind);
  EXPECT_EQ(12345, value);
  EXPECT_EQ(4, length);
  EXPECT_EQ(Call::NO_DATA, Get(1, SQL_C_SLONG, &value, 0, &length).m_kind);

  // As text: a 100-byte buffer on row 1, then a 3-byte one between guards on row 2; the
  // converter made for 100 bytes must not serve the 3.
  Open({ColumnScript{SQL_INTEGER, Quarn::Support::ENC_UTF8, cells(-7, 12345)}});
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  char text[100];
  ASSERT_EQ(Call::DATA, Get(1, SQL_C_CHAR, text, sizeof(text), &length).m_kind);
  EXPECT_STREQ("-7", text);
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  unsigned char small[3 + 2 * GETDATA_GUARD];
  std::memset(small, GETDATA_GUARD_BYTE, sizeof(small));
  Get(1, SQL_C_CHAR, small + GETDATA_GUARD, 3, &length);
  for (std::size_t i = 0; i < GETDATA_GUARD; ++i) {
    ASSERT_EQ(GETDATA_GUARD_BYTE, small[i]);
    ASSERT_EQ(GETDATA_GUARD_BYTE, small[GETDATA_GUARD + 3 + i]) << "written past a 3-byte buffer";
  }
}

TEST_F(GetDataTest, ABrokenSourceOrChunkSizeNeverHangs) {
  const std::string value(100, 'x');
  for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE("C type " + std::to_string(cType));
    // Nothing delivered while more is claimed: an internal error, not an endless loop.
    Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell(value)}}});
    m_result->m_stall = true;
    ASSERT_EQ(SQL_SUCCESS, Fetch(1));
    unsigned char buffer[512];
    std::int64_t length = 0;
    Call call;
    for (int part = 0; (part < 50) && (Call::DATA == call.m_kind); ++part)
      call = Get(1, cType, buffer, 40, &length);
    EXPECT_EQ(Call::ERROR, call.m_kind);
    EXPECT_EQ("InvalidSrcData", call.m_key);

    // A retrieval chunk configured as 0 still advances.
    Quarn::DSI::DSIDriverSingleton::m_maxRetrieveDataChunkSize = 0;
    OpenOne(SQL_VARCHAR, Quarn::Support::ENC_UTF8, value);
    ASSERT_EQ(Call::DATA, Get(1, cType, buffer, sizeof(buffer), &length).m_kind);
    EXPECT_EQ(static_cast<std::int64_t>(value.size() * (SQL_C_WCHAR == cType ? WideUnit() : 1)),
              length);
    Quarn::DSI::DSIDriverSingleton::m_maxRetrieveDataChunkSize = 16;
  }
}

}  // namespace
}  // namespace CursorTest
