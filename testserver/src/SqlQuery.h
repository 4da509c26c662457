// One statement of the test database, read a slice at a time so that a large result is never held
// whole. Every call takes the database's lock, so other queries run between two slices. While a
// reading statement is open SQLite refuses to drop tables on the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SqlDatabase.h"

struct sqlite3_stmt;

namespace Raziv::TestServer {

class SqlQuery {
 public:
  ~SqlQuery();

  SqlQuery(const SqlQuery&) = delete;
  SqlQuery& operator=(const SqlQuery&) = delete;

  const std::vector<SqlColumn>& columns() const { return m_columns; }
  // A statement that only reads may be run again from its start.
  bool readOnly() const { return m_readOnly; }
  // The statement has run to its end.
  bool finished() const { return m_finished; }

  // Reads up to in_max rows into io_rows, which then holds exactly those rows; its rows and
  // strings are reused. in_numberText (one flag per column, or empty for all) says which
  // columns' numbers also need SQLite's text of them. Throws SqlError.
  void read(size_t in_max, std::vector<std::vector<SqlValue>>& io_rows,
            const std::vector<bool>& in_numberText = {});
  // Reads up to in_max rows but keeps only each value's kind, row after row, in out_kinds.
  // Throws SqlError.
  void readKinds(size_t in_max, std::vector<SqlValue::Kind>& out_kinds);
  // Starts again from the first row.
  void rewind();
  // Rows changed by the statement, once it has finished.
  int64_t changes() const { return m_changes; }

 private:
  friend class SqlDatabase;
  SqlQuery(SqlDatabase& io_database, sqlite3_stmt* in_statement,
           SqlDatabase::Interruption in_interruption);

  // Steps to the next row under the database's lock; false at the end. Throws SqlInterrupted
  // when the interruption stops the statement.
  bool step();

  SqlDatabase& m_database;
  sqlite3_stmt* m_statement;
  const SqlDatabase::Interruption m_interruption;
  std::vector<SqlColumn> m_columns;
  bool m_readOnly = false;
  bool m_finished = false;
  int64_t m_changes = 0;
};

}  // namespace Raziv::TestServer
