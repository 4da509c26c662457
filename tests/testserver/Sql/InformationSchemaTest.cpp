// INFORMATION_SCHEMA against the metadata requests: both list the same schemas, tables and
// columns, also after the data changes, and the driver's column listing, which SQLite cannot run
// as written, is answered.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "SqlClient.h"
#include "testserver/InformationSchema.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using namespace RazivTest;

namespace {

// Rows of cells in text form, the common shape into which both sources are brought so that whole
// listings compare with ==, order included.
typedef std::vector<std::vector<std::string>> Rows;

// NULL gets a visible mark so that it differs from an empty string; requestedColumns() writes the
// same mark for fields that are absent. in_isText has to match the column, as it picks which
// member of the cell is read.
std::string text(const Cell& in_cell, bool in_isText) {
  if (in_cell.null) {
    return "<NULL>";
  }
  return in_isText ? in_cell.bytes : std::to_string(in_cell.integer);
}

// Reads the same catalogue in two ways: query() sends SQL to INFORMATION_SCHEMA, request() sends a
// metadata request. The helpers built on them put their values in the same column order, so a
// change to one list has to be made in its counterpart too.
class InformationSchemaTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so tables made in one test are not seen by another.
  void SetUp() override { m_server.start(); }

  // The rows of a query, each cell as text; in_textColumns says which columns hold text.
  Rows query(const std::string& in_sql, const std::vector<bool>& in_textColumns) {
    SqlClient client(m_server.port());
    const QueryAnswer answer = client.run(in_sql);
    EXPECT_FALSE(answer.failure) << in_sql;
    EXPECT_FALSE(answer.results.empty()) << in_sql;
    // The failure is already recorded; returning here keeps the code below from asking an answer
    // without results for its final one.
    if (answer.results.empty()) {
      return {};
    }
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED)
        << Raziv::textForm(answer.finalResult());
    Rows rows;
    for (const DataMessage& batch : answer.batches) {
      const auto columns = BatchReader::read(batch.data, batch.raw);
      // Without columns there is no columns[0] to take the row count from.
      if (columns.empty()) {
        continue;
      }
      // A wrong column count is reported, and the loop below then stops at the shorter of the two
      // lists instead of reading past either.
      EXPECT_EQ(columns.size(), in_textColumns.size());
      // The batch is stored by column; these loops turn it into rows.
      for (size_t r = 0; r < columns[0].size(); ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < columns.size() && c < in_textColumns.size(); ++c) {
          row.push_back(text(columns[c][r], in_textColumns[c]));
        }
        rows.push_back(row);
      }
    }
    return rows;
  }

  // Sends one request on a connection of its own, so the next frame is taken as its reply.
  // Response cannot be deduced and has to be named by the caller; Request follows from the
  // argument.
  template <class Response, class Request>
  Response request(int32_t in_rpcType, const Request& in_request) {
    SqlClient client(m_server.port());
    client.raw().send(frameOf(exec::rpc::REQUEST, in_rpcType, 7, in_request));
    const std::optional<exec::rpc::CompleteRpcMessage> reply = client.next();
    Response response;
    // The && skips parsing when no reply came; the response then keeps its defaults and the caller
    // compares an empty listing.
    EXPECT_TRUE(reply && response.ParseFromString(reply->protobuf_body()));
    EXPECT_EQ(response.status(), exec::user::OK);
    return response;
  }

  // Every table as "schema.name TYPE" from a metadata request.
  Rows requestedTables() {
    Rows rows;
    const auto response =
        request<exec::user::GetTablesResp>(exec::user::GET_TABLES, exec::user::GetTablesReq());
    // The reply is not sorted here, so the server has to list tables in the order that
    // informationSchemaTables() asks for with ORDER BY.
    for (const auto& table : response.tables()) {
      rows.push_back({table.catalog_name(), table.schema_name(), table.table_name(), table.type()});
    }
    return rows;
  }

  // Every column from a metadata request, with the facts INFORMATION_SCHEMA also holds.
  Rows requestedColumns() {
    Rows rows;
    auto number = [](bool in_has, int32_t in_value) {
      return in_has ? std::to_string(in_value) : std::string("<NULL>");
    };
    const auto response =
        request<exec::user::GetColumnsResp>(exec::user::GET_COLUMNS, exec::user::GetColumnsReq());
    // These twelve values follow the SELECT list of informationSchemaColumns() one for one;
    // numbers are written as text because query() returns them so.
    for (const auto& column : response.columns()) {
      rows.push_back({column.schema_name(), column.table_name(), column.column_name(),
                      std::to_string(column.ordinal_position()),
                      column.has_default_value() ? column.default_value() : "<NULL>",
                      column.is_nullable() ? "YES" : "NO", column.data_type(),
                      number(column.has_char_max_length(), column.char_max_length()),
                      number(column.has_numeric_precision(), column.numeric_precision()),
                      number(column.has_numeric_scale(), column.numeric_scale()),
                      number(column.has_interval_precision(), column.interval_precision()),
                      number(column.has_column_size(), column.column_size())});
    }
    return rows;
  }

  // The schema name is in lower case here and in upper case in informationSchemaTables(), so both
  // spellings have to work. The flags mark the ordinal position and the last five columns as
  // numbers.
  Rows informationSchemaColumns() {
    return query(
        "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_DEFAULT, "
        "IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, "
        "INTERVAL_PRECISION, COLUMN_SIZE FROM information_schema.columns "
        "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION",
        {true, true, true, false, true, true, true, false, false, false, false, false});
  }

  Rows informationSchemaTables() {
    return query(
        "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM "
        "INFORMATION_SCHEMA.`TABLES` ORDER BY TABLE_SCHEMA, TABLE_NAME",
        {true, true, true, true});
  }

  TestServer m_server;
};

}  // namespace

TEST_F(InformationSchemaTest, ShowsWhatTheMetadataRequestsShow) {
  const Rows tables = requestedTables();
  // Two empty listings would be equal, so the comparison only means something once there is a
  // table.
  ASSERT_FALSE(tables.empty());
  EXPECT_EQ(informationSchemaTables(), tables);
  // INFORMATION_SCHEMA lists the database, not itself.
  for (const auto& table : tables) {
    EXPECT_NE(table[1], "INFORMATION_SCHEMA");
  }

  const Rows columns = requestedColumns();
  EXPECT_EQ(informationSchemaColumns(), columns);
  // The sample covers text, numbers, decimals, intervals and defaults.
  std::set<std::string> types;
  // Index 6 is DATA_TYPE in the order set by requestedColumns().
  for (const auto& column : columns) {
    types.insert(column[6]);
  }
  for (const char* type : {"CHARACTER VARYING", "INTEGER", "BIGINT", "DECIMAL", "DOUBLE", "DATE",
                           "TIMESTAMP", "INTERVAL YEAR TO MONTH", "INTERVAL DAY TO SECOND"}) {
    EXPECT_EQ(types.count(type), 1u) << type;
  }

  // The doubled backslash is C++ escaping; the SQL carries a single one as its escape character.
  // LIKE '%' matches each schema name, so the filter must not drop any row.
  Rows schemata = query(
      "select * from INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME LIKE '%' ESCAPE '\\'",
      {true, true, true, true, true});
  Rows requested;
  const auto response =
      request<exec::user::GetSchemasResp>(exec::user::GET_SCHEMAS, exec::user::GetSchemasReq());
  for (const auto& schema : response.schemas()) {
    requested.push_back({schema.catalog_name(), schema.schema_name(), schema.owner(),
                         schema.type(), schema.mutable_()});
  }
  EXPECT_EQ(schemata, requested);
  EXPECT_EQ(query("select * from INFORMATION_SCHEMA.CATALOGS WHERE CATALOG_NAME LIKE '%' "
                  "ESCAPE '\\'",
                  {true, true, true}),
            (Rows{{"RAZIV", "The test server's SQLite database", ""}}));
}

// The tables are created on a running server, so a listing fixed at start would miss them in one
// source or in both.
TEST_F(InformationSchemaTest, FollowsTablesMadeAfterStart) {
  SqlClient client(m_server.port());
  ASSERT_FALSE(client.run("CREATE TABLE late_one (id INTEGER NOT NULL, note VARCHAR(12) "
                          "DEFAULT 'it''s')")
                   .failure);
  ASSERT_FALSE(client.run("CREATE VIEW late_view AS SELECT id FROM late_one").failure);
  // Comparing the two sources alone could hide an omission they share, hence the literal rows for
  // late_one below.
  const Rows columns = informationSchemaColumns();
  EXPECT_EQ(columns, requestedColumns());
  const Rows late = query(
      "SELECT COLUMN_NAME, COLUMN_DEFAULT, IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH "
      "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'late_one' ORDER BY ORDINAL_POSITION",
      {true, true, true, true, false});
  // The default is listed as SQL source, with its quotes and the doubled apostrophe, not as the
  // value it's evaluates to. The length 12 comes from VARCHAR(12), and the INTEGER column has
  // none.
  EXPECT_EQ(late, (Rows{{"id", "<NULL>", "NO", "INTEGER", "<NULL>"},
                        {"note", "'it''s'", "YES", "CHARACTER VARYING", "12"}}));
  EXPECT_EQ(informationSchemaTables(), requestedTables());
  EXPECT_EQ(query("SELECT TABLE_TYPE FROM INFORMATION_SCHEMA.`TABLES` WHERE TABLE_NAME = "
                  "'late_view'",
                  {true}),
            (Rows{{"VIEW"}}));
}

TEST_F(InformationSchemaTest, AnswersTheDriversColumnListing) {
  // The listing without conditions is answered by the server itself; one with conditions by the
  // script made for its text. Either way ANY and MAP would read as CHARACTER VARYING.
  const std::string condition = "TABLE_NAME LIKE 'numbers' ESCAPE '\\'";
  // The script is registered under the exact text of the query, so the same condition has to be
  // used to build the text that is sent later.
  m_server.setQueryScript(driverColumnsQuery(condition),
                          columnsQueryScript(driverColumnsQuery(condition)));
  const std::vector<bool> firstFive = {true, true, true, true, true};
  for (const std::string& sql : {driverColumnsQuery(), driverColumnsQuery(condition)}) {
    SqlClient client(m_server.port());
    const QueryAnswer answer = client.run(sql);
    ASSERT_FALSE(answer.failure);
    ASSERT_FALSE(answer.results.empty());
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED)
        << Raziv::textForm(answer.finalResult());
    ASSERT_FALSE(answer.batches.empty());
    EXPECT_EQ(answer.batches[0].data.def().field_size(), 19);
  }
  Rows numbers;
  {
    SqlClient client(m_server.port());
    const QueryAnswer answer = client.run(driverColumnsQuery(condition));
    for (const DataMessage& batch : answer.batches) {
      const auto columns = BatchReader::read(batch.data, batch.raw);
      // The test for empty columns sits in the loop condition, so it is evaluated before
      // columns[0] is touched.
      for (size_t r = 0; !columns.empty() && r < columns[0].size(); ++r) {
        // Columns 2, 3 and 4 hold table name, column name and data type; the expected rows take
        // the same three from indexes 1, 2 and 6 of requestedColumns().
        numbers.push_back({columns[2][r].bytes, columns[3][r].bytes, columns[4][r].bytes});
      }
    }
  }
  Rows expected;
  // The metadata request is unfiltered, so the condition on the table name is repeated here by
  // hand.
  for (const auto& column : requestedColumns()) {
    if (column[1] == "numbers") {
      expected.push_back({column[1], column[2], column[6]});
    }
  }
  // Guards against a pass in which neither side found the table.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(numbers, expected);

  // A prepared listing is described by the script's SQL.
  SqlClient client(m_server.port());
  // Nothing is run here: the column count has to be known from preparing alone, and match the 19
  // fields of the executed listing.
  const exec::user::CreatePreparedStatementResp prepared = client.prepare(driverColumnsQuery());
  EXPECT_EQ(prepared.status(), exec::user::OK) << Raziv::textForm(prepared);
  EXPECT_EQ(prepared.prepared_statement().columns_size(), 19);
}
