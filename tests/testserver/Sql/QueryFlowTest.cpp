/*
 * Follows queries over a connection through their whole life: the handle, the data batches that
 * each wait for an acknowledgement, and the final result. SqlClient shows the client's side,
 * gathered in a QueryAnswer, while waitForQueryEnd() and queries() show the server's own records,
 * which are numbered from 0 in the order the queries ran. Calling take() with false leaves a batch
 * unacknowledged, which holds a query at a known point so that a test can cancel it, close the
 * connection or stop the server. Many expected values rest on the sample table numbers, which
 * holds n from 1 to 250.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "BatchReader.h"
#include "SqlClient.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using namespace RazivTest;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh server, so its record numbers start at 0 and its batch size and tables do
// not carry over.
class QueryFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { m_server.start(); }

  // The values of column in_column over every batch of an answer.
  static std::vector<int64_t> integers(const QueryAnswer& in_answer, size_t in_column) {
    std::vector<int64_t> values;
    for (const DataMessage& batch : in_answer.batches) {
      const std::vector<std::vector<Cell>> columns = BatchReader::read(batch.data, batch.raw);
      // at() throws for a missing column, so a batch of the wrong shape fails the test instead of
      // reading outside the vector. A batch without rows adds nothing.
      for (const Cell& cell : columns.at(in_column)) {
        values.push_back(cell.integer);
      }
    }
    return values;
  }

  // Both ends are included. With in_last below in_first the result is empty, which the case
  // without rows relies on: range(1, 0).
  static std::vector<int64_t> range(int64_t in_first, int64_t in_last) {
    std::vector<int64_t> values;
    for (int64_t v = in_first; v <= in_last; ++v) {
      values.push_back(v);
    }
    return values;
  }

  TestServer m_server;
};

}  // namespace

TEST_F(QueryFlowTest, AnswersWithHandleThenAcknowledgedBatchesThenResult) {
  SqlClient client(m_server.port());
  // The 7 is the request's coordination id; the handle has to come back under the same number, as
  // it is the response to this request.
  client.sendQuery("SELECT n, label FROM numbers ORDER BY n", 7);

  std::optional<exec::rpc::CompleteRpcMessage> handle = client.next();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->header().mode(), exec::rpc::RESPONSE);
  EXPECT_EQ(handle->header().rpc_type(), exec::user::QUERY_HANDLE);
  EXPECT_EQ(handle->header().coordination_id(), 7);
  exec::shared::QueryId id;
  // The id is kept because the batches and the final result have to name the same query.
  ASSERT_TRUE(id.ParseFromString(handle->protobuf_body()));
  EXPECT_NE(id.part1(), 0);

  // Each batch waits for the acknowledgement of the one before.
  QueryAnswer answer;
  std::vector<int32_t> coordinationIds;
  for (int batch = 0; batch < 3; ++batch) {
    ASSERT_TRUE(client.take(answer, false));
    ASSERT_EQ(answer.batches.size(), static_cast<size_t>(batch + 1));
    // Silence is checked after the third batch as well, so the final result too has to wait for
    // the last acknowledgement.
    EXPECT_FALSE(client.raw().readable(100)) << "sent before the acknowledgement";
    coordinationIds.push_back(answer.batches.back().coordinationId);
    // The batch is a request of the server's, so it is acknowledged under the coordination id that
    // came with it and not under the client's 7.
    client.ack(coordinationIds.back());
  }
  ASSERT_TRUE(client.take(answer));
  ASSERT_EQ(answer.results.size(), 1u);
  EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  EXPECT_EQ(answer.finalResult().query_id().SerializeAsString(), id.SerializeAsString());

  // Fresh coordination ids for the server's requests; every batch names the query.
  EXPECT_EQ(std::set<int32_t>(coordinationIds.begin(), coordinationIds.end()).size(), 3u);
  for (const DataMessage& batch : answer.batches) {
    EXPECT_EQ(batch.data.query_id().SerializeAsString(), id.SerializeAsString());
    EXPECT_EQ(batch.data.def().field_size(), 2);
  }
  EXPECT_EQ(integers(answer, 0), range(1, 250));
  // The server finishes its record on its own side, so the test waits for it, for up to five
  // seconds, instead of reading it at once.
  std::optional<QueryRecord> record = m_server.waitForQueryEnd(0, 5s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->batchesSent, 3u);
  EXPECT_EQ(record->rowsSent, 250u);
  EXPECT_EQ(record->finalState, exec::shared::QueryResult::COMPLETED);
}

TEST_F(QueryFlowTest, BatchesHoldTheConfiguredNumberOfRowsInOrder) {
  // rowCounts lists the expected rows of each batch in turn: 250 rows in batches of 64 give three
  // full ones, 192 rows, and a last one of 58.
  struct Case {
    size_t batchRows;
    std::string sql;
    std::vector<int32_t> rowCounts;
  };
  const std::vector<Case> cases = {
      {100, "SELECT n FROM numbers ORDER BY n", {100, 100, 50}},
      {64, "SELECT n FROM numbers ORDER BY n", {64, 64, 64, 58}},
      {1000, "SELECT n FROM numbers ORDER BY n", {250}},
      {1, "SELECT n FROM numbers WHERE n <= 3 ORDER BY n", {1, 1, 1}},
      // An empty result still sends one batch, which carries the columns.
      {100, "SELECT n FROM numbers WHERE n > 1000", {0}},
  };
  SqlClient client(m_server.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " in batches of " + std::to_string(c.batchRows));
    // The size is changed while the server runs and has to hold for the next query, even on a
    // connection that is already open.
    m_server.setBatchRows(c.batchRows);
    const QueryAnswer answer = client.run(c.sql);
    std::vector<int32_t> counts;
    for (const DataMessage& batch : answer.batches) {
      counts.push_back(batch.data.row_count());
      EXPECT_EQ(batch.data.def().field_size(), 1);
    }
    EXPECT_EQ(counts, c.rowCounts);
    // The values are checked as well as the counts, so rows lost, repeated or swapped at a batch
    // boundary are noticed.
    EXPECT_EQ(integers(answer, 0), range(1, static_cast<int64_t>(answer.rows())));
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  }
  // A batch of no rows would never get through a result, so zero is refused when it is set.
  EXPECT_THROW(m_server.setBatchRows(0), std::invalid_argument);
}

TEST_F(QueryFlowTest, StatementsThatFailEndAsFailedWithTheirError) {
  // message is only a part of the expected error, which leaves the wording around it free.
  struct Case {
    std::string sql;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM nope", "no such table: nope"},
      {"SELEC 1", "syntax error"},
      {"SELECT 1; SELECT 2", "exactly one statement"},
      {"", "no statement"},
      {"INSERT INTO departments VALUES (1, 'again')", "UNIQUE constraint failed"},
  };
  // One connection serves all the cases, so each failure has to leave it fit for the next query.
  SqlClient client(m_server.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const QueryAnswer answer = client.run(c.sql);
    // Even a statement that cannot be prepared is first answered with a handle; the error follows
    // in the result.
    ASSERT_TRUE(answer.id);
    EXPECT_TRUE(answer.batches.empty());
    ASSERT_EQ(answer.results.size(), 1u);
    const exec::shared::QueryResult& result = answer.finalResult();
    EXPECT_EQ(result.query_state(), exec::shared::QueryResult::FAILED);
    EXPECT_EQ(result.query_id().part1(), answer.id->part1());
    ASSERT_EQ(result.error_size(), 1);
    EXPECT_NE(result.error(0).message().find(c.message), std::string::npos)
        << result.error(0).message();
  }
}

TEST_F(QueryFlowTest, StatementsWithoutRowsCountTheirChanges) {
  SqlClient client(m_server.port());
  EXPECT_EQ(client.run("CREATE TABLE scratch (a INT)").finalResult().query_state(),
            exec::shared::QueryResult::COMPLETED);
  // The closing semicolon must not count as a second statement, unlike the "SELECT 1; SELECT 2"
  // that is refused above.
  const QueryAnswer insert = client.run("INSERT INTO scratch VALUES (1), (2), (3);");
  // A statement without columns still sends one batch, with no fields and no rows, because the
  // batch carries the number of changed rows.
  ASSERT_EQ(insert.batches.size(), 1u);
  EXPECT_EQ(insert.batches[0].data.def().field_size(), 0);
  EXPECT_EQ(insert.batches[0].data.row_count(), 0);
  EXPECT_EQ(insert.batches[0].data.affected_rows_count(), 3);
  EXPECT_EQ(insert.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  EXPECT_EQ(client.run("SELECT a FROM scratch").rows(), 3u);
}

TEST_F(QueryFlowTest, CancelStopsTheDataAndEndsTheQueryCanceled) {
  // Ten rows a batch split the 250 rows into 25 batches, so plenty of data is still to come when
  // the cancel arrives.
  m_server.setBatchRows(10);
  SqlClient client(m_server.port());
  client.sendQuery("SELECT n FROM numbers", 3);
  QueryAnswer answer;
  ASSERT_TRUE(client.take(answer));  // the handle
  ASSERT_TRUE(client.take(answer, false));  // the first batch, left unacknowledged
  ASSERT_TRUE(answer.id);

  client.sendCancel(*answer.id, 4);
  std::optional<exec::rpc::CompleteRpcMessage> frame;
  bool acknowledged = false;
  // Reads until the final result. The loop ends there, so the acknowledgement of the cancel has to
  // arrive before the result for the check after the loop to hold.
  while ((frame = client.next())) {
    if (frame->header().rpc_type() == exec::user::ACK) {
      EXPECT_EQ(frame->header().mode(), exec::rpc::RESPONSE);
      EXPECT_EQ(frame->header().coordination_id(), 4);
      exec::rpc::Ack ack;
      ASSERT_TRUE(ack.ParseFromString(frame->protobuf_body()));
      EXPECT_TRUE(ack.ok());
      acknowledged = true;
    } else {
      // Whatever is not an acknowledgement must be the result; a further data batch fails here.
      ASSERT_EQ(frame->header().rpc_type(), exec::user::QUERY_RESULT) << "data after the cancel";
      exec::shared::QueryResult result;
      ASSERT_TRUE(result.ParseFromString(frame->protobuf_body()));
      EXPECT_EQ(result.query_state(), exec::shared::QueryResult::CANCELED);
      break;
    }
  }
  ASSERT_TRUE(frame);
  EXPECT_TRUE(acknowledged);
  std::optional<QueryRecord> record = m_server.waitForQueryEnd(0, 5s);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->cancelRequested);
  // Only the batch sent before the cancel counts: it was never acknowledged, so no second one may
  // follow.
  EXPECT_EQ(record->batchesSent, 1u);
  EXPECT_EQ(record->finalState, exec::shared::QueryResult::CANCELED);

  // A query that is not running is not cancelled.
  client.sendCancel(*answer.id, 5);
  frame = client.next();
  ASSERT_TRUE(frame);
  exec::rpc::Ack ack;
  ASSERT_TRUE(ack.ParseFromString(frame->protobuf_body()));
  // The cancel is still answered, but with a negative acknowledgement, as the query has already
  // ended.
  EXPECT_FALSE(ack.ok());
}

TEST_F(QueryFlowTest, CancelEndsANeverEndingStatementAndFreesTheServerForOthers) {
  // Statements that never end inside the database: one that never finds a row, one whose
  // column types never settle (the server reads on to type it), one that writes for ever.
  const char* const endless[] = {
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0",
      "WITH RECURSIVE c(x) AS (SELECT NULL UNION ALL SELECT x FROM c) SELECT x FROM c",
      "INSERT INTO sink WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
      "SELECT x FROM c",
  };
  // Small batches do not help these statements along: none of them ever delivers its first row to
  // the client.
  m_server.setBatchRows(10);
  SqlClient setup(m_server.port());
  ASSERT_EQ(setup.run("CREATE TABLE sink (x INTEGER)").finalResult().query_state(),
            exec::shared::QueryResult::COMPLETED);
  // Index of the next query in the server's records; creating sink was number 0. Every later query
  // has to be counted, or waitForQueryEnd() watches the wrong one. Each round adds four, so the
  // endless statements are numbers 1, 5 and 9.
  size_t queries = 1;
  for (const char* sql : endless) {
    SCOPED_TRACE(sql);
    SqlClient client(m_server.port());
    client.sendQuery(sql, 2);
    QueryAnswer answer;
    // The handle has to arrive although the statement never finishes, since its id is needed for
    // the cancel.
    ASSERT_TRUE(client.take(answer));
    ASSERT_TRUE(answer.id);
    // Accepted while the statement runs.
    SqlClient waiting(m_server.port());

    client.sendCancel(*answer.id, 3);
    std::optional<exec::rpc::CompleteRpcMessage> frame;
    // Skips acknowledgements and stops at the first other frame, or with an empty frame when
    // nothing more comes.
    while ((frame = client.next()) && frame->header().rpc_type() == exec::user::ACK) {
    }
    std::optional<QueryRecord> record = m_server.waitForQueryEnd(queries++, 5s);
    if (!record) {
      // The statement still runs, and the server cannot stop while it does.
      std::fprintf(stderr, "FAILED: the cancelled statement still runs: %s\n", sql);
      // _Exit does not run destructors and need not flush streams, so the message is pushed out by
      // hand. Skipping the destructors is the point: the server's would wait for the statement
      // that does not end.
      std::fflush(stderr);
      std::_Exit(1);
    }
    EXPECT_EQ(record->finalState, exec::shared::QueryResult::CANCELED);
    ASSERT_TRUE(frame) << "no result after the cancel";
    ASSERT_EQ(frame->header().rpc_type(), exec::user::QUERY_RESULT);
    exec::shared::QueryResult result;
    ASSERT_TRUE(result.ParseFromString(frame->protobuf_body()));
    EXPECT_EQ(result.query_state(), exec::shared::QueryResult::CANCELED);

    // One of these connections was opened while the statement ran and the other before it; the one
    // opened below comes after the cancel. All three have to be served.
    for (SqlClient* other : {&waiting, &setup}) {
      const QueryAnswer count = other->run("SELECT COUNT(*) FROM numbers");
      ASSERT_FALSE(count.results.empty());
      EXPECT_EQ(count.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
      // Both queries are counted so that the next round's index stays right.
      ++queries;
    }
    SqlClient later(m_server.port());
    EXPECT_EQ(later.run("SELECT COUNT(*) FROM numbers").finalResult().query_state(),
              exec::shared::QueryResult::COMPLETED);
    ++queries;
  }
  // The cancelled write left nothing behind.
  EXPECT_EQ(integers(setup.run("SELECT COUNT(*) FROM sink"), 0), std::vector<int64_t>{0});
  // Counts the query on sink just above, which was number 13, so the statement below is number 14.
  ++queries;

  // Closing the connection ends such a statement too.
  {
    // No cancel is sent: leaving the block destroys the client, and with it the connection.
    SqlClient client(m_server.port());
    client.sendQuery(endless[0], 2);
    QueryAnswer answer;
    ASSERT_TRUE(client.take(answer));
  }
  std::optional<QueryRecord> record = m_server.waitForQueryEnd(queries, 5s);
  // Ends the process for the same reason as above, as the server could not be stopped with the
  // statement still running.
  if (!record) {
    std::fprintf(stderr, "FAILED: the statement of a closed connection still runs\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  EXPECT_EQ(record->error, "connection closed");
}

TEST_F(QueryFlowTest, PreparedStatementDescribesItsColumnsAndRunsFromItsHandle) {
  SqlClient client(m_server.port());
  const exec::user::CreatePreparedStatementResp prepared = client.prepare(
      "SELECT id, name, salary, id * 2 AS twice FROM employees WHERE dept_id = 1 ORDER BY id");
  ASSERT_EQ(prepared.status(), exec::user::OK);
  const exec::user::PreparedStatement& statement = prepared.prepared_statement();
  ASSERT_TRUE(statement.has_server_handle());
  ASSERT_EQ(statement.columns_size(), 4);
  // What the prepared statement should say of a column. The display size counts characters: 11 for
  // an INTEGER such as -2147483648, 20 for the longest BIGINT with its sign, and 12 for
  // DECIMAL(10,2), whose ten digits gain a sign and a point. For text, precision is the declared
  // length.
  struct Expected {
    const char* name;
    const char* type;
    bool nullable;
    int32_t precision;
    int32_t scale;
    int32_t displaySize;
  };
  const Expected expected[] = {{"id", "INTEGER", false, 0, 0, 11},
                               {"name", "CHARACTER VARYING", false, 50, 0, 50},
                               {"salary", "DECIMAL", true, 10, 2, 12},
                               {"twice", "BIGINT", true, 0, 0, 20}};
  // The expression twice is nullable and a BIGINT although id is a required INTEGER, because an
  // expression does not inherit its operand's declaration.
  for (int i = 0; i < 4; ++i) {
    const exec::user::ResultColumnMetadata& column = statement.columns(i);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(column.column_name(), expected[i].name);
    EXPECT_EQ(column.label(), expected[i].name);
    EXPECT_EQ(column.data_type(), expected[i].type);
    EXPECT_EQ(column.is_nullable(), expected[i].nullable);
    EXPECT_EQ(column.precision(), expected[i].precision);
    EXPECT_EQ(column.scale(), expected[i].scale);
    EXPECT_EQ(column.display_size(), expected[i].displaySize);
    EXPECT_EQ(column.catalog_name(), "RAZIV");
  }
  EXPECT_EQ(statement.columns(0).table_name(), "employees");
  EXPECT_EQ(statement.columns(3).table_name(), "");

  // Run twice from the handle; the statement's text is what the server runs.
  for (int run = 0; run < 2; ++run) {
    // The handle stays valid after a run, so the second pass has to give the same rows. Each run
    // gets a coordination id of its own, 60 and 61.
    client.sendPrepared(statement.server_handle(), 60 + run);
    const QueryAnswer answer = client.collect();
    EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
    EXPECT_EQ(integers(answer, 0), (std::vector<int64_t>{1, 2}));
  }
  const std::vector<QueryRecord> records = m_server.queries();
  // Only the two runs are recorded; preparing the statement does not count as a query.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].prepared);
  EXPECT_NE(records[0].sql.find("FROM employees"), std::string::npos);
}

TEST_F(QueryFlowTest, PreparingOrRunningABadStatementFails) {
  SqlClient client(m_server.port());
  const exec::user::CreatePreparedStatementResp bad =
      client.prepare("SELECT nope FROM employees");
  EXPECT_EQ(bad.status(), exec::user::FAILED);
  // A failed preparation carries the error and no statement, so there is no handle that could be
  // run.
  EXPECT_FALSE(bad.has_prepared_statement());
  EXPECT_NE(bad.error().message().find("no such column: nope"), std::string::npos);

  // A statement that changes data is described, not run.
  const exec::user::CreatePreparedStatementResp insert =
      client.prepare("INSERT INTO departments VALUES (9, 'Nine')");
  EXPECT_EQ(insert.status(), exec::user::OK);
  EXPECT_EQ(insert.prepared_statement().columns_size(), 0);
  // Zero rows show that preparing the INSERT left the table unchanged.
  EXPECT_EQ(client.run("SELECT id FROM departments WHERE id = 9").rows(), 0u);

  exec::user::PreparedStatementHandle forged;
  forged.set_server_info(std::string("\xFF\x01", 2));
  // The bad handle is not refused as a request: it is answered like a query that fails, with the
  // error in the final result.
  client.sendPrepared(forged, 70);
  const QueryAnswer answer = client.collect();
  ASSERT_FALSE(answer.results.empty());
  EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::FAILED);
  EXPECT_NE(answer.finalResult().error(0).message().find("not made by this server"),
            std::string::npos);
}

TEST_F(QueryFlowTest, TwoQueriesOnOneConnectionRunSideBySide) {
  // Batches of 40 split the queries into 3 and 4 batches, which leaves room for their frames to
  // interleave on the one connection.
  m_server.setBatchRows(40);
  SqlClient client(m_server.port());
  client.sendQuery("SELECT n FROM numbers WHERE n <= 100 ORDER BY n", 21);
  client.sendQuery("SELECT n FROM numbers WHERE n > 100 ORDER BY n", 22);

  std::map<int32_t, int64_t> queryOfHandle;  // request coordination id -> part1
  std::map<int64_t, std::vector<int64_t>> rows;
  std::map<int64_t, int32_t> finalStates;
  // Frames of both queries arrive in no fixed order, so each is sorted by its type and by the
  // query id it names, until both final states are known.
  while (finalStates.size() < 2) {
    std::optional<exec::rpc::CompleteRpcMessage> frame = client.next();
    ASSERT_TRUE(frame);
    const int32_t type = frame->header().rpc_type();
    if (type == exec::user::QUERY_HANDLE) {
      exec::shared::QueryId id;
      ASSERT_TRUE(id.ParseFromString(frame->protobuf_body()));
      queryOfHandle[frame->header().coordination_id()] = id.part1();
    } else if (type == exec::user::QUERY_DATA) {
      exec::shared::QueryData data;
      ASSERT_TRUE(data.ParseFromString(frame->protobuf_body()));
      const std::vector<std::vector<Cell>> columns = BatchReader::read(data, frame->raw_body());
      for (const Cell& cell : columns.at(0)) {
        rows[data.query_id().part1()].push_back(cell.integer);
      }
      // Every batch is acknowledged under its own coordination id; without that its query would
      // stop and this loop would never see its result.
      client.ack(frame->header().coordination_id());
    } else {
      ASSERT_EQ(type, exec::user::QUERY_RESULT);
      exec::shared::QueryResult result;
      ASSERT_TRUE(result.ParseFromString(frame->protobuf_body()));
      finalStates[result.query_id().part1()] = result.query_state();
      client.ack(frame->header().coordination_id());
    }
  }
  // Checked before the lookups below, because operator[] would quietly insert 0 for a missing
  // handle.
  ASSERT_EQ(queryOfHandle.size(), 2u);
  EXPECT_EQ(rows[queryOfHandle[21]], range(1, 100));
  EXPECT_EQ(rows[queryOfHandle[22]], range(101, 250));
  for (const auto& entry : finalStates) {
    EXPECT_EQ(entry.second, exec::shared::QueryResult::COMPLETED);
  }
}

TEST_F(QueryFlowTest, SeveralConnectionsQueryAtOnce) {
  constexpr int CLIENTS = 6;
  m_server.setBatchRows(25);
  std::vector<std::future<std::vector<int64_t>>> results;
  for (int i = 0; i < CLIENTS; ++i) {
    // launch::async makes each client run on a thread of its own; the default policy could put the
    // work off until get() and run the clients one after another. i is captured by value because
    // the loop goes on changing it.
    results.push_back(std::async(std::launch::async, [this, i] {
      SqlClient client(m_server.port());
      // The remainder of n by 6 gives every client its own rows, so rows that end up in another
      // client's answer show in the comparison.
      const QueryAnswer answer = client.run("SELECT n FROM numbers WHERE n % 6 = " +
                                            std::to_string(i) + " ORDER BY n");
      EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
      return integers(answer, 0);
    }));
  }
  for (int i = 0; i < CLIENTS; ++i) {
    std::vector<int64_t> expected;
    for (int64_t n = 1; n <= 250; ++n) {
      if (n % 6 == i) {
        expected.push_back(n);
      }
    }
    EXPECT_EQ(results[i].get(), expected);
  }
}

TEST_F(QueryFlowTest, ClosingTheConnectionEndsAQueryWaitingForAnAcknowledgement) {
  {
    SqlClient client(m_server.port());
    client.sendQuery("SELECT n FROM numbers", 2);
    QueryAnswer answer;
    ASSERT_TRUE(client.take(answer));
    // The batch stays unacknowledged, so the query is waiting when the block ends and the client
    // closes the connection.
    ASSERT_TRUE(client.take(answer, false));
  }
  std::optional<QueryRecord> record = m_server.waitForQueryEnd(0, 5s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->error, "connection closed");
  // No final state is recorded, because the query ended without a result being sent.
  EXPECT_FALSE(record->finalState);
  // Stopping while another query waits is bounded too.
  SqlClient client(m_server.port());
  client.sendQuery("SELECT n FROM numbers", 2);
  QueryAnswer answer;
  ASSERT_TRUE(client.take(answer));
  ASSERT_TRUE(client.take(answer, false));
  m_server.stop();
  // The record has to be complete and readable even after the server has stopped.
  EXPECT_TRUE(m_server.waitForQueryEnd(1, 5s));
}

// Does not use the fixture, because that starts its server before a test could set a script.
TEST(TestServerData, DataScriptFillsTheDatabaseAndABadOneFailsTheStart) {
  TestServer server;
  server.setDataScript("CREATE TABLE t (v VARCHAR(5)); INSERT INTO t VALUES ('only');");
  server.start();
  SqlClient client(server.port());
  const QueryAnswer answer = client.run("SELECT v FROM t");
  ASSERT_EQ(answer.batches.size(), 1u);
  EXPECT_EQ(BatchReader::read(answer.batches[0].data, answer.batches[0].raw).at(0).at(0).bytes,
            "only");
  // The script replaces the sample data instead of adding to it, so the table numbers does not
  // exist here.
  EXPECT_EQ(client.run("SELECT * FROM numbers").finalResult().query_state(),
            exec::shared::QueryResult::FAILED);

  TestServer broken;
  broken.setDataScript("CREATE TABLE t (;");
  try {
    broken.start();
    // Reached only when start() does not throw; the error has to surface there and not at the
    // first query.
    FAIL() << "started with a broken script";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(broken.running());
  // The file is read when it is set, so a missing one is reported at once and not by a later
  // start().
  EXPECT_THROW(broken.setDataFile("/nonexistent/data.sql"), std::runtime_error);
}
