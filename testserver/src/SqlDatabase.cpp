/*
 * Owns one in-memory SQLite connection, fills it from a script and prepares single statements that
 * SqlQuery then reads. The connection has no locking of its own, so the methods here take m_mutex
 * before using it. While a statement runs, SQLite calls back at intervals to ask whether it should
 * stop.
 */
#include "SqlDatabase.h"

#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <utility>

#include "SqlQuery.h"

namespace Raziv::TestServer {

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* in_statement) const { sqlite3_finalize(in_statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string errorOf(sqlite3* in_db) {
  return sqlite3_errmsg(in_db);
}

bool onlyBlanksAndSemicolons(const char* in_text) {
  for (; *in_text != '\0'; ++in_text) {
    // The cast matters: isspace is undefined for negative char values, which UTF-8 bytes can be. A
    // comment after the semicolon counts as more text, so such a query is refused.
    if (!std::isspace(static_cast<unsigned char>(*in_text)) && *in_text != ';') {
      return false;
    }
  }
  return true;
}

// How many virtual machine steps SQLite runs between two looks at a statement's interruption:
// a few microseconds' work.
constexpr int PROGRESS_STEPS = 1000;

}  // namespace

SqlDatabase::SqlDatabase() {
  const int status = sqlite3_open_v2(
      ":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (status != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails. The message belongs to that handle,
    // so it is copied before the close, and the close happens here because a throwing constructor
    // never reaches the destructor.
    const std::string message = m_db != nullptr ? errorOf(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw SqlError("cannot open the test database: " + message);
  }
  sqlite3_progress_handler(m_db, PROGRESS_STEPS, &SqlDatabase::onProgress, this);
}

int SqlDatabase::onProgress(void* in_database) {
  const Interruption* interruption = static_cast<SqlDatabase*>(in_database)->m_interruption;
  // A nonzero result makes SQLite abort the statement. m_interruption must be null rather than
  // point to an empty function, since calling one throws through SQLite's C code.
  return interruption != nullptr && (*interruption)() ? 1 : 0;
}

SqlDatabase::~SqlDatabase() {
  // sqlite3_close refuses to close while prepared statements remain, hence the rule that queries
  // end first.
  sqlite3_close(m_db);
}

void SqlDatabase::runScript(const std::string& in_script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  char* error = nullptr;
  // Stops at the first failing statement; what earlier ones committed stays. The error text is
  // SQLite's allocation, copied before it is freed.
  if (sqlite3_exec(m_db, in_script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : errorOf(m_db);
    sqlite3_free(error);
    throw SqlError(message);
  }
}

std::unique_ptr<SqlQuery> SqlDatabase::open(const std::string& in_sql,
                                            Interruption in_interruption) {
  std::lock_guard<std::mutex> lock(m_mutex);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(m_db, in_sql.c_str(), -1, &raw, &tail) != SQLITE_OK) {
    throw SqlError(errorOf(m_db));
  }
  Statement statement(raw);
  // Preparing blank or comment-only text succeeds but yields no statement.
  if (!statement) {
    throw SqlError("the query holds no statement");
  }
  if (tail != nullptr && !onlyBlanksAndSemicolons(tail)) {
    throw SqlError("a query must hold exactly one statement");
  }
  // Like the real server, which has no dynamic parameters: SQLite would bind each one as NULL.
  if (sqlite3_bind_parameter_count(statement.get()) != 0) {
    throw SqlError("parameter markers are not supported: the statement holds " +
                   std::to_string(sqlite3_bind_parameter_count(statement.get())) +
                   " unbound parameter(s)");
  }
  return std::unique_ptr<SqlQuery>(
      new SqlQuery(*this, statement.release(), std::move(in_interruption)));
}

SqlResult SqlDatabase::execute(const std::string& in_sql, Interruption in_interruption) {
  // Takes no lock here: open locks m_mutex itself, and locking it twice on one thread would
  // deadlock.
  std::unique_ptr<SqlQuery> query = open(in_sql, std::move(in_interruption));
  SqlResult result;
  result.columns = query->columns();
  // Asks for one row beyond the limit to tell a full result from an oversized one: 1000000 rows
  // pass, 1000001 are refused.
  query->read(MAX_RESULT_ROWS + 1, result.rows);
  if (result.rows.size() > MAX_RESULT_ROWS) {
    throw SqlError("the result has more than " + std::to_string(MAX_RESULT_ROWS) +
                   " rows, more than the test server holds");
  }
  result.changes = query->changes();
  return result;
}

}  // namespace Raziv::TestServer
