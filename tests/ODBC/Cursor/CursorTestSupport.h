// A scripted DSI result that hands out character and binary values in pieces by offset, as the
// driver layer does (and, when asked, whole rowsets in column segments of a few rows), a
// statement side for the cursor, and readers of the statement's diagnostics.
#ifndef QUARN_TESTS_ODBC_CURSOR_CURSORTESTSUPPORT_H
#define QUARN_TESTS_ODBC_CURSOR_CURSORTESTSUPPORT_H

#include "DescriptorTestSupport.h"

#include "Cursor/ForwardOnlyCursor.h"
#include "Cursor/ICursorOwner.h"
#include "DSI/CellValue.h"
#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/DSIResultSetColumns.h"
#include "DSI/DSIStatement.h"
#include "DSI/IBulkProcessor.h"
#include "DSI/IResult.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/AbstractColumnSegment.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CursorTest {

using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;
using Cell = std::optional<std::string>;

// One column of the scripted result: its SQL type, the encoding of its text, and per row the
// value's bytes (an INTEGER holds 4 bytes) or nothing for NULL.
struct ColumnScript {
  SQLSMALLINT m_sqlType;
  Quarn::Support::EncodingType m_encoding;
  std::vector<Cell> m_rows;
};

class ScriptedResult : public Quarn::DSI::IResult {
public:
  ScriptedResult(Quarn::Support::SqlTypeMetadataFactory& in_factory,
                 std::vector<ColumnScript> in_columns)
      : m_scripts(std::move(in_columns)) {
    for (const ColumnScript& script : m_scripts) {
      const bool isFixed = IsFixed(script.m_sqlType);
      AutoPtr<Quarn::Support::SqlTypeMetadata> metadata = in_factory.CreateNewSqlTypeMetadata(
          script.m_sqlType, false,
          isFixed ? Quarn::Support::TDW_BUFFER_OWNED : Quarn::Support::TDW_BUFFER_ATTACHED);
      if (!isFixed) {
        metadata->SetLengthOrIntervalPrecision(4000);
        metadata->SetEncoding(script.m_encoding);
      }
      m_columns.AddColumn(new Quarn::DSI::DSIResultSetColumn(
          metadata.Detach(), new Quarn::DSI::DSIColumnMetadata()));
    }
  }

  std::uint64_t BulkFetch(std::uint64_t in_rowCount,
                          const std::vector<Quarn::DSI::IBulkProcessor*>& in_processors) override {
    ++m_bulkFetches;
    // Pushes segments of at most m_segmentRows rows to every processor.
    const std::uint64_t available = RowCount() - static_cast<std::uint64_t>(m_row + 1);
    const std::uint64_t rows = std::min(in_rowCount, available);
    for (std::uint64_t done = 0; done < rows; done += m_segmentRows) {
      const std::uint64_t count = std::min<std::uint64_t>(m_segmentRows, rows - done);
      for (Quarn::DSI::IBulkProcessor* processor : in_processors) {
        const ColumnScript& script = m_scripts[processor->GetColumnIndex()];
        // Kind 2: a list of (value, length); kind 1: values in equal cells of a flat array.
        std::vector<Quarn::Support::ColumnSegmentEntry> entries;
        std::vector<std::int64_t> lengths;
        std::size_t cellSize = 8;
        for (std::uint64_t i = 0; i < count; ++i) {
          const Cell& cell = script.m_rows[static_cast<std::size_t>(m_row + 1 + done + i)];
          cellSize = std::max(cellSize, cell ? cell->size() : 0);
        }
        std::string flat(static_cast<std::size_t>(count) * cellSize, '\0');
        for (std::uint64_t i = 0; i < count; ++i) {
          const Cell& cell = script.m_rows[static_cast<std::size_t>(m_row + 1 + done + i)];
          if (cell)
            flat.replace(static_cast<std::size_t>(i) * cellSize, cell->size(), *cell);
          lengths.push_back(cell ? static_cast<std::int64_t>(cell->size())
                                 : Quarn::Support::SEGMENT_NULL_LENGTH);
          entries.push_back({cell ? cell->data() : nullptr, lengths.back()});
        }
        Quarn::Support::ValueListColumnSegment list;
        list.m_kind = Quarn::Support::SEGMENT_KIND_VALUE_LIST;
        list.m_rowCount = count;
        list.m_entries = entries.data();
        Quarn::Support::StridedColumnSegment strided;
        strided.m_kind = Quarn::Support::SEGMENT_KIND_STRIDED;
        strided.m_rowCount = count;
        strided.m_data = flat.data();
        strided.m_dataStride = static_cast<std::int64_t>(cellSize);
        strided.m_lengths = lengths.data();
        strided.m_lengthStride = sizeof(std::int64_t);
        const bool useStrided = (1 == m_segmentKind) || ((0 == m_segmentKind) && (0 != (done / m_segmentRows) % 2));
        EXPECT_EQ(count, processor->Process(useStrided
                                                ? static_cast<Quarn::Support::AbstractColumnSegment&>(strided)
                                                : list));
      }
    }
    m_row += static_cast<std::int64_t>(rows);
    return rows;
  }
  void CloseCursor() override { ++m_closes; }
  void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override {
    if (in_column >= m_dataNeeded.size())
      m_dataNeeded.resize(in_column + 1u, -1);
    m_dataNeeded[in_column] = in_dataNeeded ? 1 : 0;
  }
  bool GetDataNeeded(std::uint16_t) override { return true; }
  bool RetrieveData(std::uint16_t in_column, Quarn::Support::SqlData* io_data,
                    std::int64_t in_offset, std::int64_t in_maxSize) override {
    ++m_retrievals;
    const Cell& cell = m_scripts[in_column].m_rows[static_cast<std::size_t>(m_row)];
    if (!cell) {
      io_data->SetNull(true);
      return false;
    }
    if (IsFixed(m_scripts[in_column].m_sqlType)) {
      std::memcpy(io_data->GetBuffer(), cell->data(), cell->size());
      return false;
    }
    if (m_stall && (in_offset > 0)) {
      // A broken source: nothing delivered, more claimed.
      io_data->AttachBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(cell->data())), 0);
      return true;
    }
    const std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(in_offset),
                                                    cell->size());
    const std::size_t remaining = cell->size() - start;
    const bool isCut = (-1 != in_maxSize) &&
                       (remaining > static_cast<std::size_t>(std::max<std::int64_t>(in_maxSize, 0)));
    const std::size_t delivered = isCut ? static_cast<std::size_t>(in_maxSize) : remaining;
    io_data->AttachBuffer(
        reinterpret_cast<unsigned char*>(const_cast<char*>(cell->data())) + start,
        static_cast<std::uint32_t>(delivered));
    return isCut;
  }
  // With m_lendsCells, every value that is not NULL, as RetrieveData reads it whole.
  bool PeekCell(std::uint16_t in_column, Quarn::DSI::CellValue& out_cell) override {
    ++m_peeks;
    const Cell& cell = m_scripts[in_column].m_rows[static_cast<std::size_t>(m_row)];
    if (!m_lendsCells || !cell)
      return false;
    ++m_lentCells;
    out_cell.m_bytes = reinterpret_cast<const unsigned char*>(cell->data());
    out_cell.m_length = static_cast<std::uint32_t>(cell->size());
    return true;
  }
  void MarkCell(std::uint16_t) override {}
  Quarn::DSI::DSIResultType GetResultType() override { return Quarn::DSI::RESULT_SET; }
  bool HasRowCount() override { return false; }
  Quarn::DSI::IColumns* GetSelectColumns() override { return &m_columns; }
  bool IsBulkFetchSupported(std::set<std::uint32_t>&) override {
    ++m_bulkQuestions;
    return m_bulkSupported;
  }
  void SetCursorType(Quarn::DSI::DSICursorType) override {}
  void SetFetchRowsetSize(std::uint64_t) override {}
  bool Move(Quarn::DSI::DSIDirection, std::int64_t) override {
    if (m_row + 1 >= static_cast<std::int64_t>(RowCount()))
      return false;
    ++m_row;
    return true;
  }

  // Values held whole in the value's own buffer, as their raw bytes.
  static bool IsFixed(SQLSMALLINT in_sqlType) {
    switch (in_sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      return false;
    default:
      return true;
    }
  }

  std::uint64_t RowCount() const { return m_scripts.empty() ? 0 : m_scripts[0].m_rows.size(); }

  bool m_bulkSupported = false;
  bool m_lendsCells = false;
  int m_lentCells = 0;
  int m_peeks = 0;
  // After the first piece of a value, deliver nothing while claiming more.
  bool m_stall = false;
  std::uint64_t m_segmentRows = 3;
  // Segment kind: 1 strided, 2 value list, 0 the two in turn.
  int m_segmentKind = 2;
  int m_bulkQuestions = 0;
  int m_bulkFetches = 0;
  int m_closes = 0;
  int m_retrievals = 0;
  // Per column, what the cursor last said it needs (-1: nothing yet).
  std::vector<int> m_dataNeeded;

private:
  std::vector<ColumnScript> m_scripts;
  Quarn::DSI::DSIResultSetColumns m_columns;
  std::int64_t m_row = -1;
};

class Semantics : public Quarn::DSI::ODBCSemantics {
public:
  std::uint64_t GetRowLimit(Quarn::DSI::IStatement&) const override { return m_rowLimit; }
  bool StrictFowardOnlyCursorOrientation(Quarn::DSI::IConnection&) override { return m_strict; }
  void OnRowLimitReached(Quarn::DSI::IStatement&) const override { ++m_limitReached; }
  void SqlGetDataPreHook(Quarn::DSI::IStatement&, std::uint16_t in_column,
                         const Quarn::Support::SqlTypeMetadata&,
                         Quarn::Support::SqlCData&) override {
    m_getDataHooks.push_back(in_column);
  }
  bool HasSqlGetDataPreHook() const override { return m_hasGetDataHook; }

  std::uint64_t m_rowLimit = 0;
  // The column of each SQLGetData the hook saw.
  std::vector<std::uint16_t> m_getDataHooks;
  // What the semantics say of their hook when a cursor opens.
  bool m_hasGetDataHook = true;
  bool m_strict = true;
  mutable int m_limitReached = 0;
};

class PlainStatement : public Quarn::DSI::DSIStatement {
public:
  explicit PlainStatement(Quarn::DSI::IConnection* in_connection) : DSIStatement(in_connection) {}
  AutoPtr<Quarn::DSI::IDataEngine> CreateDataEngine() override {
    return AutoPtr<Quarn::DSI::IDataEngine>();
  }
};

class CursorOwner : public Quarn::ODBC::ICursorOwner {
public:
  CursorOwner(Quarn::DSI::IConnection& in_connection, Quarn::Support::IMessageSource& in_messages)
      : m_connection(in_connection),
        m_statement(&in_connection),
        m_diagMgr(in_messages, quarn_wstring(), quarn_wstring()) {
    m_diagMgr.SetODBCVersion(SQL_OV_ODBC3);
  }
  Quarn::Support::CriticalSection& GetCriticalSection() override { return m_lock; }
  Quarn::DSI::IConnection& GetDSIConnection() override { return m_connection; }
  Quarn::DSI::IStatement* GetDSIStatement() override { return &m_statement; }
  Quarn::ODBC::DiagManager& GetDiagManager() override { return m_diagMgr; }
  Quarn::Support::ILogger* GetLog() override { return nullptr; }
  std::uint32_t GetODBCVersion() override { return SQL_OV_ODBC3; }
  bool IsUsingBookmarks() override { return false; }
  Quarn::DSI::ODBCSemantics& GetODBCSemantics() override { return m_semantics; }

  void SetMaxRows(std::uint64_t in_maxRows) {
    m_statement.SetProperty(Quarn::DSI::DSI_STMT_MAX_ROWS,
                            Quarn::Support::AttributeData::MakeNewUIntNativeAttributeData(in_maxRows));
  }

  Quarn::Support::CriticalSection m_lock;
  Quarn::DSI::IConnection& m_connection;
  PlainStatement m_statement;
  Quarn::ODBC::DiagManager m_diagMgr;
  Semantics m_semantics;
};

// One diagnostic record: SQLSTATE, the text (the message key here), row and column.
struct Record {
  std::string m_state;
  std::string m_text;
  std::int64_t m_row;
  std::int32_t m_column;
};

inline std::vector<Record> Records(Quarn::ODBC::DiagManager& in_diagMgr) {
  std::vector<Record> records;
  for (SQLSMALLINT i = 1;; ++i) {
    unsigned char state[6 * 4] = {};
    unsigned char text[512 * 4] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCESS != in_diagMgr.SQLGetDiagRecW(i, reinterpret_cast<SQLWCHAR*>(state), &native,
                                                 reinterpret_cast<SQLWCHAR*>(text), 512,
                                                 &length))
      break;
    Record record{DescriptorTest::DecodeAscii(state, sizeof(state)),
                  DescriptorTest::DecodeAscii(text, sizeof(text)), 0, 0};
    SQLLEN row = 0;
    SQLINTEGER column = 0;
    in_diagMgr.SQLGetDiagFieldW(i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    in_diagMgr.SQLGetDiagFieldW(i, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
    record.m_row = row;
    record.m_column = column;
    records.push_back(record);
  }
  return records;
}

// Text converted by ICU from one encoding to another ("UTF-8", "UTF-16LE", "UTF-32LE").
inline std::string Transcode(const std::string& in_text, const char* in_from, const char* in_to) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(in_text.size() * 4 + 8, '\0');
  const int32_t length = ucnv_convert(in_to, in_from, &out[0], static_cast<int32_t>(out.size()),
                                      in_text.data(), static_cast<int32_t>(in_text.size()),
                                      &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  // ucnv_convert adds a byte-order mark for the plain UTF-16 and UTF-32 names only.
  return out;
}

// Everything the application sees of a whole fetch: the bound area and status array after each
// rowset, the return codes and rows fetched, and the diagnostics (sorted).
struct Snapshot {
  std::vector<unsigned char> m_bytes;
  std::vector<std::int64_t> m_returns;
  std::vector<std::string> m_diagnostics;
};

// The fixture: a real DSI connection, the statement side and an implicit ARD; the driver
// manager's wide encoding is the test's.
class CursorFixture : public DescriptorTest::DescriptorFixture {
public:
  explicit CursorFixture(Quarn::Support::EncodingType in_encoding = Quarn::Support::ENC_UTF16_LE)
      : DescriptorFixture(in_encoding),
        m_cursorOwner(m_connection, m_messages),
        m_ard(nullptr, &m_messages, nullptr, false, m_cursorOwner.m_lock, nullptr, m_connection) {
    // Small chunks, so that values arrive in many pieces; the look-ahead as configured by
    // default.
    Quarn::DSI::DSIDriverSingleton::m_maxRetrieveDataChunkSize = 16;
    Quarn::DSI::DSIDriverSingleton::m_maxExtraRetrieveDataChunkSize = 65532;
  }

  // A result over the scripted columns and a forward-only cursor over it.
  void Open(std::vector<ColumnScript> in_columns) {
    m_cursor.reset();
    m_result.reset(new ScriptedResult(*m_connection.GetSqlTypeMetadataFactory(),
                                      std::move(in_columns)));
    m_result->m_lendsCells = m_lendCells;
    m_cursor.reset(new Quarn::ODBC::ForwardOnlyCursor(m_cursorOwner, m_result.get(),
                                                      &m_cursorOwner.m_diagMgr, false, false));
  }

  std::int16_t Fetch(std::uint64_t in_rowsetSize, SQLUSMALLINT* out_status = nullptr,
                     SQLULEN* out_rowsFetched = nullptr, SQLSMALLINT in_orientation = SQL_FETCH_NEXT,
                     SQLLEN in_offset = 0) {
    return m_cursor->FetchRowset(in_orientation, in_offset, in_rowsetSize, m_ard, out_status,
                                 reinterpret_cast<std::uint64_t*>(out_rowsFetched));
  }

  // in_fetches rowsets of in_rowsetSize into the bound io_area, zeroed before each.
  Snapshot FetchSnapshot(std::vector<unsigned char>& io_area, std::size_t in_rowsetSize,
                         int in_fetches) {
    Snapshot snapshot;
    std::vector<SQLUSMALLINT> status(in_rowsetSize);
    for (int fetch = 0; fetch < in_fetches; ++fetch) {
      std::fill(io_area.begin(), io_area.end(), 0);
      std::fill(status.begin(), status.end(), 0);
      SQLULEN fetched = 0;
      snapshot.m_returns.push_back(Fetch(in_rowsetSize, status.data(), &fetched));
      snapshot.m_returns.push_back(static_cast<std::int64_t>(fetched));
      snapshot.m_bytes.insert(snapshot.m_bytes.end(), io_area.begin(), io_area.end());
      const unsigned char* statusBytes = reinterpret_cast<const unsigned char*>(status.data());
      snapshot.m_bytes.insert(snapshot.m_bytes.end(), statusBytes,
                              statusBytes + status.size() * sizeof(SQLUSMALLINT));
    }
    for (const Record& record : Records(m_cursorOwner.m_diagMgr))
      snapshot.m_diagnostics.push_back(record.m_state + " " + record.m_text + " " +
                                       std::to_string(record.m_row) + "/" +
                                       std::to_string(record.m_column));
    std::sort(snapshot.m_diagnostics.begin(), snapshot.m_diagnostics.end());
    return snapshot;
  }

  std::string WideName() const {
    return (4 == Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(
                     quarn_wstring::s_driverManagerEncoding))
               ? "UTF-32LE"
               : "UTF-16LE";
  }
  std::size_t WideUnit() const {
    return Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(
        quarn_wstring::s_driverManagerEncoding);
  }

  CursorOwner m_cursorOwner;
  Quarn::ODBC::AppDescriptor m_ard;
  // Whether the next Open's result lends its cells.
  bool m_lendCells = false;
  std::unique_ptr<ScriptedResult> m_result;
  std::unique_ptr<Quarn::ODBC::ForwardOnlyCursor> m_cursor;
};

}  // namespace CursorTest

#endif
