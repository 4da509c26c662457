/*
 * Plays scripted answers to one fixed statement and checks what the client receives: batches,
 * states, errors, a dropped connection, a delay and a cancel. A script is built by chained calls
 * whose order is the order of the reply. Most tests hand theirs to runScript, which registers it
 * with the fixture's server, runs the statement on a new connection and returns the collected
 * answer. The last test drives its client directly, because it has to act while a reply is still
 * pending.
 */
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

constexpr const char* QUERY = "SELECT scripted";

class ScriptedQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { m_server.start(); }

  // The script must be registered before the statement is sent. Registering again for the same
  // text replaces the earlier script, which lets a test call this in a loop. The client is local,
  // so its connection is gone when the answer is returned.
  QueryAnswer runScript(const QueryScript& in_script) {
    m_server.setQueryScript(QUERY, in_script);
    SqlClient client(m_server.port());
    return client.run(QUERY);
  }

  // GoogleTest builds a new fixture for each test, so the query records and closed connections
  // counted below start from zero.
  TestServer m_server;
};

}  // namespace

TEST_F(ScriptedQueryTest, SchemaChangesBetweenBatches) {
  const QueryAnswer answer = runScript(QueryScript()
                                           .batches("SELECT n FROM numbers WHERE n <= 2")
                                           .batches("SELECT n, label FROM numbers WHERE n <= 3")
                                           .completed());
  // Asserted, not expected, because the lines below index both batches.
  ASSERT_EQ(answer.batches.size(), 2u);
  EXPECT_EQ(answer.batches[0].data.def().field_size(), 1);
  EXPECT_EQ(answer.batches[0].data.row_count(), 2);
  EXPECT_EQ(answer.batches[1].data.def().field_size(), 2);
  EXPECT_EQ(answer.batches[1].data.row_count(), 3);
  EXPECT_EQ(answer.batches[1].data.query_id().part1(), answer.id->part1());
  EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);
  // A script matches the statement's text wherever it comes from; others still run on SQL.
  SqlClient client(m_server.port());
  EXPECT_EQ(client.run("SELECT n FROM numbers").rows(), 250u);
  // Records stand in the order the queries ran: the scripted one first, then the plain SELECT.
  const std::vector<QueryRecord> records = m_server.queries();
  EXPECT_TRUE(records[0].scripted);
  EXPECT_FALSE(records[1].scripted);
}

TEST_F(ScriptedQueryTest, ZeroRowZeroFieldAndSelectionVectorBatches) {
  const QueryAnswer answer = runScript(QueryScript()
                                           .batches("SELECT n FROM numbers WHERE n < 0")
                                           .emptyBatch(3)
                                           .selectionVectorBatch("SELECT n FROM numbers")
                                           .completed());
  ASSERT_EQ(answer.batches.size(), 3u);
  EXPECT_EQ(answer.batches[0].data.row_count(), 0);
  // A query without rows still yields a batch, and that batch still describes its column.
  EXPECT_EQ(answer.batches[0].data.def().field_size(), 1);
  EXPECT_EQ(answer.batches[1].data.row_count(), 3);
  EXPECT_EQ(answer.batches[1].data.def().field_size(), 0);
  // Three rows without fields have no values to carry, so the row count is all that arrives.
  EXPECT_TRUE(answer.batches[1].raw.empty());
  EXPECT_FALSE(answer.batches[0].data.def().carries_two_byte_selection_vector());
  EXPECT_TRUE(answer.batches[2].data.def().carries_two_byte_selection_vector());
  EXPECT_EQ(answer.batches[2].data.row_count(), 250);  // one batch, whatever the batch size
}

TEST_F(ScriptedQueryTest, StrayDataNamesAnotherQuery) {
  const QueryAnswer answer = runScript(QueryScript()
                                           .strayBatch("SELECT n FROM numbers WHERE n = 1", 0, 0)
                                           .strayBatch("SELECT n FROM numbers WHERE n = 2", 77, -3)
                                           .completed());
  ASSERT_EQ(answer.batches.size(), 2u);
  EXPECT_EQ(answer.batches[0].data.query_id().part1(), 0);
  EXPECT_EQ(answer.batches[1].data.query_id().part1(), 77);
  EXPECT_EQ(answer.batches[1].data.query_id().part2(), -3);
  // Guards the test itself: 77 is foreign only if the server did not give that id to the real
  // query.
  EXPECT_NE(answer.id->part1(), 77);
}

TEST_F(ScriptedQueryTest, SendsEveryQueryStateWithItsErrors) {
  for (int32_t state = exec::shared::QueryResult::STARTING;
       state <= exec::shared::QueryResult::PLANNING; ++state) {
    SCOPED_TRACE(exec::shared::QueryResult::QueryState_Name(
        static_cast<exec::shared::QueryResult::QueryState>(state)));
    // Progress states end nothing, so each is followed by a final state.
    QueryScript script;
    script.result(state, {"first problem", "second problem"});
    const bool progress = state <= exec::shared::QueryResult::RUNNING;
    if (progress) {
      script.completed();
    }
    const QueryAnswer answer = runScript(script);
    // RUNNING, for example, gives two results, itself and the COMPLETED added after it, while
    // FAILED gives one. The state under test is at index 0 either way.
    ASSERT_EQ(answer.results.size(), progress ? 2u : 1u);
    const exec::shared::QueryResult& result = answer.results[0];
    EXPECT_EQ(result.query_state(), state);
    EXPECT_EQ(result.query_id().part1(), answer.id->part1());
    ASSERT_EQ(result.error_size(), 2);
    EXPECT_EQ(result.error(0).message(), "first problem");
    EXPECT_EQ(result.error(1).message(), "second problem");
  }
  // The state is checked as the step is added, so this throws without a server or a query.
  EXPECT_THROW(QueryScript().result(9), std::invalid_argument);
}

TEST_F(ScriptedQueryTest, RequestFailureReplacesTheHandle) {
  // The completed step is never reached: the failure ends the request, so no result follows.
  const QueryAnswer answer = runScript(QueryScript().failRequest("no capacity").completed());
  EXPECT_FALSE(answer.id);
  ASSERT_TRUE(answer.failure);
  EXPECT_EQ(answer.failure->message(), "no capacity");
  EXPECT_TRUE(answer.results.empty());
  const std::vector<QueryRecord> records = m_server.queries();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].finished);
  EXPECT_EQ(records[0].error, "no capacity");
}

TEST_F(ScriptedQueryTest, DroppedConnectionMidStream) {
  const QueryAnswer answer = runScript(QueryScript()
                                           .batches("SELECT n FROM numbers WHERE n <= 5")
                                           .dropConnection()
                                           .completed());
  EXPECT_EQ(answer.batches.size(), 1u);
  EXPECT_TRUE(answer.results.empty());
  EXPECT_TRUE(answer.closed);
  // Waits up to five seconds for the server to count the closing, rather than checking once.
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));
}

TEST_F(ScriptedQueryTest, SlowReplyComesAfterItsDelayAndACancelCutsItShort) {
  m_server.setQueryScript(QUERY, QueryScript().delay(200ms).completed());
  SqlClient client(m_server.port());
  const auto start = std::chrono::steady_clock::now();
  const QueryAnswer slow = client.run(QUERY);
  // Only the lower bound is checked, since a busy machine may take longer than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(slow.finalResult().query_state(), exec::shared::QueryResult::COMPLETED);

  // A reply far slower than anyone waits; a cancel ends it at once.
  m_server.setQueryScript(QUERY, QueryScript().delay(60s).completed());
  client.sendQuery(QUERY, 9);
  QueryAnswer answer;
  // The handle arrives before the delay, and the cancel below needs the id it carries.
  ASSERT_TRUE(client.take(answer));
  ASSERT_TRUE(answer.id);
  EXPECT_FALSE(client.raw().readable(50));
  client.sendCancel(*answer.id, 10);
  // The acknowledgement of the cancel comes before the query's final result, so it is read first
  // and on its own.
  std::optional<exec::rpc::CompleteRpcMessage> ack = client.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->header().rpc_type(), exec::user::ACK);
  ASSERT_TRUE(client.take(answer));
  ASSERT_EQ(answer.results.size(), 1u);
  EXPECT_EQ(answer.finalResult().query_state(), exec::shared::QueryResult::CANCELED);
}
