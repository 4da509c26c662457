// Once the TLS library's gate has closed, as it does first thing in OpenSSL's clean-up, the
// client does no TLS work: a TLS connect is refused with its own status, a held TLS link fails
// its query and closes without calling into the library, and plain connections go on. The gate
// waits for the TLS work already under way, but not for its waits on the network, the closing
// thread's own included. Each test runs in a process of its own, so the closed gate stays with
// it.
#include <arpa/inet.h>
#include <boost/asio/ssl/error.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "ForkWhileHeld.h"
#include "TlsFixture.h"
#include "TlsLibraryGate.h"
#include "TlsServerProbe.h"
#include "raziv/RazivClientError.h"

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

  TlsLibraryGate::closeForCleanUp();

  RazivClientImpl refused;
  EXPECT_EQ(connect(refused, properties), Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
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

// The gate closes while the connect waits for the server's handshake reply over TLS (a whole one
// that comes late, or one cut short): the read fails with the gate's error, and the connect is
// refused as the clean-up's, not as a reply that could not be read. One process a case: the gate
// stays closed.
class HandshakeReplyGateTest : public TlsFixture,
                               public testing::WithParamInterface<ts::FaultKind> {};

ts::Fault replyFault(ts::FaultKind in_kind) {
  // Late enough to come after the gate closed, however loaded the machine: a reply cut short that
  // came before it would be read whole and leave the connect waiting for its last byte.
  ts::Fault fault = ts::Fault::of(in_kind);
  fault.delay = 3s;
  return fault;
}

TEST_P(HandshakeReplyGateTest, AClosingDuringTheReplysReadIsToldAsTheCleanUp) {
  startServer(m_certificates.server());
  m_server->pushFault(replyFault(GetParam()).forRpcType(exec::user::HANDSHAKE));
  Raziv::RazivUserProperties properties =
      userProperties({{"certFilePath", m_certificates.caFile()}});
  RazivClientImpl client;
  std::future<Raziv::connectionStatus_t> status =
      std::async(std::launch::async, [&] { return connect(client, properties); });
  ASSERT_TRUE(m_server->waitForFrame(0, 60s).has_value());
  TlsLibraryGate::closeForCleanUp();
  EXPECT_EQ(status.get(), Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
  ASSERT_NE(client.getError(), nullptr);
  EXPECT_NE(client.getError()->m_message.find("TLS library has already been shut down"),
            std::string::npos)
      << client.getError()->m_message;
}

INSTANTIATE_TEST_SUITE_P(Replies, HandshakeReplyGateTest,
                         testing::Values(ts::FaultKind::NONE, ts::FaultKind::TRUNCATED),
                         [](const testing::TestParamInfo<ts::FaultKind>& in_info) {
                           return in_info.param == ts::FaultKind::NONE ? "late" : "cut_short";
                         });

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
  TlsLibraryGate::closeForCleanUp();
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
    TlsLibraryGate::closeForCleanUp();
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

// The exit in a signal handler on a thread that waits inside a TLS handshake: its own passes are
// paused, and not taken off the count a second time.
TEST_F(TlsLibraryGateTest, ClosingFromAThreadWhosePassIsPausedWaitsForTheOthers) {
  std::atomic<bool> isHeld{false};
  std::atomic<bool> isReleased{false};
  std::thread worker([&] {
    const TlsLibraryGate::Pass pass;
    isHeld = true;
    // Let go some time after the gate closed: a closing that did not wait has ended by then.
    ASSERT_TRUE(eventually([] { return !TlsLibraryGate::Pass(); }, 60s));
    std::this_thread::sleep_for(200ms);
    isReleased = true;
  });
  ASSERT_TRUE(eventually([&] { return isHeld.load(); }, 60s));
  {
    const TlsLibraryGate::Pass pass;
    ASSERT_TRUE(pass);
    TlsLibraryGate::NetworkWait wait;
    TlsLibraryGate::closeForCleanUp();
    EXPECT_TRUE(isReleased.load());
    EXPECT_TRUE(wait.isClosedAfter());
  }
  worker.join();
}

// An exit from a signal handler that stopped this thread inside the library, where it may hold a
// lock of the library that the other thread waits for: the closing gives up on that thread in
// the end, rather than waiting for ever.
TEST_F(TlsLibraryGateTest, ClosingFromInsideTheLibraryEndsWhileAnotherThreadStaysThere) {
  std::atomic<bool> isHeld{false};
  std::atomic<bool> isClosed{false};
  std::thread worker([&] {
    const TlsLibraryGate::Pass pass;
    isHeld = true;
    while (!isClosed.load()) {
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(eventually([&] { return isHeld.load(); }, 60s));
  {
    const TlsLibraryGate::Pass pass;
    ASSERT_TRUE(pass);
    TlsLibraryGate::closeForCleanUp();
  }
  isClosed = true;
  worker.join();
}

// "At the process's exit" only when the process is exiting as the gate closes.
TEST(TlsLibraryGateCauseTest, AClosingWhileTheProcessRunsIsNotCalledAnExit) {
  TlsLibraryGate::closeForCleanUp();
  const boost::system::error_code error = TlsLibraryGate::shutDownError();
  EXPECT_TRUE(TlsLibraryGate::isShutDownError(error));
  EXPECT_EQ(TlsLibraryGate::shutDownStatus(error), Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
  EXPECT_NE(error.message().find("has already been shut down"), std::string::npos);
  EXPECT_EQ(error.message().find("exit"), std::string::npos) << error.message();
  // An exit that comes later does not rewrite why the library went.
  TlsLibraryGate::noteExit();
  EXPECT_EQ(TlsLibraryGate::shutDownStatus(TlsLibraryGate::shutDownError()),
            Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
}

TEST(TlsLibraryGateCauseTest, AClosingAtTheExitSaysSo) {
  TlsLibraryGate::noteExit();
  TlsLibraryGate::closeForCleanUp();
  const boost::system::error_code error = TlsLibraryGate::shutDownError();
  EXPECT_EQ(TlsLibraryGate::shutDownStatus(error), Raziv::CONN_TLS_LIBRARY_STOPPED);
  EXPECT_NE(error.message().find("shut down at the process's exit"), std::string::npos)
      << error.message();
}

// A failure of the library is told in its words while the gate is open, and by its number once
// the gate has closed, without asking the library that is being cleaned up.
TEST(TlsLibraryGateCauseTest, ALibraryErrorIsToldByItsNumberOnceTheGateClosed) {
  {
    // As a connect prepares it, its texts loaded.
    const TlsLibraryGate::Pass pass;
    ASSERT_FALSE(TlsLibraryGate::prepareLibrary());
  }
  const boost::system::system_error error(
      boost::system::error_code(static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_CIPHERS_AVAILABLE)),
                                boost::asio::error::get_ssl_category()),
      "context");
  EXPECT_NE(TlsLibraryGate::describe(error).find("no ciphers available"), std::string::npos)
      << TlsLibraryGate::describe(error);
  const boost::system::system_error other(EINVAL, boost::system::generic_category(), "ctx");
  const std::string otherText = other.what();
  TlsLibraryGate::closeForCleanUp();
  const boost::system::system_error late(error.code(), "context");
  EXPECT_EQ(TlsLibraryGate::describe(late), "context: error:0A0000B5");
  EXPECT_EQ(TlsLibraryGate::describe(other), otherText);
}

// The application cleaned the library up before the client's first TLS step, so the gate's hook
// was never in the clean-up: the refusal finds the library stopped all the same.
TEST(TlsLibraryGateCauseTest, AFirstTlsConnectAfterTheApplicationsCleanUpIsRefused) {
  // The application's own use and clean-up: a library never set up has nothing to clean.
  ASSERT_EQ(OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr), 1);
  OPENSSL_cleanup();
  RazivClientImpl client;
  Raziv::RazivUserProperties properties = userProperties({{"certFilePath", "/nonexistent"}});
  EXPECT_EQ(client.connect("local=localhost:1", &properties), Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
  ASSERT_NE(client.getError(), nullptr);
  EXPECT_NE(client.getError()->m_message.find("has already been shut down"), std::string::npos)
      << client.getError()->m_message;
}

// The library marks itself stopped before it runs its clean-up's hooks, the gate's among them:
// in between, a connect's calls into it fail with the words of other causes (its file of trusted
// certificates unreadable, say). A hook registered after the gate's runs before it and holds the
// library there while a connect that had prepared the library goes on.
std::promise<void> s_libraryStopped;
std::promise<void> s_connectDone;

TEST(TlsLibraryGateCauseTest, AFailureAsTheCleanUpBeginsIsToldAsTheCleanUp) {
  QuarnTest::TestCertificates certificates;
  boost::asio::io_context io;
  Raziv::RazivUserProperties properties =
      userProperties({{"certFilePath", certificates.caFile()}});
  // Prepares the library, its gate's hook in the clean-up; the file is read at the channel's
  // start.
  std::unique_ptr<Raziv::Channel> channel(Raziv::ChannelFactory::getChannel(
      Raziv::CHANNEL_TYPE_SSLSTREAM, io, "localhost", "1", &properties));
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(OPENSSL_atexit([] {
              s_libraryStopped.set_value();
              s_connectDone.get_future().wait();
            }),
            1);
  std::thread cleanUp([] { OPENSSL_cleanup(); });
  s_libraryStopped.get_future().wait();
  EXPECT_EQ(channel->init(Raziv::ConnectDeadline()), Raziv::CONN_TLS_LIBRARY_CLEANED_UP);
  const Raziv::RazivClientError* error = channel->getError();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->m_message.find("cleaned up while the process runs"), std::string::npos)
      << error->m_message;
  s_connectDone.set_value();
  cleanUp.join();
}

// A failed handshake's second look at the server runs under the failing step's pass: its waits
// for the server must not hold up the process's exit either.
TEST_F(TlsLibraryGateTest, ClosingDoesNotWaitForTheSecondLookAtASilentServer) {
  // A server that takes the connection and never answers.
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const boost::asio::ip::tcp::endpoint target(boost::asio::ip::address_v4::loopback(),
                                              ntohs(address.sin_port));

  std::atomic<bool> isProbed{false};
  Raziv::TlsServerProbe::Offer offer;
  std::thread prober([&] {
    const TlsLibraryGate::Pass pass;
    offer = Raziv::TlsServerProbe::probe(target, "localhost", Raziv::ConnectDeadline());
    isProbed = true;
  });
  // Its hello has come: the probe waits for the answer, or is about to.
  const int accepted = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  char hello[1];
  ASSERT_EQ(::recv(accepted, hello, sizeof hello, 0), 1);

  TlsLibraryGate::closeForCleanUp();
  EXPECT_FALSE(isProbed.load());
  ::close(accepted);
  ::close(listening);
  prober.join();
  EXPECT_TRUE(offer.shutDown);
  EXPECT_FALSE(offer.answered);
}

// A pass comes before the process's first TLS context is made: a child forked while another
// thread holds it does not wait for it at its exit.
TEST(TlsLibraryGateForkTest, AChildExitsWhateverPassAParentThreadHeldAtTheFork) {
  const int status = Quarn::Test::ForkWhileHeld(
      [] { return std::shared_ptr<void>(std::make_shared<TlsLibraryGate::Pass>()); },
      [] {
        TlsLibraryGate::closeForCleanUp();
        return 0;
      });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child " << Quarn::Test::DescribeChildEnd(status);
}

}  // namespace
}  // namespace TlsTest
