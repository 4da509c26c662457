/*
 * Keeps an in-memory INFORMATION_SCHEMA beside a SQLite database and writes a column listing query
 * for it. refreshInformationSchema() reads the catalog, turns each schema, table and column into
 * an INSERT through the literal() overloads, and runs them as one script that first empties the
 * tables. The content is a snapshot, so a query that mentionsInformationSchema() finds sees only
 * what the last refresh stored. driverColumnsQuery() writes its listing with a WHEN form that
 * SQLite does not parse, and columnsQueryScript() rewrites that form before the text goes into a
 * QueryScript.
 */
#include "SqlInformationSchema.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "SqlCatalog.h"
#include "testserver/InformationSchema.h"

namespace Raziv::TestServer {

namespace {

// Column order matters here: the INSERTs below name no columns, so each value lands by position
// alone. Adding or moving a column means changing the matching insert() call in
// refreshInformationSchema() too. IF NOT EXISTS lets the same script run on each refresh.
const char SCHEMA_TABLES[] = R"sql(
CREATE TABLE IF NOT EXISTS INFORMATION_SCHEMA.CATALOGS (
  CATALOG_NAME VARCHAR, CATALOG_DESCRIPTION VARCHAR, CATALOG_CONNECT VARCHAR);
CREATE TABLE IF NOT EXISTS INFORMATION_SCHEMA.SCHEMATA (
  CATALOG_NAME VARCHAR, SCHEMA_NAME VARCHAR, SCHEMA_OWNER VARCHAR, TYPE VARCHAR,
  IS_MUTABLE VARCHAR);
CREATE TABLE IF NOT EXISTS INFORMATION_SCHEMA."TABLES" (
  TABLE_CATALOG VARCHAR, TABLE_SCHEMA VARCHAR, TABLE_NAME VARCHAR, TABLE_TYPE VARCHAR);
CREATE TABLE IF NOT EXISTS INFORMATION_SCHEMA.COLUMNS (
  TABLE_CATALOG VARCHAR, TABLE_SCHEMA VARCHAR, TABLE_NAME VARCHAR, COLUMN_NAME VARCHAR,
  ORDINAL_POSITION INTEGER, COLUMN_DEFAULT VARCHAR, IS_NULLABLE VARCHAR, DATA_TYPE VARCHAR,
  CHARACTER_MAXIMUM_LENGTH INTEGER, CHARACTER_OCTET_LENGTH INTEGER, NUMERIC_PRECISION INTEGER,
  NUMERIC_PRECISION_RADIX INTEGER, NUMERIC_SCALE INTEGER, DATETIME_PRECISION INTEGER,
  INTERVAL_TYPE VARCHAR, INTERVAL_PRECISION INTEGER, COLUMN_SIZE INTEGER);
)sql";

// Doubles each single quote, which is how SQL writes one inside a string: O'Neil becomes
// 'O''Neil'. Without this a name or default value holding a quote would end the literal early.
std::string literal(const std::string& in_text) {
  std::string out = "'";
  for (char c : in_text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

// An absent value becomes the bare word NULL, unquoted, so that SQLite stores a null and not a
// four-letter text.
std::string literal(const std::optional<std::string>& in_text) {
  return in_text ? literal(*in_text) : std::string("NULL");
}

std::string literal(const std::optional<int32_t>& in_number) {
  return in_number ? std::to_string(*in_number) : std::string("NULL");
}

// One INSERT of the values, each already a literal.
std::string insert(const char* in_table, const std::vector<std::string>& in_values) {
  std::string out = std::string("INSERT INTO INFORMATION_SCHEMA.") + in_table + " VALUES (";
  for (size_t i = 0; i < in_values.size(); ++i) {
    out += (i == 0 ? "" : ", ") + in_values[i];
  }
  return out + ");\n";
}

std::string upper(std::string in_text) {
  // toupper() is undefined for negative values other than EOF, so each byte goes in as unsigned
  // char.
  std::transform(in_text.begin(), in_text.end(), in_text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return in_text;
}

}  // namespace

void refreshInformationSchema(SqlDatabase& io_database) {
  bool attached = false;
  // Columns: seq, name, file.
  for (const std::vector<SqlValue>& row : io_database.execute("PRAGMA database_list").rows) {
    attached = attached || upper(row[1].bytes) == INFORMATION_SCHEMA_NAME;
  }
  // SQLite refuses to attach a second database under a name in use, hence the check. The attached
  // database lives in memory and goes away with the connection.
  if (!attached) {
    io_database.execute("ATTACH DATABASE ':memory:' AS INFORMATION_SCHEMA");
  }

  // Read before anything is emptied: the reader leaves INFORMATION_SCHEMA out. The tables are
  // emptied rather than dropped, since SQLite drops no table while another query streams its rows.
  SqlCatalog catalog(io_database);
  std::string script = SCHEMA_TABLES;
  script +=
      "DELETE FROM INFORMATION_SCHEMA.CATALOGS;\n"
      "DELETE FROM INFORMATION_SCHEMA.SCHEMATA;\n"
      "DELETE FROM INFORMATION_SCHEMA.\"TABLES\";\n"
      "DELETE FROM INFORMATION_SCHEMA.COLUMNS;\n";
  script += insert("CATALOGS", {literal(std::string(CATALOG_NAME)),
                                literal(std::string("The test server's SQLite database")),
                                literal(std::string())});
  for (const std::string& schema : catalog.schemas()) {
    script += insert("SCHEMATA",
                     {literal(std::string(CATALOG_NAME)), literal(schema), literal(std::string()),
                      literal(std::string("sqlite")), literal(std::string("YES"))});
  }
  for (const CatalogTable& table : catalog.tables()) {
    script += insert("\"TABLES\"", {literal(std::string(CATALOG_NAME)), literal(table.schema),
                                    literal(table.name), literal(table.type)});
    for (const CatalogColumn& column : catalog.columns(table)) {
      const ColumnFacts facts = columnFacts(column.type);
      // The seventeen values follow the order of the COLUMNS table. The fixed NULL fills
      // DATETIME_PRECISION, so driverColumnsQuery() yields a null COLUMN_SIZE for a DATE column.
      script += insert(
          "COLUMNS",
          {literal(std::string(CATALOG_NAME)), literal(column.schema), literal(column.table),
           literal(column.name), std::to_string(column.ordinal), literal(column.defaultValue),
           literal(std::string(column.nullable ? "YES" : "NO")), literal(facts.dataType),
           literal(facts.charMaxLength), literal(facts.charOctetLength),
           literal(facts.numericPrecision), literal(facts.numericPrecisionRadix),
           literal(facts.numericScale), "NULL", literal(facts.intervalType),
           literal(facts.intervalPrecision), literal(facts.columnSize)});
    }
  }
  io_database.runScript(script);
}

bool mentionsInformationSchema(const std::string& in_sql) {
  // A plain substring search: the name inside a string literal, a comment or a longer identifier
  // counts as well.
  return upper(in_sql).find(INFORMATION_SCHEMA_NAME) != std::string::npos;
}

std::string driverColumnsQuery(const std::string& in_conditions) {
  const std::string before_when(13, ' ');
  const std::string before_item(9, ' ');
  const std::string anyAsVarchar =
      "CASE DATA_TYPE WHEN 'ANY', 'MAP' THEN 'CHARACTER VARYING' ELSE DATA_TYPE END";
  std::string sql = "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, " + anyAsVarchar +
                    " as DATA_TYPE, " + anyAsVarchar + " as DATA_TYPE_NAME, ";
  // The CASE tests the stored DATA_TYPE, not the renamed one: a VARCHAR column takes its size from
  // CHARACTER_MAXIMUM_LENGTH, while an ANY column, shown as CHARACTER VARYING, falls to ELSE and
  // takes NUMERIC_PRECISION.
  sql += "CASE DATA_TYPE";
  for (const char* when :
       {"WHEN 'BINARY' THEN CHARACTER_MAXIMUM_LENGTH",
        "WHEN 'CHARACTER VARYING' THEN CHARACTER_MAXIMUM_LENGTH",
        "WHEN 'CHARACTER' THEN CHARACTER_MAXIMUM_LENGTH", "WHEN 'DATE' THEN DATETIME_PRECISION",
        "WHEN 'INTERVAL' THEN INTERVAL_PRECISION", "WHEN 'VARCHAR' THEN CHARACTER_MAXIMUM_LENGTH",
        "WHEN 'VARBINARY' THEN CHARACTER_MAXIMUM_LENGTH", "ELSE NUMERIC_PRECISION"}) {
    sql += before_when + when;
  }
  sql += before_item + "END as COLUMN_SIZE," + before_item + "NUMERIC_SCALE as DECIMAL_DIGITS," +
         before_item + "CASE DATA_TYPE";
  for (const char* when : {"WHEN 'CHARACTER VARYING' THEN CHARACTER_MAXIMUM_LENGTH",
                           "WHEN 'CHARACTER' THEN CHARACTER_MAXIMUM_LENGTH",
                           "WHEN 'VARCHAR' THEN CHARACTER_MAXIMUM_LENGTH", "ELSE 9"}) {
    sql += before_when + when;
  }
  sql += before_item + "END as BUFFER_LENGTH,";
  for (const char* item :
       {"NUMERIC_PRECISION_RADIX,", "IS_NULLABLE as NULLABLE,", "12 as REMARKS,",
        "13 as COLUMN_DEF,", "14 as SQL_DATA_TYPE,", "15 as SQL_DATETIME_SUB,",
        "CHARACTER_MAXIMUM_LENGTH as CHAR_OCTET_LENGTH,", "ORDINAL_POSITION,", "IS_NULLABLE,"}) {
    sql += before_item + item;
  }
  sql += before_item + "18 as USER_DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS";
  // in_conditions comes without the word WHERE; when it is empty the query lists all columns.
  if (!in_conditions.empty()) {
    sql += " WHERE " + in_conditions;
  }
  return sql + " ORDER BY TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION, COLUMN_NAME";
}

QueryScript columnsQueryScript(const std::string& in_sql) {
  // Must equal the text driverColumnsQuery() writes, character for character, or nothing is
  // replaced.
  const std::string listed = "WHEN 'ANY', 'MAP' THEN 'CHARACTER VARYING'";
  const std::string apart =
      "WHEN 'ANY' THEN 'CHARACTER VARYING' WHEN 'MAP' THEN 'CHARACTER VARYING'";
  std::string out = in_sql;
  // SQLite takes one expression per WHEN, so the pair is split into two branches with the same
  // result. The form occurs twice in that query, for DATA_TYPE and DATA_TYPE_NAME, so the search
  // resumes behind each replacement until none is left.
  for (size_t at = out.find(listed); at != std::string::npos;
       at = out.find(listed, at + apart.size())) {
    out.replace(at, listed.size(), apart);
  }
  return QueryScript().batches(out).completed();
}

}  // namespace Raziv::TestServer
