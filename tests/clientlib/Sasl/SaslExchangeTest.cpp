/*
 * Connects a client to the test server and checks how SASL authentication ends. One table of cases
 * keeps the server's own exchange and varies the offered mechanisms, the encryption flag and the
 * user's properties. The other keeps those fixed and replaces or breaks the server's SASL answers.
 * Both set the server up before connecting, because the fixture's connect() runs connection and
 * handshake in one call and returns the status that the row is compared with. Two further tests
 * cover clients that authenticate in parallel and a SASL answer that arrives while no exchange is
 * running.
 */
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SaslTestSupport.h"

namespace {

using namespace SaslTest;
using Raziv::RazivClientImpl;
using Raziv::RazivUserProperties;

// One row holds the server's offer, the user's properties and the expected outcome. In
// KerberosWithPasswordRunsPlain the user asks for kerberos but also gives a password, and the row
// expects a single start frame, for plain.
struct ExchangeCase {
  const char* name;
  std::vector<std::string> offered;
  // When true, the handshake reply also announces encryption, with a largest wrapped size of 65536
  // bytes.
  bool encrypted;
  std::map<std::string, std::string> properties;
  Raziv::connectionStatus_t status;
  // Compared only in rows that expect a failure.
  const char* textPart;           // expected inside the error text
  std::vector<std::string> sent;  // mechanisms of the client's SASL_START frames
};

// GoogleTest finds this overload through the argument's type and prints the row's name in failure
// reports instead of its raw bytes.
void PrintTo(const ExchangeCase& in_case, std::ostream* out_stream) { *out_stream << in_case.name; }

class SaslExchange : public SaslFixture, public testing::WithParamInterface<ExchangeCase> {};

TEST_P(SaslExchange, EndsWithTheStatusAndSendsTheFrames) {
  const ExchangeCase& row = GetParam();
  requireAuthentication(row.offered, row.encrypted);
  RazivUserProperties properties;
  for (const auto& property : row.properties) {
    properties.setProperty(property.first, property.second);
  }
  RazivClientImpl client;
  // Gives the status of the first step that fails: validateHandshake() is not reached when
  // connect() itself has failed.
  EXPECT_EQ(connect(client, properties), row.status);
  if (row.status != Raziv::CONN_SUCCESS) {
    // Must stop the test here, as the lines below dereference the error.
    ASSERT_NE(client.getError(), nullptr);
    // The error code is the connection status plus 100, so one column of the table covers both.
    EXPECT_EQ(client.getError()->m_errorCode, 100u + row.status);
    EXPECT_NE(client.getError()->m_message.find(row.textPart), std::string::npos)
        << client.getError()->m_message;
    EXPECT_FALSE(client.Active());
  } else {
    runToEnd(client, "SELECT 1");  // the connection works after the exchange
  }
  std::vector<std::string> sent;
  for (const exec::shared::SaslMessage& message : saslFrames(m_server)) {
    // The client's later frames of an exchange carry other statuses; counting starts alone gives
    // one entry for each mechanism tried.
    if (message.status() == exec::shared::SASL_START) {
      sent.push_back(message.mechanism());
    }
  }
  // Compares order and number too. A row with no entries therefore demands that the client gave up
  // before it sent any start frame, as in MechanismNotOffered.
  EXPECT_EQ(sent, row.sent);
}

// Runs a query to its end, as the query tests do.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaslExchange,
    testing::Values(
        ExchangeCase{"PlainGoodPassword", {"plain"}, false,
                     {{"userName", "alice"}, {"password", "secret"}, {"auth", "plain"}},
                     Raziv::CONN_SUCCESS, "", {"plain"}},
        ExchangeCase{"PlainBadPassword", {"plain"}, false,
                     {{"userName", "alice"}, {"password", "wrong"}},
                     Raziv::CONN_AUTH_FAILED, "Authentication failed. [Details:  Encryption: disabled",
                     {"plain"}},
        ExchangeCase{"KerberosWithPasswordRunsPlain", {"plain", "kerberos"}, false,
                     {{"userName", "alice"}, {"password", "secret"}, {"auth", "kerberos"}},
                     Raziv::CONN_SUCCESS, "", {"plain"}},
        ExchangeCase{"MechanismNotOffered", {"plain"}, false, {{"auth", "kerberos"}},
                     Raziv::CONN_AUTH_FAILED,
                     "Error: -4, Cause: No mechanism found that meets requested properties ", {}},
        ExchangeCase{"UpperCasePlainWithoutPassword", {"plain"}, false,
                     {{"userName", "alice"}, {"auth", "PLAIN"}}, Raziv::CONN_AUTH_FAILED,
                     "Mechanism: PLAIN", {}},
        ExchangeCase{"EncryptionDemandedButNotOffered", {"plain"}, false,
                     {{"userName", "alice"}, {"password", "secret"}, {"sasl_encrypt", "true"}},
                     Raziv::CONN_AUTH_FAILED, "[30025]", {}},
        ExchangeCase{"PlainWhenServerRequiresEncryption", {"plain"}, true,
                     {{"userName", "alice"}, {"password", "secret"}}, Raziv::CONN_AUTH_FAILED,
                     "Error: -4", {}},
        ExchangeCase{"RadadoWithoutSecret", {"radadosasl"}, false,
                     {{"userName", "alice"}, {"auth", "radadosasl"}}, Raziv::CONN_AUTH_FAILED,
                     "Mechanism: radadosasl", {"radadosasl"}}),
    [](const testing::TestParamInfo<ExchangeCase>& in_info) { return in_info.param.name; });

// The server's side of an exchange replaced by a script.
struct ScriptCase {
  const char* name;
  // Called after the fixture has installed its SASL settings and before the client connects, so it
  // can override the server's normal answers.
  std::function<void(ts::TestServer&)> script;
  Raziv::connectionStatus_t status;
  const char* textPart;
};

void PrintTo(const ScriptCase& in_case, std::ostream* out_stream) { *out_stream << in_case.name; }

class SaslScript : public SaslFixture, public testing::WithParamInterface<ScriptCase> {};

// Answers every SASL frame with the same bare status, whatever the client sent. The status is
// captured by value because the handler runs after this function has returned.
void answerWith(ts::TestServer& io_server, exec::shared::SaslStatus in_status) {
  io_server.setHandler(exec::user::SASL_MESSAGE, [in_status](ts::RequestContext& io_context) {
    exec::shared::SaslMessage reply;
    reply.set_status(in_status);
    io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, reply);
    if (in_status == exec::shared::SASL_SUCCESS) {
      // With the server's own exchange replaced, the handler itself has to move the session on
      // after a success.
      io_context.setState(ts::SessionState::READY);
    }
  });
}

// Limits the fault to SASL messages, so that the handshake before them still gets its reply and
// the client does enter the exchange.
ts::Fault saslFault(ts::FaultKind in_kind) {
  ts::Fault fault = ts::Fault::of(in_kind);
  fault.onlyRpcType = exec::user::SASL_MESSAGE;
  return fault;
}

TEST_P(SaslScript, EndsWithTheStatus) {
  const ScriptCase& row = GetParam();
  // Only the silent server's exchange waits for the time-out. Every other one ends on the
  // server's answer: with a time-out far longer, its status shows it did not wait.
  const bool isTimeOut = row.status == Raziv::CONN_HANDSHAKE_TIMEOUT;
  // The setting is static and outlives this test; the fixture's SetUp puts 60 back before the next
  // one.
  Raziv::RazivClientConfig::setHandshakeTimeout(isTimeOut ? 1 : 60);
  requireAuthentication({"plain"});
  // Has to come before connect(), which does not return until the exchange has ended.
  row.script(m_server);
  RazivUserProperties properties;
  properties.setProperty("userName", "alice");
  properties.setProperty("password", "secret");
  RazivClientImpl client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect(client, properties), row.status);
  if (isTimeOut) {
    // Ended by its 1 s time-out: the bound catches only a wait that did not end there.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
  if (row.status != Raziv::CONN_SUCCESS) {
    ASSERT_NE(client.getError(), nullptr);
    EXPECT_NE(client.getError()->m_message.find(row.textPart), std::string::npos)
        << client.getError()->m_message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaslScript,
    testing::Values(
        ScriptCase{"SuccessAtOnce",
                   [](ts::TestServer& io_server) {
                     answerWith(io_server, exec::shared::SASL_SUCCESS);
                   },
                   Raziv::CONN_SUCCESS, ""},
        ScriptCase{"Failed",
                   [](ts::TestServer& io_server) {
                     answerWith(io_server, exec::shared::SASL_FAILED);
                   },
                   Raziv::CONN_AUTH_FAILED, "Error: -1"},
        ScriptCase{"UnparsableChallenge",
                   [](ts::TestServer& io_server) {
                     // A reply that cannot be parsed is expected to end like a refusal, with the
                     // same status and error number as the row above.
                     io_server.pushFault(saslFault(ts::FaultKind::CORRUPT_BODY));
                   },
                   Raziv::CONN_AUTH_FAILED, "Error: -1"},
        ScriptCase{"ServerClosesMidExchange",
                   [](ts::TestServer& io_server) {
                     io_server.pushFault(saslFault(ts::FaultKind::CLOSE));
                   },
                   Raziv::CONN_AUTH_FAILED, "[30032]"},
        ScriptCase{"ServerSilentMidExchange",
                   [](ts::TestServer& io_server) {
                     // The only row with the time-out status, and so the one that runs with the
                     // short limit.
                     io_server.pushFault(saslFault(ts::FaultKind::NO_REPLY));
                   },
                   Raziv::CONN_HANDSHAKE_TIMEOUT, "[30015]"}),
    [](const testing::TestParamInfo<ScriptCase>& in_info) { return in_info.param.name; });

class SaslConnections : public SaslFixture {};

// The process is fresh only if no earlier test has run in it, so that condition depends on how the
// test program is started.
TEST_F(SaslConnections, TwoAuthenticateAtOnceInAFreshProcess) {
  requireAuthentication({"plain"});
  RazivUserProperties first;
  RazivUserProperties second;
  // Each client gets its own properties, since connect() takes them by non-const reference and the
  // two calls overlap.
  for (RazivUserProperties* properties : {&first, &second}) {
    properties->setProperty("userName", "alice");
    properties->setProperty("password", "secret");
  }
  RazivClientImpl a;
  RazivClientImpl b;
  // Starts as a failure, so the check below cannot pass unless the thread stored a success.
  Raziv::connectionStatus_t statusA = Raziv::CONN_FAILURE;
  std::thread other([&] { statusA = connect(a, first); });
  const Raziv::connectionStatus_t statusB = connect(b, second);
  // The join must come before statusA is read: it makes the other thread's write visible here.
  other.join();
  EXPECT_EQ(statusA, Raziv::CONN_SUCCESS);
  EXPECT_EQ(statusB, Raziv::CONN_SUCCESS);
}

TEST_F(SaslConnections, AnswerWithNoExchangeRunningIsDropped) {
  RazivClientImpl client;
  // Qualified because the SASL fixture's own connect() hides the base one. No authentication is
  // required in this test, so no exchange is running when the stray answer arrives.
  QueryFixture::connect(client);
  // The stray SASL answer is dropped; the unknown answer after it still reaches the query.
  m_server.setHandler(exec::user::RUN_QUERY, [](ts::RequestContext& io_context) {
    exec::shared::SaslMessage stray;
    stray.set_status(exec::shared::SASL_SUCCESS);
    io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, stray);
    // Sends the same body again under type 99. The query must end with exactly one error, naming
    // 99: had the stray answer ended it first, the text would differ.
    io_context.reply(exec::rpc::RESPONSE, 99, stray);
  });
  Collector collector;
  Raziv::RazivClientQueryHandle* handle =
      client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
  ASSERT_TRUE(collector.waitEnded());
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].message, "[30035]Unknown rpc type received from server:99.");
  client.freeQueryResources(handle);
}

}  // namespace
