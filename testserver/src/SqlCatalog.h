// What the test server's SQLite database holds, as catalog rows: one catalog, SQLite's schemas,
// their tables and views, and the columns of each with the Raziv types that queries report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ColumnType.h"
#include "SqlDatabase.h"

namespace Raziv::TestServer {

// The one catalog the server has.
constexpr const char* CATALOG_NAME = "RAZIV";

struct CatalogTable {
  std::string schema;
  std::string name;
  std::string type;  // "TABLE" or "VIEW"
};

struct CatalogColumn {
  std::string schema;
  std::string table;
  std::string name;
  int32_t ordinal = 0;  // from 1
  std::optional<std::string> defaultValue;
  bool nullable = true;
  ColumnType type;
};

// Reads the database's own catalog; the lists are in schema, table and column order. Throws
// SqlError.
class SqlCatalog {
 public:
  explicit SqlCatalog(SqlDatabase& io_database) : m_database(io_database) {}

  std::vector<std::string> schemas();
  std::vector<CatalogTable> tables();
  std::vector<CatalogColumn> columns(const CatalogTable& in_table);

 private:
  SqlDatabase& m_database;
};

// The name the server gives a quoted SQLite identifier.
std::string quoteIdentifier(const std::string& in_name);

}  // namespace Raziv::TestServer
