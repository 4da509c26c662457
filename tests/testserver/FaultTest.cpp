#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "GeneralRPC.pb.h"
#include "RawClient.h"
#include "User.pb.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using RazivTest::frameOf;
using RazivTest::RawClient;
using namespace std::chrono_literals;

namespace {

exec::rpc::Ack faultOkAck() {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  return ack;
}

void ping(RawClient& io_client, int32_t in_id) {
  io_client.send(frameOf(exec::rpc::PING, exec::user::ACK, in_id, faultOkAck()));
}

// The next frame is the PONG of the ping with in_id, whole and intact.
void expectPong(RawClient& io_client, int32_t in_id) {
  std::optional<exec::rpc::CompleteRpcMessage> frame = io_client.readFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header().mode(), exec::rpc::PONG);
  EXPECT_EQ(frame->header().coordination_id(), in_id);
  exec::rpc::Ack ack;
  EXPECT_TRUE(ack.ParseFromString(frame->protobuf_body()) && ack.ok());
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { m_server.start(); }
  TestServer m_server;
};

}  // namespace

// Each fault as a client sees it on the wire. A queued fault is used once: the ping after the
// faulty one is answered normally, unless the connection is gone.
TEST_F(FaultTest, EachFaultIsVisibleOnTheWire) {
  struct Case {
    const char* name;
    Fault fault;
    std::function<void(RawClient&)> check;  // runs after ping 1 was sent
    bool connectionSurvives;
  };
  Fault oversized = Fault::of(FaultKind::OVERSIZED);
  oversized.oversizeBytes = 5000;
  Fault trickled;
  trickled.bytesPerWrite = 1;

  const std::vector<Case> cases = {
      {"no reply", Fault::of(FaultKind::NO_REPLY), [](RawClient&) {}, true},
      {"close", Fault::of(FaultKind::CLOSE),
       [](RawClient& io_client) { EXPECT_TRUE(io_client.closedByPeer()); }, false},
      {"zero length", Fault::of(FaultKind::ZERO_LENGTH_FRAME),
       [](RawClient& io_client) { EXPECT_EQ(io_client.read(1), std::string(1, '\0')); }, true},
      {"undecodable frame", Fault::of(FaultKind::UNDECODABLE_FRAME),
       [](RawClient& io_client) {
         // A frame body must open with the header field, tag 0x0A.
         std::optional<std::string> body = io_client.readFrameBody();
         ASSERT_TRUE(body);
         ASSERT_FALSE(body->empty());
         EXPECT_NE((*body)[0], '\x0A');
       },
       true},
      {"corrupt body", Fault::of(FaultKind::CORRUPT_BODY),
       [](RawClient& io_client) {
         std::optional<exec::rpc::CompleteRpcMessage> frame = io_client.readFrame();
         ASSERT_TRUE(frame);
         EXPECT_EQ(frame->header().mode(), exec::rpc::PONG);
         exec::rpc::Ack ack;
         EXPECT_FALSE(ack.ParseFromString(frame->protobuf_body()));
       },
       true},
      {"oversized", oversized,
       [](RawClient& io_client) {
         std::optional<std::string> body = io_client.readFrameBody();
         ASSERT_TRUE(body);
         EXPECT_GE(body->size() + 2, 5000u);  // a two-byte length prefix
         exec::rpc::CompleteRpcMessage frame;
         ASSERT_TRUE(frame.ParseFromString(*body));
         exec::rpc::Ack ack;
         EXPECT_TRUE(ack.ParseFromString(frame.protobuf_body()) && ack.ok());
       },
       true},
      {"trickled", trickled, [](RawClient& io_client) { expectPong(io_client, 1); }, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(m_server.port());
    m_server.pushFault(c.fault);
    ping(client, 1);
    c.check(client);
    if (c.connectionSurvives) {
      ping(client, 2);
      expectPong(client, 2);
    }
  }
}

TEST_F(FaultTest, SlowReplyComesAfterTheDelay) {
  RawClient client(m_server.port());
  m_server.pushFault(Fault::slow(200ms));
  const auto start = std::chrono::steady_clock::now();
  ping(client, 1);
  expectPong(client, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST_F(FaultTest, FaultsKeepToTheirConnectionAndType) {
  // Connection 0 never answers a handshake; a queued fault waits for the type it names.
  m_server.setConnectionFault(0, Fault::of(FaultKind::NO_REPLY).forRpcType(exec::user::HANDSHAKE));
  m_server.pushFault(Fault::of(FaultKind::CLOSE).forRpcType(exec::user::RUN_QUERY));

  RawClient first(m_server.port());
  exec::user::UserToBitHandshake request;
  request.set_rpc_version(5);
  for (int32_t id : {1, 2}) {
    first.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, id, request));
    ping(first, 10 + id);
    expectPong(first, 10 + id);  // no handshake answer came before it
  }

  RawClient second(m_server.port());
  second.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 3, request));
  std::optional<exec::rpc::CompleteRpcMessage> reply = second.readFrame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header().coordination_id(), 3);

  // The queued fault was kept for RUN_QUERY and is used by it.
  exec::user::RunQuery query;
  second.send(frameOf(exec::rpc::REQUEST, exec::user::RUN_QUERY, 4, query));
  EXPECT_TRUE(second.closedByPeer());

  m_server.clearFaults();
  RawClient third(m_server.port());
  ping(third, 5);
  expectPong(third, 5);
}

TEST_F(FaultTest, TruncatedQueryAnswerIsFollowedByNothing) {
  RawClient client(m_server.port());
  exec::user::UserToBitHandshake handshake;
  handshake.set_rpc_version(5);
  client.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 1, handshake));
  ASSERT_TRUE(client.readFrame());

  // Without the fault this query sends its data and its result right after the handle.
  m_server.pushFault(Fault::of(FaultKind::TRUNCATED).forRpcType(exec::user::RUN_QUERY));
  exec::user::RunQuery query;
  query.set_type(exec::shared::SQL);
  query.set_plan("SELECT n FROM numbers WHERE n <= 3");
  client.send(frameOf(exec::rpc::REQUEST, exec::user::RUN_QUERY, 2, query));

  // The handle's length prefix, then all of its body but the last byte.
  std::optional<std::string> prefix = client.read(1);
  ASSERT_TRUE(prefix);
  const uint8_t length = static_cast<uint8_t>((*prefix)[0]);
  ASSERT_LT(length, 0x80) << "a query handle fits a one-byte prefix";
  ASSERT_TRUE(client.read(length - 1u));
  EXPECT_FALSE(client.readable(300));
}
