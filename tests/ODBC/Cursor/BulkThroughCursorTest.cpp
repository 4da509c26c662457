// The column-wise converters through the cursor: for each source type the real factory's
// converter fills the bound arrays from strided and value-list segments, several per rowset,
// exactly as the row-by-row road does (buffers, lengths, indicators, statuses, rows fetched and
// diagnostics), row- and column-wise, with a cell whose conversion fails among the rows.
#include "CursorTestSupport.h"

#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CursorTest {
namespace {

template <typename T>
Cell Raw(const T& in_value) {
  return std::string(reinterpret_cast<const char*>(&in_value), sizeof(T));
}

Cell Stamp(std::int16_t in_year, std::uint16_t in_day, std::uint32_t in_fraction) {
  Quarn::Support::TDWTimestamp stamp;
  stamp.m_year = in_year;
  stamp.m_month = 7;
  stamp.m_day = in_day;
  stamp.m_hour = 13;
  stamp.m_minute = 5;
  stamp.m_second = 59;
  stamp.m_fraction = in_fraction;
  return Raw(stamp);
}

// 25 values of the type: NULL every fifth row, extremes and ordinary values in between.
std::vector<Cell> ValuesOf(SQLSMALLINT in_sqlType) {
  std::vector<Cell> cells;
  for (int r = 0; r < 25; ++r) {
    if (4 == r % 5) {
      cells.push_back(std::nullopt);
      continue;
    }
    switch (in_sqlType) {
    case SQL_INTEGER:
      cells.push_back(Raw<std::int32_t>((0 == r) ? INT32_MIN : r * 123457 - 99));
      break;
    case SQL_BIGINT:
      cells.push_back(Raw<std::int64_t>((1 == r) ? INT64_MAX : r * 1234567890123LL - 7));
      break;
    case SQL_DOUBLE:
      cells.push_back(Raw<double>(r * 1.25e10 / 3.0 - 17.5));
      break;
    case SQL_TYPE_TIMESTAMP:
      // Year 12000 has no text of the timestamp form: its conversion to text fails.
      cells.push_back(Stamp((7 == r) ? 12000 : static_cast<std::int16_t>(1990 + r),
                            static_cast<std::uint16_t>(1 + r), static_cast<std::uint32_t>(r) * 125000000u % 1000000000u));
      break;
    case SQL_VARCHAR:
      cells.push_back(std::string(static_cast<std::size_t>(r), 'a' + r % 26) + "\xC3\xA9");
      break;
    case SQL_VARBINARY:
      cells.push_back(std::string(static_cast<std::size_t>(r % 9), static_cast<char>(r * 13)));
      break;
    }
  }
  return cells;
}

class BulkThroughCursorTest : public CursorFixture {
public:
  // The whole result of one column bound as in_cType into in_size-byte elements, with a
  // separate length and indicator, fetched in rowsets of 10.
  Snapshot FetchAll(SQLSMALLINT in_sqlType, SQLSMALLINT in_cType, std::size_t in_size,
                    bool in_bulk, bool in_rowWise, int in_segmentKind) {
    Open({ColumnScript{in_sqlType, Quarn::Support::ENC_UTF8, ValuesOf(in_sqlType)}});
    m_result->m_bulkSupported = in_bulk;
    m_result->m_segmentKind = in_segmentKind;
    m_result->m_segmentRows = 4;
    m_cursorOwner.m_diagMgr.Clear();
    constexpr std::size_t N = 10;
    // Row-wise: the element, then the length and the indicator, 8-byte aligned.
    const std::size_t slotsAt = (in_size + 7) / 8 * 8;
    const std::size_t row = slotsAt + 16;
    std::vector<unsigned char> area(N * (row + in_size + 16) + 64);
    unsigned char* data = area.data();
    unsigned char* lengths = in_rowWise ? data + slotsAt : data + (N * in_size + 7) / 8 * 8;
    unsigned char* indicators = lengths + (in_rowWise ? 8 : N * 8);
    EXPECT_EQ(SQL_SUCCESS,
              m_ard.SQLSetDescFieldW(0, SQL_DESC_BIND_TYPE,
                                     reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(
                                         in_rowWise ? row : 0)),
                                     0));
    m_ard.SqlBindCol(1, in_cType, static_cast<std::int64_t>(in_size), data,
                     reinterpret_cast<std::int64_t*>(lengths),
                     reinterpret_cast<std::int64_t*>(indicators));
    const Snapshot snapshot = FetchSnapshot(area, N, 4);
    if (in_bulk) {
      EXPECT_LT(0, m_result->m_bulkFetches) << "the column-wise road was not taken";
    }
    return snapshot;
  }
};

TEST_F(BulkThroughCursorTest, EverySourceTypeMatchesTheRowByRowRoad) {
  struct Pair {
    SQLSMALLINT m_sqlType;
    SQLSMALLINT m_cType;
    std::size_t m_size;
  };
  const Pair pairs[] = {
      {SQL_INTEGER, SQL_C_SLONG, 4},          {SQL_INTEGER, SQL_C_CHAR, 7},
      {SQL_BIGINT, SQL_C_SBIGINT, 8},         {SQL_BIGINT, SQL_C_WCHAR, 64},
      {SQL_DOUBLE, SQL_C_DOUBLE, 8},          {SQL_DOUBLE, SQL_C_CHAR, 12},
      {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 16}, {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, 40},
      {SQL_VARCHAR, SQL_C_CHAR, 9},           {SQL_VARCHAR, SQL_C_WCHAR, 30},
      {SQL_VARBINARY, SQL_C_BINARY, 8},       {SQL_VARBINARY, SQL_C_CHAR, 17},
      // Cut: each road tells the whole length, which both know.
      {SQL_VARBINARY, SQL_C_BINARY, 3},       {SQL_VARBINARY, SQL_C_CHAR, 7},
      {SQL_VARBINARY, SQL_C_WCHAR, 10},       {SQL_VARCHAR, SQL_C_BINARY, 4},
      {SQL_VARCHAR, SQL_C_WCHAR, 10},
  };
  for (const Pair& pair : pairs) {
    for (int rowWise = 0; rowWise < 2; ++rowWise) {
      for (int kind = 0; kind <= 2; ++kind) {
        SCOPED_TRACE("SQL type " + std::to_string(pair.m_sqlType) + " as C type " +
                     std::to_string(pair.m_cType) + (rowWise ? ", row-wise" : ", column-wise") +
                     ", segment kind " + std::to_string(kind));
        const Snapshot rowByRow =
            FetchAll(pair.m_sqlType, pair.m_cType, pair.m_size, false, 0 != rowWise, kind);
        const Snapshot columnWise =
            FetchAll(pair.m_sqlType, pair.m_cType, pair.m_size, true, 0 != rowWise, kind);
        EXPECT_EQ(rowByRow.m_returns, columnWise.m_returns);
        EXPECT_TRUE(rowByRow.m_bytes == columnWise.m_bytes) << "the buffers differ";
        EXPECT_EQ(rowByRow.m_diagnostics, columnWise.m_diagnostics);
        if ((SQL_TYPE_TIMESTAMP == pair.m_sqlType) && (SQL_C_CHAR == pair.m_cType)) {
          // The year-12000 cell failed, and only its row.
          EXPECT_EQ(1, std::count_if(columnWise.m_diagnostics.begin(),
                                     columnWise.m_diagnostics.end(),
                                     [](const std::string& in_text) { return 0 != in_text.find("01"); }));
        }
        if (HasFailure())
          return;
      }
    }
  }
}

}  // namespace
}  // namespace CursorTest
