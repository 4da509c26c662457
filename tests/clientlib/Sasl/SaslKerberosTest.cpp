/*
 * Checks that a Kerberos-authenticated connection returns the same rows as an unauthenticated one,
 * both with and without SASL encryption. The unauthenticated run comes first and supplies the
 * expected column; the server's handshake reply is then changed for each authenticated run.
 */
#include <memory>
#include <string>
#include <vector>

#include "KdcRealm.h"
#include "SaslTestSupport.h"

namespace {

using namespace SaslTest;
using Raziv::RazivClientImpl;
using Raziv::RazivUserProperties;

// The fixed order lets two runs be compared row by row.
const char* const SQL = "SELECT n FROM numbers WHERE n <= 300 ORDER BY n";

// One realm for the whole group: both runs below share it.
class SaslKerberos : public SaslFixture {
 protected:
  static void SetUpTestSuite() { s_realm = std::make_unique<SecurityTest::KdcRealm>(); }
  static void TearDownTestSuite() { s_realm.reset(); }

  // A failed wait leaves only this helper, not the calling test, which goes on to its own checks.
  void runQuery(RazivClientImpl& io_client, Collector& out_collector) {
    auto* handle = io_client.SubmitQuery(exec::shared::SQL, SQL, collect, &out_collector);
    ASSERT_TRUE(out_collector.waitEnded());
    EXPECT_TRUE(out_collector.errors.empty());
    io_client.freeQueryResources(handle);
  }

  static std::unique_ptr<SecurityTest::KdcRealm> s_realm;
};

// A static data member that is not inline needs this definition outside the class.
std::unique_ptr<SecurityTest::KdcRealm> SaslKerberos::s_realm;

TEST_F(SaslKerberos, WithAndWithoutTheSecurityLayerAQueryGivesThePlainResult) {
  Collector plain;
  {
    RazivClientImpl client;
    QueryFixture::connect(client);
    runQuery(client, plain);
  }
  // Without this, two empty results would compare as equal.
  ASSERT_FALSE(plain.firstColumn.empty());

  for (const bool layer : {false, true}) {
    SCOPED_TRACE(layer ? "with the layer" : "without the layer");
    ts::HandshakeReply reply;
    reply.status = exec::user::AUTH_REQUIRED;
    reply.authenticationMechanisms = {"KERBEROS", "PLAIN"};
    if (layer) {
      reply.encrypted = true;
      reply.maxWrappedSize = 1024;  // the server's answers span many chunks
    }
    m_server.setHandshakeReply(reply);
    RazivUserProperties properties;
    properties.setProperty("auth", "KERBEROS");
    properties.setProperty("service_host", "localhost");
    if (layer) {
      properties.setProperty("sasl_encrypt", "true");
    }
    RazivClientImpl client;
    ASSERT_EQ(connect(client, properties), Raziv::CONN_SUCCESS)
        << (client.getError() != nullptr ? client.getError()->m_message : "");
    Collector wrapped;
    runQuery(client, wrapped);
    EXPECT_EQ(wrapped.firstColumn, plain.firstColumn);
    // These are frames the server received, so the success status checked below was sent by the
    // client.
    const std::vector<exec::shared::SaslMessage> frames = saslFrames(m_server);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().status(), exec::shared::SASL_SUCCESS);
  }
}

}  // namespace
