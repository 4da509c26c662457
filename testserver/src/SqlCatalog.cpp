#include "SqlCatalog.h"

#include "SqlInformationSchema.h"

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
    if (row[1].bytes != INFORMATION_SCHEMA_NAME) {
      names.push_back(row[1].bytes);
    }
  }
  return names;
}

std::vector<CatalogTable> SqlCatalog::tables() {
  std::vector<CatalogTable> out;
  for (const std::string& schema : schemas()) {
    // The escape makes the underscore literal, where LIKE would otherwise take it for any
    // character: sqlite_sequence is left out, while a table named sqlitedata is kept. upper()
    // turns SQLite's lowercase type into the TABLE or VIEW that CatalogTable holds.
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
  const SqlResult result =
      m_database.execute("PRAGMA " + quoteIdentifier(in_table.schema) + ".table_info(" +
                         quoteIdentifier(in_table.name) + ")");
  for (const std::vector<SqlValue>& row : result.rows) {
    CatalogColumn column;
    column.schema = in_table.schema;
    column.table = in_table.name;
    column.name = row[1].bytes;
    // SQLite counts cid from 0 and ordinals start at 1.
    column.ordinal = static_cast<int32_t>(row[0].integer) + 1;
    // NULL means that the column has no DEFAULT clause. Otherwise this is the clause's SQL text,
    // so a string default keeps its quotes.
    if (!row[4].isNull()) {
      column.defaultValue = row[4].bytes;
    }
    column.nullable = row[3].integer == 0;
    // A column without a known declared type holds text, as queries report it.
    column.type = typeOfDeclaration(row[2].bytes).value_or(ColumnType());
    // Must follow the assignment above, which replaces the whole type, its mode included.
    column.type.mode = column.nullable ? common::DM_OPTIONAL : common::DM_REQUIRED;
    out.push_back(std::move(column));
  }
  return out;
}

// Fills only the fields that apply to the type; the rest stay empty, which tells a reader "not
// applicable" apart from zero.
ColumnFacts columnFacts(const ColumnType& in_type) {
  ColumnFacts facts;
  facts.dataType = typeName(in_type);
  auto numeric = [&](int32_t in_precision, int32_t in_radix, int32_t in_scale, int32_t in_size) {
    facts.numericPrecision = in_precision;
    facts.numericPrecisionRadix = in_radix;
    facts.numericScale = in_scale;
    facts.columnSize = in_size;
  };
  switch (in_type.minorType) {
    case common::TINYINT:
      // A radix of 2 means that the precision counts bits, while the column size is given
      // separately: INT has precision 32 and size 10.
      numeric(8, 2, 0, 3);
      break;
    case common::SMALLINT:
      numeric(16, 2, 0, 5);
      break;
    case common::INT:
      numeric(32, 2, 0, 10);
      break;
    case common::BIGINT:
      numeric(64, 2, 0, 19);
      break;
    case common::FLOAT4:
      numeric(24, 2, -1, 7);
      break;
    case common::FLOAT8:
      numeric(53, 2, -1, 15);
      break;
    case common::VARCHAR:
    case common::VARBINARY: {
      const int32_t length = in_type.precision.value_or(65535);
      facts.charMaxLength = length;
      // UTF-8 text takes up to four bytes a character.
      facts.charOctetLength = in_type.minorType == common::VARCHAR ? 4 * length : length;
      facts.columnSize = length;
      break;
    }
    case common::INTERVALYEAR:
      facts.intervalType = "YEAR TO MONTH";
      facts.intervalPrecision = in_type.precision.value_or(2);
      facts.columnSize = typeDisplaySize(in_type);
      break;
    case common::INTERVALDAY:
      facts.intervalType = "DAY TO SECOND";
      facts.intervalPrecision = in_type.precision.value_or(2);
      facts.columnSize = typeDisplaySize(in_type);
      break;
    default:
      // Tests whether a scale is present, not whether it is nonzero. A type with precision 10 and
      // scale 2 reports 10, radix 10, scale 2 and size 10; without a precision, 38 is used.
      if (in_type.scale) {
        const int32_t precision = in_type.precision.value_or(38);
        numeric(precision, 10, in_type.scaleOrZero(), precision);
      } else {
        facts.columnSize = typeDisplaySize(in_type);
      }
      break;
  }
  return facts;
}

}  // namespace Raziv::TestServer
