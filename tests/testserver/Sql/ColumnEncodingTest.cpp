/*
 * Compares what the server sends for its column types with what SQLite itself holds for the same
 * data. A query travels through SqlClient to a TestServer, BatchReader turns the returned batch
 * into cells, and an Oracle loaded from the same script supplies the expected text, which
 * expectCell() compares in the form that suits the type. Decoded cells are addressed as
 * [column][row] but the oracle's values as [row][column], so the two indexes swap wherever both
 * appear. Server and oracle have to be filled from one script and queried in the same row order,
 * or the cells no longer line up.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <boost/multiprecision/cpp_dec_float.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "SqlClient.h"
#include "testserver/SampleData.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using namespace RazivTest;

namespace {

// A SQLite database of the test's own, filled by the same script as the server's: the values
// the server should have sent.
class Oracle {
 public:
  // A failing script is reported with ADD_FAILURE because gtest's fatal assertions return from the
  // function and cannot be used in a constructor. The object stays usable with whatever the
  // statements before the failing one created.
  explicit Oracle(const std::string& in_script) {
    sqlite3_open(":memory:", &m_db);
    char* error = nullptr;
    if (sqlite3_exec(m_db, in_script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is allocated by SQLite, so it is copied into the failure first and then
      // released with sqlite3_free, not delete or free.
      ADD_FAILURE() << error;
      sqlite3_free(error);
    }
  }
  // sqlite3_close refuses to close while statements are open; rows() finalizes each statement it
  // prepares, so none is left here.
  ~Oracle() { sqlite3_close(m_db); }

  // Every row of in_sql; each value as SQLite's text (blobs as their bytes), empty when NULL.
  // A real number's text is its exact value in hexadecimal: SQLite's own text keeps 15 digits.
  std::vector<std::vector<std::optional<std::string>>> rows(const std::string& in_sql,
                                                            bool in_realsExact = false) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    sqlite3_stmt* statement = nullptr;
    // When the preparation fails the statement stays null, sqlite3_step then returns an error
    // instead of SQLITE_ROW, and the caller gets no rows beside the reported failure.
    EXPECT_EQ(sqlite3_prepare_v2(m_db, in_sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(m_db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::optional<std::string>> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The type is asked before the value is read, because reading a number as a blob converts
        // it and the type is undefined afterwards.
        if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
          row.emplace_back();
        } else if (in_realsExact && sqlite3_column_type(statement, i) == SQLITE_FLOAT) {
          // The %a form is exact and std::stod reads it back to the same double: 0.5 becomes
          // 0x1p-1. The longest finite double takes 24 characters, well within the buffer.
          char text[64];
          std::snprintf(text, sizeof text, "%a", sqlite3_column_double(statement, i));
          row.emplace_back(text);
        } else {
          // SQLite turns a number into its text here, so the integer 42 gives the bytes "42". The
          // length is asked after this call because the conversion determines it, and the bytes
          // are copied because the pointer is only good until the next step.
          const void* bytes = sqlite3_column_blob(statement, i);
          row.emplace_back(std::string(static_cast<const char*>(bytes),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, i))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* m_db = nullptr;
};

// Gives the unscaled integer of a decimal text: "123456.789" with scale 3 becomes 123456789.
// Surplus digits are rounded half away from zero, so "1.23456" with scale 3 is 1234.56 and then
// 1235. Fifty decimal digits leave room for the 38 of the widest columns, which a double would not
// hold.
cpp_int scaled(const std::string& in_text, int32_t in_scale) {
  using Decimal = boost::multiprecision::cpp_dec_float_50;
  const Decimal value = Decimal(in_text) * pow(Decimal(10), in_scale);
  return round(value).convert_to<cpp_int>();
}

struct ColumnSpec {
  const char* name;
  common::MinorType type;
  int32_t precision;  // -1: not sent
  int32_t scale;      // -1: not sent
};

// The sample tables' columns as the server describes them.
const std::vector<ColumnSpec> SAMPLE_COLUMNS = {
    {"id", common::INT, -1, -1},          {"tiny", common::TINYINT, -1, -1},
    {"small", common::SMALLINT, -1, -1},  {"int_col", common::INT, -1, -1},
    {"big", common::BIGINT, -1, -1},      {"f4", common::FLOAT4, -1, -1},
    {"f8", common::FLOAT8, -1, -1},       {"dec9", common::DECIMAL9, 9, 2},
    {"dec18", common::DECIMAL18, 18, 4},  {"dec28", common::DECIMAL28SPARSE, 28, 6},
    {"dec38", common::DECIMAL38SPARSE, 38, 10}, {"name", common::VARCHAR, 40, -1},
    {"bin", common::VARBINARY, 16, -1},   {"flag", common::BIT, -1, -1},
    {"d", common::DATE, -1, -1},          {"t", common::TIME, -1, -1},
    {"ts", common::TIMESTAMP, -1, -1},    {"iym", common::INTERVALYEAR, -1, -1},
    {"ids", common::INTERVALDAY, -1, -1}, {"ival", common::INTERVAL, -1, -1},
};

// The oracle's form of the sample columns: dates and times as milliseconds computed by SQLite's
// own date functions.
const char* const ORACLE_COLUMNS =
    "id, tiny, small, int_col, big, f4, f8, dec9, dec18, dec28, dec38, name, bin, flag, "
    "unixepoch(d) * 1000, "
    "unixepoch('1970-01-01 ' || t) * 1000 + "
    "  CAST(substr(strftime('%f', '1970-01-01 ' || t), 4) AS INTEGER), "
    "unixepoch(ts) * 1000 + CAST(substr(strftime('%f', ts), 4) AS INTEGER)";

// The intervals of the sample rows 1 to 3: months, days, milliseconds of iym, ids and ival.
const int64_t SAMPLE_INTERVALS[3][3][3] = {
    {{14, 0, 0}, {0, 1, 3723004}, {14, 3, 4000}},
    {{-1, 0, 0}, {0, 0, -1}, {0, 0, 0}},
    {{0, 0, 0}, {0, 10, 0}, {-12, 0, 0}},
};

// Compares NULL first, then the one member of the cell that its type fills. The fatal assertion
// leaves only this function, so the caller goes on to the next cell; its SCOPED_TRACE lines tell
// which column and row failed.
void expectCell(const Cell& in_cell, const std::optional<std::string>& in_expected,
                const ColumnSpec& in_spec) {
  ASSERT_EQ(in_cell.null, !in_expected.has_value());
  if (!in_expected) {
    return;
  }
  const std::string& text = *in_expected;
  switch (in_spec.type) {
    case common::FLOAT4:
      // SQLite holds the value as a double while the column carries a float, so the expected value
      // is narrowed and widened again before the exact comparison: 0.1 becomes roughly
      // 0.100000001.
      EXPECT_EQ(in_cell.real, static_cast<double>(static_cast<float>(std::stod(text))));
      break;
    case common::FLOAT8:
      EXPECT_EQ(in_cell.real, std::stod(text));
      break;
    case common::VARCHAR:
    case common::VARBINARY:
      EXPECT_EQ(in_cell.bytes, text);
      break;
    case common::BIT:
      // A flag travels as one bit, so whatever non-zero number SQLite holds is expected as 1.
      EXPECT_EQ(in_cell.integer, std::stoll(text) != 0 ? 1 : 0);
      break;
    case common::DECIMAL9:
    case common::DECIMAL18:
    case common::DECIMAL28SPARSE:
    case common::DECIMAL38SPARSE:
    case common::DECIMAL28DENSE:
    case common::DECIMAL38DENSE:
    case common::VARDECIMAL:
      EXPECT_EQ(in_cell.unscaled, scaled(text, in_spec.scale)) << text;
      break;
    default:
      // Integers, dates and times all end up as a whole number; for dates and times the oracle's
      // query has already produced milliseconds.
      EXPECT_EQ(in_cell.integer, std::stoll(text));
      break;
  }
}

// Holds no server of its own, since some tests have to set a data script before start().
class ColumnEncodingTest : public ::testing::Test {
 protected:
  // Runs in_sql on a server whose batches hold every row at once; returns the one batch.
  DataMessage runOne(TestServer& io_server, const std::string& in_sql) {
    SqlClient client(io_server.port());
    QueryAnswer answer = client.run(in_sql);
    // Non-fatal checks are used because a function that returns a value cannot contain ASSERT
    // macros.
    EXPECT_EQ(answer.batches.size(), 1u);
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED)
        << (answer.finalResult().error_size() > 0 ? answer.finalResult().error(0).message() : "");
    // Without a batch the caller gets an empty message, whose zero fields fail its size checks
    // before anything is indexed.
    return answer.batches.empty() ? DataMessage{} : answer.batches[0];
  }

  // Checks description and values of one sample table. With in_required false the columns are
  // expected to be nullable, apart from id.
  void checkSampleTable(const std::string& in_table, bool in_required) {
    TestServer server;
    server.start();
    const DataMessage batch = runOne(server, "SELECT * FROM " + in_table + " ORDER BY id");
    Oracle oracle(sampleDataScript());
    // ORACLE_COLUMNS yields 17 values per row, three fewer than SAMPLE_COLUMNS, as the intervals
    // at the end are left out. A time of 00:00:01.500 gives 1 * 1000, plus the "500" that starts
    // at the fourth character of "01.500", so 1500.
    const std::string sql =
        std::string("SELECT ") + ORACLE_COLUMNS + " FROM " + in_table + " ORDER BY id";
    const auto expected = oracle.rows(sql);
    // The rows are read twice because neither form suits every column: floats need the exact
    // hexadecimal text, while a decimal that SQLite stores as a real needs the decimal text that
    // scaled() can parse.
    const auto exact = oracle.rows(sql, true);
    // Both sizes are fatal checks because the loops below index the decoded columns by them.
    ASSERT_EQ(batch.data.row_count(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(batch.data.def().field_size(), static_cast<int>(SAMPLE_COLUMNS.size()));

    const std::vector<std::vector<Cell>> columns = BatchReader::read(batch.data, batch.raw);
    for (size_t c = 0; c < SAMPLE_COLUMNS.size(); ++c) {
      const ColumnSpec& spec = SAMPLE_COLUMNS[c];
      SCOPED_TRACE(spec.name);
      const exec::shared::SerializedField& field = batch.data.def().field(static_cast<int>(c));
      EXPECT_EQ(field.name_part().name(), spec.name);
      EXPECT_EQ(field.major_type().minor_type(), spec.type);
      // The first column, id, is required in both tables.
      EXPECT_EQ(field.major_type().mode(),
                in_required || c == 0 ? common::DM_REQUIRED : common::DM_OPTIONAL);
      // Presence and value are checked separately: a field that was not sent reads as 0 in
      // protobuf, which is why -1 is raised to 0 for the value.
      EXPECT_EQ(field.major_type().has_precision(), spec.precision >= 0);
      EXPECT_EQ(field.major_type().precision(), std::max(spec.precision, 0));
      EXPECT_EQ(field.major_type().has_scale(), spec.scale >= 0);
      EXPECT_EQ(field.major_type().scale(), std::max(spec.scale, 0));
      EXPECT_EQ(field.value_count(), batch.data.row_count());
      for (size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        // The first 17 columns have an oracle value; the interval columns 17 to 19 fall through to
        // the fixed table.
        if (c < expected[r].size()) {
          const bool real = spec.type == common::FLOAT4 || spec.type == common::FLOAT8;
          expectCell(columns[c][r], (real ? exact : expected)[r][c], spec);
        } else if (r < 3) {  // intervals
          // Column 18, ids, gives index 1, so its first row is expected as 0 months, 1 day and
          // 3723004 ms, which is 1 h 2 min 3.004 s.
          const int64_t* want = SAMPLE_INTERVALS[r][c - expected[r].size()];
          EXPECT_FALSE(columns[c][r].null);
          EXPECT_EQ(columns[c][r].months, want[0]);
          EXPECT_EQ(columns[c][r].days, want[1]);
          EXPECT_EQ(columns[c][r].millis, want[2]);
        } else {
          EXPECT_TRUE(columns[c][r].null);
        }
      }
    }
  }
};

}  // namespace

TEST_F(ColumnEncodingTest, NullableColumnsOfEveryTypeCarryTheValuesSqliteHolds) {
  checkSampleTable("all_types", false);
}

TEST_F(ColumnEncodingTest, RequiredColumnsOfEveryTypeCarryTheValuesSqliteHolds) {
  checkSampleTable("required_types", true);
}

// Row 1 fills the columns to or near their declared digits, row 2 is negative, row 3 holds zeros
// and one byte-length edge case, and row 4 is NULL in everything but k.
TEST_F(ColumnEncodingTest, EveryDecimalLayoutCarriesTheExactValue) {
  // Wide values are blobs of their text, which SQLite keeps whole; the others are numbers.
  const std::string script = R"sql(
    CREATE TABLE decimals (
      k INT NOT NULL, d9 DECIMAL9(9,3), d18 DECIMAL18(18,0), s28 DECIMAL28SPARSE(28,9),
      s38 DECIMAL38SPARSE(38,5), n28 DECIMAL28DENSE(28,4), n38 DECIMAL38DENSE(38,2),
      v VARDECIMAL(38,3), r DECIMAL(6,3));
    INSERT INTO decimals VALUES
      (1, 123456.789, CAST('999999999999999999' AS BLOB),
       CAST('1234567890123456789.123456789' AS BLOB),
       CAST('123456789012345678901234567890123.45678' AS BLOB),
       CAST('123456789012345678901234.5678' AS BLOB),
       CAST('999999999999999999999999999999999999.99' AS BLOB),
       CAST('1234567890123456789012345678901234.567' AS BLOB), 1.23456),
      (2, -0.001, -1, CAST('-0.000000001' AS BLOB), -5, -1.5, -123.45, -0.128, -0.0005),
      (3, 0, 0, 0, 0, 0, 0, 0.128, 0),
      (4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  )sql";
  TestServer server;
  server.setDataScript(script);
  server.start();
  const DataMessage batch = runOne(server, "SELECT * FROM decimals ORDER BY k");
  // The oracle runs the very same SELECT, so its columns come in the order of specs and need no
  // conversion.
  Oracle oracle(script);
  const auto expected = oracle.rows("SELECT * FROM decimals ORDER BY k");
  const std::vector<ColumnSpec> specs = {
      {"k", common::INT, -1, -1},
      {"d9", common::DECIMAL9, 9, 3},
      {"d18", common::DECIMAL18, 18, 0},
      {"s28", common::DECIMAL28SPARSE, 28, 9},
      {"s38", common::DECIMAL38SPARSE, 38, 5},
      {"n28", common::DECIMAL28DENSE, 28, 4},
      {"n38", common::DECIMAL38DENSE, 38, 2},
      {"v", common::VARDECIMAL, 38, 3},
      {"r", common::DECIMAL9, 6, 3},  // rounded half away from zero: 1.235, -0.001
  };
  const std::vector<std::vector<Cell>> columns = BatchReader::read(batch.data, batch.raw);
  ASSERT_EQ(columns.size(), specs.size());
  for (size_t c = 0; c < specs.size(); ++c) {
    SCOPED_TRACE(specs[c].name);
    EXPECT_EQ(batch.data.def().field(static_cast<int>(c)).major_type().minor_type(),
              specs[c].type);
    EXPECT_EQ(batch.data.def().field(static_cast<int>(c)).major_type().precision(),
              std::max(specs[c].precision, 0));
    for (size_t r = 0; r < expected.size(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r + 1));
      // The scale is not compared on the field itself; it enters here through scaled(), so the
      // unscaled integers have to agree with it.
      expectCell(columns[c][r], expected[r][c], specs[c]);
    }
  }
  // The two's complement form is the shortest: -128 thousandths is one byte, 128 takes two.
  EXPECT_EQ(columns[7][1].bytes, std::string("\x80", 1));
  // The byte 80 alone would read as -128, so a zero byte goes in front. The explicit length keeps
  // the literal from ending at that zero.
  EXPECT_EQ(columns[7][2].bytes, std::string("\x00\x80", 2));
  // A literal is checked as well, so that this rounding of -0.0005 does not rest on scaled()
  // alone.
  EXPECT_EQ(columns[8][1].unscaled, -1);
}

// An expression has no declared type, so the stored value decides: integers come as BIGINT, reals
// as FLOAT8, text as VARCHAR and blobs as VARBINARY. A column holding nothing but NULL is expected
// as INT, and all of them are nullable.
TEST_F(ColumnEncodingTest, ExpressionsTakeTheirTypeFromHowSqliteStoresThem) {
  TestServer server;
  server.start();
  const DataMessage batch = runOne(
      server, "SELECT 1 + 1 AS two, 'x' || 'y' AS xy, 1.5 * 2 AS r, NULL AS empty, "
              "X'0102' AS b, upper(name) AS shout FROM departments WHERE id = 2");
  const std::vector<common::MinorType> types = {common::BIGINT, common::VARCHAR, common::FLOAT8,
                                                common::INT, common::VARBINARY, common::VARCHAR};
  ASSERT_EQ(batch.data.def().field_size(), static_cast<int>(types.size()));
  for (size_t c = 0; c < types.size(); ++c) {
    EXPECT_EQ(batch.data.def().field(static_cast<int>(c)).major_type().minor_type(), types[c]);
    EXPECT_EQ(batch.data.def().field(static_cast<int>(c)).major_type().mode(),
              common::DM_OPTIONAL);
  }
  const std::vector<std::vector<Cell>> columns = BatchReader::read(batch.data, batch.raw);
  EXPECT_EQ(columns[0][0].integer, 2);
  EXPECT_EQ(columns[1][0].bytes, "xy");
  EXPECT_EQ(columns[2][0].real, 3.0);
  EXPECT_TRUE(columns[3][0].null);
  EXPECT_EQ(columns[4][0].bytes, "\x01\x02");
  EXPECT_EQ(columns[5][0].bytes, "SALES");
}

TEST_F(ColumnEncodingTest, AValueItsColumnCannotHoldFailsTheQueryNamingIt) {
  const std::string script = R"sql(
    CREATE TABLE bad (i INT, tiny TINYINT, d DATE, t TIME, iym "INTERVAL YEAR TO MONTH",
                      ids "INTERVAL DAY TO SECOND", dec DECIMAL(5,2), flag BOOLEAN,
                      req INT NOT NULL);
    INSERT INTO bad VALUES ('abc', 300, '2021-02-30', '24:00:00', 'P1D', 'P1M', 12345.5,
                            'maybe', 1);
    CREATE TABLE outer_side (k INT);
    INSERT INTO outer_side VALUES (1), (2);
  )sql";
  TestServer server;
  server.setDataScript(script);
  server.start();
  SqlClient client(server.port());
  const char* const columns[] = {"i", "tiny", "d", "t", "iym", "ids", "dec", "flag"};
  // The columns are selected one at a time so that each error can only concern the column it
  // should name. The same client is used throughout, so a failed query must leave the connection
  // usable.
  for (const char* column : columns) {
    SCOPED_TRACE(column);
    const QueryAnswer answer = client.run(std::string("SELECT ") + column + " FROM bad");
    ASSERT_EQ(answer.results.size(), 1u);
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::FAILED);
    ASSERT_EQ(answer.finalResult().error_size(), 1);
    EXPECT_NE(answer.finalResult().error(0).message().find(std::string("of column '") + column +
                                                           "' in row 1 cannot be sent as"),
              std::string::npos)
        << answer.finalResult().error(0).message();
  }
  // A NOT NULL column that an outer join leaves empty is sent as nullable.
  const QueryAnswer joined =
      client.run("SELECT bad.req FROM outer_side LEFT JOIN bad ON bad.req = outer_side.k");
  ASSERT_EQ(joined.batches.size(), 1u);
  EXPECT_EQ(joined.batches[0].data.def().field(0).major_type().mode(), common::DM_OPTIONAL);
  const std::vector<std::vector<Cell>> cells =
      BatchReader::read(joined.batches[0].data, joined.batches[0].raw);
  // The only req value is 1, so k = 1 finds its row and k = 2 gets NULL, in the order in which
  // outer_side is read.
  EXPECT_FALSE(cells[0][0].null);
  EXPECT_TRUE(cells[0][1].null);
}
