/*
 * Tests the server over real connections: a raw client writes frames, and the test compares both
 * what comes back and what the server recorded. Handshake, heartbeat, refusal, handler,
 * concurrency, damaged input and shutdown are covered. The server numbers recorded frames across
 * all its connections, so the index given to waitForFrame() depends on how many frames the test
 * has sent before. Scripts, handlers and faults are set on the server before the client sends the
 * frame they are meant for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GeneralRPC.pb.h"
#include "RawClient.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using RazivTest::frameOf;
using RazivTest::RawClient;
using namespace std::chrono_literals;

namespace {

// Takes ints so that values from 0x80 up need no cast in the braces. Zero bytes are kept, whereas
// a string built from a literal would end at the first one.
std::string bytes(std::initializer_list<int> in_values) {
  std::string out;
  for (int value : in_values) {
    out.push_back(static_cast<char>(value));
  }
  return out;
}

exec::user::UserToBitHandshake handshakeRequest(int32_t in_rpcVersion = 5) {
  exec::user::UserToBitHandshake request;
  request.set_channel(exec::shared::USER);
  request.set_rpc_version(in_rpcVersion);
  request.set_support_listening(true);
  request.mutable_client_infos()->set_name("test client");
  return request;
}

exec::rpc::Ack okAck() {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  return ack;
}

// Sends a handshake and returns the parsed answer.
exec::user::BitToUserHandshake handshake(RawClient& io_client, int32_t in_rpcVersion = 5) {
  io_client.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 1,
                         handshakeRequest(in_rpcVersion)));
  std::optional<exec::rpc::CompleteRpcMessage> frame = io_client.readFrame();
  exec::user::BitToUserHandshake reply;
  // EXPECT is used because ASSERT cannot return from a function that yields a value. Without a
  // frame the test is marked failed and the caller gets an empty reply.
  EXPECT_TRUE(frame && reply.ParseFromString(frame->protobuf_body()));
  return reply;
}

// A new server is started for each test, so recorded frames count from 0 again. Clients are locals
// of the test body and are destroyed before m_server.
class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override { m_server.start(); }
  TestServer m_server;
};

}  // namespace

TEST_F(TestServerTest, HandWrittenHandshakeGetsTheScriptedReply) {
  HandshakeReply script;
  script.status = exec::user::AUTH_REQUIRED;
  script.serverName = "node-a";
  script.serverVersion = "2.0.1";
  script.majorVersion = 2;
  script.minorVersion = 0;
  script.patchVersion = 1;
  script.authenticationMechanisms = {"PLAIN", "KERBEROS"};
  // The number 14 is given bare here and must come back as GET_CATALOGS below.
  script.supportedMethods = std::vector<int32_t>{exec::user::GET_SERVER_META, 14};
  script.encrypted = true;
  script.maxWrappedSize = 65536;
  m_server.setHandshakeReply(script);

  // The request as a client builds it with heartbeats on, client name "c", no application.
  const std::string request =
      bytes({0x08, 0x02, 0x10, 0x01, 0x18, 0x05, 0x30, 0x00, 0x38, 0x01, 0x42, 0x13, 0x0A, 0x01,
             0x63, 0x12, 0x06}) +
      "1.19.0" + bytes({0x18, 0x01, 0x20, 0x13, 0x28, 0x00, 0x32, 0x00, 0x48, 0x02});
  // 17 bytes, the 6 of the version text and 10 more make 33, which is the 0x21 written as the
  // body's length below. Changing the request means changing that byte and the nested length 0x13
  // as well.
  ASSERT_EQ(request.size(), 33u);
  const std::string header = bytes({0x08, 0x00, 0x10, 0x05, 0x18, 0x00});
  const std::string frameBody = bytes({0x0A, 0x06}) + header + bytes({0x12, 0x21}) + request;
  RawClient client(m_server.port());
  // The frame body is 2 + 6 + 2 + 33 = 43 bytes. A single byte serves as the varint prefix only
  // while that size stays below 128.
  client.send(bytes({static_cast<int>(frameBody.size())}) + frameBody);

  std::optional<exec::rpc::CompleteRpcMessage> frame = client.readFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header().mode(), exec::rpc::RESPONSE);
  EXPECT_EQ(frame->header().rpc_type(), exec::user::HANDSHAKE);
  EXPECT_EQ(frame->header().coordination_id(), 5);
  EXPECT_FALSE(frame->has_raw_body());
  exec::user::BitToUserHandshake reply;
  ASSERT_TRUE(reply.ParseFromString(frame->protobuf_body()));
  EXPECT_EQ(reply.status(), exec::user::AUTH_REQUIRED);
  EXPECT_EQ(reply.rpc_version(), 5);
  EXPECT_EQ(reply.server_infos().name(), "node-a");
  EXPECT_EQ(reply.server_infos().version(), "2.0.1");
  EXPECT_EQ(reply.server_infos().majorversion(), 2u);
  EXPECT_EQ(reply.server_infos().patchversion(), 1u);
  ASSERT_EQ(reply.authenticationmechanisms_size(), 2);
  EXPECT_EQ(reply.authenticationmechanisms(1), "KERBEROS");
  ASSERT_EQ(reply.supported_methods_size(), 2);
  EXPECT_EQ(reply.supported_methods(0), exec::user::GET_SERVER_META);
  EXPECT_EQ(reply.supported_methods(1), exec::user::GET_CATALOGS);
  EXPECT_TRUE(reply.encrypted());
  EXPECT_EQ(reply.maxwrappedsize(), 65536);

  std::optional<RecordedFrame> recorded = m_server.waitForFrame(0, 5s);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(recorded->valid);
  EXPECT_EQ(recorded->mode, exec::rpc::REQUEST);
  EXPECT_EQ(recorded->rpcType, exec::user::HANDSHAKE);
  EXPECT_EQ(recorded->coordinationId, 5);
  // The recorded body must equal the sent bytes exactly, which a decoded and re-encoded message
  // would not prove.
  EXPECT_EQ(recorded->body, request);
  const auto* decoded = recorded->bodyAs<exec::user::UserToBitHandshake>();
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->client_infos().name(), "c");
  EXPECT_EQ(decoded->sasl_support(), exec::user::SASL_PRIVACY);
}

TEST_F(TestServerTest, HandshakeStatus) {
  struct Case {
    std::optional<int32_t> scripted;
    int32_t clientVersion;
    bool hasStatus;  // false: the status travels as an unknown field
    int32_t status;
  };
  // Without a scripted status the client's version decides: 5 gives SUCCESS and 4 gives
  // RPC_VERSION_MISMATCH. A scripted status wins over the version. The value 9 is not in the
  // client's enum, so the parser does not set the field.
  const std::vector<Case> cases = {
      {std::nullopt, 5, true, exec::user::SUCCESS},
      {std::nullopt, 4, true, exec::user::RPC_VERSION_MISMATCH},
      {exec::user::UNKNOWN_FAILURE, 5, true, exec::user::UNKNOWN_FAILURE},
      {9, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientVersion);
    HandshakeReply script;
    script.status = c.scripted;
    m_server.setHandshakeReply(script);
    // Each case needs its own connection, since a second handshake on the same one is refused.
    RawClient client(m_server.port());
    const exec::user::BitToUserHandshake reply = handshake(client, c.clientVersion);
    EXPECT_EQ(reply.has_status(), c.hasStatus);
    if (c.hasStatus) {
      EXPECT_EQ(reply.status(), c.status);
    } else {
      // The parser keeps the unrecognised value among the unknown fields and writes it out again.
      // 0x18 is the key of field 3 as a varint (3 * 8 + 0), followed by the value 9.
      EXPECT_EQ(reply.SerializeAsString().find(bytes({0x18, 0x09})) != std::string::npos, true);
    }
  }
}

TEST_F(TestServerTest, PingGetsPongOnAnyConnection) {
  RawClient client(m_server.port());
  // Heartbeats are answered before and after the handshake alike.
  for (int round = 0; round < 2; ++round) {
    client.send(frameOf(exec::rpc::PING, exec::user::ACK, 0, okAck()));
    std::optional<exec::rpc::CompleteRpcMessage> pong = client.readFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->header().mode(), exec::rpc::PONG);
    EXPECT_EQ(pong->header().coordination_id(), 0);
    exec::rpc::Ack ack;
    ASSERT_TRUE(ack.ParseFromString(pong->protobuf_body()));
    EXPECT_TRUE(ack.ok());
    // The first round pings before any handshake and the second after it. The helper also reads
    // the handshake's reply, so the next frame is the second PONG.
    if (round == 0) {
      handshake(client);
    }
  }
  std::optional<RecordedFrame> ping = m_server.waitForFrame(0, 5s);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->mode, exec::rpc::PING);
  ASSERT_NE(ping->bodyAs<exec::rpc::Ack>(), nullptr);
  EXPECT_TRUE(ping->bodyAs<exec::rpc::Ack>()->ok());
}

TEST_F(TestServerTest, RefusedRequestsGetAFailureAndAcknowledgementsNothing) {
  RawClient client(m_server.port());
  // An ASSERT in here leaves only the lambda, so the test goes on with the next call.
  auto expectFailure = [&](int32_t in_type, int32_t in_id, const std::string& in_text) {
    exec::user::GetCatalogsReq request;
    // The same empty body goes out under whatever type is asked for; these requests are refused
    // for their type or their order.
    client.send(frameOf(exec::rpc::REQUEST, in_type, in_id, request));
    std::optional<exec::rpc::CompleteRpcMessage> answer = client.readFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header().mode(), exec::rpc::RESPONSE_FAILURE);
    EXPECT_EQ(answer->header().rpc_type(), in_type);
    EXPECT_EQ(answer->header().coordination_id(), in_id);
    exec::shared::RazivPBError error;
    ASSERT_TRUE(error.ParseFromString(answer->protobuf_body()));
    EXPECT_NE(error.message().find(in_text), std::string::npos) << error.message();
  };
  expectFailure(exec::user::GET_CATALOGS, 3, "handshake must come first");
  handshake(client);
  expectFailure(exec::user::GET_QUERY_PLAN_FRAGMENTS, 4, "Unsupported RPC type 12");
  expectFailure(exec::user::HANDSHAKE, 5, "already done");

  // An acknowledgement is recorded but not answered: the next frame back is the PONG.
  client.send(frameOf(exec::rpc::RESPONSE, exec::user::ACK, 77, okAck()));
  client.send(frameOf(exec::rpc::PING, exec::user::ACK, 0, okAck()));
  std::optional<exec::rpc::CompleteRpcMessage> next = client.readFrame();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->header().mode(), exec::rpc::PONG);
  // Frames 0 to 3 are the early catalog request, the handshake and the two refused requests; the
  // acknowledgement is therefore frame 4 and the ping frame 5.
  std::optional<RecordedFrame> ack = m_server.waitForFrame(4, 5s);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->mode, exec::rpc::RESPONSE);
  EXPECT_EQ(ack->coordinationId, 77);
  EXPECT_NE(ack->bodyAs<exec::rpc::Ack>(), nullptr);
}

TEST_F(TestServerTest, AddedHandlerServesItsTypeAndIsAdvertised) {
  m_server.setHandler(exec::user::RUN_QUERY, [](RequestContext& io_context) {
    const auto* query = io_context.request().bodyAs<exec::user::RunQuery>();
    exec::shared::QueryId id;
    // The id reports what the handler saw: 11 if the request was decoded and held the expected
    // text, otherwise -1.
    id.set_part1(query != nullptr && query->plan() == "select 1" ? 11 : -1);
    id.set_part2(22);
    io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, id);
  });
  RawClient client(m_server.port());
  const exec::user::BitToUserHandshake reply = handshake(client);
  // The replaced handler is still advertised, beside the other requests served.
  const std::vector<int32_t> advertised(reply.supported_methods().begin(),
                                        reply.supported_methods().end());
  // The order counts in this comparison: the server lists its types ascending, and HANDSHAKE is
  // left out.
  EXPECT_EQ(advertised,
            (std::vector<int32_t>{exec::user::RUN_QUERY, exec::user::CANCEL_QUERY,
                                  exec::user::GET_SERVER_META, exec::user::GET_CATALOGS,
                                  exec::user::GET_SCHEMAS, exec::user::GET_TABLES,
                                  exec::user::GET_COLUMNS, exec::user::CREATE_PREPARED_STATEMENT}));

  exec::user::RunQuery query;
  query.set_type(exec::shared::SQL);
  query.set_plan("select 1");
  client.send(frameOf(exec::rpc::REQUEST, exec::user::RUN_QUERY, 9, query));
  std::optional<exec::rpc::CompleteRpcMessage> answer = client.readFrame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header().rpc_type(), exec::user::QUERY_HANDLE);
  EXPECT_EQ(answer->header().coordination_id(), 9);
  exec::shared::QueryId id;
  ASSERT_TRUE(id.ParseFromString(answer->protobuf_body()));
  EXPECT_EQ(id.part1(), 11);
}

TEST_F(TestServerTest, ServesSeveralConnectionsAtOnce) {
  constexpr int CLIENTS = 8;
  std::vector<std::future<bool>> results;
  for (int i = 0; i < CLIENTS; ++i) {
    // The futures are stored because the destructor of one from std::async waits for its task;
    // dropping them here would run the clients one after another.
    results.push_back(std::async(std::launch::async, [this, i] {
      RawClient client(m_server.port());
      // Each client has its own id, 100 to 107, so a reply sent to the wrong connection would be
      // noticed.
      client.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 100 + i, handshakeRequest()));
      std::optional<exec::rpc::CompleteRpcMessage> reply = client.readFrame();
      client.send(frameOf(exec::rpc::PING, exec::user::ACK, 0, okAck()));
      std::optional<exec::rpc::CompleteRpcMessage> pong = client.readFrame();
      return reply && reply->header().coordination_id() == 100 + i && pong &&
             pong->header().mode() == exec::rpc::PONG;
    }));
  }
  for (auto& result : results) {
    EXPECT_TRUE(result.get());
  }
  ASSERT_TRUE(m_server.waitForClosedConnections(CLIENTS, 5s));
  EXPECT_EQ(m_server.connectionCount(), static_cast<size_t>(CLIENTS));
  const std::vector<RecordedFrame> frames = m_server.frames();
  // Each client sends a handshake and a ping, so 8 clients leave 16 frames, spread over 8 distinct
  // connection numbers.
  ASSERT_EQ(frames.size(), 2u * CLIENTS);
  std::set<size_t> connections;
  for (const RecordedFrame& frame : frames) {
    connections.insert(frame.connection);
  }
  EXPECT_EQ(connections.size(), static_cast<size_t>(CLIENTS));
}

TEST_F(TestServerTest, WaitForFrameTimesOutThenSeesALateFrame) {
  EXPECT_FALSE(m_server.waitForFrame(0, 20ms));
  std::thread late([this] {
    RawClient client(m_server.port());
    client.send(frameOf(exec::rpc::PING, exec::user::ACK, 0, okAck()));
    // Waits for the PONG so that the client does not close its connection before the server has
    // answered.
    client.readFrame();
  });
  std::optional<RecordedFrame> frame = m_server.waitForFrame(0, 5s);
  // Joined before the ASSERT, which may return early: destroying a thread that is still joinable
  // ends the whole process.
  late.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->mode, exec::rpc::PING);
}

TEST_F(TestServerTest, InvalidFramesAreRecordedAndCloseTheConnection) {
  struct Case {
    std::string input;
    std::string error;
  };
  // Five bytes that all have the continuation bit never finish a prefix. FF FF FF FF 0F decodes to
  // 4294967295, far above the cap of 67108864. The third input declares 2 bytes, but they start
  // with the body's tag 0x12 instead of the header's 0x0A. The last declares an empty frame, which
  // has no header either.
  const std::vector<Case> cases = {
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80}), "invalid length prefix"},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "exceeds the limit"},
      {bytes({0x02, 0x12, 0x00}), "undecodable frame"},
      {bytes({0x00}), "undecodable frame"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    RawClient client(m_server.port());
    client.send(cases[i].input);
    EXPECT_TRUE(client.closedByPeer());
    // Each case sends one bad frame on a new connection, so case i is also recorded frame i.
    std::optional<RecordedFrame> frame = m_server.waitForFrame(i, 5s);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->valid);
    EXPECT_NE(frame->error.find(cases[i].error), std::string::npos) << frame->error;
  }
}

TEST_F(TestServerTest, StopEndsIdleAndWaitingConnections) {
  RawClient idle(m_server.port());
  RawClient waiting(m_server.port());
  handshake(waiting);
  // Pushed after the handshake, so that the delay falls on the ping's answer. Five minutes is far
  // beyond the 30 seconds allowed below, so stop() has to cut the wait short to pass.
  m_server.pushFault(Fault::slow(std::chrono::minutes(5)));
  waiting.send(frameOf(exec::rpc::PING, exec::user::ACK, 0, okAck()));
  ASSERT_TRUE(m_server.waitForFrame(1, 5s));
  // The idle client sends nothing, so this is the one sign that the server has taken its
  // connection before stop() is called.
  ASSERT_TRUE(m_server.waitForConnections(2, 5s));

  // A hang here would fail the test rather than block it until the suite's time-out.
  auto stopped = std::async(std::launch::async, [this] { m_server.stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(m_server.running());
  EXPECT_TRUE(idle.closedByPeer());
  EXPECT_TRUE(waiting.closedByPeer());
  EXPECT_EQ(m_server.closedConnectionCount(), 2u);
  m_server.stop();  // a second stop is harmless
}

// Uses no fixture, because the fixture would already have started its server and the test needs to
// make the first start itself.
TEST(TestServerLifecycle, ReportsTheBoundPortAndRefusesASecondStart) {
  TestServer server;
  server.start();
  EXPECT_NE(server.port(), 0);
  EXPECT_THROW(server.start(), std::logic_error);

  // The port is taken now, so a second server on it cannot listen.
  TestServer clash(server.port());
  EXPECT_THROW(clash.start(), std::system_error);
}
