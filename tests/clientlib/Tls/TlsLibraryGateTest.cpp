// Once the TLS library's gate has closed, as it does at the process's exit before OpenSSL's
// clean-up, the client does no TLS work: a TLS connect is refused with its own status, a held TLS
// link fails its query and closes without calling into the library, and plain connections go
// on. The gate waits for the TLS work already under way, but not for its waits on the network.
// Each test runs in a process of its own, so the closed gate stays with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TlsFixture.h"
#include "TlsLibraryGate.h"

namespace TlsTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::TlsLibraryGate;

// Runs a query to its end: the first column's texts, or the first error's message.
std::string queryOutcome(RazivClientImpl& io_client) {
  Collector collector;
  Raziv::RazivClientQueryResult* query = io_client.SubmitQuery(
      exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 3", collect, &collector);
  const bool ended = collector.waitEnded(30s);
  std::string outcome = ended ? "" : "no end";
  {
    std::lock_guard<std::mutex> lock(collector.mutex);
    if (!collector.errors.empty()) {
      outcome = collector.errors.front().message;
    } else {
      for (const std::string& text : collector.firstColumn) {
        outcome += text + " ";
      }
    }
  }
  io_client.freeQueryResources(query);
  return outcome;
}

class TlsLibraryGateTest : public TlsFixture {};

TEST_F(TlsLibraryGateTest, AfterTheGateClosedOnlyConnectionsWithoutTlsWork) {
  startServer(m_certificates.server());
  Raziv::RazivUserProperties properties = userProperties({{"certFilePath", m_certificates.caFile()}});
  auto held = std::make_unique<RazivClientImpl>();
  ASSERT_EQ(connect(*held, properties), Raziv::CONN_SUCCESS);
  const std::string rows = queryOutcome(*held);
  ASSERT_EQ(rows.find("error"), std::string::npos) << rows;
  ts::TestServer plainServer;
  plainServer.start();
  const std::string plainConnect = "local=localhost:" + std::to_string(plainServer.port());

  TlsLibraryGate::closeAtExit();

  RazivClientImpl refused;
  EXPECT_EQ(connect(refused, properties), Raziv::CONN_TLS_LIBRARY_STOPPED);
  ASSERT_NE(refused.getError(), nullptr);
  EXPECT_NE(refused.getError()->m_message.find("TLS library has already been shut down"),
            std::string::npos)
      << refused.getError()->m_message;

  const std::string failed = queryOutcome(*held);
  EXPECT_NE(failed.find("TLS library has already been shut down"), std::string::npos) << failed;
  // Its listener used the library, and stays: the client is destroyed without waiting for it.
  held.reset();

  RazivClientImpl plain;
  Raziv::RazivUserProperties plainProperties;
  ASSERT_EQ(plain.connect(plainConnect.c_str(), &plainProperties), Raziv::CONN_SUCCESS);
  ASSERT_EQ(plain.validateHandshake(&plainProperties), Raziv::CONN_SUCCESS);
  EXPECT_EQ(queryOutcome(plain), rows);
}

TEST_F(TlsLibraryGateTest, ClosingWaitsForWorkInTheLibraryButNotForTheNetwork) {
  std::atomic<int> step{0};
  std::atomic<bool> closed{false};
  std::thread worker([&] {
    TlsLibraryGate::Pass pass;
    ASSERT_TRUE(pass);
    {
      // A wait on the network inside the pass: the gate closes meanwhile without waiting.
      TlsLibraryGate::NetworkWait wait;
      step = 1;
      ASSERT_TRUE(eventually([&] { return closed.load(); }, 60s));
      EXPECT_TRUE(wait.isClosedAfter());
    }
    // The rest of the step still counts: the closing thread waited only while the pass was
    // paused, and a new pass is refused.
    EXPECT_FALSE(TlsLibraryGate::Pass());
    step = 2;
  });
  ASSERT_TRUE(eventually([&] { return step.load() == 1; }, 60s));
  TlsLibraryGate::closeAtExit();
  closed = true;
  worker.join();
  EXPECT_EQ(step.load(), 2);
}

TEST_F(TlsLibraryGateTest, ClosingWaitsForAPassHeldElsewhere) {
  std::atomic<bool> isHeld{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    const TlsLibraryGate::Pass pass;
    isHeld = true;
    while (!release.load()) {
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(eventually([&] { return isHeld.load(); }, 60s));
  std::atomic<bool> isClosed{false};
  std::thread closer([&] {
    TlsLibraryGate::closeAtExit();
    isClosed = true;
  });
  // Closed to new passes, and still waiting for the one held.
  ASSERT_TRUE(eventually([] { return !TlsLibraryGate::Pass(); }, 60s));
  EXPECT_FALSE(isClosed.load());
  release = true;
  worker.join();
  closer.join();
  EXPECT_TRUE(isClosed.load());
}

}  // namespace
}  // namespace TlsTest
