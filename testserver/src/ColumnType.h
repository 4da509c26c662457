// The Raziv type of a result column, chosen from the declared type of the table column its values
// come from, or, for an expression, from how SQLite stores its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SqlDatabase.h"
#include "Types.pb.h"

namespace exec::user {
class ResultColumnMetadata;
}

namespace Raziv::TestServer {

class SqlQuery;

struct ColumnType {
  common::MinorType minorType = common::VARCHAR;
  common::DataMode mode = common::DM_OPTIONAL;
  std::optional<int32_t> precision;
  std::optional<int32_t> scale;

  // The declared scale, never negative.
  int32_t scaleOrZero() const { return scale && *scale > 0 ? *scale : 0; }
};

// The minor type, precision and scale a declared type names; empty for a name the server does
// not know. Besides the SQL names (INT, DECIMAL(p,s), VARCHAR(n), "INTERVAL DAY TO SECOND", ...)
// every minor type's own name is accepted, so that a table can ask for one decimal layout.
std::optional<ColumnType> typeOfDeclaration(const std::string& in_declaredType);

// The types of a result's columns, decided while its rows go by so that the result need not be
// held: the declared type when known, else by the storage class of the column's first value that
// is not null (integer BIGINT, real FLOAT8, text VARCHAR, blob VARBINARY; INT when every value is
// null). Required only when the table column is declared NOT NULL and no value in the result is
// null.
class ResultTyper {
 public:
  explicit ResultTyper(const std::vector<SqlColumn>& in_columns);

  // Notes the kind of one value of column in_column.
  void see(size_t in_column, SqlValue::Kind in_kind);
  // Reads on through io_query, the kinds of its values only, until the types settle or its rows
  // end. Throws SqlError.
  void scan(SqlQuery& io_query);
  // No later value can change a type: every column without a declared type has met a value and
  // every NOT NULL column a null.
  bool settled() const { return m_open == 0; }
  // The types of the values seen so far.
  std::vector<ColumnType> types() const;

 private:
  struct Column {
    std::optional<ColumnType> declared;
    bool notNull = false;  // declared NOT NULL
    bool sawNull = false;
    std::optional<SqlValue::Kind> firstKind;

    bool open() const { return (!declared && !firstKind) || (notNull && !sawNull); }
  };

  std::vector<Column> m_columns;
  size_t m_open = 0;
};

// The type's name as results describe it ("INTEGER", "CHARACTER VARYING", ...).
std::string typeName(const ColumnType& in_type);
// The most characters a value of the type takes as text.
int32_t typeDisplaySize(const ColumnType& in_type);

// The column's description in a prepared statement.
void describeColumn(const SqlColumn& in_column, const ColumnType& in_type,
                    exec::user::ResultColumnMetadata& out_metadata);

}  // namespace Raziv::TestServer
