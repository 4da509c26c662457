// The test server's embedded SQLite database: filled from a SQL script when the server starts,
// then queried one statement at a time, either whole or a slice at a time (SqlQuery).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace Raziv::TestServer {

class SqlQuery;

// A statement that SQLite refused or that failed while it ran.
class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A statement stopped because its query no longer wants it (see SqlDatabase::Interruption).
class SqlInterrupted : public SqlError {
 public:
  using SqlError::SqlError;
};

// One value as SQLite holds it.
struct SqlValue {
  enum class Kind { NULL_VALUE, INTEGER, REAL, TEXT, BLOB };
  Kind kind = Kind::NULL_VALUE;
  int64_t integer = 0;
  double real = 0.0;
  // TEXT and BLOB: the bytes; INTEGER and REAL: SQLite's own text of the number.
  std::string bytes;

  bool isNull() const { return kind == Kind::NULL_VALUE; }
};

// A result column as the statement describes it.
struct SqlColumn {
  std::string name;
  // The declared type of the table column the value comes from; empty for an expression.
  std::string declaredType;
  // The table column the value comes from, if any.
  std::string schemaName;
  std::string tableName;
  bool declaredNotNull = false;
};

struct SqlResult {
  std::vector<SqlColumn> columns;
  std::vector<std::vector<SqlValue>> rows;
  // Rows changed by a statement that returns none.
  int64_t changes = 0;
};

class SqlDatabase {
 public:
  // Asked now and then while a statement runs (it must not throw); true stops the statement
  // with SqlInterrupted. A statement may run for ever, and holds the database while it does.
  using Interruption = std::function<bool()>;

  // A result read whole by execute is held in memory; larger ones are refused.
  static constexpr size_t MAX_RESULT_ROWS = 1000000;

  // An empty in-memory database. Throws SqlError when SQLite cannot open one.
  SqlDatabase();
  ~SqlDatabase();

  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Runs every statement of in_script. Throws SqlError with SQLite's message.
  void runScript(const std::string& in_script);

  // Prepares exactly one statement (a trailing semicolon is allowed) for reading a slice at a
  // time. The query must end before the database. Throws SqlError.
  std::unique_ptr<SqlQuery> open(const std::string& in_sql, Interruption in_interruption = {});

  // Runs exactly one statement and returns its whole result. Throws SqlError.
  SqlResult execute(const std::string& in_sql, Interruption in_interruption = {});

 private:
  friend class SqlQuery;

  // SQLite's progress callback: asks the interruption of the statement being stepped.
  static int onProgress(void* in_database);

  // The interruption of the statement being stepped, if any; under m_mutex.
  const Interruption* m_interruption = nullptr;

  // Held by every use of m_db, so the connection is opened without SQLite's own locking.
  std::mutex m_mutex;
  sqlite3* m_db = nullptr;
};

}  // namespace Raziv::TestServer
