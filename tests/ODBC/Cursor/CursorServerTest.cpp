// The cursor over the driver layer's result set on the in-process test server: long character
// and binary values, read whole through bound columns and in parts through SQLGetData, equal
// SQLite's own reading of the served data.
#include "CursorTestSupport.h"
#include "ResultSetTestSupport.h"

#include "ODBCDiagnostics/ODBCInternalException.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace CursorTest {
namespace {

// Row 1 long values, row 2 NULLs, row 3 empty values.
std::string Script() {
  std::string text;
  // Each round adds 11 bytes and the digits of i, 770 bytes in all. Its characters take 1, 2, 3
  // and 4 bytes in UTF-8, so a cut at a fixed byte count can fall inside one.
  for (int i = 0; i < 60; ++i)
    text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 " + std::to_string(i);
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  // Two digits a byte, high half first: 00, 07, 0E and so on, 700 bytes. Zero bytes occur at i =
  // 0, 256 and 512, so the value can't be compared as a C string.
  for (int i = 0; i < 700; ++i) {
    hex += digits[(i * 7 % 256) >> 4];
    hex += digits[(i * 7 % 256) & 0xF];
  }
  return "CREATE TABLE l(n INTEGER, v VARCHAR(4000), b VARBINARY(4000));"
         "INSERT INTO l VALUES (1, '" + text + "', X'" + hex + "');"
         "INSERT INTO l VALUES (2, NULL, NULL);"
         "INSERT INTO l VALUES (3, '', X'');";
}

// SQLite's values of column in_column, row by row (nullopt for NULL).
std::vector<Cell> SqliteColumn(const std::string& in_script, int in_column) {
  sqlite3* database = nullptr;
  sqlite3_open(":memory:", &database);
  sqlite3_exec(database, in_script.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  // The same query and order as in Open, so that cell i belongs to the cursor's row i + 1.
  sqlite3_prepare_v2(database, "SELECT n, v, b FROM l ORDER BY n", -1, &statement, nullptr);
  std::vector<Cell> cells;
  while (SQLITE_ROW == sqlite3_step(statement)) {
    // The type decides, not the pointer: SQLite also returns a null pointer for a zero-length
    // blob, which would make row 3 look like row 2.
    if (SQLITE_NULL == sqlite3_column_type(statement, in_column)) {
      cells.push_back(std::nullopt);
      continue;
    }
    const void* bytes = sqlite3_column_blob(statement, in_column);
    cells.push_back(std::string(static_cast<const char*>(bytes),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, in_column))));
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return cells;
}

// How the result set retrieves character and binary values: as it does by default, in the
// legacy way the connection setting asks for, or in the legacy way every result read for a
// catalog function takes.
enum class Retrieval { DEFAULT, LEGACY_SETTING, METADATA_QUERY };

class CursorServerTest : public ResultSetTest::ResultSetFixture,
                         public ::testing::WithParamInterface<Retrieval> {
protected:
  // The base fixture's connection exists before these members. m_ard borrows the lock inside
  // m_owner, and m_owner uses m_messages, so the declaration order below matters.
  CursorServerTest()
      : m_owner(*m_connection, m_messages),
        m_ard(nullptr, &m_messages, nullptr, false, m_owner.m_lock, nullptr, *m_connection) {
    m_server.setDataScript(Script());
  }

  // The cursor was given a bare pointer to the result set, so it goes first, and both go while the
  // owner and the connection still exist.
  ~CursorServerTest() override {
    m_cursor.reset();
    m_result.reset();
  }

  // An old cursor is dropped before its result set is replaced. The setting is written before
  // Make, and the result is executed before the cursor is built on it. DEFAULT leaves both the
  // setting and Make's last argument false; each other mode turns on exactly one.
  void Open() {
    m_cursor.reset();
    m_settings.m_useLegacyBinaryAndCharacterRetrievalBehavior =
        (Retrieval::LEGACY_SETTING == GetParam());
    m_result = Make("SELECT n, v, b FROM l ORDER BY n", true, Quarn::Orvan::DR_STMT_QUERY, nullptr,
                    Retrieval::METADATA_QUERY == GetParam());
    m_result->Execute();
    m_cursor.reset(new Quarn::ODBC::ForwardOnlyCursor(m_owner, m_result.get(), &m_owner.m_diagMgr,
                                                      false, false));
  }

  std::string WideName() const {
    return (4 == Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(
                     quarn_wstring::s_driverManagerEncoding))
               ? "UTF-32LE"
               : "UTF-16LE";
  }

  // Column in_column of the current row read in parts of at most in_bufferLength bytes.
  Cell ReadInParts(std::uint16_t in_column, SQLSMALLINT in_cType, std::int64_t in_bufferLength) {
    std::string joined;
    // Bytes at the end of each buffer that hold no data: none for binary, 1 for SQL_C_CHAR, one
    // code unit for wide text.
    const std::size_t terminator =
        (SQL_C_BINARY == in_cType)
            ? 0
            : ((SQL_C_WCHAR == in_cType) ? Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(
                                               quarn_wstring::s_driverManagerEncoding)
                                         : 1);
    // The bound turns a source that never finishes into a test failure instead of a hang.
    for (int part = 0; part < 10000; ++part) {
      std::vector<unsigned char> buffer(static_cast<std::size_t>(in_bufferLength));
      std::int64_t length = 0;
      try {
        m_cursor->GetData(in_column, in_cType, buffer.data(), in_bufferLength, &length, m_ard);
      } catch (const Quarn::ODBC::NoDataException&) {
        // The end shows only on the call after the last part. An empty value thus gives one part
        // of length 0 and then an empty string, not nullopt.
        return joined;
      }
      // Tested before the casts to an unsigned size below, which a negative length must not reach.
      if (SQL_NULL_DATA == length)
        return std::nullopt;
      // A cut part reports no total or the length of all that remained.
      const bool isCut = (SQL_NO_TOTAL == length) ||
                         (static_cast<std::size_t>(length) + terminator >
                          static_cast<std::size_t>(in_bufferLength));
      // With 17 bytes for SQL_C_CHAR, length 16 fits exactly and is taken as it is; length 17
      // means a cut, with at most 16 bytes of data.
      const std::size_t size = isCut ? static_cast<std::size_t>(in_bufferLength) - terminator
                                     : static_cast<std::size_t>(length);
      std::size_t used = size;
      if (isCut && (0 != terminator)) {
        // A part of whole characters may stop short of the buffer: it ends at its terminator.
        used = 0;
        // Steps by whole code units, so a zero byte within a wide unit doesn't end the search. In
        // the first 17-byte part of row 1, 16 data bytes would end inside the second three-byte
        // character; a part of whole characters has 15, and the search stops there. Without a
        // terminator it stops at the last whole unit.
        while ((used + terminator <= size) &&
               (std::string(reinterpret_cast<char*>(buffer.data()) + used, terminator) !=
                std::string(terminator, '\0')))
          used += terminator;
      }
      joined.append(reinterpret_cast<char*>(buffer.data()), used);
    }
    ADD_FAILURE() << "the parts never end";
    return joined;
  }

  DescriptorTest::KeyMessageSource m_messages;
  CursorOwner m_owner;
  Quarn::ODBC::AppDescriptor m_ard;
  std::unique_ptr<Quarn::Orvan::DRResultSet> m_result;
  std::unique_ptr<Quarn::ODBC::ForwardOnlyCursor> m_cursor;
};

TEST_P(CursorServerTest, BoundLongValuesEqualSqlitesValues) {
  const std::vector<Cell> texts = SqliteColumn(Script(), 1);
  const std::vector<Cell> blobs = SqliteColumn(Script(), 2);
  Open();
  std::vector<char> text(4096);
  std::vector<unsigned char> blob(4096);
  std::int64_t textLength = 0;
  std::int64_t blobLength = 0;
  // One variable serves as both length and indicator, so it receives either the byte count or
  // SQL_NULL_DATA. Both buffers exceed the longest values, so nothing is cut.
  m_ard.SqlBindCol(2, SQL_C_CHAR, static_cast<std::int64_t>(text.size()), text.data(), &textLength,
                   &textLength);
  m_ard.SqlBindCol(3, SQL_C_BINARY, static_cast<std::int64_t>(blob.size()), blob.data(),
                   &blobLength, &blobLength);
  for (std::size_t row = 0; row < texts.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    ASSERT_EQ(SQL_SUCCESS, m_cursor->FetchRowset(SQL_FETCH_NEXT, 0, 1, m_ard, nullptr, nullptr));
    if (!texts[row]) {
      EXPECT_EQ(SQL_NULL_DATA, textLength);
    } else {
      ASSERT_EQ(static_cast<std::int64_t>(texts[row]->size()), textLength);
      // Reads up to the terminator on purpose: row 1 left text in this buffer, so the empty value
      // of row 3 matches only if its terminator was written.
      EXPECT_EQ(*texts[row], std::string(text.data()));
    }
    if (!blobs[row]) {
      EXPECT_EQ(SQL_NULL_DATA, blobLength);
    } else {
      ASSERT_EQ(static_cast<std::int64_t>(blobs[row]->size()), blobLength);
      EXPECT_EQ(*blobs[row], std::string(reinterpret_cast<char*>(blob.data()), blobs[row]->size()));
    }
  }
  // Shows that the cursor has no more rows than SQLite.
  EXPECT_EQ(SQL_NO_DATA, m_cursor->FetchRowset(SQL_FETCH_NEXT, 0, 1, m_ard, nullptr, nullptr));
}

TEST_P(CursorServerTest, LongValuesReadInPartsEqualSqlitesValues) {
  const std::vector<Cell> texts = SqliteColumn(Script(), 1);
  const std::vector<Cell> blobs = SqliteColumn(Script(), 2);
  Open();
  for (std::size_t row = 0; row < texts.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    ASSERT_EQ(SQL_SUCCESS, m_cursor->FetchRowset(SQL_FETCH_NEXT, 0, 1, m_ard, nullptr, nullptr));
    EXPECT_EQ(texts[row], ReadInParts(2, SQL_C_CHAR, 17));
    // 700 bytes make exactly 100 parts of 7; the last fills the buffer without being cut.
    // Comparing cells also keeps NULL apart from empty.
    EXPECT_EQ(blobs[row], ReadInParts(3, SQL_C_BINARY, 7));
    // Another column read in between: the text starts again, now as wide text.
    const Cell wide = ReadInParts(2, SQL_C_WCHAR, 18);
    if (texts[row])
      EXPECT_EQ(Transcode(*texts[row], "UTF-8", WideName().c_str()), wide);
    else
      EXPECT_FALSE(wide);
  }
}

TEST_P(CursorServerTest, TheFirstPartOfABinaryValueReportsItsWholeLengthInTheLegacyWay) {
  const std::vector<Cell> blobs = SqliteColumn(Script(), 2);
  Open();
  ASSERT_EQ(SQL_SUCCESS, m_cursor->FetchRowset(SQL_FETCH_NEXT, 0, 1, m_ard, nullptr, nullptr));
  unsigned char part[7] = {};
  std::int64_t length = 0;
  m_cursor->GetData(3, SQL_C_BINARY, part, sizeof(part), &length, m_ard);
  EXPECT_EQ(blobs[0]->substr(0, sizeof(part)), std::string(reinterpret_cast<char*>(part), sizeof(part)));
  // Only the reported length depends on the mode: no total by default, 700 in both legacy ways.
  // The 7 bytes delivered are the same.
  EXPECT_EQ((Retrieval::DEFAULT == GetParam()) ? SQL_NO_TOTAL
                                                : static_cast<std::int64_t>(blobs[0]->size()),
            length);
}

// Indexed by the enumerator's value, so NAMES must keep the order of Retrieval and grow with it.
std::string RetrievalName(const ::testing::TestParamInfo<Retrieval>& in_info) {
  static const char* const NAMES[] = {"Default", "LegacySetting", "MetadataQuery"};
  return NAMES[static_cast<int>(in_info.param)];
}

INSTANTIATE_TEST_SUITE_P(Retrievals, CursorServerTest,
                         ::testing::Values(Retrieval::DEFAULT, Retrieval::LEGACY_SETTING,
                                           Retrieval::METADATA_QUERY),
                         RetrievalName);

}  // namespace
}  // namespace CursorTest
