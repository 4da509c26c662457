// A server that stops inside a frame must not hold the connection for ever: the query time-out
// counts the time a frame stays incomplete, as any other wait for the server, so a frame that
// trickles in for longer ends at the time-out and one that comes whole within it is read.
#include <future>

#include "QueryTestSupport.h"
#include "raziv/RazivClientConfig.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientConfig;
using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientQueryResult;

const std::string TIMED_OUT_MESSAGE = "[30038]Timed out waiting for server to respond.";

class StalledFrame : public QueryFixture {
 protected:
  void SetUp() override {
    RazivClientConfig::setQueryTimeout(1);
    QueryFixture::SetUp();
  }
};

TEST_F(StalledFrame, ReadStuckInsideAFrameFailsEveryWaitingQuery) {
  m_server.setQueryScript("stalls", ts::QueryScript().delay(60s).completed());
  RazivClientImpl client;
  connect(client);
  Collector first;
  RazivClientQueryResult* running =
      client.SubmitQuery(exec::shared::SQL, "stalls", collect, &first);
  ASSERT_NE(running, nullptr);
  // Its handle has arrived whole, so the fault below cannot be taken by it.
  ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::registeredQueries(client) == 1; }));

  // The second query's handle comes without its last byte, and nothing follows it.
  m_server.pushFault(ts::Fault::of(ts::FaultKind::TRUNCATED).forRpcType(exec::user::RUN_QUERY));
  Collector second;
  RazivClientQueryResult* stalled =
      client.SubmitQuery(exec::shared::SQL, "stalls", collect, &second);
  ASSERT_NE(stalled, nullptr);
  std::future<void> waiter =
      std::async(std::launch::async, [&] { client.waitForResults(); });

  const bool ended = first.waitEnded() && second.waitEnded();
  if (!ended) {
    client.Close();  // so that a failing run still ends
  }
  ASSERT_TRUE(ended);
  for (Collector* collector : {&first, &second}) {
    std::lock_guard<std::mutex> lock(collector->mutex);
    ASSERT_EQ(collector->errors.size(), 1u);
    EXPECT_EQ(collector->errors[0].status, static_cast<uint32_t>(Raziv::QRY_TIMEOUT));
    EXPECT_EQ(collector->errors[0].code, 200u + Raziv::QRY_TIMEOUT);
    EXPECT_EQ(collector->errors[0].message, TIMED_OUT_MESSAGE);
    EXPECT_EQ(collector->completions, 0u);
  }
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));
  client.freeQueryResources(running);
  client.freeQueryResources(stalled);
}

TEST_F(StalledFrame, TrickledFrameIsReadWholeWithinTheTimeOutAndEndsPastIt) {
  // The handle comes one byte at a time after a delay: some 1.3 s in all, and many times that on
  // a loaded machine, so the time-out that lets it be read whole is far beyond it.
  struct Case {
    int32_t timeout;
    bool isRead;
  };
  for (const Case& test : {Case{120, true}, Case{1, false}}) {
    SCOPED_TRACE(test.timeout);
    RazivClientConfig::setQueryTimeout(test.timeout);
    ts::Fault trickled = ts::Fault::of(ts::FaultKind::OVERSIZED);
    trickled.oversizeBytes = 1300;
    trickled.bytesPerWrite = 1;
    trickled.delay = 300ms;
    m_server.pushFault(trickled.forRpcType(exec::user::RUN_QUERY));
    RazivClientImpl client;
    connect(client);
    Collector collector;
    RazivClientQueryResult* query = client.SubmitQuery(
        exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 3", collect, &collector);
    ASSERT_NE(query, nullptr);

    ASSERT_TRUE(collector.waitEnded(180s));
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      if (test.isRead) {
        EXPECT_TRUE(collector.errors.empty()) << collector.errors[0].message;
        EXPECT_EQ(collector.completions, 1u);
        EXPECT_EQ(collector.firstColumn, numbersText(1, 3));
      } else {
        ASSERT_EQ(collector.errors.size(), 1u);
        EXPECT_EQ(collector.errors[0].message, TIMED_OUT_MESSAGE);
      }
    }
    EXPECT_EQ(client.Active(), test.isRead);
    client.freeQueryResources(query);
  }
}

TEST_F(StalledFrame, StalledHeartbeatAnswerBreaksAnIdleConnection) {
  RazivClientConfig::setHeartbeatFrequency(1);
  m_server.setConnectionFault(0,
                              ts::Fault::of(ts::FaultKind::TRUNCATED).forMode(exec::rpc::PING));
  RazivClientImpl client;
  connect(client);
  ASSERT_TRUE(eventually([&] { return !client.Active(); }, 10s));
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));
  client.waitForResults();
}

}  // namespace
}  // namespace QueryTest
