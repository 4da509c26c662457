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

// What a column listing says of a column beyond its name and place: the Raziv type name and the
// sizes that apply to the type (the others are empty).
struct ColumnFacts {
  std::string dataType;
  std::optional<int32_t> charMaxLength;
  std::optional<int32_t> charOctetLength;
  std::optional<int32_t> numericPrecision;
  std::optional<int32_t> numericPrecisionRadix;
  std::optional<int32_t> numericScale;
  std::optional<std::string> intervalType;
  std::optional<int32_t> intervalPrecision;
  std::optional<int32_t> columnSize;
};

ColumnFacts columnFacts(const ColumnType& in_type);

// Reads the database's own catalog (the attached INFORMATION_SCHEMA, which is built from this
// reader, is not part of it); the lists are in schema, table and column order. Throws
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
