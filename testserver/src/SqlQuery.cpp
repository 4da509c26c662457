/*
 * Runs one prepared SQLite statement and hands out its rows in slices. The constructor records the
 * columns and whether the statement only reads; read() and readKinds() then take the database's
 * lock and call step() once per row until the slice is full or the statement ends. An end or an
 * error sets m_finished, after which further reads return nothing until rewind(). The object owns
 * the statement but only refers to the database, which must therefore outlive it.
 */
#include "SqlQuery.h"

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace Raziv::TestServer {

namespace {

SqlValue::Kind kindOf(sqlite3_stmt* in_statement, int in_column) {
  switch (sqlite3_column_type(in_statement, in_column)) {
    case SQLITE_INTEGER:
      return SqlValue::Kind::INTEGER;
    case SQLITE_FLOAT:
      return SqlValue::Kind::REAL;
    case SQLITE_TEXT:
      return SqlValue::Kind::TEXT;
    case SQLITE_BLOB:
      return SqlValue::Kind::BLOB;
    default:
      return SqlValue::Kind::NULL_VALUE;
  }
}

// Overwrites io_value, keeping the capacity of its bytes.
void readValue(sqlite3_stmt* in_statement, int in_column, bool in_numberText, SqlValue& io_value) {
  // The kind is read before any value, because sqlite3_column_text() may convert a number, and the
  // type SQLite reports after a conversion is undefined.
  io_value.kind = kindOf(in_statement, in_column);
  // The value object is reused from row to row, so what the new kind does not fill must not show
  // the previous row.
  io_value.integer = 0;
  io_value.real = 0.0;
  io_value.bytes.clear();
  switch (io_value.kind) {
    case SqlValue::Kind::NULL_VALUE:
      return;
    case SqlValue::Kind::INTEGER:
      io_value.integer = sqlite3_column_int64(in_statement, in_column);
      break;
    case SqlValue::Kind::REAL:
      io_value.real = sqlite3_column_double(in_statement, in_column);
      break;
    case SqlValue::Kind::BLOB: {
      const void* data = sqlite3_column_blob(in_statement, in_column);
      const int size = sqlite3_column_bytes(in_statement, in_column);
      // SQLite returns a null pointer for an empty blob. The kind stays BLOB with no bytes, which
      // keeps it distinct from NULL.
      if (data != nullptr && size > 0) {
        io_value.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
      }
      return;
    }
    case SqlValue::Kind::TEXT:
      break;
  }
  if (io_value.kind != SqlValue::Kind::TEXT && !in_numberText) {
    return;
  }
  // Numbers too, when asked: SQLite's text of a REAL is the exact form a decimal column is read
  // from.
  const unsigned char* text = sqlite3_column_text(in_statement, in_column);
  // The length is asked for after the text, since it has to be that of the converted form.
  const int size = sqlite3_column_bytes(in_statement, in_column);
  if (text != nullptr && size > 0) {
    io_value.bytes.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  }
}

SqlColumn describeColumn(sqlite3* in_db, sqlite3_stmt* in_statement, int in_column) {
  SqlColumn column;
  const char* name = sqlite3_column_name(in_statement, in_column);
  column.name = name != nullptr ? name : "";
  const char* declared = sqlite3_column_decltype(in_statement, in_column);
  column.declaredType = declared != nullptr ? declared : "";
  const char* schema = sqlite3_column_database_name(in_statement, in_column);
  const char* table = sqlite3_column_table_name(in_statement, in_column);
  const char* origin = sqlite3_column_origin_name(in_statement, in_column);
  // An expression such as a+1 has no origin, so its schema and table stay empty. For SELECT a AS b
  // the name is b but the origin is a, and the NOT NULL lookup needs the origin.
  if (schema != nullptr && table != nullptr && origin != nullptr) {
    column.schemaName = schema;
    column.tableName = table;
    int notNull = 0;
    if (sqlite3_table_column_metadata(in_db, schema, table, origin, nullptr, nullptr, &notNull,
                                      nullptr, nullptr) == SQLITE_OK) {
      column.declaredNotNull = notNull != 0;
    }
  }
  return column;
}

}  // namespace

// Called by SqlDatabase::open with the database's lock held.
SqlQuery::SqlQuery(SqlDatabase& io_database, sqlite3_stmt* in_statement,
                   SqlDatabase::Interruption in_interruption)
    : m_database(io_database),
      m_statement(in_statement),
      m_interruption(std::move(in_interruption)) {
  // Takes no lock itself: the mutex is not recursive and the caller already holds it.
  const int columns = sqlite3_column_count(m_statement);
  m_columns.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    m_columns.push_back(describeColumn(m_database.m_db, m_statement, i));
  }
  m_readOnly = sqlite3_stmt_readonly(m_statement) != 0;
}

SqlQuery::~SqlQuery() {
  std::lock_guard<std::mutex> lock(m_database.m_mutex);
  sqlite3_finalize(m_statement);
}

bool SqlQuery::step() {
  if (m_finished) {
    return false;
  }
  // The database sees the interruption for this one sqlite3_step() only. It is cleared before
  // anything is thrown, so no pointer to a member of this query is left behind.
  m_database.m_interruption = m_interruption ? &m_interruption : nullptr;
  const int status = sqlite3_step(m_statement);
  m_database.m_interruption = nullptr;
  if (status == SQLITE_ROW) {
    return true;
  }
  // Set on errors too. Stepping a statement that has ended would make SQLite start it over, and a
  // write would happen twice.
  m_finished = true;
  if (status == SQLITE_INTERRUPT) {
    throw SqlInterrupted("the statement was interrupted");
  }
  if (status != SQLITE_DONE) {
    throw SqlError(sqlite3_errmsg(m_database.m_db));
  }
  // Taken while the lock is still held, before another statement on the connection can replace the
  // count. A statement with result columns leaves m_changes at 0.
  if (m_columns.empty()) {
    m_changes = sqlite3_changes64(m_database.m_db);
  }
  return false;
}

void SqlQuery::read(size_t in_max, std::vector<std::vector<SqlValue>>& io_rows,
                    const std::vector<bool>& in_numberText) {
  std::lock_guard<std::mutex> lock(m_database.m_mutex);
  const int columns = static_cast<int>(m_columns.size());
  size_t count = 0;
  // The count is tested first, because a step past the slice would lose that row. With 200 rows
  // and slices of 100, the second read fills up without finished() turning true; the third returns
  // no rows and sets it.
  while (count < in_max && step()) {
    if (count == io_rows.size()) {
      io_rows.emplace_back();
    }
    std::vector<SqlValue>& row = io_rows[count++];
    row.resize(m_columns.size());
    for (int i = 0; i < columns; ++i) {
      const bool numberText = in_numberText.empty() || in_numberText[static_cast<size_t>(i)];
      readValue(m_statement, i, numberText, row[static_cast<size_t>(i)]);
    }
  }
  io_rows.resize(count);
}

void SqlQuery::readKinds(size_t in_max, std::vector<SqlValue::Kind>& out_kinds) {
  std::lock_guard<std::mutex> lock(m_database.m_mutex);
  out_kinds.clear();
  const int columns = static_cast<int>(m_columns.size());
  for (size_t count = 0; count < in_max && step(); ++count) {
    for (int i = 0; i < columns; ++i) {
      // Flat layout: with 3 columns, the kind of row 1, column 2 (both from 0) is at 1 * 3 + 2 =
      // 5.
      out_kinds.push_back(kindOf(m_statement, i));
    }
  }
}

void SqlQuery::rewind() {
  std::lock_guard<std::mutex> lock(m_database.m_mutex);
  // The result is ignored: sqlite3_reset() only repeats the error of the last step, which step()
  // has already thrown.
  sqlite3_reset(m_statement);
  m_finished = false;
  m_changes = 0;
}

}  // namespace Raziv::TestServer
