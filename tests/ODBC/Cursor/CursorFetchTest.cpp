// Bound columns fetched in rowsets: a table of C types, buffer lengths, row- or column-wise
// binding with or without a bind offset, rowset sizes, status and rows-fetched slots, and
// length/indicator layouts, over values that are NULL, empty, long or outside the BMP. Every
// application buffer sits between guard bytes; ICU gives the expected wide text.
#include "CursorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CursorTest {
namespace {

// A multiple of 8, so the SQLUSMALLINT status array and the SQLULEN rows-fetched slot behind the
// front guard keep the alignment of the vector's storage.
constexpr std::size_t GUARD = 16;
// Not zero, so that a terminator written one byte past a buffer shows up in the guard.
constexpr unsigned char GUARD_BYTE = 0xAB;
constexpr unsigned char DATA_FILL = 0xCD;
// Lengths and indicators start as SQL_NULL_DATA, as a NULL of an earlier rowset leaves them.
constexpr unsigned char SLOT_FILL = 0xFF;
// 25 is no multiple of 3 or 10, so those rowset sizes end on a partial rowset (1 and 5 rows) and
// exercise the SQL_ROW_NOROW slots.
constexpr std::uint64_t ROWS = 25;

// Descriptor fields holding an integer travel in the pointer argument itself, so the value is cast
// and is not an address.
SQLPOINTER AsPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

// A byte region between guard bytes.
class Guarded {
public:
  // A size of 0 works: Data() is then a non-null address directly at the rear guard, so a column
  // with a zero-length buffer is still bound and one written byte breaks the guard.
  explicit Guarded(std::size_t in_size, unsigned char in_fill = DATA_FILL)
      : m_bytes(in_size + 2 * GUARD, GUARD_BYTE), m_size(in_size) {
    std::fill(Data(), Data() + in_size, in_fill);
  }
  unsigned char* Data() { return m_bytes.data() + GUARD; }
  // Leaves the guards alone, so damage done in one fetch cannot be painted over before the next
  // check.
  void Fill(unsigned char in_fill) { std::fill(Data(), Data() + m_size, in_fill); }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GUARD; ++i) {
      if ((GUARD_BYTE != m_bytes[i]) || (GUARD_BYTE != m_bytes[GUARD + m_size + i]))
        return false;
    }
    return true;
  }

private:
  std::vector<unsigned char> m_bytes;
  std::size_t m_size;
};

// Copied with memcpy because row-wise slots may lie at unaligned addresses, where a direct 64-bit
// read is undefined.
std::int64_t Load64(const unsigned char* in_slot) {
  std::int64_t value;
  std::memcpy(&value, in_slot, sizeof(value));
  return value;
}

// The order matters: the values index LAYOUT_NAMES, and RunTable walks them from SAME to NEITHER.
enum Layout { SAME, SEPARATE, LENGTH_ONLY, INDICATOR_ONLY, NEITHER };
const char* const LAYOUT_NAMES[] = {"same", "separate", "length only", "indicator only",
                                    "neither"};

// The values of the text column, cycling over the rows.
const std::vector<Cell>& TextValues() {
  // Row r takes entry r % 4. The two non-empty texts have 40 and 30 bytes in UTF-8, 80 and 30 in
  // UTF-16, and 160 and 48 in UTF-32. RunTable derives its long buffer lengths from the
  // 40-character one.
  static const std::vector<Cell> values = {
      std::nullopt, std::string(), std::string("The quick brown fox jumps over the lazy "),
      // Each character ends its literal: a hex escape would take the 'a' after it.
      std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                  "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                  "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")};
  return values;
}

Cell IntegerValue(std::uint64_t in_row) {
  // Rows 3, 8, 13, 18 and 23 are NULL. The others run from -50 at row 0 to 118 at row 24, so both
  // signs occur.
  if (3 == in_row % 5)
    return std::nullopt;
  const std::int32_t value = static_cast<std::int32_t>(in_row) * 7 - 50;
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// What one cell must leave in the application's buffers.
struct Expected {
  bool m_isNull = false;
  std::string m_data;  // the bytes written, terminator included
  // The length of the whole converted value without terminator, even when m_data holds only a part
  // of it.
  std::int64_t m_length = 0;
  bool m_truncated = false;
};

class CursorFetchTest : public CursorFixture {
protected:
  // The default argument lets the UTF-16 tests construct the fixture without arguments, while a
  // derived fixture passes another wide encoding.
  explicit CursorFetchTest(Quarn::Support::EncodingType in_encoding =
                               Quarn::Support::ENC_UTF16_LE)
      : CursorFixture(in_encoding) {}

  // The longest prefix of whole characters of in_text (UTF-8) whose wide form fits in_room.
  std::string WidePrefix(const std::string& in_text, std::size_t in_room) {
    std::string prefix;
    std::size_t i = 0;
    while (i < in_text.size()) {
      std::size_t n = 1;
      const unsigned char lead = static_cast<unsigned char>(in_text[i]);
      // The lead byte alone gives the length of the UTF-8 character, which holds only for
      // well-formed text such as TextValues() supplies.
      n = (lead < 0x80) ? 1 : (lead < 0xE0) ? 2 : (lead < 0xF0) ? 3 : 4;
      // The prefix is converted afresh with one more character each time, so a surrogate pair is
      // taken whole or not at all. With 8 bytes of room in UTF-16, the mixed text stops after
      // three characters (6 bytes), as the fourth needs 4 more.
      const std::string wide = Transcode(in_text.substr(0, i + n), "UTF-8", WideName().c_str());
      if (wide.size() > in_room)
        break;
      prefix = wide;
      i += n;
    }
    return prefix;
  }

  Expected Expect(const Cell& in_value, SQLSMALLINT in_cType, std::int64_t in_bufferLength) {
    Expected e;
    if (!in_value) {
      e.m_isNull = true;
      return e;
    }
    const std::string& v = *in_value;
    const std::size_t b = static_cast<std::size_t>(in_bufferLength);
    switch (in_cType) {
    // A fixed-size type ignores the buffer length: even with length 0 the full 4 bytes are
    // expected, and nothing is ever cut.
    case SQL_C_SLONG:
      e.m_data = v;
      e.m_length = 4;
      break;
    case SQL_C_CHAR:
    case SQL_C_DEFAULT: {
      e.m_length = static_cast<std::int64_t>(v.size());
      // One byte has room for the terminator alone and zero bytes for nothing. Both count as cut,
      // even for an empty value.
      if (b < 2) {
        e.m_data = (1 == b) ? std::string(1, '\0') : std::string();
        e.m_truncated = true;
      } else {
        // One byte is kept for the terminator. With b = 7, the 30-byte text leaves 6 bytes and a
        // zero, and its length is still told as 30.
        e.m_truncated = v.size() > b - 1;
        e.m_data = v.substr(0, std::min(v.size(), b - 1)) + std::string(1, '\0');
      }
      break;
    }
    case SQL_C_WCHAR: {
      const std::string wide = Transcode(v, "UTF-8", WideName().c_str());
      const std::size_t unit = WideUnit();
      // Only whole units are usable. With b = 7 in UTF-16, capacity is 6 and room is 4, so two
      // characters and a 2-byte terminator are written. In UTF-32, capacity is 4 and room is 0,
      // which leaves the terminator alone.
      const std::size_t capacity = b / unit * unit;
      const std::size_t room = (capacity >= unit) ? capacity - unit : 0;
      e.m_length = static_cast<std::int64_t>(wide.size());
      // Without room for the terminator even an empty value is cut, as on the copy road.
      e.m_truncated = (wide.size() > room) || (capacity < unit);
      e.m_data = WidePrefix(v, room);
      if (capacity >= unit)
        e.m_data += std::string(unit, '\0');
      break;
    }
    case SQL_C_BINARY:
      // Binary data has no terminator, so all b bytes carry data: 7 of the 40 for b = 7.
      e.m_truncated = v.size() > b;
      e.m_data = v.substr(0, std::min(v.size(), b));
      // The whole length, cut or not: the value is at hand, as for the text types.
      e.m_length = static_cast<std::int64_t>(v.size());
      break;
    }
    return e;
  }

  // One combination of bindings. m_bufferLength is in bytes for wide text too, and the two last
  // flags decide whether Fetch gets the address or null.
  struct Case {
    SQLSMALLINT m_cType;
    std::int64_t m_bufferLength;
    Layout m_layout;
    std::uint64_t m_rowsetSize;
    bool m_rowWise;
    bool m_bindOffset;
    bool m_statusArray;
    bool m_rowsFetched;
  };

  // Fetches the whole result with one case's bindings and checks every row, buffer and guard.
  void RunCase(const Case& in_case) {
    const bool isInteger = (SQL_C_SLONG == in_case.m_cType);
    std::vector<ColumnScript> columns(1);
    columns[0].m_sqlType = isInteger ? SQL_INTEGER : SQL_VARCHAR;
    columns[0].m_encoding = Quarn::Support::ENC_UTF8;
    // The same row formulas are used again when checking, so the script and the expectations
    // cannot drift apart.
    for (std::uint64_t r = 0; r < ROWS; ++r)
      columns[0].m_rows.push_back(isInteger ? IntegerValue(r) : TextValues()[r % 4]);
    Open(columns);
    m_cursorOwner.m_diagMgr.Clear();

    const std::size_t n = static_cast<std::size_t>(in_case.m_rowsetSize);
    // Also the stride between column-wise elements. For a text buffer of length 0, all rows of the
    // rowset share one address.
    const std::size_t element =
        isInteger ? 4 : static_cast<std::size_t>(in_case.m_bufferLength);
    const std::size_t offset = in_case.m_bindOffset ? 40 : 0;
    // Row-wise: data, one pad byte, then the two slots, unaligned; an odd row size.
    const std::size_t lengthAt = element + 1;
    // For an integer column the length lies at 5, a separate indicator at 13, and the row takes 5
    // + 16 + 2 = 23 bytes. Under SAME both offsets are 5.
    const std::size_t indicatorAt =
        (SAME == in_case.m_layout) ? lengthAt : lengthAt + sizeof(std::int64_t);
    const std::size_t rowSize = lengthAt + 2 * sizeof(std::int64_t) + 2;

    // Row-wise and column-wise regions are both made for every case. The ones that are not bound
    // must merely keep their guards.
    Guarded rows(offset + n * rowSize);
    Guarded data(offset + n * element);
    Guarded lengths(offset + n * sizeof(std::int64_t), SLOT_FILL);
    Guarded indicators(offset + n * sizeof(std::int64_t), SLOT_FILL);
    Guarded status(n * sizeof(SQLUSMALLINT));
    Guarded fetched(sizeof(SQLULEN));
    // Bound by address and read at each fetch, so it has to outlive the fetch loop.
    std::int64_t bindOffset = static_cast<std::int64_t>(offset);

    const bool hasLength = (SAME == in_case.m_layout) || (SEPARATE == in_case.m_layout) ||
                           (LENGTH_ONLY == in_case.m_layout);
    const bool hasIndicator = (SAME == in_case.m_layout) || (SEPARATE == in_case.m_layout) ||
                              (INDICATOR_ONLY == in_case.m_layout);
    // Addresses of row 1's elements without the offset, as the application binds them.
    unsigned char* dataBase = in_case.m_rowWise ? rows.Data() : data.Data();
    unsigned char* lengthBase = in_case.m_rowWise ? rows.Data() + lengthAt : lengths.Data();
    unsigned char* indicatorBase =
        in_case.m_rowWise ? rows.Data() + indicatorAt
                          : ((SAME == in_case.m_layout) ? lengths.Data() : indicators.Data());
    // Zero means column-wise binding; any other value is the distance in bytes from one row to the
    // next.
    ASSERT_EQ(SQL_SUCCESS, m_ard.SQLSetDescFieldW(
                               0, SQL_DESC_BIND_TYPE,
                               AsPointer(in_case.m_rowWise ? static_cast<std::int64_t>(rowSize)
                                                           : 0),
                               0));
    ASSERT_EQ(SQL_SUCCESS, m_ard.SQLSetDescFieldW(0, SQL_DESC_BIND_OFFSET_PTR,
                                                  in_case.m_bindOffset ? &bindOffset : nullptr,
                                                  0));
    m_ard.SqlBindCol(1, in_case.m_cType, in_case.m_bufferLength, dataBase,
                     hasLength ? reinterpret_cast<std::int64_t*>(lengthBase) : nullptr,
                     hasIndicator ? reinterpret_cast<std::int64_t*>(indicatorBase) : nullptr);

    std::uint64_t firstRow = 0;
    for (int fetch = 0;; ++fetch) {
      // The longest run is rowset size 1, with 25 fetches of data and one that finds the end. The
      // limit stops a cursor that never reports SQL_NO_DATA.
      ASSERT_LT(fetch, 30) << "the fetches never end";
      rows.Fill(DATA_FILL);
      data.Fill(DATA_FILL);
      lengths.Fill(SLOT_FILL);
      indicators.Fill(SLOT_FILL);
      // Row-wise slots start as SQL_NULL_DATA too.
      for (std::size_t i = 0; i < n; ++i) {
        // Has to follow rows.Fill, which covers the slots as well. The offset is added because the
        // fetch writes that far behind the bound addresses.
        std::memset(rows.Data() + offset + i * rowSize + lengthAt, SLOT_FILL,
                    2 * sizeof(std::int64_t));
      }
      // Gives 0x7777 in each slot, which is no row status, so a slot the fetch leaves unwritten
      // fails the comparison.
      status.Fill(0x77);
      const std::size_t before = m_cursorOwner.m_diagMgr.HasWarningBeenPosted() ? 1 : 0;
      (void)before;
      // The records are counted per fetch further down, so those of the previous rowset must be
      // gone.
      m_cursorOwner.m_diagMgr.Clear();
      const std::int16_t rc =
          Fetch(in_case.m_rowsetSize,
                in_case.m_statusArray ? reinterpret_cast<SQLUSMALLINT*>(status.Data()) : nullptr,
                in_case.m_rowsFetched ? reinterpret_cast<SQLULEN*>(fetched.Data()) : nullptr);
      // Checked before any content and fatally, since later comparisons mean little once a write
      // has strayed.
      for (Guarded* region : {&rows, &data, &lengths, &indicators, &status, &fetched})
        ASSERT_TRUE(region->GuardsIntact()) << "a write outside an application buffer";
      const std::uint64_t left = (firstRow < ROWS) ? ROWS - firstRow : 0;
      // With rowset size 10 this gives 10, 10, 5 and then 0.
      const std::uint64_t got = std::min<std::uint64_t>(left, in_case.m_rowsetSize);
      if (in_case.m_rowsFetched) {
        SQLULEN value;
        std::memcpy(&value, fetched.Data(), sizeof(value));
        ASSERT_EQ(got, value);
      }
      // A partial rowset still returns its rows; the end is reported by the next fetch, which
      // finds none.
      if (0 == got) {
        ASSERT_EQ(SQL_NO_DATA, rc);
        break;
      }
      std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
      std::size_t truncations = 0;
      std::size_t errors = 0;
      std::size_t warnings = 0;
      for (std::uint64_t i = 0; i < got; ++i) {
        const std::uint64_t r = firstRow + i;
        // The conditional yields a temporary copy in either case, and the const reference keeps it
        // alive for the whole iteration.
        const Cell& value = isInteger ? IntegerValue(r) : TextValues()[r % 4];
        const Expected e = Expect(value, in_case.m_cType, in_case.m_bufferLength);
        const unsigned char* cell = in_case.m_rowWise ? rows.Data() + offset + i * rowSize
                                                      : data.Data() + offset + i * element;
        const unsigned char* lengthSlot =
            in_case.m_rowWise ? rows.Data() + offset + i * rowSize + lengthAt
                              : lengths.Data() + offset + i * sizeof(std::int64_t);
        const unsigned char* indicatorSlot =
            in_case.m_rowWise
                ? rows.Data() + offset + i * rowSize + indicatorAt
                : ((SAME == in_case.m_layout) ? lengths.Data() : indicators.Data()) + offset +
                      i * sizeof(std::int64_t);
        SCOPED_TRACE("row " + std::to_string(r + 1));
        SQLUSMALLINT expectedStatus = SQL_ROW_SUCCESS;
        // Only a bound indicator can report a NULL. Under LENGTH_ONLY and NEITHER the row becomes
        // an error, with one 22002 record, while the other rows are still delivered.
        if (e.m_isNull) {
          if (hasIndicator) {
            EXPECT_EQ(SQL_NULL_DATA, Load64(indicatorSlot));
          } else {
            expectedStatus = SQL_ROW_ERROR;
          }
          if (hasLength && (SEPARATE == in_case.m_layout)) {
            EXPECT_EQ(-1, Load64(lengthSlot)) << "the length of a NULL stays untouched";
          }
        } else {
          // Just the expected bytes are compared; the rest of the element may hold anything.
          EXPECT_EQ(e.m_data, std::string(reinterpret_cast<const char*>(cell), e.m_data.size()));
          if (SAME == in_case.m_layout || LENGTH_ONLY == in_case.m_layout ||
              SEPARATE == in_case.m_layout) {
            EXPECT_EQ(e.m_length, Load64(lengthSlot));
          }
          // A separate indicator has to be set to 0 for a value, because the fill would otherwise
          // still read as SQL_NULL_DATA.
          if (SEPARATE == in_case.m_layout || INDICATOR_ONLY == in_case.m_layout) {
            EXPECT_EQ(0, Load64(indicatorSlot));
          }
          // A cut is reported in the status and by a 01004 record even when no length slot is
          // bound.
          if (e.m_truncated) {
            expectedStatus = SQL_ROW_SUCCESS_WITH_INFO;
            ++truncations;
          }
        }
        if (SQL_ROW_ERROR == expectedStatus)
          ++errors;
        else if (SQL_ROW_SUCCESS_WITH_INFO == expectedStatus)
          ++warnings;
        if (in_case.m_statusArray) {
          SQLUSMALLINT s;
          std::memcpy(&s, status.Data() + i * sizeof(s), sizeof(s));
          EXPECT_EQ(expectedStatus, s);
        }
      }
      // Slots behind the last row must be marked too: in the third rowset of 10, those are slots 5
      // to 9.
      for (std::uint64_t i = got; in_case.m_statusArray && (i < in_case.m_rowsetSize); ++i) {
        SQLUSMALLINT s;
        std::memcpy(&s, status.Data() + i * sizeof(s), sizeof(s));
        EXPECT_EQ(SQL_ROW_NOROW, s);
      }
      // SQL_ERROR is expected only if every fetched row failed, as with rowset size 1 on an
      // unreported NULL. One failed row among three gives SQL_SUCCESS_WITH_INFO.
      const std::int16_t expectedRc =
          (errors == got) ? SQL_ERROR
                          : ((errors + warnings) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
      EXPECT_EQ(expectedRc, rc);
      std::size_t truncationRecords = 0;
      std::size_t nullRecords = 0;
      for (const Record& record : records) {
        truncationRecords += ("01004" == record.m_state) ? 1 : 0;
        nullRecords += ("22002" == record.m_state) ? 1 : 0;
      }
      // Each cut cell posts its own record, as does each failed one; they are not merged per
      // rowset.
      EXPECT_EQ(truncations, truncationRecords);
      EXPECT_EQ(errors, nullRecords);
      firstRow += got;
    }
  }

  // Every pair of C type, buffer length and layout; the other axes turn with the case number.
  void RunTable() {
    const std::size_t unit = WideUnit();
    const std::vector<SQLSMALLINT> types = {SQL_C_SLONG, SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY,
                                            SQL_C_DEFAULT};
    const std::vector<std::uint64_t> rowsets = {1, 3, 10};
    int number = 0;
    for (SQLSMALLINT type : types) {
      // Around the long value's length in the buffer's units.
      const std::int64_t longLength = (SQL_C_WCHAR == type) ? 40 * static_cast<std::int64_t>(unit) : 40;
      for (std::int64_t length : {std::int64_t(0), std::int64_t(1), std::int64_t(7),
                                  longLength - 1, longLength + 1}) {
        for (int layout = SAME; layout <= NEITHER; ++layout, ++number) {
          // The 125 cases spread the remaining axes by different divisors. Case 7, for example, is
          // an integer with buffer length 1 and LENGTH_ONLY, fetched by 3 rows, column-wise, with
          // offset, status array and rows-fetched slot.
          Case c{type, length, static_cast<Layout>(layout), rowsets[number % 3],
                 0 != (number / 3) % 2, 0 != (number / 6) % 2, 0 != (number / 2) % 2,
                 0 != (number / 5) % 2};
          SCOPED_TRACE("case " + std::to_string(number) + ": C type " + std::to_string(type) +
                       ", buffer " + std::to_string(length) + ", " + LAYOUT_NAMES[layout] +
                       ", rowset " + std::to_string(c.m_rowsetSize) +
                       (c.m_rowWise ? ", row-wise" : ", column-wise") +
                       (c.m_bindOffset ? ", offset" : "") + (c.m_statusArray ? ", status" : "") +
                       (c.m_rowsFetched ? ", rows fetched" : ""));
          RunCase(c);
          // A failed ASSERT leaves only RunCase, so the table has to be stopped here.
          if (HasFatalFailure())
            return;
        }
      }
    }
  }
};

// Runs the same table with 4-byte units, where no surrogate pairs occur and a 7-byte buffer has
// room for the terminator alone.
class CursorFetchUtf32Test : public CursorFetchTest {
protected:
  CursorFetchUtf32Test() : CursorFetchTest(Quarn::Support::ENC_UTF32_LE) {}
};

TEST_F(CursorFetchTest, EveryBufferHoldsWhatTheTableExpectsUnderUtf16) {
  RunTable();
}

TEST_F(CursorFetchUtf32Test, EveryBufferHoldsWhatTheTableExpectsUnderUtf32) {
  RunTable();
}

}  // namespace
}  // namespace CursorTest
