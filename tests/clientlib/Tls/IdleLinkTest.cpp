// An idle connection, with no heartbeat to make it read, sees at once that the server closed
// its link, over plain TCP and under TLS (where the server's close alert comes before the end
// of stream); a live idle link stays up through its silence and answers its next query.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "TlsFixture.h"

namespace TlsTest {
namespace {

using Raziv::RazivClientImpl;

enum class Transport { PLAIN, TLS };

std::string transportName(const testing::TestParamInfo<Transport>& in_info) {
  return in_info.param == Transport::TLS ? "Tls" : "Plain";
}

class IdleLink : public TlsFixture, public testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override { startTransportServer(); }

  // A new server each time: a stopped one does not start again.
  void startTransportServer() {
    if (GetParam() == Transport::TLS) {
      startServer(m_certificates.server());
      m_properties = userProperties({{"certFilePath", m_certificates.caFile()}});
    } else {
      m_server = std::make_unique<ts::TestServer>();
      m_server->start();
    }
  }

  // Connects with no heartbeat: nothing but the watch on the idle link reads from it.
  void connectQuiet(RazivClientImpl& io_client) {
    Raziv::ConnectionSettings settings = Raziv::ConnectionSettings::fromProcessConfig();
    settings.heartbeatFrequency = 0;
    io_client.setConnectionSettings(settings);
    ASSERT_EQ(connect(io_client, m_properties), Raziv::CONN_SUCCESS);
  }

  // Runs a query to its end; answers whether it brought the rows with no error.
  bool answers(RazivClientImpl& io_client) {
    Collector collector;
    Raziv::RazivClientQueryResult* query = io_client.SubmitQuery(
        exec::shared::SQL, "SELECT n FROM numbers WHERE n <= 3", collect, &collector);
    const bool ended = collector.waitEnded(10s);
    bool good = false;
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      good = ended && collector.errors.empty() && collector.completions == 1 &&
             collector.firstColumn == numbersText(1, 3);
    }
    io_client.freeQueryResources(query);
    return good;
  }

  Raziv::RazivUserProperties m_properties;
};

TEST_P(IdleLink, AServerThatStopsIsSeenWithoutARequest) {
  // Right after the connect, and idle again after a query: both ends of the read loop watch.
  for (const bool queryFirst : {false, true}) {
    SCOPED_TRACE(queryFirst ? "after a query" : "after the connect");
    if (!m_server->running()) {
      startTransportServer();
    }
    RazivClientImpl client;
    connectQuiet(client);
    if (queryFirst) {
      ASSERT_TRUE(answers(client));
    }
    ASSERT_TRUE(client.Active());
    m_server->stop();
    // The bound is generous: it is the outcome that is judged.
    ASSERT_TRUE(eventually([&] { return !client.Active(); }, 30s));
    const Raziv::RazivClientError* error = client.getError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->m_status, static_cast<uint32_t>(Raziv::QRY_COMM_ERROR));
    EXPECT_NE(error->m_message.find("The server closed the connection."), std::string::npos)
        << error->m_message;
  }
}

TEST_P(IdleLink, ALiveIdleLinkStaysUpAndAnswers) {
  RazivClientImpl client;
  connectQuiet(client);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Silence with no bytes: the link is neither read nor given up.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(client.Active());
    ASSERT_TRUE(answers(client));
  }
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client.getError(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, IdleLink, testing::Values(Transport::PLAIN, Transport::TLS),
                         transportName);

}  // namespace
}  // namespace TlsTest
