// The SQL test server encodes its data with its own code; the client's vectors must read back
// what the data script holds, for every date, time, interval and decimal layout, nullable or
// not, before 1970 and after 2038.
#include <optional>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "raziv/FieldMetadata.h"
#include "raziv/RecordBatch.h"

namespace {

using namespace QueryTest;
using Cell = std::optional<std::string>;  // empty for NULL

// Describes one table column and its contents. Columns are read in parallel by row index, so they
// must all hold the same number of values as the first one.
struct Column {
  const char* name;
  const char* declaration;
  common::MinorType layout;
  // Per row: the script's literal (SQL, "NULL" for none) and the text the client must give.
  std::vector<std::pair<std::string, Cell>> values;
};

// Wraps the digits as a quoted string cast to BLOB. The table uses it for the decimals of 18
// digits and more, and gives the shorter ones as ordinary literals.
std::string blob(const std::string& in_digits) { return "CAST('" + in_digits + "' AS BLOB)"; }

const std::vector<Column>& columns() {
  // Built once, on the first call, so the script and the later comparison see the same rows. Texts
  // carry no leading zeros, and the last part of a time is a count of milliseconds: 03.007 seconds
  // reads 3.7 and half a second reads 0.500. An interval has one sign for the whole: minus two
  // days plus five seconds is -1 23:59:55.0. The nullable columns have their NULL in the fourth
  // row.
  static const std::vector<Column> COLUMNS = {
      {"d", "DATE", common::DATE,
       {{"'1970-01-01'", "1970-1-1"}, {"'0001-01-01'", "1-1-1"}, {"'2038-01-19'", "2038-1-19"},
        {"NULL", std::nullopt}, {"'1601-03-01'", "1601-3-1"}}},
      {"tm", "TIME", common::TIME,
       {{"'00:00:00'", "0:0:0.0"}, {"'23:59:59.999'", "23:59:59.999"},
        {"'12:34:56.789'", "12:34:56.789"}, {"NULL", std::nullopt}, {"'09:05:03.007'", "9:5:3.7"}}},
      {"ts", "TIMESTAMP", common::TIMESTAMP,
       {{"'1970-01-01 00:00:00'", "1970-1-1 0:0:0.0"},
        {"'1969-12-31 23:59:59.999'", "1969-12-31 23:59:59.999"},
        {"'2100-02-28 23:59:59.999'", "2100-2-28 23:59:59.999"},
        {"NULL", std::nullopt},
        {"'0001-01-01 00:00:00.001'", "1-1-1 0:0:0.1"}}},
      {"tz", "TIMESTAMPTZ", common::TIMESTAMPTZ,
       {{"'2021-03-07 09:05:03.007 UTC'", "2021-3-7 9:5:3.7[UTC]"},
        {"'1900-02-28 12:00:00 America/New_York'", "1900-2-28 12:0:0.0[America/New_York]"},
        {"'9999-12-31 23:59:59.999 Zulu'", "9999-12-31 23:59:59.999[Zulu]"},
        {"NULL", std::nullopt},
        {"'2400-02-29 23:00:00 Europe/Paris'", "2400-2-29 23:0:0.0[Europe/Paris]"}}},
      {"iy", "INTERVALYEAR", common::INTERVALYEAR,
       {{"'P1Y2M'", "1-2"}, {"'-P1Y2M'", "-1-2"}, {"'P0M'", "0-0"}, {"NULL", std::nullopt},
        {"'-P1M'", "-0-1"}}},
      {"ids", "INTERVALDAY", common::INTERVALDAY,
       {{"'P1DT1H2M3.004S'", "1 1:2:3.4"}, {"'P-2DT5S'", "-1 23:59:55.0"}, {"'PT0S'", "0 0:0:0.0"},
        {"NULL", std::nullopt}, {"'-PT0.001S'", "-0 0:0:0.1"}}},
      {"iv", "INTERVAL", common::INTERVAL,
       {{"'P1Y2M3DT4S'", "1-2-3 0:0:4.0"}, {"'-P1Y2M3DT4S'", "-1-2-3 0:0:4.0"},
        {"'P1M-1D'", "0-1-1 0:0:0.0"}, {"NULL", std::nullopt}, {"'PT25H'", "0-0-1 1:0:0.0"}}},
      // DECIMAL9 and DECIMAL18 write no zero before the point; the wider layouts do, unless
      // the value is negative.
      {"d9", "DECIMAL9(9,2)", common::DECIMAL9,
       {{"1234567.89", "1234567.89"}, {"'0.05'", ".05"}, {"'-9999999.99'", "-9999999.99"},
        {"NULL", std::nullopt}, {"'-0.05'", "-.05"}}},
      {"d18", "DECIMAL18(18,4)", common::DECIMAL18,
       {{blob("-12345678901234.5678"), "-12345678901234.5678"}, {"'-0.0500'", "-.0500"},
        {blob("99999999999999.9999"), "99999999999999.9999"}, {"NULL", std::nullopt},
        {"'0'", ".0000"}}},
      {"d28s", "DECIMAL28SPARSE(28,10)", common::DECIMAL28SPARSE,
       {{blob("123456789012345678.0123456789"), "123456789012345678.0123456789"},
        {"'0.0000000001'", "0.0000000001"},
        {blob("-999999999999999999.9999999999"), "-999999999999999999.9999999999"},
        {"NULL", std::nullopt},
        {"'-0.5'", "-.5000000000"}}},
      {"d38s", "DECIMAL38SPARSE(38,9)", common::DECIMAL38SPARSE,
       {{blob("-12345678901234567890123456789.123456789"),
         "-12345678901234567890123456789.123456789"},
        {"'-0.000000001'", "-.000000001"},
        {blob("99999999999999999999999999999.999999999"),
         "99999999999999999999999999999.999999999"},
        {"NULL", std::nullopt},
        {"'100'", "100.000000000"}}},
      {"d28d", "DECIMAL28DENSE(28,3)", common::DECIMAL28DENSE,
       {{blob("1234567890123456789012345.678"), "1234567890123456789012345.678"},
        {"'0.000'", "0.000"},
        {blob("-9999999999999999999999999.999"), "-9999999999999999999999999.999"},
        {"NULL", std::nullopt},
        {"'-1.23'", "-1.230"}}},
      {"d38d", "DECIMAL38DENSE(38,0)", common::DECIMAL38DENSE,
       {{blob("-99999999999999999999999999999999999999"),
         "-99999999999999999999999999999999999999"},
        {"'0'", "0"},
        {"'1'", "1"},
        {"NULL", std::nullopt},
        {blob("5000000001000000002000000003"), "5000000001000000002000000003"}}},
      {"vd", "VARDECIMAL(38,6)", common::VARDECIMAL,
       {{"'-0.000001'", "-.000001"}, {"'255'", "255.000000"},
        {blob("12345678901234567890123456789012.345678"),
         "12345678901234567890123456789012.345678"},
        {"NULL", std::nullopt},
        {"'-128'", "-128.000000"}}},
      // Never null: read through the plain vectors rather than the nullable ones.
      {"nd", "TIMESTAMP NOT NULL", common::TIMESTAMP,
       {{"'1969-07-20 20:17:40'", "1969-7-20 20:17:40.0"},
        {"'2038-01-19 03:14:08'", "2038-1-19 3:14:8.0"},
        {"'1582-10-15 00:00:00'", "1582-10-15 0:0:0.0"},
        {"'3000-01-01 00:00:00.5'", "3000-1-1 0:0:0.500"},
        {"'1970-01-01 00:00:00'", "1970-1-1 0:0:0.0"}}},
      {"nv", "DECIMAL38SPARSE(38,2) NOT NULL", common::DECIMAL38SPARSE,
       {{"'-1.23'", "-1.23"}, {"'0.12'", "0.12"}, {"'-0.12'", "-.12"}, {"'1'", "1.00"},
        {blob("123456789012345678901234567890123456.78"),
         "123456789012345678901234567890123456.78"}}},
  };
  return COLUMNS;
}

// Writes the table definition and one INSERT per row, turning the column-wise values into rows.
// The id comes first, which is why the later columns can all start with a comma, and it counts
// from 0 so that the query can restore this order.
std::string dataScript() {
  std::string script = "CREATE TABLE layouts (id INTEGER NOT NULL";
  for (const Column& column : columns()) {
    script += std::string(", ") + column.name + " " + column.declaration;
  }
  script += ");\n";
  // The first column sets the row count, and the others are indexed with it unchecked. A column
  // with fewer values would be read past its end.
  const size_t rows = columns()[0].values.size();
  for (size_t row = 0; row < rows; ++row) {
    script += "INSERT INTO layouts VALUES (" + std::to_string(row);
    for (const Column& column : columns()) {
      script += ", " + column.values[row].first;
    }
    script += ");\n";
  }
  return script;
}

// Carries the results from the client's callback to the waiting test. The mutex guards all the
// fields, and ended is the condition that goes with cv.
struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<common::MinorType> layouts;
  // The index counts the selected fields, so 0 is the id and the columns of the table above start
  // at 1.
  std::vector<std::vector<Cell>> cells;  // by column, then row
  std::vector<std::string> errors;
  bool ended = false;
};

// Result callback: a call with a batch brings rows, and one without a batch ends the query, with
// or without an error. It copies the values out as text, so nothing in Received points into a
// batch after it has been deleted.
Raziv::status_t receive(void* in_handle, Raziv::RecordBatch* in_batch,
                        Raziv::RazivClientError* in_error) {
  // The context is the address passed to SubmitQuery with this callback, so that object must stay
  // alive while results can still arrive.
  auto* received = static_cast<Received*>(Raziv::RazivClient::getApplicationContext(in_handle));
  {
    std::lock_guard<std::mutex> lock(received->mutex);
    if (in_batch != nullptr) {
      const auto& fields = in_batch->getFields();
      // Layouts are replaced with each batch, leaving one entry per field at the end. Cells are
      // only resized, which keeps the earlier rows, so later batches append to them.
      received->layouts.clear();
      received->cells.resize(fields.size());
      for (size_t column = 0; column < fields.size(); ++column) {
        received->layouts.push_back(fields[column]->getFieldMetadata().getMinorType());
        const Raziv::ValueVectorBase* vector = fields[column]->getVector();
        for (size_t row = 0; row < in_batch->getNumRecords(); ++row) {
          // A field without a vector counts as NULL for the row, which also keeps the call below
          // from going through a null pointer.
          if (vector == nullptr || vector->isNull(row)) {
            received->cells[column].emplace_back(std::nullopt);
            continue;
          }
          // The zero fill and the length of 63 passed below leave a terminator in place. The
          // longest expected text, a 38-digit decimal with sign and point, takes 40 characters.
          char text[64] = {};
          vector->getValueAt(row, text, sizeof text - 1);
          received->cells[column].emplace_back(text);
        }
      }
      // The callback owns the batch it receives and frees it here, once its values have been
      // copied.
      delete in_batch;
    } else {
      if (in_error != nullptr) {
        received->errors.push_back(in_error->m_message);
      }
      // Set for an error as well as for a normal end, so a failed query wakes the test at once
      // instead of running into the time limit.
      received->ended = true;
    }
  }
  // Called after the lock is released, so the woken thread does not have to wait for the mutex.
  // Batches also notify, and the waiter then sees that ended is still false and goes back to
  // waiting.
  received->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

TEST(TemporalDecimalColumns, ReadBackWhatTheDataScriptHolds) {
  ts::TestServer server;
  server.setDataScript(dataScript());
  // With five rows this makes batches of 2, 2 and 1, so the NULL of the nullable columns is the
  // second row of the second batch.
  server.setBatchRows(2);  // several batches, the last one short
  server.start();
  Raziv::RazivClientImpl client;
  const std::string where = "local=127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);

  Received received;
  std::string select = "SELECT id";
  for (const Column& column : columns()) {
    select += std::string(", ") + column.name;
  }
  Raziv::RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, select + " FROM layouts ORDER BY id", receive, &received);
  {
    std::unique_lock<std::mutex> lock(received.mutex);
    // The condition covers an end that came before the wait began as well as spurious wake-ups.
    // After ten seconds without an end the test fails instead of hanging.
    ASSERT_TRUE(received.cv.wait_for(lock, 10s, [&] { return received.ended; }));
  }
  // The block above has released the mutex by now, so a callback still on its way out is not held
  // up by this thread.
  client.freeQueryResources(query);

  std::lock_guard<std::mutex> lock(received.mutex);
  ASSERT_TRUE(received.errors.empty()) << received.errors[0];
  // One more than the table's columns, for the id. The loop reads at i + 1, so this must hold
  // before it starts.
  ASSERT_EQ(received.cells.size(), columns().size() + 1);
  for (size_t i = 0; i < columns().size(); ++i) {
    const Column& column = columns()[i];
    SCOPED_TRACE(column.name);
    // Confirms that the server sent the intended layout. Without it a value could read back
    // correctly through a different vector type and leave the wanted one untested.
    EXPECT_EQ(received.layouts[i + 1], column.layout);
    std::vector<Cell> expected;
    for (const auto& value : column.values) {
      expected.push_back(value.second);
    }
    // Compares whole columns, so a missing, extra or misplaced row fails too. A NULL is an empty
    // optional and does not equal an empty text.
    EXPECT_EQ(received.cells[i + 1], expected);
  }
}

}  // namespace
