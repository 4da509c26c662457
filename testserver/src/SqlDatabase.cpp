#include "SqlDatabase.h"

#include <sqlite3.h>

#include <cctype>
#include <memory>

namespace Raziv::TestServer {

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* in_statement) const { sqlite3_finalize(in_statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string errorOf(sqlite3* in_db) { return sqlite3_errmsg(in_db); }

bool onlyBlanksAndSemicolons(const char* in_text) {
  for (; *in_text != '\0'; ++in_text) {
    if (!std::isspace(static_cast<unsigned char>(*in_text)) && *in_text != ';') {
      return false;
    }
  }
  return true;
}

SqlValue readValue(sqlite3_stmt* in_statement, int in_column) {
  SqlValue value;
  switch (sqlite3_column_type(in_statement, in_column)) {
    case SQLITE_INTEGER:
      value.kind = SqlValue::Kind::INTEGER;
      value.integer = sqlite3_column_int64(in_statement, in_column);
      break;
    case SQLITE_FLOAT:
      value.kind = SqlValue::Kind::REAL;
      value.real = sqlite3_column_double(in_statement, in_column);
      break;
    case SQLITE_TEXT:
      value.kind = SqlValue::Kind::TEXT;
      break;
    case SQLITE_BLOB:
      value.kind = SqlValue::Kind::BLOB;
      break;
    default:
      return value;
  }
  if (value.kind == SqlValue::Kind::BLOB) {
    const void* data = sqlite3_column_blob(in_statement, in_column);
    const int size = sqlite3_column_bytes(in_statement, in_column);
    if (data != nullptr && size > 0) {
      value.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    }
  } else {
    // Numbers too: SQLite's text of a REAL is the exact form a decimal column is read from.
    const unsigned char* text = sqlite3_column_text(in_statement, in_column);
    const int size = sqlite3_column_bytes(in_statement, in_column);
    if (text != nullptr && size > 0) {
      value.bytes.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    }
  }
  return value;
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

SqlDatabase::SqlDatabase() {
  const int status = sqlite3_open_v2(":memory:", &m_db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_FULLMUTEX,
                                     nullptr);
  if (status != SQLITE_OK) {
    const std::string message = m_db != nullptr ? errorOf(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw SqlError("cannot open the test database: " + message);
  }
}

SqlDatabase::~SqlDatabase() { sqlite3_close(m_db); }

void SqlDatabase::runScript(const std::string& in_script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  char* error = nullptr;
  if (sqlite3_exec(m_db, in_script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : errorOf(m_db);
    sqlite3_free(error);
    throw SqlError(message);
  }
}

SqlResult SqlDatabase::execute(const std::string& in_sql) { return run(in_sql, false); }

SqlResult SqlDatabase::describe(const std::string& in_sql) { return run(in_sql, true); }

SqlResult SqlDatabase::run(const std::string& in_sql, bool in_onlyIfReadOnly) {
  std::lock_guard<std::mutex> lock(m_mutex);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(m_db, in_sql.c_str(), -1, &raw, &tail) != SQLITE_OK) {
    throw SqlError(errorOf(m_db));
  }
  Statement statement(raw);
  if (!statement) {
    throw SqlError("the query holds no statement");
  }
  if (tail != nullptr && !onlyBlanksAndSemicolons(tail)) {
    throw SqlError("a query must hold exactly one statement");
  }

  SqlResult result;
  const int columns = sqlite3_column_count(statement.get());
  for (int i = 0; i < columns; ++i) {
    result.columns.push_back(describeColumn(m_db, statement.get(), i));
  }
  if (in_onlyIfReadOnly && sqlite3_stmt_readonly(statement.get()) == 0) {
    return result;
  }

  for (;;) {
    const int status = sqlite3_step(statement.get());
    if (status == SQLITE_DONE) {
      break;
    }
    if (status != SQLITE_ROW) {
      throw SqlError(errorOf(m_db));
    }
    if (result.rows.size() >= MAX_RESULT_ROWS) {
      throw SqlError("the result has more than " + std::to_string(MAX_RESULT_ROWS) +
                     " rows, more than the test server holds");
    }
    std::vector<SqlValue> row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
      row.push_back(readValue(statement.get(), i));
    }
    result.rows.push_back(std::move(row));
  }
  if (columns == 0) {
    result.changes = sqlite3_changes64(m_db);
  }
  return result;
}

}  // namespace Raziv::TestServer
