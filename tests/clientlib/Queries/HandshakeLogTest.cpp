// What the handshake tells the client log about the connection properties it sends.
#include <gmock/gmock.h>

#include "QueryTestSupport.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"

namespace QueryTest {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST_F(QueryFixture, HandshakeLogsEachSentPropertyAndMasksSecrets) {
  const ClientLogFile logFile(Raziv::LOG_INFO);
  Raziv::RazivUserProperties props;
  props.setProperty("userName", "u");
  props.setProperty("password", "s3cret");
  props.setProperty("auth", "plain");
  props.setProperty("foo", "bar");

  {
    Raziv::RazivClientImpl client;
    const std::string where = "local=127.0.0.1:" + std::to_string(m_server.port());
    EXPECT_EQ(client.connect(where.c_str(), &props), Raziv::CONN_SUCCESS);
    EXPECT_EQ(client.validateHandshake(&props), Raziv::CONN_SUCCESS);
  }
  const std::string log = logFile.text();

  EXPECT_THAT(log, HasSubstr(" : INFO    : "));
  EXPECT_THAT(log, HasSubstr("Connection property (foo) is unknown\n"));
  EXPECT_THAT(log, HasSubstr("password: ********** \n"));
  EXPECT_THAT(log, HasSubstr("userName:u\n"));
  // The secret never reaches the log, and settings kept on the client are not listed.
  EXPECT_THAT(log, Not(HasSubstr("s3cret")));
  EXPECT_THAT(log, Not(HasSubstr("auth:")));
  EXPECT_THAT(log, Not(HasSubstr("service_host:")));
}

}  // namespace
}  // namespace QueryTest
