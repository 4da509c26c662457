// Results are read from the database a batch at a time while they are sent: types still settle
// from the whole result, nothing is held or sent twice, and other queries go on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "SqlClient.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using namespace RazivTest;
using namespace std::chrono_literals;

namespace {

// Ten parents; every one but the last has a child, so the outer join's child column is null only
// in the last row, and `late` only from the eighth row on.
const char SCRIPT[] = R"sql(
  CREATE TABLE parent (id INT NOT NULL);
  CREATE TABLE child (pid INT NOT NULL);
  INSERT INTO parent WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10)
    SELECT i FROM s;
  INSERT INTO child SELECT id FROM parent WHERE id < 10;
  CREATE TABLE mixed (v INT);
  INSERT INTO mixed VALUES (1), (2), (3), (4), ('abc'), (6);
)sql";

const char JOIN[] =
    "SELECT p.id, c.pid, CASE WHEN p.id >= 8 THEN p.id * 100 END AS late "
    "FROM parent p LEFT JOIN child c ON c.pid = p.id ORDER BY p.id";

std::vector<std::vector<Cell>> columnsOf(const QueryAnswer& in_answer) {
  std::vector<std::vector<Cell>> columns;
  for (const DataMessage& batch : in_answer.batches) {
    std::vector<std::vector<Cell>> part = BatchReader::read(batch.data, batch.raw);
    columns.resize(part.size());
    for (size_t c = 0; c < part.size(); ++c) {
      columns[c].insert(columns[c].end(), part[c].begin(), part[c].end());
    }
  }
  return columns;
}

class ResultStreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.setDataScript(std::string(SCRIPT) + sampleTables());
    m_server.setBatchRows(2);
    m_server.start();
  }

  static std::string sampleTables() {
    return "CREATE TABLE numbers (n INT NOT NULL);"
           "INSERT INTO numbers WITH RECURSIVE s(n) AS "
           "(SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 250) SELECT n FROM s;";
  }

  TestServer m_server;
};

}  // namespace

TEST_F(ResultStreamingTest, TypesSettleFromRowsBeyondTheFirstBatchAndEveryRowIsSentOnce) {
  SqlClient client(m_server.port());
  const QueryAnswer answer = client.run(JOIN);
  ASSERT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  ASSERT_EQ(answer.batches.size(), 5u);

  struct Expected {
    common::MinorType type;
    common::DataMode mode;
  };
  // The child column is declared NOT NULL but the last row is null; `late` is null in the first
  // batches and an integer later.
  const std::vector<Expected> expected = {{common::INT, common::DM_REQUIRED},
                                          {common::INT, common::DM_OPTIONAL},
                                          {common::BIGINT, common::DM_OPTIONAL}};
  const exec::user::CreatePreparedStatementResp prepared = client.prepare(JOIN);
  ASSERT_EQ(prepared.status(), exec::user::OK);
  ASSERT_EQ(prepared.prepared_statement().columns_size(), 3);
  for (const DataMessage& batch : answer.batches) {
    ASSERT_EQ(batch.data.def().field_size(), 3);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      EXPECT_EQ(batch.data.def().field(c).major_type().minor_type(), expected[c].type);
      EXPECT_EQ(batch.data.def().field(c).major_type().mode(), expected[c].mode);
      EXPECT_EQ(prepared.prepared_statement().columns(c).is_nullable(),
                expected[c].mode == common::DM_OPTIONAL);
    }
  }

  const std::vector<std::vector<Cell>> columns = columnsOf(answer);
  ASSERT_EQ(columns.at(0).size(), 10u);
  for (size_t r = 0; r < 10; ++r) {
    const int64_t id = static_cast<int64_t>(r) + 1;
    EXPECT_EQ(columns[0][r].integer, id);
    EXPECT_EQ(columns[1][r].null, id == 10);
    EXPECT_EQ(columns[2][r].null, id < 8);
    if (id >= 8) {
      EXPECT_EQ(columns[2][r].integer, id * 100);
    }
  }
}

TEST_F(ResultStreamingTest, AResultLargerThanAWholeReadMayHoldIsStreamed) {
  m_server.setBatchRows(65536);
  constexpr int64_t ROWS = 1000001;  // one more than a whole read may hold
  SqlClient client(m_server.port());
  const QueryAnswer answer = client.run(
      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
      std::to_string(ROWS) + ") SELECT i FROM s");
  ASSERT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED)
      << Raziv::textForm(answer.finalResult());
  EXPECT_EQ(answer.rows(), static_cast<size_t>(ROWS));
  const std::vector<std::vector<Cell>> last =
      BatchReader::read(answer.batches.back().data, answer.batches.back().raw);
  EXPECT_EQ(last.at(0).back().integer, ROWS);
}

TEST_F(ResultStreamingTest, OtherQueriesAndTheCatalogRunWhileAStreamWaits) {
  SqlClient streaming(m_server.port());
  streaming.sendQuery("SELECT n FROM numbers ORDER BY n", 3);
  QueryAnswer paused;
  ASSERT_TRUE(streaming.take(paused));         // the handle
  ASSERT_TRUE(streaming.take(paused, false));  // the first batch, not yet acknowledged

  // Refreshing INFORMATION_SCHEMA rewrites tables while the paused query's statement is open.
  SqlClient other(m_server.port());
  const QueryAnswer catalog =
      other.run("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.\"TABLES\" WHERE TABLE_NAME = 'parent'");
  EXPECT_EQ(catalog.finalResult().query_state(), exec::shared::QueryResult::COMPLETED)
      << Raziv::textForm(catalog.finalResult());
  EXPECT_EQ(catalog.rows(), 1u);
  EXPECT_EQ(other.run("INSERT INTO parent VALUES (11)").finalResult().query_state(),
            exec::shared::QueryResult::COMPLETED);

  streaming.ack(paused.batches.back().coordinationId);
  while (paused.results.empty() && streaming.take(paused)) {
  }
  ASSERT_FALSE(paused.results.empty());
  EXPECT_EQ(paused.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  EXPECT_EQ(paused.rows(), 250u);
}

TEST_F(ResultStreamingTest, AFailureLaterInTheResultEndsTheQueryAfterTheRowsBeforeIt) {
  struct Case {
    std::string sql;
    std::string error;
  };
  const std::vector<Case> cases = {
      // Rows are numbered in the whole result, not in the batch.
      {"SELECT v FROM mixed ORDER BY rowid",
       "DATA ERROR: The value 'abc' of column 'v' in row 5 cannot be sent as INT"},
      {"SELECT n, CASE WHEN n = 5 THEN abs(-9223372036854775807 - 1) ELSE n END FROM numbers",
       "VALIDATION ERROR: integer overflow"},
  };
  SqlClient client(m_server.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const QueryAnswer answer = client.run(c.sql);
    ASSERT_FALSE(answer.results.empty());
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::FAILED);
    ASSERT_EQ(answer.finalResult().error_size(), 1);
    EXPECT_EQ(answer.finalResult().error(0).message(), c.error);
    const std::vector<std::vector<Cell>> columns = columnsOf(answer);
    if (!columns.empty()) {
      for (size_t r = 0; r < columns[0].size(); ++r) {
        EXPECT_EQ(columns[0][r].integer, static_cast<int64_t>(r) + 1);
      }
    }
  }
}
