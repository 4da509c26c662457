#include "SqlCatalog.h"

namespace Raziv::TestServer {

std::string quoteIdentifier(const std::string& in_name) {
  std::string out = "\"";
  for (char c : in_name) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

std::vector<std::string> SqlCatalog::schemas() {
  std::vector<std::string> names;
  // Columns: seq, name, file.
  for (const std::vector<SqlValue>& row : m_database.execute("PRAGMA database_list").rows) {
    names.push_back(row[1].bytes);
  }
  return names;
}

std::vector<CatalogTable> SqlCatalog::tables() {
  std::vector<CatalogTable> out;
  for (const std::string& schema : schemas()) {
    const SqlResult result = m_database.execute(
        "SELECT name, upper(type) FROM " + quoteIdentifier(schema) +
        ".sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\' ORDER BY name");
    for (const std::vector<SqlValue>& row : result.rows) {
      out.push_back({schema, row[0].bytes, row[1].bytes});
    }
  }
  return out;
}

std::vector<CatalogColumn> SqlCatalog::columns(const CatalogTable& in_table) {
  std::vector<CatalogColumn> out;
  // Columns: cid, name, type, notnull, dflt_value, pk.
  const SqlResult result = m_database.execute("PRAGMA " + quoteIdentifier(in_table.schema) +
                                              ".table_info(" + quoteIdentifier(in_table.name) +
                                              ")");
  for (const std::vector<SqlValue>& row : result.rows) {
    CatalogColumn column;
    column.schema = in_table.schema;
    column.table = in_table.name;
    column.name = row[1].bytes;
    column.ordinal = static_cast<int32_t>(row[0].integer) + 1;
    if (!row[4].isNull()) {
      column.defaultValue = row[4].bytes;
    }
    column.nullable = row[3].integer == 0;
    // A column without a known declared type holds text, as queries report it.
    column.type = typeOfDeclaration(row[2].bytes).value_or(ColumnType());
    column.type.mode = column.nullable ? common::DM_OPTIONAL : common::DM_REQUIRED;
    out.push_back(std::move(column));
  }
  return out;
}

}  // namespace Raziv::TestServer
