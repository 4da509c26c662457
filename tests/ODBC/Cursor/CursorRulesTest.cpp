// The cursor's refusals in one table, the row limit, truncation warnings of a long rowset,
// rowsets whose cells fail, forward skipping, and the column-wise road matching the
// row-by-row one byte for byte.
#include "CursorTestSupport.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace CursorTest {
namespace {

using Quarn::Support::DiagState;

Cell Int(std::int32_t in_value) {
  return std::string(reinterpret_cast<const char*>(&in_value), sizeof(in_value));
}

// The text of row r (0-based) when it is not NULL; rows 25 and 27 (the 26th and 28th) are
// short, of 5 and 6 bytes.
std::string TextOfRow(std::size_t in_row) {
  if (25 == in_row)
    return "v0025";
  if (27 == in_row)
    return "vv0027";
  return "value " + std::to_string(in_row) + " \xF0\x9F\x98\x80";
}

std::vector<Cell> Texts(std::size_t in_rows) {
  std::vector<Cell> cells;
  for (std::size_t r = 0; r < in_rows; ++r)
    cells.push_back((2 == r % 7) ? Cell() : Cell(TextOfRow(r)));
  return cells;
}

class CursorRulesTest : public CursorFixture {
public:
  // Opens in_rows rows of text and number, and calls in_read(r) on each row once fetched.
  template <typename Read>
  void ReadEveryRow(std::size_t in_rows, Read in_read) {
    OpenTextAndNumber(in_rows);
    for (std::size_t r = 0; r < in_rows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r + 1));
      ASSERT_EQ(SQL_SUCCESS, Fetch(1));
      in_read(r);
    }
  }

  // Runs in_body over a result that retrieves its cells and again over one that lends them
  // (its Open lends), and checks that the second lent some.
  template <typename Body>
  void OverBothResults(Body in_body) {
    for (const bool lends : {false, true}) {
      SCOPED_TRACE(lends ? "lent cells" : "retrieved cells");
      m_lendCells = lends;
      in_body();
      EXPECT_EQ(lends, m_result->m_lentCells > 0);
    }
  }

  void OpenTextAndNumber(std::size_t in_rows) {
    std::vector<Cell> numbers;
    for (std::size_t r = 0; r < in_rows; ++r)
      numbers.push_back((4 == r % 6) ? Cell() : Int(static_cast<std::int32_t>(r) * 11 - 30));
    Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, Texts(in_rows)},
          ColumnScript{SQL_INTEGER, Quarn::Support::ENC_UTF8, numbers}});
  }
};

// What a call threw: nothing, SQL_NO_DATA, or an error's state and key.
struct Thrown {
  bool m_thrown = false;
  DiagState m_state = Quarn::Support::DIAG_INVALID;
  std::string m_key;
};

Thrown Catch(const std::function<void()>& in_call) {
  Thrown thrown;
  try {
    in_call();
  } catch (const Quarn::ODBC::NoDataException& e) {
    thrown.m_thrown = true;
    thrown.m_key = "SQL_NO_DATA";
  } catch (const Quarn::Support::ErrorException& e) {
    thrown.m_thrown = true;
    thrown.m_state = e.GetStateKey();
    thrown.m_key = e.GetMessageKeyOrText().GetAsUTF8();
  }
  return thrown;
}

TEST_F(CursorRulesTest, EachRefusalHasItsStateAndKey) {
  struct Case {
    const char* m_name;
    std::function<void(CursorRulesTest&)> m_setUp;
    std::function<void(CursorRulesTest&)> m_call;
    DiagState m_state;
    const char* m_key;
  };
  char buffer[32];
  std::int64_t length = 0;
  const auto fetchOne = [](CursorRulesTest& t) { ASSERT_EQ(SQL_SUCCESS, t.Fetch(1)); };
  const auto getColumn = [&](std::uint16_t in_column, SQLSMALLINT in_cType, void* in_target,
                             std::int64_t in_length) {
    return [=, &length](CursorRulesTest& t) {
      t.m_cursor->GetData(in_column, in_cType, in_target, in_length, &length, t.m_ard);
    };
  };
  const Case cases[] = {
      {"a scroll on a strict forward-only cursor", [](CursorRulesTest&) {},
       [](CursorRulesTest& t) { t.Fetch(1, nullptr, nullptr, SQL_FETCH_RELATIVE, 1); },
       Quarn::Support::DIAG_FETCH_TYPE_OUT_OF_RANGE, "FetchTypeNotSupported"},
      {"SQLGetData in a rowset of two rows",
       [](CursorRulesTest& t) { ASSERT_EQ(SQL_SUCCESS, t.Fetch(2)); },
       getColumn(1, SQL_C_CHAR, buffer, sizeof(buffer)), Quarn::Support::DIAG_INVALID_CURSOR_POS,
       "InvalidCursorPos"},
      {"SQLGetData after the last row",
       [](CursorRulesTest& t) {
         while (SQL_NO_DATA != t.Fetch(1)) {
         }
       },
       getColumn(1, SQL_C_CHAR, buffer, sizeof(buffer)),
       Quarn::Support::DIAG_INVALID_CURSOR_STATE, "InvalidCursorPos"},
      {"the bookmark column without bookmarks", fetchOne,
       getColumn(0, SQL_C_CHAR, buffer, sizeof(buffer)), Quarn::Support::DIAG_INVALID_DSCPTR_INDEX,
       "BookmarkColumnNotSupported"},
      {"a column beyond the result", fetchOne, getColumn(3, SQL_C_CHAR, buffer, sizeof(buffer)),
       Quarn::Support::DIAG_INVALID_DSCPTR_INDEX, "InvalidColNumInResultSet"},
      {"SQL_ARD_TYPE without an ARD record", fetchOne,
       getColumn(1, SQL_ARD_TYPE, buffer, sizeof(buffer)),
       Quarn::Support::DIAG_INVALID_DSCPTR_INDEX, "InvalidDescIndex"},
      {"a negative buffer length", fetchOne, getColumn(1, SQL_C_CHAR, buffer, -1),
       Quarn::Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, "InvalidStrOrBuffLen"},
      {"a null target", fetchOne, getColumn(1, SQL_C_CHAR, nullptr, sizeof(buffer)),
       Quarn::Support::DIAG_INVALID_NULL_PTR, "InvalidArgumentValue"},
      {"SQLGetData into a C type the column cannot become", fetchOne,
       getColumn(2, SQL_C_TYPE_DATE, buffer, sizeof(buffer)),
       Quarn::Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "DataConvNotSupported"},
      {"a bound C type the column cannot become",
       [&](CursorRulesTest& t) { t.m_ard.SqlBindCol(2, SQL_C_TYPE_DATE, 0, buffer, nullptr, nullptr); },
       [](CursorRulesTest& t) { t.Fetch(1); },
       Quarn::Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, "DataConvNotSupported"},
      {"a number read twice", [&](CursorRulesTest& t) {
         ASSERT_EQ(SQL_SUCCESS, t.Fetch(1));
         t.m_cursor->GetData(2, SQL_C_CHAR, buffer, sizeof(buffer), &length, t.m_ard);
       },
       getColumn(2, SQL_C_CHAR, buffer, sizeof(buffer)), Quarn::Support::DIAG_INVALID, "SQL_NO_DATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    OpenTextAndNumber(5);
    c.m_setUp(*this);
    std::memset(buffer, 0x5A, sizeof(buffer));
    const Thrown thrown = Catch([&] { c.m_call(*this); });
    EXPECT_TRUE(thrown.m_thrown);
    EXPECT_EQ(c.m_state, thrown.m_state);
    EXPECT_EQ(c.m_key, thrown.m_key);
    if (std::string("a null target") != c.m_name && std::string("a number read twice") != c.m_name) {
      for (char byte : buffer)
        ASSERT_EQ(0x5A, static_cast<unsigned char>(byte)) << "a refused call wrote data";
    }
    m_ard.SqlBindCol(2, SQL_C_SLONG, 0, nullptr, nullptr, nullptr);
  }
}

// A cursor tells its result only what changed and skips the pass over an ARD that binds
// nothing; whatever the bindings went through (unbound by a count of 0, which drops the
// records, or by null buffers, which keep them), the result holds a column needed exactly when
// it is bound or SQLGetData reads it, in both modes.
TEST_F(CursorRulesTest, TheColumnsToldNeededFollowTheBindingsFromFetchToFetch) {
  std::int32_t values[3] = {};
  std::int64_t indicators[3] = {};
  // The columns bound before each step's fetches.
  const std::vector<std::vector<std::uint16_t>> steps = {{}, {}, {2}, {1, 2}, {}, {},
                                                         {3}, {1}, {}, {2}};
  std::vector<Cell> numbers;
  for (std::size_t r = 0; r < 2 * steps.size(); ++r)
    numbers.push_back(Int(static_cast<std::int32_t>(r)));
  for (const bool onlyNeeded : {false, true}) {
    Open(std::vector<ColumnScript>(3, ColumnScript{SQL_INTEGER, Quarn::Support::ENC_UTF8,
                                                   numbers}));
    m_cursor.reset(new Quarn::ODBC::ForwardOnlyCursor(
        m_cursorOwner, m_result.get(), &m_cursorOwner.m_diagMgr, false, onlyNeeded));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (0 == i % 2) {
        ASSERT_EQ(SQL_SUCCESS, m_ard.SQLSetDescFieldW(0, SQL_DESC_COUNT, nullptr, 0));
      } else {
        for (std::uint16_t n = 1; n <= 3; ++n)
          m_ard.SqlBindCol(n, SQL_C_SLONG, 0, nullptr, nullptr, nullptr);
      }
      std::vector<int> bound(3, 0);
      for (const std::uint16_t n : steps[i]) {
        m_ard.SqlBindCol(n, SQL_C_SLONG, 0, &values[n - 1], nullptr, &indicators[n - 1]);
        bound[n - 1] = 1;
      }
      // The second fetch finds the bindings as the first left them.
      for (int fetch = 0; fetch < 2; ++fetch) {
        ASSERT_EQ(SQL_SUCCESS, Fetch(1));
        const std::int32_t row = static_cast<std::int32_t>(2 * i) + fetch;
        std::vector<int> expected(3, 0);
        for (std::uint16_t n = 1; n <= 3; ++n) {
          if (bound[n - 1]) {
            EXPECT_EQ(row, values[n - 1]);
            expected[n - 1] = 1;
            continue;
          }
          std::int32_t value = -1;
          std::int64_t length = 0;
          const Thrown thrown = Catch([&] {
            m_cursor->GetData(n, SQL_C_SLONG, &value, 0, &length, m_ard);
          });
          if (!thrown.m_thrown) {
            EXPECT_EQ(row, value);
            expected[n - 1] = 1;
          }
        }
        EXPECT_EQ(expected, m_result->m_dataNeeded)
            << "only needed " << onlyNeeded << ", step " << i << ", fetch " << fetch;
      }
    }
  }
}

TEST_F(CursorRulesTest, TheRowLimitEndsTheResultWithoutTouchingTheSlots) {
  for (int fromSemantics = 0; fromSemantics < 2; ++fromSemantics) {
    SCOPED_TRACE(fromSemantics ? "the semantics' limit" : "SQL_ATTR_MAX_ROWS");
    m_cursorOwner.SetMaxRows(fromSemantics ? 10 : 3);
    m_cursorOwner.m_semantics.m_rowLimit = fromSemantics ? 3 : 0;
    m_cursorOwner.m_semantics.m_limitReached = 0;
    OpenTextAndNumber(25);
    SQLUSMALLINT status[2] = {};
    SQLULEN fetched = 0;
    EXPECT_EQ(SQL_SUCCESS, Fetch(2, status, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(SQL_SUCCESS, Fetch(2, status, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(SQL_ROW_NOROW, status[1]);
    status[0] = status[1] = 77;
    fetched = 99;
    EXPECT_EQ(SQL_NO_DATA, Fetch(2, status, &fetched));
    EXPECT_EQ(99u, fetched);
    EXPECT_EQ(77, status[0]);
    EXPECT_EQ(fromSemantics, m_cursorOwner.m_semantics.m_limitReached);
  }
}

TEST_F(CursorRulesTest, TruncationsArePostedPerCellInFetchOrder) {
  std::vector<Cell> cells(250, Cell("too long for the buffer"));
  Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, cells}});
  std::vector<char> data(250 * 4);
  std::vector<std::int64_t> lengths(250);
  m_ard.SqlBindCol(1, SQL_C_CHAR, 4, data.data(), lengths.data(), lengths.data());
  std::vector<SQLUSMALLINT> status(250);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Fetch(250, status.data()));
  const std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
  ASSERT_EQ(250u, records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ("01004", records[i].m_state);
    EXPECT_EQ(static_cast<std::int64_t>(i + 1), records[i].m_row);
    EXPECT_EQ(1, records[i].m_column);
    EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, status[i]);
    EXPECT_EQ(23, lengths[i]);
  }
}

// Warnings of the same kind on many rows of a column, interrupted by errors and by the other
// column's warnings, and spread over segments: each record arrives with its row and column,
// in fetch order, beside the error of its row.
TEST_F(CursorRulesTest, RepeatedWarningsArePostedPerCellInFetchOrder) {
  const std::vector<Cell> first = {Cell("1.5"), Cell("2.5"), Cell("3"), Cell("4.5"),
                                   Cell("x"),   Cell("6.5"), Cell("7.25")};
  const std::vector<Cell> second = {Cell("1"), Cell("2.5"), Cell("3.5"), Cell("4"),
                                    Cell("5.5"), Cell("6"), Cell("7.5")};
  Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, first},
        ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, second}});
  m_result->m_segmentRows = 3;
  std::int32_t numbers[2][7];
  std::int64_t lengths[2][7];
  m_ard.SqlBindCol(1, SQL_C_SLONG, 0, numbers[0], lengths[0], lengths[0]);
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, numbers[1], lengths[1], lengths[1]);
  std::vector<SQLUSMALLINT> status(7);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Fetch(7, status.data()));
  const std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
  const std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> expected = {
      {"01S07", 1, 1}, {"01S07", 2, 1}, {"01S07", 2, 2}, {"01S07", 3, 2}, {"01S07", 4, 1},
      {"22018", 5, 1}, {"01S07", 5, 2}, {"01S07", 6, 1}, {"01S07", 7, 1}, {"01S07", 7, 2}};
  ASSERT_EQ(expected.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(std::get<0>(expected[i]), records[i].m_state);
    EXPECT_EQ(std::get<1>(expected[i]), records[i].m_row);
    EXPECT_EQ(std::get<2>(expected[i]), records[i].m_column);
    EXPECT_FALSE(records[i].m_text.empty());
  }
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ((4 == i) ? SQL_ROW_ERROR : SQL_ROW_SUCCESS_WITH_INFO, status[i]) << "row " << i + 1;
  EXPECT_EQ(7, numbers[0][6]);
  EXPECT_EQ(6, numbers[1][5]);
}

// A result's value is held whole: its wide length is counted to the end, whatever the
// look-ahead limit, as a rowset's converters count it.
TEST_F(CursorRulesTest, AWideLengthIsToldWhateverTheLookAhead) {
  for (const std::int32_t limit : {65532, 16}) {
    SCOPED_TRACE("look-ahead " + std::to_string(limit));
    Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell(std::string(200, 'x'))}}});
    Quarn::DSI::DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize = limit;
    unsigned char buffer[16];
    std::int64_t length = 0;
    m_ard.SqlBindCol(1, SQL_C_WCHAR, sizeof(buffer), buffer, &length, &length);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Fetch(1));
    EXPECT_EQ(static_cast<std::int64_t>(200 * WideUnit()), length);
  }
  Quarn::DSI::DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize = 65532;
}

TEST_F(CursorRulesTest, FailingCellsMarkTheirRowsAndNeverStopTheRowset) {
  // Column 1 NULL in row 3 of every 7, bound without an indicator; column 2 bound with one.
  OpenTextAndNumber(7);
  char text[7][32];
  std::int32_t numbers[7];
  std::int64_t numberLengths[7];
  m_ard.SqlBindCol(1, SQL_C_CHAR, 32, text, nullptr, nullptr);
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, numbers, numberLengths, numberLengths);
  SQLUSMALLINT status[7];
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Fetch(7, status));
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ((2 == i) ? SQL_ROW_ERROR : SQL_ROW_SUCCESS, status[i]) << "row " << i + 1;
  EXPECT_EQ(std::string("value 6 \xF0\x9F\x98\x80"), text[6]);
  EXPECT_EQ(36, numbers[6]);
  const std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("22002", records[0].m_state);
  EXPECT_EQ(3, records[0].m_row);
  EXPECT_EQ(1, records[0].m_column);

  // A rowset of nothing but failing cells is an error.
  Open({ColumnScript{SQL_VARCHAR, Quarn::Support::ENC_UTF8, {Cell(), Cell()}}});
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, nullptr, nullptr, nullptr);
  m_cursorOwner.m_diagMgr.Clear();
  EXPECT_EQ(SQL_ERROR, Fetch(2, status));
  EXPECT_EQ(SQL_ROW_ERROR, status[0]);
  EXPECT_EQ(SQL_ROW_ERROR, status[1]);
}

// Row after row the same column is read into the same buffer, as most applications do, with
// the buffer, its length or the C type changed on some rows: each call answers as the first
// call of a fresh cursor would (text, NULL, 22003 when the digits do not fit, SQL_NO_DATA for
// a second read of the row), and a row after a NULL or a failed call reads its own value.
TEST_F(CursorRulesTest, RepeatedCallsFollowEveryRowsValueAndBuffer) {
  OverBothResults([&] {
  char first[16];
  char second[16];
  std::int64_t length = 0;
  ReadEveryRow(24, [&](std::size_t r) {
    const bool isNull = (4 == r % 6);
    const std::string text = std::to_string(static_cast<std::int32_t>(r) * 11 - 30);
    // Rows 9 to 12 another buffer, 13 to 16 a buffer of 3 bytes, 17 and 18 a 32-bit integer.
    char* target = ((8 <= r) && (r < 12)) ? second : first;
    const std::int64_t bufferLength = ((12 <= r) && (r < 16)) ? 3 : sizeof(first);
    const bool isInteger = (16 <= r) && (r < 18);
    std::memset(target, 0x5A, sizeof(first));
    length = 12345;
    const Thrown thrown = Catch([&] {
      m_cursor->GetData(2, isInteger ? SQL_C_SLONG : SQL_C_CHAR, target, bufferLength, &length,
                        m_ard);
    });
    if (isNull) {
      EXPECT_FALSE(thrown.m_thrown);
      EXPECT_EQ(SQL_NULL_DATA, length);
    } else if (isInteger) {
      EXPECT_FALSE(thrown.m_thrown);
      std::int32_t value = 0;
      std::memcpy(&value, target, sizeof(value));
      EXPECT_EQ(std::stoi(text), value);
    } else if (static_cast<std::int64_t>(text.size()) >= bufferLength) {
      EXPECT_TRUE(thrown.m_thrown);
      EXPECT_EQ(Quarn::Support::DIAG_NUMERIC_VAL_OUT_OF_RANGE, thrown.m_state);
      return;
    } else {
      EXPECT_FALSE(thrown.m_thrown);
      EXPECT_EQ(static_cast<std::int64_t>(text.size()), length);
      EXPECT_EQ(text, std::string(target));
    }
    if (0 == r % 5) {
      const Thrown again = Catch([&] {
        m_cursor->GetData(2, SQL_C_CHAR, target, bufferLength, &length, m_ard);
      });
      EXPECT_EQ("SQL_NO_DATA", again.m_key);
    }
  });
  });
}

// The same for a text column read in pieces: a row's first call reads its value from the
// first byte whether the row before read all its pieces, one more or only the first; a cut
// piece posts 01004 with SQL_NO_TOTAL, the last piece gives its length and SQL_NO_DATA follows.
// Semantics of their own that say their hook acts see every SQLGetData through it, the calls
// that repeat the column's last on a later row too, through either converter; those that say it
// does not, none.
TEST_F(CursorRulesTest, SemanticsOfTheirOwnSeeEverySqlGetData) {
  for (const bool hasHook : {true, false}) {
    SCOPED_TRACE(hasHook ? "a hook that acts" : "no hook");
    m_cursorOwner.m_semantics.m_hasGetDataHook = hasHook;
    OverBothResults([&] {
      std::vector<std::uint16_t>& hooks = m_cursorOwner.m_semantics.m_getDataHooks;
      hooks.clear();
      char text[32];
      std::int32_t value = 0;
      std::int64_t length = 0;
      ReadEveryRow(5, [&](std::size_t) {
        EXPECT_FALSE(
            Catch([&] { m_cursor->GetData(1, SQL_C_CHAR, text, sizeof(text), &length, m_ard); })
                .m_thrown);
        EXPECT_FALSE(
            Catch([&] { m_cursor->GetData(2, SQL_C_SLONG, &value, 0, &length, m_ard); })
                .m_thrown);
      });
      EXPECT_EQ(hasHook ? std::vector<std::uint16_t>({1, 2, 1, 2, 1, 2, 1, 2, 1, 2})
                        : std::vector<std::uint16_t>(),
                hooks);
    });
  }
}

TEST_F(CursorRulesTest, RepeatedTextCallsStartEveryRowsValueAfresh) {
  OverBothResults([&] {
  char first[32];
  char second[32];
  std::int64_t length = 0;
  ReadEveryRow(28, [&](std::size_t r) {
    m_cursorOwner.m_diagMgr.Clear();
    const bool isNull = (2 == r % 7);
    const std::string text = TextOfRow(r);
    // Rows 7 to 10 another buffer; from row 13 a first piece of 5 bytes, the rest read on
    // rows 13 to 16, one more piece of 2 bytes on 17 to 20, nothing more after. Row 26's
    // value fits that buffer whole with its terminator, after a row whose value was left
    // cut; row 28's is one byte longer.
    char* target = ((6 <= r) && (r < 10)) ? second : first;
    const std::int64_t bufferLength = (12 <= r) ? 6 : sizeof(first);
    const bool isShort = (static_cast<std::int64_t>(text.size()) < bufferLength);
    const bool isCut = (12 <= r) && !isShort;
    std::memset(target, 0x5A, sizeof(first));
    length = 12345;
    const Thrown thrown =
        Catch([&] { m_cursor->GetData(1, SQL_C_CHAR, target, bufferLength, &length, m_ard); });
    EXPECT_FALSE(thrown.m_thrown);
    const std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
    if (isNull) {
      EXPECT_EQ(SQL_NULL_DATA, length);
      EXPECT_TRUE(records.empty());
    } else if (isCut) {
      EXPECT_EQ(SQL_NO_TOTAL, length);
      EXPECT_EQ(text.substr(0, 5), std::string(target));
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ("01004", records[0].m_state);
      EXPECT_EQ(1, records[0].m_column);
      if (r >= 20)
        return;
      const std::int64_t pieceLength = (r < 16) ? sizeof(second) : 3;
      std::memset(second, 0x5A, sizeof(second));
      const Thrown piece = Catch(
          [&] { m_cursor->GetData(1, SQL_C_CHAR, second, pieceLength, &length, m_ard); });
      ASSERT_FALSE(piece.m_thrown);
      if (r >= 16) {
        EXPECT_EQ(SQL_NO_TOTAL, length);
        EXPECT_EQ(text.substr(5, 2), std::string(second));
        return;
      }
      EXPECT_EQ(static_cast<std::int64_t>(text.size() - 5), length);
      EXPECT_EQ(text.substr(5), std::string(second));
    } else {
      EXPECT_EQ(static_cast<std::int64_t>(text.size()), length);
      EXPECT_EQ(text, std::string(target));
      EXPECT_TRUE(records.empty());
    }
    if (isCut || isShort || (0 == r % 4)) {
      const Thrown again =
          Catch([&] { m_cursor->GetData(1, SQL_C_CHAR, target, bufferLength, &length, m_ard); });
      EXPECT_EQ("SQL_NO_DATA", again.m_key);
    }
  });
  });
}

// A lent cell whose conversion warns or fails reads as a retrieved one: the same text, length,
// record and error, row by row.
TEST_F(CursorRulesTest, ALentCellWarnsAndFailsAsARetrievedOne) {
  const double values[] = {1.25, 12345.5, 0, -0.75, 3.0, 98.125};
  const auto readAll = [&](bool in_lends) {
    std::vector<Cell> cells;
    for (std::size_t r = 0; r < 6; ++r)
      cells.push_back((2 == r) ? Cell()
                               : Cell(std::string(reinterpret_cast<const char*>(&values[r]),
                                                  sizeof(double))));
    m_lendCells = in_lends;
    Open({ColumnScript{SQL_DOUBLE, Quarn::Support::ENC_UTF8, cells}});
    std::vector<std::string> seen;
    for (std::size_t r = 0; r < 6; ++r) {
      EXPECT_EQ(SQL_SUCCESS, Fetch(1));
      m_cursorOwner.m_diagMgr.Clear();
      char target[4];
      std::memset(target, 0x5A, sizeof(target));
      std::int64_t length = 12345;
      const Thrown thrown =
          Catch([&] { m_cursor->GetData(1, SQL_C_CHAR, target, sizeof(target), &length, m_ard); });
      std::string line = thrown.m_thrown ? thrown.m_key : std::string(target, strnlen(target, 4));
      line += " " + std::to_string(length);
      for (const Record& record : Records(m_cursorOwner.m_diagMgr))
        line += " " + record.m_state;
      seen.push_back(line);
    }
    return seen;
  };
  const std::vector<std::string> retrieved = readAll(false);
  EXPECT_EQ(0, m_result->m_lentCells);
  EXPECT_EQ(retrieved, readAll(true));
  EXPECT_EQ(5, m_result->m_lentCells);
  // Both roads met: a cut with 01004, a refusal and a value that fits.
  EXPECT_EQ("1.2 4 01004", retrieved[0]);
  EXPECT_EQ("NumericValOutOfRange 7", retrieved[1]);
  EXPECT_EQ("3 1", retrieved[4]);
}

// A column whose cells the result reads rather than lends is asked once a value is read: a
// NULL tells nothing, the first value that is not NULL ends the asking.
TEST_F(CursorRulesTest, AColumnThatIsNotLentIsAskedUntilAValueIsRead) {
  ReadEveryRow(6, [&](std::size_t r) {
    std::int32_t value = 0;
    std::int64_t length = 0;
    ASSERT_FALSE(Catch([&] {
                   m_cursor->GetData(2, SQL_C_SLONG, &value, 0, &length, m_ard);
                 }).m_thrown);
    EXPECT_EQ((4 == r) ? SQL_NULL_DATA : 4, length);
  });
  // Row 5 is NULL, but only after row 1's value.
  EXPECT_EQ(1, m_result->m_peeks);
}

// A converter that reads values only, never lent bytes: the standard one, reached through
// Convert alone.
class ValuesOnlyConverter : public Quarn::Support::ISqlToCConverter {
public:
  explicit ValuesOnlyConverter(AutoPtr<Quarn::Support::ISqlToCConverter> in_inner)
      : m_inner(std::move(in_inner)) {}
  AutoPtr<Quarn::Support::ConversionResult> Convert(Quarn::Support::SqlData& in_source,
                                                    Quarn::Support::SqlCData& io_target) override {
    return m_inner->Convert(in_source, io_target);
  }

private:
  AutoPtr<Quarn::Support::ISqlToCConverter> m_inner;
};

// Makes every converter a ValuesOnlyConverter around the standard one.
class ValuesOnlyFactory : public Quarn::Support::SqlConverterFactory {
public:
  AutoPtr<Quarn::Support::ISqlToCConverter> CreateNewCustomSqlToCConverter(
      const Quarn::Support::SqlData& in_source, const Quarn::Support::SqlCData& in_target,
      Quarn::Support::IWarningListener* in_listener) override {
    if (m_isMaking)
      return AutoPtr<Quarn::Support::ISqlToCConverter>();
    m_isMaking = true;
    AutoPtr<Quarn::Support::ISqlToCConverter> inner =
        CreateNewSqlToCConverter(in_source, in_target, in_listener);
    m_isMaking = false;
    return AutoPtr<Quarn::Support::ISqlToCConverter>(new ValuesOnlyConverter(std::move(inner)));
  }

private:
  bool m_isMaking = false;
};

// A converter that reads no lent bytes does not have the result asked for a cell: its values
// are read as ever, and the result lends nothing.
TEST_F(CursorRulesTest, AConverterThatReadsNoBytesHasNoCellAskedFor) {
  ValuesOnlyFactory factory;
  factory.AssociateTypeConversionInfo(*m_connection.GetTypeConversionInfo());
  m_connection.m_factoryInstead = &factory;
  m_lendCells = true;
  ReadEveryRow(6, [&](std::size_t r) {
    char text[16];
    std::int64_t length = 0;
    ASSERT_FALSE(Catch([&] {
                   m_cursor->GetData(2, SQL_C_CHAR, text, sizeof(text), &length, m_ard);
                 }).m_thrown);
    if (4 == r) {
      EXPECT_EQ(SQL_NULL_DATA, length);
      return;
    }
    const std::string expected = std::to_string(static_cast<std::int32_t>(r) * 11 - 30);
    EXPECT_EQ(expected, std::string(text));
    EXPECT_EQ(static_cast<std::int64_t>(expected.size()), length);
  });
  m_connection.m_factoryInstead = nullptr;
  EXPECT_EQ(0, m_result->m_peeks);
}

// A lent text too long for the buffer is asked for once a row, also when a row repeats the call
// before: the cut piece is read as ever, 01004 and all.
TEST_F(CursorRulesTest, ALentTextTooLongForTheBufferIsAskedForOnceARow) {
  m_lendCells = true;
  ReadEveryRow(6, [&](std::size_t r) {
    if (2 == r % 7)
      return;
    m_cursorOwner.m_diagMgr.Clear();
    const int peeks = m_result->m_peeks;
    char target[6];
    std::int64_t length = 0;
    ASSERT_FALSE(Catch([&] {
                   m_cursor->GetData(1, SQL_C_CHAR, target, sizeof(target), &length, m_ard);
                 }).m_thrown);
    EXPECT_EQ(TextOfRow(r).substr(0, 5), std::string(target));
    EXPECT_EQ(SQL_NO_TOTAL, length);
    const std::vector<Record> records = Records(m_cursorOwner.m_diagMgr);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("01004", records[0].m_state);
    EXPECT_EQ(1, m_result->m_peeks - peeks);
  });
}

// A row read through SQLGetData leaves nothing the next fetch's row inherits: after a block
// fetch and past the last row, the same call is refused.
TEST_F(CursorRulesTest, AReadRowLeavesTheNextFetchsRefusals) {
  struct Case {
    const char* m_name;
    std::uint64_t m_rowsetSize;
    DiagState m_state;
  };
  const Case cases[] = {
      {"a block fetch", 2, Quarn::Support::DIAG_INVALID_CURSOR_POS},
      {"past the last row", 1, Quarn::Support::DIAG_INVALID_CURSOR_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    OpenTextAndNumber(2);
    std::int32_t value = 0;
    std::int64_t length = 0;
    for (int row = 0; row < 2; ++row) {
      ASSERT_EQ(SQL_SUCCESS, Fetch(1));
      ASSERT_FALSE(Catch([&] { m_cursor->GetData(2, SQL_C_SLONG, &value, 0, &length, m_ard); })
                       .m_thrown);
      EXPECT_EQ(-30 + 11 * row, value);
      if (c.m_rowsetSize > 1)
        break;
    }
    EXPECT_EQ((c.m_rowsetSize > 1) ? SQL_SUCCESS : SQL_NO_DATA, Fetch(c.m_rowsetSize));
    value = 0;
    const Thrown thrown =
        Catch([&] { m_cursor->GetData(2, SQL_C_SLONG, &value, 0, &length, m_ard); });
    EXPECT_TRUE(thrown.m_thrown);
    EXPECT_EQ(c.m_state, thrown.m_state);
    EXPECT_EQ(0, value);
  }
}

TEST_F(CursorRulesTest, SkippingForwardServesAbsoluteAndRelativeRequests) {
  m_cursorOwner.m_semantics.m_strict = false;
  OpenTextAndNumber(25);
  std::int32_t numbers[5];
  std::int64_t lengths[5];
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, numbers, lengths, lengths);
  ASSERT_EQ(SQL_SUCCESS, Fetch(5));
  EXPECT_EQ(1u, m_cursor->GetCurrentRow());
  ASSERT_NE(SQL_ERROR, Fetch(5, nullptr, nullptr, SQL_FETCH_ABSOLUTE, 20));
  EXPECT_EQ(20u, m_cursor->GetCurrentRow());
  EXPECT_EQ(19 * 11 - 30, numbers[0]);
  const Thrown backwards = Catch([&] { Fetch(5, nullptr, nullptr, SQL_FETCH_ABSOLUTE, 3); });
  EXPECT_EQ("FetchTypeNotSupported", backwards.m_key);
  // Relative 5 from a rowset of 5 is the next rowset; past the end there is no data.
  OpenTextAndNumber(12);
  ASSERT_NE(SQL_ERROR, Fetch(5));
  ASSERT_NE(SQL_ERROR, Fetch(5, nullptr, nullptr, SQL_FETCH_RELATIVE, 5));
  EXPECT_EQ(6u, m_cursor->GetCurrentRow());
  EXPECT_EQ(SQL_NO_DATA, Fetch(5, nullptr, nullptr, SQL_FETCH_RELATIVE, 40));
}

class CursorBulkTest : public CursorRulesTest {
protected:
  // Two columns bound column- or row-wise (row-wise with unaligned length slots), rowsets of
  // 10 over 25 rows; everything the application sees, in order.
  Snapshot FetchAll(bool in_bulk, bool in_rowWise, int in_layout) {
    OpenTextAndNumber(25);
    m_result->m_bulkSupported = in_bulk;
    m_result->m_segmentRows = 3;
    m_cursorOwner.m_diagMgr.Clear();
    constexpr std::size_t N = 10;
    constexpr std::size_t TEXT = 12;
    // Row-wise, as a packed struct: text, a pad byte, its length and indicator (unaligned),
    // the number (aligned), its length (unaligned).
    constexpr std::size_t ROW = 48;
    std::vector<unsigned char> area(N * (ROW + TEXT + 4 + 32) + 64, 0);
    unsigned char* text = area.data();
    unsigned char* textLength = in_rowWise ? text + TEXT + 1 : text + N * TEXT;
    unsigned char* textIndicator = textLength + (in_rowWise ? 8 : N * 8);
    unsigned char* number = in_rowWise ? text + 32 : textIndicator + N * 8;
    unsigned char* numberLength = in_rowWise ? text + 36 : number + N * 4;
    std::int64_t* lengthPtr = reinterpret_cast<std::int64_t*>(textLength);
    std::int64_t* indicatorPtr = reinterpret_cast<std::int64_t*>(textIndicator);
    if (1 == in_layout)
      indicatorPtr = lengthPtr;
    else if (2 == in_layout)
      lengthPtr = nullptr;
    EXPECT_EQ(SQL_SUCCESS, m_ard.SQLSetDescFieldW(
                               0, SQL_DESC_BIND_TYPE,
                               reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(
                                   in_rowWise ? ROW : 0)),
                               0));
    m_ard.SqlBindCol(1, SQL_C_CHAR, TEXT, text, lengthPtr, indicatorPtr);
    m_ard.SqlBindCol(2, SQL_C_SLONG, 0, number, reinterpret_cast<std::int64_t*>(numberLength),
                     reinterpret_cast<std::int64_t*>(numberLength));
    const Snapshot snapshot = FetchSnapshot(area, N, 5);
    if (in_bulk) {
      EXPECT_LT(0, m_result->m_bulkFetches) << "the column-wise road was not taken";
    }
    return snapshot;
  }
};

TEST_F(CursorBulkTest, ColumnWiseFetchMatchesTheRowByRowFetch) {
  for (int rowWise = 0; rowWise < 2; ++rowWise) {
    for (int layout = 0; layout < 3; ++layout) {
      SCOPED_TRACE(std::string(rowWise ? "row-wise" : "column-wise") + ", layout " +
                   std::to_string(layout));
      const Snapshot rowByRow = FetchAll(false, 0 != rowWise, layout);
      const Snapshot columnWise = FetchAll(true, 0 != rowWise, layout);
      EXPECT_EQ(rowByRow.m_returns, columnWise.m_returns);
      EXPECT_TRUE(rowByRow.m_bytes == columnWise.m_bytes) << "the buffers differ";
      EXPECT_EQ(rowByRow.m_diagnostics, columnWise.m_diagnostics);
    }
  }
}

TEST_F(CursorBulkTest, ARowsetOfOneAfterColumnWiseRowsetsIsStillConverted) {
  OpenTextAndNumber(25);
  m_result->m_bulkSupported = true;
  std::int32_t numbers[10] = {};
  std::int64_t lengths[10] = {};
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, numbers, lengths, lengths);
  ASSERT_EQ(SQL_SUCCESS, Fetch(10));
  EXPECT_EQ(1, m_result->m_bulkFetches);
  // The row converters were never needed so far; the binding did not change since. Row 11
  // is NULL, row 12 is not.
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  EXPECT_EQ(SQL_NULL_DATA, lengths[0]);
  ASSERT_EQ(SQL_SUCCESS, Fetch(1));
  EXPECT_EQ(11 * 11 - 30, numbers[0]);
  EXPECT_EQ(4, lengths[0]);
}

TEST_F(CursorBulkTest, AResultThatRefusesIsAskedAgainAndRowsetsOfOneNeverAsk) {
  OpenTextAndNumber(25);
  std::int32_t numbers[10];
  std::int64_t lengths[10];
  m_ard.SqlBindCol(2, SQL_C_SLONG, 0, numbers, lengths, lengths);
  Fetch(1);
  EXPECT_EQ(0, m_result->m_bulkQuestions);
  Fetch(10);
  Fetch(10);
  EXPECT_EQ(2, m_result->m_bulkQuestions);
  EXPECT_EQ(0, m_result->m_bulkFetches);
  // Closing the cursor closes the result, once.
  m_cursor.reset();
  EXPECT_EQ(1, m_result->m_closes);
}

}  // namespace
}  // namespace CursorTest
