// Queries against the in-process test server: batches, final states, cancellation, time-outs
// and lost connections.
#include <atomic>
#include <future>

#include "QueryTestSupport.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientQueryResult;

// Received bytes not yet released, process-wide.
size_t heldBytes() {
  std::lock_guard<std::mutex> lock(Raziv::AllocatedBuffer::s_memCVMutex);
  return Raziv::AllocatedBuffer::s_allocatedMem;
}

TEST_F(QueryFixture, ResultOverManyBatchesArrivesInOrderAndCompletes) {
  m_server.setBatchRows(7);
  Collector collector;
  RazivClientImpl client;
  connect(client);

  RazivClientQueryResult* query = client.SubmitQuery(
      exec::shared::SQL, "SELECT n, label FROM numbers ORDER BY n", collect, &collector);
  ASSERT_NE(query, nullptr);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  client.waitForResults();

  EXPECT_EQ(collector.firstColumn, numbersText(1, 250));
  ASSERT_EQ(collector.batchRows.size(), 36u);  // 35 of 7 rows and one of 5
  EXPECT_EQ(collector.batchRows.back(), 5u);
  EXPECT_EQ(collector.schemaChanged, std::vector<bool>(36, false));
  EXPECT_EQ(collector.completions, 1u);
  EXPECT_TRUE(collector.errors.empty());
  EXPECT_EQ(query->getQueryStatus(), Raziv::QRY_COMPLETED);
  // Every data message and the final result were acknowledged. The last acknowledgement is
  // written after the listener returns, so the server may record it a moment later.
  auto acks = [&] {
    size_t count = 0;
    for (const ts::RecordedFrame& frame : m_server.frames()) {
      count += frame.mode == exec::rpc::RESPONSE && frame.rpcType == exec::user::ACK;
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return acks() >= 37u; }));
  EXPECT_EQ(acks(), 37u);
  client.freeQueryResources(query);
  EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u);
  EXPECT_EQ(RazivClientImplTestPeer::registeredQueries(client), 0u);
}

// Once a batch of the whole table has been read and handed over, the connection holds no buffer
// of the frames it read: an open connection costs nothing for what it read before.
TEST_F(QueryFixture, AConnectionHoldsNoReadBufferOnceItsBatchIsRead) {
  m_server.setBatchRows(250);
  Collector collector;
  RazivClientImpl client;
  connect(client);
  EXPECT_EQ(RazivClientImplTestPeer::readBufferBytes(client), 0u);
  RazivClientQueryResult* query = client.SubmitQuery(
      exec::shared::SQL, "SELECT n, label FROM numbers ORDER BY n", collect, &collector);
  ASSERT_NE(query, nullptr);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_TRUE(RazivClientImplTestPeer::waitListenerIdle(client));
  EXPECT_EQ(collector.firstColumn, numbersText(1, 250));
  EXPECT_EQ(RazivClientImplTestPeer::readBufferBytes(client), 0u);
  client.freeQueryResources(query);
  EXPECT_EQ(RazivClientImplTestPeer::readBufferBytes(client), 0u);
}

struct StateCase {
  const char* name;
  ts::QueryScript script;
  Raziv::status_t handleStatus;
  size_t completions;
  uint32_t errorStatus;  // of the one error, when no completion
  std::string errorText;
};

TEST_F(QueryFixture, EveryFinalStateReachesTheListener) {
  using QR = exec::shared::QueryResult;
  const std::string rows = "SELECT n FROM numbers WHERE n <= 3";
  const StateCase cases[] = {
      {"completed", ts::QueryScript().batches(rows).completed(), Raziv::QRY_COMPLETED, 1, 0, ""},
      {"progress reports change nothing",
       ts::QueryScript().result(QR::STARTING).result(QR::RUNNING).batches(rows).completed(),
       Raziv::QRY_COMPLETED, 1, 0, ""},
      {"cancelled by the server", ts::QueryScript().batches(rows).result(QR::CANCELED),
       Raziv::QRY_SUCCESS, 0, Raziv::QRY_FAILURE,
       Raziv::getMessage(Raziv::ERR_QRY_INVRPC, Raziv::getMessage(30044).c_str())},
      {"failed with errors", ts::QueryScript().result(QR::FAILED, {"first %s", "second"}),
       Raziv::QRY_FAILED, 0, Raziv::QRY_FAILURE, Raziv::getMessage(30039, "first %s")},
      {"failed without errors", ts::QueryScript().result(QR::FAILED), Raziv::QRY_FAILED, 0,
       Raziv::QRY_FAILED, "Unknown protobuf error."},
      {"a state without a status", ts::QueryScript().result(QR::ENQUEUED), Raziv::QRY_SUCCESS, 0,
       Raziv::QRY_INTERNAL_ERROR, Raziv::getMessage(30042)},
  };
  RazivClientImpl client;
  connect(client);
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sql = std::string("-- ") + c.name;
    m_server.setQueryScript(sql, c.script);
    Collector collector;
    RazivClientQueryResult* query = client.SubmitQuery(exec::shared::SQL, sql, collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    EXPECT_EQ(query->getQueryStatus(), c.handleStatus);
    EXPECT_EQ(collector.completions, c.completions);
    if (c.completions == 0) {
      ASSERT_EQ(collector.errors.size(), 1u);
      EXPECT_EQ(collector.errors[0].status, c.errorStatus);
      EXPECT_EQ(collector.errors[0].code, 200 + c.errorStatus);
      EXPECT_EQ(collector.errors[0].message, c.errorText);
    } else {
      EXPECT_TRUE(collector.errors.empty());
    }
    client.freeQueryResources(query);
  }
  EXPECT_TRUE(client.Active());
}

struct SchemaCase {
  const char* name;
  ts::QueryScript script;
  std::vector<bool> changed;
};

TEST_F(QueryFixture, SchemaChangesBetweenBatchesAreFlagged) {
  const SchemaCase cases[] = {
      {"same columns in another order",
       ts::QueryScript()
           .batches("SELECT n, square FROM numbers WHERE n = 1")
           .batches("SELECT square, n FROM numbers WHERE n = 2")
           .completed(),
       {false, false}},
      {"a column changes its type",
       ts::QueryScript()
           .batches("SELECT n FROM numbers WHERE n = 1")
           .batches("SELECT label AS n FROM numbers WHERE n = 2")
           .completed(),
       {false, true}},
      {"one column fewer",
       ts::QueryScript()
           .batches("SELECT n, square FROM numbers WHERE n = 1")
           .batches("SELECT n FROM numbers WHERE n = 2")
           .completed(),
       {false, true}},
      {"a batch without fields",
       ts::QueryScript().batches("SELECT n FROM numbers WHERE n = 1").emptyBatch(3).completed(),
       {false, false}},
      {"a column twice against the same list",
       ts::QueryScript()
           .batches("SELECT n, n FROM numbers WHERE n = 1")
           .batches("SELECT n, n FROM numbers WHERE n = 2")
           .completed(),
       {false, true}},
  };
  RazivClientImpl client;
  connect(client);
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sql = std::string("-- ") + c.name;
    m_server.setQueryScript(sql, c.script);
    Collector collector;
    RazivClientQueryResult* query = client.SubmitQuery(exec::shared::SQL, sql, collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    EXPECT_EQ(collector.schemaChanged, c.changed);
    std::vector<Raziv::status_t> statuses;
    for (bool changed : c.changed) {
      statuses.push_back(changed ? Raziv::QRY_SUCCESS_WITH_INFO : Raziv::QRY_SUCCESS);
    }
    EXPECT_EQ(collector.statusAtBatch, statuses);
    client.freeQueryResources(query);
  }
}

TEST_F(QueryFixture, DataOfUnknownQueriesIsAcknowledgedAndReleased) {
  const size_t heldBefore = heldBytes();
  m_server.setQueryScript("stray", ts::QueryScript()
                                       .strayBatch("SELECT n FROM numbers", 987, 654)
                                       .batches("SELECT n FROM numbers WHERE n <= 2")
                                       .completed());
  Collector collector;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "stray", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  EXPECT_EQ(collector.firstColumn, numbersText(1, 2));
  EXPECT_EQ(collector.completions, 1u);
  client.freeQueryResources(query);
  // Nothing received is still held: the stray batch was released, the listener freed its own.
  EXPECT_TRUE(eventually([&] { return heldBytes() == heldBefore; }));
}

TEST_F(QueryFixture, WithoutAListenerBatchesWaitInTheHandleUntilItIsFreed) {
  const size_t heldBefore = heldBytes();
  m_server.setBatchRows(50);
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "SELECT n FROM numbers", nullptr, nullptr);
  ASSERT_TRUE(m_server.waitForQueryEnd(0, 5s));
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  // The count fell while the listener still ran the read of the final result, which holds its
  // prefix until it returns; from here on only the batches are held.
  ASSERT_TRUE(RazivClientImplTestPeer::waitListenerIdle(client));
  EXPECT_EQ(query->getQueryStatus(), Raziv::QRY_COMPLETED);
  EXPECT_GT(heldBytes(), heldBefore);
  client.freeQueryResources(query);
  EXPECT_EQ(heldBytes(), heldBefore);
}

// How the client learns that the caller wants the query stopped.
enum class CancelBy { LISTENER_ANSWER, APPLICATION_THREAD, BEFORE_QUERY_ID };

TEST_F(QueryFixture, CancellationSendsOneCancelRequestAndEndsTheQuery) {
  for (CancelBy by :
       {CancelBy::LISTENER_ANSWER, CancelBy::APPLICATION_THREAD, CancelBy::BEFORE_QUERY_ID}) {
    SCOPED_TRACE(static_cast<int>(by));
    ts::TestServer server;
    server.start();
    server.setBatchRows(10);
    server.setQueryScript(
        "long", ts::QueryScript().batches("SELECT n FROM numbers").delay(10s).completed());
    if (by == CancelBy::BEFORE_QUERY_ID) {
      server.pushFault(ts::Fault::slow(300ms).forRpcType(exec::user::RUN_QUERY));
    }
    Collector collector;
    if (by == CancelBy::LISTENER_ANSWER) {
      collector.answer = Raziv::QRY_CANCELED;
    }
    RazivClientImpl client;
    const std::string where = "local=127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);

    RazivClientQueryResult* query =
        client.SubmitQuery(exec::shared::SQL, "long", collect, &collector);
    if (by == CancelBy::APPLICATION_THREAD) {
      ASSERT_TRUE(collector.waitBatches(2));
      query->cancel();
    } else if (by == CancelBy::BEFORE_QUERY_ID) {
      query->cancel();
      EXPECT_EQ(query->getQueryId(), nullptr);
    }
    // The server ends a cancelled query with its final result, which lowers the count.
    const std::optional<ts::QueryRecord> record = server.waitForQueryEnd(0, 5s);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->cancelRequested);
    ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    EXPECT_EQ(RazivClientImplTestPeer::registeredQueries(client), 0u);

    std::vector<ts::RecordedFrame> cancels;
    for (const ts::RecordedFrame& frame : server.frames()) {
      if (frame.mode == exec::rpc::REQUEST && frame.rpcType == exec::user::CANCEL_QUERY) {
        cancels.push_back(frame);
      }
    }
    ASSERT_EQ(cancels.size(), 1u);
    const auto* id = cancels[0].bodyAs<exec::shared::QueryId>();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->part1(), record->part1);
    EXPECT_EQ(id->part2(), record->part2);
    EXPECT_EQ(query->getQueryStatus(), Raziv::QRY_CANCELED);
    // A cancelled query hears nothing more: no end, no error.
    EXPECT_EQ(collector.completions, 0u);
    EXPECT_TRUE(collector.errors.empty());
    if (by == CancelBy::LISTENER_ANSWER) {
      EXPECT_EQ(collector.batchRows.size(), 1u);
    }
    client.freeQueryResources(query);
  }
}

TEST_F(QueryFixture, NoAnswerWithinTheTimeOutFailsTheQuery) {
  Raziv::RazivClientConfig::setQueryTimeout(1);
  m_server.setQueryScript("slow", ts::QueryScript().delay(10s).completed());
  Collector collector;
  RazivClientImpl client;
  connect(client);
  const auto start = std::chrono::steady_clock::now();
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "slow", collect, &collector);
  ASSERT_TRUE(collector.waitEnded(5s));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 900ms);
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_TIMEOUT));
  EXPECT_EQ(collector.errors[0].code, 215u);
  EXPECT_EQ(collector.errors[0].message, Raziv::getMessage(Raziv::ERR_QRY_TIMOUT));
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  EXPECT_TRUE(eventually([&] { return !client.Active(); }));
  client.freeQueryResources(query);
}

TEST_F(QueryFixture, ALostConnectionReachesEveryWaitingCaller) {
  m_server.setBatchRows(5);
  m_server.setQueryScript(
      "waits",
      ts::QueryScript().batches("SELECT n FROM numbers WHERE n <= 5").delay(10s).completed());
  m_server.setQueryScript(
      "drops", ts::QueryScript().batches("SELECT n FROM numbers WHERE n <= 20").dropConnection());
  Collector waits;
  Collector drops;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* first = client.SubmitQuery(exec::shared::SQL, "waits", collect, &waits);
  ASSERT_TRUE(waits.waitBatches(1));
  RazivClientQueryResult* second = client.SubmitQuery(exec::shared::SQL, "drops", collect, &drops);

  for (Collector* collector : {&waits, &drops}) {
    ASSERT_TRUE(collector->waitEnded());
    ASSERT_EQ(collector->errors.size(), 1u);
    EXPECT_EQ(collector->errors[0].status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR));
    EXPECT_EQ(collector->errors[0].message.rfind("[30032]", 0), 0u) << collector->errors[0].message;
    EXPECT_EQ(collector->completions, 0u);
  }
  EXPECT_EQ(drops.firstColumn, numbersText(1, 20));
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  client.waitForResults();
  EXPECT_FALSE(client.Active());
  client.freeQueryResources(first);
  client.freeQueryResources(second);
}

TEST_F(QueryFixture, AFailedRequestFailsEveryRegisteredRequest) {
  m_server.setQueryScript("refused", ts::QueryScript().failRequest("no such thing"));
  Collector collector;
  RazivClientImpl client;
  connect(client);
  RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "refused", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_INTERNAL_ERROR));
  EXPECT_EQ(collector.errors[0].message,
            Raziv::getMessage(Raziv::ERR_QRY_INVRPCTYPE, static_cast<int>(exec::user::RUN_QUERY)));
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  EXPECT_TRUE(eventually([&] { return !client.Active(); }));
  client.freeQueryResources(query);
}

TEST_F(QueryFixture, TwoQueriesOnOneConnectionFromTwoThreads) {
  m_server.setBatchRows(9);
  RazivClientImpl client;
  connect(client);
  struct Run {
    std::string sql;
    std::vector<std::string> expected;
    Collector collector;
    RazivClientQueryResult* query = nullptr;
  };
  Run runs[2];
  runs[0].sql = "SELECT n FROM numbers WHERE n <= 100 ORDER BY n";
  runs[0].expected = numbersText(1, 100);
  runs[1].sql = "SELECT n FROM numbers WHERE n > 150 ORDER BY n";
  runs[1].expected = numbersText(151, 250);

  std::atomic<int> ready{0};
  auto submit = [&](Run& io_run) {
    ++ready;
    while (ready.load() < 2) {
      std::this_thread::yield();
    }
    io_run.query = client.SubmitQuery(exec::shared::SQL, io_run.sql, collect, &io_run.collector);
  };
  std::thread one(submit, std::ref(runs[0]));
  std::thread two(submit, std::ref(runs[1]));
  one.join();
  two.join();

  for (Run& run : runs) {
    ASSERT_TRUE(run.collector.waitEnded());
    EXPECT_EQ(run.collector.firstColumn, run.expected);
    EXPECT_EQ(run.collector.completions, 1u);
    EXPECT_TRUE(run.collector.errors.empty());
  }
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  EXPECT_NE(runs[0].query->getCoordinationId(), runs[1].query->getCoordinationId());
  for (Run& run : runs) {
    client.freeQueryResources(run.query);
  }
}

}  // namespace
}  // namespace QueryTest
