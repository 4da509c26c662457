#include "Eventually.h"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "GeneralRPC.pb.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryHandle.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "raziv/RazivClient.h"
#include "testserver/TestServer.h"

namespace Raziv {

// Reaches the parts of a connection that a test must inspect or break.
class RazivClientImplTestPeer {
 public:
  static size_t pendingRequests(RazivClientImpl& in_client) {
    return in_client.m_pendingRequests.load();
  }
  static bool hasListenerThread(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_listenerMutex);
    return in_client.m_pListenerThread != nullptr;
  }
  // While nothing is awaited, no read is posted and the idle link is watched: ends that wait
  // (the only operation pending on the socket then) and closes the client's sending side, all
  // before another read or wait can begin. False, with nothing done, at any other time.
  static bool shutdownWritesUnwatched(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_requestMutex);
    if (in_client.m_pendingRequests.load() != 0 || in_client.m_readPosted.load() ||
        !in_client.m_isIdleWatched) {
      return false;
    }
    std::lock_guard<std::mutex> channelLock(in_client.m_channelMutex);
    boost::system::error_code ignored;
    in_client.m_pChannel->getInnerSocket().cancel(ignored);
    ::shutdown(in_client.m_pChannel->getInnerSocket().native_handle(), SHUT_WR);
    return true;
  }
  static bool isIdleWatched(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_requestMutex);
    return in_client.m_isIdleWatched.load();
  }
  // Holds the request lock as a sender does between counting its request and posting its read,
  // and runs a watch of the idle link woken meanwhile (taken over from the listener, whose own
  // wait then completes as an earlier one) on another thread. Answers whether that watch ended
  // while the lock was still held, leaving the link unwatched for the read to come.
  static bool wokenWatchEndsWhileSending(RazivClientImpl& io_client) {
    std::unique_lock<std::mutex> lock(io_client.m_requestMutex);
    const uint64_t watch = ++io_client.m_idleWatch;
    io_client.m_isIdleWatched = true;
    io_client.m_pendingRequests.fetch_add(1);
    std::future<void> woken = std::async(std::launch::async, [&io_client, watch] {
      io_client.idleLinkReadable(watch, boost::system::error_code());
    });
    const bool isEnded = woken.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool isUnwatched = !io_client.m_isIdleWatched.load();
    io_client.m_pendingRequests.fetch_sub(1);
    lock.unlock();
    woken.wait();
    return isEnded && isUnwatched;
  }
  // Begins a call's wait for in_handle's answer and meets it as the listener does, under the
  // request lock, which it keeps holding as the listener does while it hands the answer over.
  // Answers whether the woken call ended its wait meanwhile, none left.
  static bool metWaitEndsWhileTheListenerHoldsTheLock(RazivClientImpl& io_client,
                                                      const RazivClientQueryHandle& in_handle) {
    const uint64_t wait = io_client.beginAnswerWait(&in_handle);
    std::unique_lock<std::mutex> lock(io_client.m_requestMutex);
    io_client.answerDeliveredLocked(&in_handle);
    std::future<void> woken =
        std::async(std::launch::async, [&io_client, wait] { io_client.endAnswerWait(wait); });
    const bool isEnded = woken.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool isNoneLeft = io_client.m_answerWaits.empty();
    lock.unlock();
    woken.wait();
    return isEnded && isNoneLeft;
  }
};

}  // namespace Raziv

namespace {

using namespace std::chrono_literals;
using Raziv::RazivClient;
using Raziv::RazivClientConfig;
using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivUserProperties;
namespace ts = Raziv::TestServer;

std::string localString(const ts::TestServer& in_server) {
  return "local=127.0.0.1:" + std::to_string(in_server.port());
}

using QuarnTest::eventually;

// A port on which nothing listens: bound once, then released.
uint16_t closedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

class Connection : public testing::Test {
 protected:
  void SetUp() override { m_server.start(); }

  ts::TestServer m_server;
};

TEST_F(Connection, HandshakeCarriesTheClientFactsAndStoresTheServers) {
  RazivClientConfig::setClientName("test client");
  RazivClientConfig::setApplicationName("test app");
  RazivUserProperties props;
  props.setProperty("userName", "u");
  props.setProperty("password", "p");
  props.setProperty("auth", "PLAIN");
  props.setProperty("foo", "bar");
  props.setProperty("support_complex_types", "True");
  ts::HandshakeReply reply;
  reply.supportedMethods = std::vector<int32_t>{exec::user::GET_SERVER_META, exec::user::RUN_QUERY};
  m_server.setHandshakeReply(reply);

  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), &props), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(&props), Raziv::CONN_SUCCESS) << client.getError()->m_message;
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client.getError(), nullptr);

  const std::optional<ts::RecordedFrame> frame = m_server.waitForFrame(0, 2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->mode, exec::rpc::REQUEST);
  EXPECT_EQ(frame->rpcType, exec::user::HANDSHAKE);
  EXPECT_GE(frame->coordinationId, 2);
  EXPECT_LE(frame->coordinationId, 1730);
  const auto* request = frame->bodyAs<exec::user::UserToBitHandshake>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->channel(), exec::shared::USER);
  EXPECT_EQ(request->rpc_version(), 5);
  EXPECT_TRUE(request->support_listening());
  EXPECT_TRUE(request->support_timeout());
  EXPECT_TRUE(request->support_complex_types());
  EXPECT_EQ(request->sasl_support(), exec::user::SASL_PRIVACY);
  EXPECT_EQ(request->client_infos().name(), "test client");
  EXPECT_EQ(request->client_infos().application(), "test app");
  EXPECT_EQ(request->client_infos().version(), "1.19.0");
  EXPECT_EQ(request->client_infos().minorversion(), 19u);
  EXPECT_EQ(request->credentials().user_name(), "u");
  // Server-side and unknown names only, in key order: "auth" and "service_host" (filled by
  // connect) stay on the client.
  ASSERT_EQ(request->properties().properties_size(), 4);
  EXPECT_EQ(request->properties().properties(0).key(), "foo");
  EXPECT_EQ(request->properties().properties(1).key(), "password");
  EXPECT_EQ(request->properties().properties(1).value(), "p");
  EXPECT_EQ(request->properties().properties(2).key(), "support_complex_types");
  EXPECT_EQ(request->properties().properties(3).key(), "userName");
  std::string serviceHost;
  EXPECT_EQ(props.getProp("service_host", serviceHost), "127.0.0.1");

  EXPECT_EQ(client.getServerInfos().name(), "Raziv test server");
  EXPECT_EQ(client.getSupportedMethods(),
            (std::vector<exec::user::RpcType>{exec::user::GET_SERVER_META, exec::user::RUN_QUERY}));
}

TEST_F(Connection, HandshakeWithoutPropertiesSendsNeither) {
  ts::HandshakeReply reply;
  reply.authenticationMechanisms = {"PLAIN", "KERBEROS"};
  m_server.setHandshakeReply(reply);

  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  const auto* request = m_server.waitForFrame(0, 2s)->bodyAs<exec::user::UserToBitHandshake>();
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(request->has_properties());
  EXPECT_FALSE(request->has_credentials());
  EXPECT_EQ(client.getServerAuthMechanisms(), (std::vector<std::string>{"plain", "kerberos"}));
}

struct HandshakeCase {
  const char* name;
  std::function<void(ts::TestServer&, RazivUserProperties&)> setUp;
  Raziv::connectionStatus_t status;
  const char* message;  // expected start of the error text
};

// Connects to a new server set up by the case, and expects the case's outcome.
void check(const HandshakeCase& c) {
  SCOPED_TRACE(c.name);
  ts::TestServer server;
  server.start();
  RazivUserProperties props;
  c.setUp(server, props);

  RazivClient client;
  EXPECT_EQ(client.connect(localString(server).c_str(), &props), c.status);
  EXPECT_EQ(client.getError().rfind(c.message, 0), 0u) << client.getError();
}

TEST_F(Connection, HandshakeRepliesAndFaults) {
  auto reply = [](std::function<void(ts::HandshakeReply&)> in_edit) {
    return [in_edit](ts::TestServer& io_server, RazivUserProperties&) {
      ts::HandshakeReply r;
      in_edit(r);
      io_server.setHandshakeReply(r);
    };
  };
  auto fault = [](ts::Fault in_fault) {
    return [in_fault](ts::TestServer& io_server, RazivUserProperties&) {
      io_server.pushFault(in_fault);
    };
  };
  auto property = [](const char* in_name, const char* in_value) {
    return [in_name, in_value](ts::TestServer&, RazivUserProperties& io_props) {
      io_props.setProperty(in_name, in_value);
    };
  };
  ts::Fault oversized = ts::Fault::of(ts::FaultKind::OVERSIZED);
  oversized.oversizeBytes = 2048;
  ts::Fault trickle;
  trickle.bytesPerWrite = 1;

  const HandshakeCase cases[] = {
      {"success", reply([](ts::HandshakeReply&) {}), Raziv::CONN_SUCCESS, ""},
      {"success with an older version", reply([](ts::HandshakeReply& r) {
         r.status = exec::user::SUCCESS;
         r.rpcVersion = 4;
       }),
       Raziv::CONN_SUCCESS, ""},
      {"reply written byte by byte", fault(trickle), Raziv::CONN_SUCCESS, ""},
      {"slow reply within the time-out", fault(ts::Fault::slow(200ms)), Raziv::CONN_SUCCESS, ""},
      {"version mismatch", reply([](ts::HandshakeReply& r) {
         r.status = exec::user::RPC_VERSION_MISMATCH;
         r.rpcVersion = 4;
         r.errorId = "id1";
         r.errorMessage = "old";
       }),
       Raziv::CONN_BAD_RPC_VER,
       "[30016]Handshake failed because of a RPC version mismatch. Expected RPC version 5, got 4. "
       "[Server message was: (id1) old]"},
      {"authentication failed", reply([](ts::HandshakeReply& r) {
         r.status = exec::user::AUTH_FAILED;
         r.errorId = "id2";
         r.errorMessage = "bad password";
       }),
       Raziv::CONN_AUTH_FAILED,
       "[30017]User authentication failed (please check the username and password)."
       "[Server message was: (id2) bad password]"},
      {"unknown failure", reply([](ts::HandshakeReply& r) {
         r.status = exec::user::UNKNOWN_FAILURE;
         r.errorId = "id3";
         r.errorMessage = "boom";
       }),
       Raziv::CONN_HANDSHAKE_FAILED,
       "[30018]Handshake Failed due to an error on the server. [Server message was: (id3) boom]"},
      {"unknown status", reply([](ts::HandshakeReply& r) { r.status = 99; }),
       Raziv::CONN_HANDSHAKE_FAILED, "[30018]Handshake Failed due to an error on the server."},
      {"authentication required", reply([](ts::HandshakeReply& r) {
         r.status = exec::user::AUTH_REQUIRED;
       }),
       Raziv::CONN_AUTH_FAILED,
       "RazivClientImpl::handleAuthentication: Authentication failed. [Details:  Encryption: "
       "disabled, MaxWrappedSize: 65536, WrapSizeLimit: 0, Mechanism: , Error: -4"},
      {"client demands kerberos", property("auth", "kerberos"), Raziv::CONN_AUTH_FAILED,
       "[30024]Client needs a secure connection"},
      {"client demands encryption", property("sasl_encrypt", "TRUE"), Raziv::CONN_AUTH_FAILED,
       "[30024]Client needs a secure connection"},
      {"server closes the connection", fault(ts::Fault::of(ts::FaultKind::CLOSE)),
       Raziv::CONN_HANDSHAKE_FAILED,
       "[30007]Handshake failed because the server killed the connection. Expected RPC version "
       "5."},
      {"zero-length frame", fault(ts::Fault::of(ts::FaultKind::ZERO_LENGTH_FRAME)),
       Raziv::CONN_FAILURE, "[30004]Connection failed with error: No handshake."},
      {"undecodable frame", fault(ts::Fault::of(ts::FaultKind::UNDECODABLE_FRAME)),
       Raziv::CONN_FAILURE, "[30004]Connection failed with error: Cannot decode handshake."},
      {"body that does not parse", fault(ts::Fault::of(ts::FaultKind::CORRUPT_BODY)),
       Raziv::CONN_FAILURE, "[30004]Connection failed with error: Cannot decode handshake."},
      {"reply over the receive buffer", fault(oversized), Raziv::CONN_FAILURE,
       "[30004]Connection failed with error: Handshake message too large."},
      // The time-out still applies while the rest of the reply is awaited.
      {"reply cut short", fault(ts::Fault::of(ts::FaultKind::TRUNCATED)),
       Raziv::CONN_HANDSHAKE_TIMEOUT, "[30015]Handshake Timeout."},
      {"failure record instead of a reply",
       [](ts::TestServer& io_server, RazivUserProperties&) {
         io_server.setHandler(exec::user::HANDSHAKE, [](ts::RequestContext& io_context) {
           exec::shared::RazivPBError error;
           error.set_error_id("e1");
           error.set_message("refused");
           io_context.reply(exec::rpc::RESPONSE_FAILURE, exec::user::HANDSHAKE, error);
         });
       },
       Raziv::CONN_HANDSHAKE_FAILED,
       "[30018]Handshake Failed due to an error on the server. [Server message was: (e1) "
       "refused]"},
  };

  RazivClientConfig::setHandshakeTimeout(1);
  for (const HandshakeCase& c : cases) {
    check(c);
  }
}

// Only an answer whose status lets the connection in connects: an answer without a status, or
// another frame in its place, fails at once.
TEST_F(Connection, NoVerdictIsNoSuccess) {
  auto answer = [](int32_t in_mode, int32_t in_rpcType, exec::user::BitToUserHandshake in_body) {
    return [=](ts::TestServer& io_server, RazivUserProperties&) {
      io_server.setHandler(exec::user::HANDSHAKE, [=](ts::RequestContext& io_context) {
        io_context.reply(in_mode, in_rpcType, in_body);
      });
    };
  };
  exec::user::BitToUserHandshake empty;
  exec::user::BitToUserHandshake versionOnly;
  versionOnly.set_rpc_version(5);
  versionOnly.mutable_server_infos()->set_name("Raziv");
  exec::user::BitToUserHandshake success;
  success.set_status(exec::user::SUCCESS);
  const char* const noStatus =
      "[30004]Connection failed with error: The server's handshake answer has no status.";
  const char* const otherFrame =
      "[30004]Connection failed with error: The server sent another message instead of its "
      "handshake answer.";
  const HandshakeCase cases[] = {
      {"empty answer", answer(exec::rpc::RESPONSE, exec::user::HANDSHAKE, empty),
       Raziv::CONN_HANDSHAKE_FAILED, noStatus},
      {"answer without a status", answer(exec::rpc::RESPONSE, exec::user::HANDSHAKE, versionOnly),
       Raziv::CONN_HANDSHAKE_FAILED, noStatus},
      {"ping", answer(exec::rpc::PING, exec::user::ACK, empty), Raziv::CONN_HANDSHAKE_FAILED,
       otherFrame},
      {"pong", answer(exec::rpc::PONG, exec::user::ACK, empty), Raziv::CONN_HANDSHAKE_FAILED,
       otherFrame},
      {"success as a request", answer(exec::rpc::REQUEST, exec::user::HANDSHAKE, success),
       Raziv::CONN_HANDSHAKE_FAILED, otherFrame},
      {"success of another rpc type", answer(exec::rpc::RESPONSE, exec::user::ACK, success),
       Raziv::CONN_HANDSHAKE_FAILED, otherFrame},
      {"success", answer(exec::rpc::RESPONSE, exec::user::HANDSHAKE, success), Raziv::CONN_SUCCESS,
       ""},
  };
  // Refused on the answer itself: a wait for the time-out would end in 30015 instead. A reply
  // written byte by byte takes many times its quiet time on a loaded machine.
  RazivClientConfig::setHandshakeTimeout(60);
  for (const HandshakeCase& c : cases) {
    check(c);
  }
}

TEST_F(Connection, SilentServerEndsTheHandshakeAtTheTimeOut) {
  RazivClientConfig::setHandshakeTimeout(1);
  m_server.pushFault(ts::Fault::of(ts::FaultKind::NO_REPLY));

  RazivClientImpl client;
  // Taken before the connect: the handshake's clock may start there, and a loaded machine can
  // leave any time between the connect and the wait.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  EXPECT_EQ(client.validateHandshake(nullptr), Raziv::CONN_HANDSHAKE_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  ASSERT_NE(client.getError(), nullptr);
  EXPECT_EQ(client.getError()->m_message, "[30015]Handshake Timeout.");
  EXPECT_EQ(client.getError()->m_errorCode, 105u);
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));
}

TEST_F(Connection, ChannelFailuresAndUnsupportedRoutes) {
  const std::string refused = "local=127.0.0.1:" + std::to_string(closedPort());
  struct Case {
    std::string connectString;
    const char* property;
    Raziv::connectionStatus_t status;
    std::string message;
  };
  const Case cases[] = {
      {refused, nullptr, Raziv::CONN_FAILURE,
       "[30001]Connection failure. Host:127.0.0.1 port:" + refused.substr(16) + ". Error: "},
      {"local=no-such-host.invalid:31010", nullptr, Raziv::CONN_HOSTNAME_RESOLUTION_ERROR,
       "[30002]Socket connection failure with the following exception: resolve"},
      {"local=127.0.0.1", nullptr, Raziv::CONN_INVALID_INPUT,
       "[30003]Unknown protocol: <invalid_string>."},
      // TLS without a certificate file to trust.
      {localString(m_server), "enableTLS", Raziv::CONN_FAILURE,
       "[30022]SSL certificate file  could not be loaded (exception message: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectString);
    RazivUserProperties props;
    if (c.property != nullptr) {
      props.setProperty(c.property, "true");
    }
    RazivClient client;
    EXPECT_EQ(client.connect(c.connectString.c_str(), &props), c.status);
    EXPECT_EQ(client.getError().rfind(c.message, 0), 0u) << client.getError();
  }
  // No attempt reached the handshake.
  EXPECT_EQ(m_server.frameCount(), 0u);

  // Only the exact value "true" asks for TLS.
  RazivUserProperties props;
  props.setProperty("enableTLS", "TRUE");
  RazivClient client;
  EXPECT_EQ(client.connect(localString(m_server).c_str(), &props), Raziv::CONN_SUCCESS);
}

TEST_F(Connection, HostAndPortFormAndServiceHostDefault) {
  RazivUserProperties props;
  props.setProperty("service_host", "kept.example");
  RazivClientImpl client;
  const std::string port = std::to_string(m_server.port());
  ASSERT_EQ(client.connect("127.0.0.1", port.c_str(), &props), Raziv::CONN_SUCCESS);
  std::string serviceHost;
  EXPECT_EQ(props.getProp("service_host", serviceHost), "kept.example");

  // A second connect keeps the open connection and says so.
  EXPECT_EQ(client.connect("127.0.0.1", port.c_str(), &props), Raziv::CONN_ALREADYCONNECTED);
  EXPECT_EQ(client.getError()->m_message, "[30020]This client is already connected to a server.");
  EXPECT_TRUE(client.Active());

  // The handshake happens once; a second one would compete with the listener thread.
  ASSERT_EQ(client.validateHandshake(&props), Raziv::CONN_SUCCESS);
  EXPECT_EQ(client.validateHandshake(&props), Raziv::CONN_ALREADYCONNECTED);
  EXPECT_TRUE(client.Active());
}

TEST_F(Connection, TheIdleLinkIsWatchedFromTheConnectOnWithoutWaitingForASender) {
  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  // Begun on the connecting thread before the handshake returned, not left to the listener.
  EXPECT_TRUE(RazivClientImplTestPeer::isIdleWatched(client));
  // The bytes of an answer wake the watch while the request's sender may still hold the lock.
  EXPECT_TRUE(RazivClientImplTestPeer::wokenWatchEndsWhileSending(client));
  EXPECT_TRUE(client.Active());
}

TEST_F(Connection, AMetWaitEndsWithoutTheLockTheListenerStillHolds) {
  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  const Raziv::RazivClientQueryHandle handle(client, 1, "", nullptr, exec::user::QUERY_HANDLE);
  EXPECT_TRUE(RazivClientImplTestPeer::metWaitEndsWhileTheListenerHoldsTheLock(client, handle));
  EXPECT_TRUE(client.Active());
}

TEST_F(Connection, HeartbeatsFollowTheConfiguredPeriodAndPongsAreRead) {
  RazivClientConfig::setHeartbeatFrequency(1);
  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  const auto connected = std::chrono::steady_clock::now();
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  EXPECT_TRUE(RazivClientImplTestPeer::hasListenerThread(client));

  const std::optional<ts::RecordedFrame> ping = m_server.waitForFrame(1, 5s);
  ASSERT_TRUE(ping);
  EXPECT_GE(std::chrono::steady_clock::now() - connected, 900ms);
  EXPECT_EQ(ping->mode, exec::rpc::PING);
  EXPECT_EQ(ping->rpcType, exec::user::ACK);
  EXPECT_EQ(ping->coordinationId, 0);
  const auto* ack = ping->bodyAs<exec::rpc::Ack>();
  ASSERT_NE(ack, nullptr);
  EXPECT_TRUE(ack->ok());

  // The PONG is read and settles the count; the heartbeat keeps going.
  EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  client.waitForResults();
  const std::optional<ts::RecordedFrame> second = m_server.waitForFrame(2, 5s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mode, exec::rpc::PING);
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client.getError(), nullptr);
}

TEST_F(Connection, FailedHeartbeatWriteDropsTheConnection) {
  RazivClientConfig::setHeartbeatFrequency(1);
  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  // The first heartbeat is answered, and with nothing awaited no read is outstanding. With the
  // wait on the idle link ended too, the server hanging up after the writes are shut goes
  // unnoticed until the next PING fails.
  const std::optional<ts::RecordedFrame> ping = m_server.waitForFrame(1, 5s);
  ASSERT_TRUE(ping);
  ASSERT_EQ(ping->mode, exec::rpc::PING);
  ASSERT_TRUE(
      eventually([&] { return RazivClientImplTestPeer::shutdownWritesUnwatched(client); }));

  // The error is recorded before the connection shows as closed, and it is the only one: the
  // object stays valid while this test reads it.
  ASSERT_TRUE(eventually([&] { return !client.Active(); }));
  const Raziv::RazivClientError* error = client.getError();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(client), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.getError(), error);
  EXPECT_EQ(error->m_status, 1u);
  EXPECT_EQ(error->m_errorCode, 101u);
  EXPECT_EQ(error->m_message, "[30032]Communication error. Connection to razivnode lost.");
}

TEST_F(Connection, ServerLossIsNoticedByThePendingRead) {
  RazivClientConfig::setHeartbeatFrequency(1);
  m_server.setConnectionFault(0, ts::Fault::of(ts::FaultKind::CLOSE).forMode(exec::rpc::PING));
  RazivClientImpl client;
  ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  EXPECT_TRUE(eventually([&] { return !client.Active(); }));
  client.waitForResults();
}

TEST_F(Connection, TearDownEndsAReadStuckInsideAFrame) {
  RazivClientConfig::setHeartbeatFrequency(1);
  m_server.setConnectionFault(0,
                              ts::Fault::of(ts::FaultKind::TRUNCATED).forMode(exec::rpc::PING));
  auto client = std::make_unique<RazivClientImpl>();
  ASSERT_EQ(client->connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(client->validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  ASSERT_TRUE(m_server.waitForFrame(1, 5s));
  // Give the listener time to block on the PONG's missing byte.
  std::this_thread::sleep_for(200ms);
  client.reset();
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));
}

TEST_F(Connection, TearDownClosesAndJoinsWhileTheListenerRuns) {
  RazivClientConfig::setHeartbeatFrequency(1);
  {
    RazivClient client;
    ASSERT_EQ(client.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_TRUE(m_server.waitForFrame(1, 5s));  // the listener thread is busy with heartbeats
  }
  EXPECT_TRUE(m_server.waitForClosedConnections(1, 5s));

  RazivClient closed;
  ASSERT_EQ(closed.connect(localString(m_server).c_str(), nullptr), Raziv::CONN_SUCCESS);
  closed.close();
  closed.close();
  EXPECT_TRUE(m_server.waitForClosedConnections(2, 5s));

  // Never connected: nothing to close, no thread to join.
  RazivClient idle;
  EXPECT_EQ(idle.getError(), "");
}

}  // namespace
