// The test server's side of the SASL exchange, driven by the raw client.
#include <gtest/gtest.h>

#include <string>

#include "GeneralRPC.pb.h"
#include "RawClient.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"
#include "testserver/TestServer.h"

using namespace Raziv::TestServer;
using RazivTest::frameOf;
using RazivTest::RawClient;

namespace {

// Handshakes and authenticates one connection with PLAIN; returns the final SASL status.
exec::shared::SaslStatus authenticate(uint16_t in_port, const std::string& in_password) {
  RawClient client(in_port);
  exec::user::UserToBitHandshake request;
  request.set_channel(exec::shared::USER);
  request.set_rpc_version(5);
  client.send(frameOf(exec::rpc::REQUEST, exec::user::HANDSHAKE, 1, request));
  if (!client.readFrame()) {
    return exec::shared::SASL_UNKNOWN;
  }
  exec::shared::SaslMessage start;
  start.set_mechanism("PLAIN");
  start.set_data(std::string("\0alice\0", 7) + in_password);
  start.set_status(exec::shared::SASL_START);
  client.send(frameOf(exec::rpc::REQUEST, exec::user::SASL_MESSAGE, 2, start));
  std::optional<exec::rpc::CompleteRpcMessage> frame = client.readFrame();
  exec::shared::SaslMessage reply;
  if (!frame || !reply.ParseFromString(frame->protobuf_body())) {
    return exec::shared::SASL_UNKNOWN;
  }
  return reply.status();
}

void configure(TestServer& io_server) {
  SaslSettings settings;
  settings.passwords = {{"alice", "secret"}};
  io_server.setSasl(settings);
  HandshakeReply reply;
  reply.status = exec::user::AUTH_REQUIRED;
  reply.authenticationMechanisms = {"plain"};
  io_server.setHandshakeReply(reply);
}

}  // namespace

// The SASL library is set up once per process, by the first server that authenticates; servers
// started after that one is gone must authenticate as well (and touch none of its memory).
TEST(SaslServerTest, ServersOneAfterAnotherEachAuthenticate) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("server " + std::to_string(round));
    TestServer server;
    configure(server);
    server.start();
    EXPECT_EQ(authenticate(server.port(), "secret"), exec::shared::SASL_SUCCESS);
    EXPECT_EQ(authenticate(server.port(), "wrong"), exec::shared::SASL_FAILED);
  }
}
