// One TLS engine carries every read and write of a connection: two threads query at once while
// results stream and heartbeats go out, bytes that arrived in one TLS record with an earlier
// frame are read without waiting for the peer, a peer that stalls inside a frame is still
// given up at the time-out, and a peer that drops the link without the TLS close is told as the
// same drop without TLS is.
#include <boost/asio/error.hpp>

#include <atomic>
#include <future>

#include "TlsFixture.h"
#include "UserBitShared.pb.h"

namespace TlsTest {
namespace {

using Raziv::RazivClientConfig;

class TlsStream : public TlsFixture {
 protected:
  void connectTrusted(Raziv::RazivClientImpl& io_client) {
    m_properties = userProperties({{"certFilePath", m_certificates.caFile()}});
    ASSERT_EQ(connect(io_client, m_properties), Raziv::CONN_SUCCESS);
  }

  // Submits in_sql and waits for its end; a wait that fails closes the client, so that a failing
  // run still ends. Returns whether it ended, and the query to free in out_query.
  bool submitAndWait(Raziv::RazivClientImpl& io_client, const std::string& in_sql,
                     Collector& io_collector, Raziv::RazivClientQueryResult*& out_query) {
    out_query = io_client.SubmitQuery(exec::shared::SQL, in_sql, collect, &io_collector);
    const bool ended = io_collector.waitEnded(10s);
    if (!ended) {
      io_client.Close();
    }
    return ended;
  }

  // The one error of a query that the server answers with some rows and then a dropped link,
  // without a word more.
  ReceivedError droppedQueryError(Raziv::RazivUserProperties in_properties) {
    m_server->setQueryScript(
        "drops", ts::QueryScript().batches("SELECT n FROM numbers WHERE n <= 20").dropConnection());
    Raziv::RazivClientImpl client;
    EXPECT_EQ(connect(client, in_properties), Raziv::CONN_SUCCESS);
    Collector collector;
    Raziv::RazivClientQueryResult* query = nullptr;
    EXPECT_TRUE(submitAndWait(client, "drops", collector, query));
    ReceivedError error{};
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      EXPECT_EQ(collector.firstColumn, numbersText(1, 20));
      EXPECT_EQ(collector.errors.size(), 1u);
      if (!collector.errors.empty()) {
        error = collector.errors[0];
      }
    }
    client.freeQueryResources(query);
    return error;
  }

  Raziv::RazivUserProperties m_properties;
};

TEST_F(TlsStream, TwoThreadsQueryWhileHeartbeatsRun) {
  RazivClientConfig::setHeartbeatFrequency(1);
  startServer(m_certificates.server());
  m_server->setBatchRows(2);
  // Pending while the connection idles, so that a heartbeat goes out with a query under way.
  m_server->setQueryScript("slow", ts::QueryScript().delay(1500ms).completed());
  Raziv::RazivClientImpl client;
  connectTrusted(client);

  auto pings = [&] {
    size_t count = 0;
    for (const ts::RecordedFrame& frame : m_server->frames()) {
      count += frame.mode == exec::rpc::PING ? 1 : 0;
    }
    return count;
  };
  std::atomic<bool> failed{false};
  auto run = [&](const std::string& in_sql, const std::vector<std::string>& in_rows) {
    Collector collector;
    Raziv::RazivClientQueryResult* query =
        client.SubmitQuery(exec::shared::SQL, in_sql, collect, &collector);
    const bool ended = collector.waitEnded(10s);
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      if (!ended || !collector.errors.empty() || collector.completions != 1 ||
          collector.firstColumn != in_rows) {
        failed = true;
      }
    }
    client.freeQueryResources(query);
  };
  auto queries = [&](bool in_slow) {
    for (int round = 0; round < 5; ++round) {
      run("SELECT n FROM numbers WHERE n <= 9", numbersText(1, 9));
    }
    if (in_slow) {
      run("slow", {});
    }
    // Every stream has ended: the connection idles until the heartbeat.
    if (!eventually([&] { return pings() > 0; }, 10s)) {
      failed = true;
    }
    for (int round = 0; round < 5; ++round) {
      run("SELECT n FROM numbers WHERE n <= 9", numbersText(1, 9));
    }
  };
  std::thread other(queries, true);
  queries(false);
  other.join();
  EXPECT_FALSE(failed.load());
  EXPECT_TRUE(client.Active());
}

TEST_F(TlsStream, FramesSharingARecordAreReadWithoutWaiting) {
  RazivClientConfig::setQueryTimeout(3);
  startServer(m_certificates.server());
  // The handle and the final result go out in one TLS record, and nothing follows them.
  m_server->setHandler(exec::user::RUN_QUERY, [](ts::RequestContext& io_context) {
    exec::shared::QueryId id;
    id.set_part1(7);
    id.set_part2(11);
    exec::shared::QueryResult result;
    result.set_query_state(exec::shared::QueryResult::COMPLETED);
    *result.mutable_query_id() = id;
    io_context.sendTogether(
        {ts::makeFrame(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE,
                       io_context.request().coordinationId, id),
         ts::makeFrame(exec::rpc::REQUEST, exec::user::QUERY_RESULT, 900, result)});
  });
  Raziv::RazivClientImpl client;
  connectTrusted(client);
  Collector collector;
  Raziv::RazivClientQueryResult* query =
      client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
  // A client that waited for the peer before reading what it held would end at the time-out.
  ASSERT_TRUE(collector.waitEnded(10s));
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_TRUE(collector.errors.empty()) << collector.errors[0].message;
    EXPECT_EQ(collector.completions, 1u);
  }
  EXPECT_TRUE(client.Active());
  client.freeQueryResources(query);
}

TEST_F(TlsStream, SilenceBetweenFramesEndsAtTheQueryTimeout) {
  RazivClientConfig::setQueryTimeout(1);
  startServer(m_certificates.server());
  m_server->setQueryScript("stalls", ts::QueryScript().delay(30s).completed());
  Raziv::RazivClientImpl client;
  connectTrusted(client);
  Collector collector;
  Raziv::RazivClientQueryResult* query = nullptr;
  ASSERT_TRUE(submitAndWait(client, "stalls", collector, query));
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_TIMEOUT));
  }
  client.freeQueryResources(query);
}

TEST_F(TlsStream, StallInsideAFrameEndsAtTheTimeout) {
  RazivClientConfig::setQueryTimeout(1);
  startServer(m_certificates.server());
  // The handle comes without its last byte, and nothing follows it.
  m_server->pushFault(ts::Fault::of(ts::FaultKind::TRUNCATED).forRpcType(exec::user::RUN_QUERY));
  Raziv::RazivClientImpl client;
  connectTrusted(client);
  Collector collector;
  Raziv::RazivClientQueryResult* query = nullptr;
  ASSERT_TRUE(submitAndWait(client, "SELECT n FROM numbers WHERE n <= 3", collector, query));
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    ASSERT_EQ(collector.errors.size(), 1u);
    // The query time-out counts the time a frame stays incomplete, as any wait for the server.
    EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_TIMEOUT));
    EXPECT_EQ(collector.errors[0].message, "[30038]Timed out waiting for server to respond.");
  }
  // The listeners hear of the error before the connection is shut.
  EXPECT_TRUE(eventually([&] { return !client.Active(); }));
  EXPECT_TRUE(m_server->waitForClosedConnections(1, 5s));
  client.freeQueryResources(query);
}

TEST_F(TlsStream, ADropWithoutTheTlsCloseIsTheEndOfTheStream) {
  m_server = std::make_unique<ts::TestServer>();
  m_server->start();
  const ReceivedError plain = droppedQueryError(Raziv::RazivUserProperties());
  startServer(m_certificates.server());
  const ReceivedError tls =
      droppedQueryError(userProperties({{"certFilePath", m_certificates.caFile()}}));
  EXPECT_EQ(tls.status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR));
  EXPECT_EQ(tls.status, plain.status);
  EXPECT_EQ(tls.message, plain.message);
}

}  // namespace
}  // namespace TlsTest
