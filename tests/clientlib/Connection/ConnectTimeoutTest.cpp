// One connect time-out for the whole connect, whatever step the server stalls in (ZooKeeper's
// are with the discovery tests), and settings that belong to one connection: another
// connection's time-outs and names never reach it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QueryTestSupport.h"
#include "TimedConnect.h"
#include "raziv/RazivClient.h"
#include "testserver/TestServer.h"

namespace {

using namespace std::chrono_literals;
using namespace QueryTest;
using Raziv::ConnectionSettings;
using Raziv::RazivClient;
namespace ts = Raziv::TestServer;
namespace asio = boost::asio;

const asio::ip::address LOOPBACK = asio::ip::make_address("127.0.0.1");

std::string local(uint16_t in_port) { return "local=127.0.0.1:" + std::to_string(in_port); }

// Listens, so the kernel completes TCP connections, but never accepts one: nothing is answered.
class SilentListener {
 public:
  SilentListener() : m_acceptor(m_io, asio::ip::tcp::endpoint(LOOPBACK, 0)) {}
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
};

// A listener whose queue is full: the kernel drops further connection requests, so a TCP
// connect to it is never answered, as one to a blackholed address.
class FullListenQueue {
 public:
  FullListenQueue() : m_acceptor(m_io) {
    m_acceptor.open(asio::ip::tcp::v4());
    m_acceptor.bind(asio::ip::tcp::endpoint(LOOPBACK, 0));
    m_acceptor.listen(0);
    for (int i = 0; i < 4; ++i) {
      m_fillers.push_back(std::make_unique<asio::ip::tcp::socket>(m_io, asio::ip::tcp::v4()));
      m_fillers.back()->non_blocking(true);
      // The system call itself: Asio's connect would wait for the answer.
      const asio::ip::tcp::endpoint target(LOOPBACK, port());
      ::connect(m_fillers.back()->native_handle(), target.data(),
                static_cast<socklen_t>(target.size()));
    }
    // The fillers' handshakes complete on loopback at once; give them a moment all the same.
    std::this_thread::sleep_for(100ms);
  }
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> m_fillers;
};

ConnectionSettings withConnectTimeout(int32_t in_seconds) {
  ConnectionSettings settings = ConnectionSettings::fromProcessConfig();
  settings.connectTimeout = in_seconds;
  return settings;
}

struct Outcome {
  Raziv::connectionStatus_t status;
  std::string error;
  std::chrono::steady_clock::duration took;
};

Outcome connectWithin(const std::string& in_where, int32_t in_seconds) {
  RazivClient client;
  client.setConnectionSettings(withConnectTimeout(in_seconds));
  Raziv::RazivUserProperties properties;
  const auto start = std::chrono::steady_clock::now();
  const Raziv::connectionStatus_t status = client.connect(in_where.c_str(), &properties);
  return {status, client.getError(), std::chrono::steady_clock::now() - start};
}

TEST(ConnectTimeout, EveryStallingStepEndsAtTheConnectTimeOut) {
  // The process-wide time-out is far longer: only the connection's own may bound these.
  Raziv::RazivClientConfig::setHandshakeTimeout(60);
  SilentListener silent;
  FullListenQueue full;
  struct Case {
    const char* name;
    std::string where;
    const char* errorStart;
  };
  const std::vector<Case> cases = {
      {"HandshakeNeverAnswered", local(silent.port()), "[30015]Handshake Timeout."},
      {"ConnectRequestNeverAnswered", local(full.port()), "[30001]Connection failure."},
  };
  // Independent waits of a second each: run side by side.
  std::vector<std::future<Outcome>> outcomes;
  for (const Case& c : cases) {
    outcomes.push_back(
        std::async(std::launch::async, [&c] { return connectWithin(c.where, 1); }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome outcome = outcomes[i].get();
    EXPECT_EQ(outcome.status, Raziv::CONN_HANDSHAKE_TIMEOUT) << outcome.error;
    EXPECT_EQ(outcome.error.rfind(cases[i].errorStart, 0), 0u) << outcome.error;
    EXPECT_LT(outcome.took, 3s);
  }
  Raziv::RazivClientConfig::setHandshakeTimeout(5);
}

// The socket a connect opens is close-on-exec from its creation, with a deadline and without:
// a child that the program starts never inherits the server connection.
TEST(ConnectSocket, IsCloseOnExecWithOrWithoutADeadline) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(LOOPBACK, 0));
  const asio::ip::tcp::endpoint target(LOOPBACK, acceptor.local_endpoint().port());
  for (const int32_t seconds : {0, 30}) {
    SCOPED_TRACE(seconds);
    asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    Raziv::connectWithin(socket, target, Raziv::ConnectDeadline::after(seconds), error);
    ASSERT_FALSE(error) << error.message();
    const int flags = ::fcntl(socket.native_handle(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(0, flags & FD_CLOEXEC);
  }
}

// Two connections of one process with different settings: each query waits as its own
// connection says, and each handshake carries its own connection's names.
TEST(ConnectionSettings, OneConnectionsSettingsNeverReachAnother) {
  ts::TestServer server;
  server.setQueryScript("slow", ts::QueryScript().delay(2500ms).completed());
  server.start();
  struct Side {
    int32_t queryTimeout;
    const char* application;
    bool timesOut;
  };
  const Side sides[] = {{1, "first", true}, {30, "second", false}};
  std::vector<std::unique_ptr<RazivClient>> clients;
  std::vector<std::unique_ptr<Collector>> collectors;
  std::vector<void*> handles;
  for (const Side& side : sides) {
    ConnectionSettings settings = ConnectionSettings::fromProcessConfig();
    settings.queryTimeout = side.queryTimeout;
    settings.applicationName = side.application;
    settings.heartbeatFrequency = 0;
    clients.push_back(std::make_unique<RazivClient>());
    clients.back()->setConnectionSettings(settings);
    Raziv::RazivUserProperties properties;
    ASSERT_EQ(clients.back()->connect(local(server.port()).c_str(), &properties),
              Raziv::CONN_SUCCESS)
        << clients.back()->getError();
  }
  // Set after both connected: the process-wide values reach neither.
  Raziv::RazivClientConfig::setQueryTimeout(1);
  for (size_t i = 0; i < clients.size(); ++i) {
    collectors.push_back(std::make_unique<Collector>());
    handles.push_back(nullptr);
    ASSERT_EQ(clients[i]->submitQuery(Raziv::SQL, "slow", collect, collectors[i].get(),
                                      &handles[i]),
              Raziv::QRY_SUCCESS);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(sides[i].application);
    ASSERT_TRUE(collectors[i]->waitEnded(10s));
    std::lock_guard<std::mutex> lock(collectors[i]->mutex);
    if (sides[i].timesOut) {
      ASSERT_EQ(collectors[i]->errors.size(), 1u);
      EXPECT_EQ(collectors[i]->errors[0].status, static_cast<uint32_t>(Raziv::QRY_TIMEOUT));
    } else {
      EXPECT_TRUE(collectors[i]->errors.empty()) << collectors[i]->errors[0].message;
      EXPECT_EQ(collectors[i]->completions, 1u);
    }
  }
  Raziv::RazivClientConfig::setQueryTimeout(180);
  std::vector<std::string> applications;
  for (const ts::RecordedFrame& frame : server.frames()) {
    if (frame.rpcType == exec::user::HANDSHAKE) {
      applications.push_back(frame.bodyAs<exec::user::UserToBitHandshake>()->client_infos()
                                 .application());
    }
  }
  EXPECT_EQ(applications, (std::vector<std::string>{"first", "second"}));
  for (size_t i = 0; i < clients.size(); ++i) {
    clients[i]->freeQueryResources(&handles[i]);
  }
}

}  // namespace
