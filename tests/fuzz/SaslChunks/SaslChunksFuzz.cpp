// The client's reader of security-layer chunks, over a real connection: the test server
// authenticates the client with the test-only Radado mechanism (a Cyrus plugin whose layer
// XORs each chunk with a fixed key), then answers a query with the fuzzed chunks sent past its
// layer and ends the connection. The input is a list of chunks, each a control byte, a length
// byte and that many bytes: with bit 0 of the control byte the bytes go out as they are, else
// they are wrapped as the layer wraps them. The query must end (no hang, no crash), with an
// error that has a text when it fails.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "FuzzCheck.h"
#include "RadadoChunk.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryResult.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"
#include "testserver/TestServer.h"

namespace ts = Raziv::TestServer;

namespace {

// What holds for the whole process: the client's settings and the secret of the Radado plugin.
void configureProcess() {
  ::setenv("RADADO_SASL_MAXOUTBUF", "64", 1);
  // Without a password property the client runs the Radado mechanism, whose plugin takes the
  // secret from here.
  ::setenv("RADADO_SASL_PASSWORD", "secret", 1);
  Raziv::RazivClient::initLogging(nullptr, static_cast<Raziv::logLevel_t>(Raziv::LOG_FATAL + 1));
  Raziv::RazivClientConfig::setSaslPluginPath(RAZIV_RADADO_SASL_DIR);
  // Generous for a loaded machine: the connect is not what is tested.
  Raziv::RazivClientConfig::setHandshakeTimeout(30);
  // No query time-out: the end of the connection alone must end the query.
  Raziv::RazivClientConfig::setQueryTimeout(0);
}

// A server asking every connection to authenticate with a layer. Each input gets its own: the
// server's destructor joins every thread it started, so none of them is still working on the
// input when the run ends and the leak check looks at the heap. (A thread that outlives the run
// holds objects only on its stack, which the leak check may not scan once thread ids are
// reused, and reports them as leaked.)
class SaslServer {
 public:
  explicit SaslServer(const std::string& in_stream) {
    ts::SaslSettings settings;
    settings.passwords = {{"alice", "secret"}};
    settings.pluginPath = RAZIV_RADADO_SASL_DIR;
    m_server.setSasl(settings);
    ts::HandshakeReply reply;
    reply.status = exec::user::AUTH_REQUIRED;
    reply.authenticationMechanisms = {"radadosasl"};
    reply.encrypted = true;
    reply.maxWrappedSize = 65536;
    m_server.setHandshakeReply(reply);
    m_server.setRecording(false);
    m_server.setHandler(exec::user::RUN_QUERY, [in_stream](ts::RequestContext& io_context) {
      io_context.sendBytes(in_stream, true);
      io_context.setState(ts::SessionState::CLOSING);
    });
    m_server.start();
  }

  ts::TestServer& server() { return m_server; }

 private:
  ts::TestServer m_server;
};

struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  bool failed = false;
  bool failureHasText = true;
};

Raziv::status_t listen(void* in_handle, Raziv::RecordBatch* in_batch,
                       Raziv::RazivClientError* in_error) {
  auto* outcome = static_cast<Outcome*>(Raziv::RazivClient::getApplicationContext(in_handle));
  std::lock_guard<std::mutex> lock(outcome->mutex);
  if (in_batch != nullptr) {
    delete in_batch;
    return Raziv::QRY_SUCCESS;
  }
  if (in_error != nullptr) {
    outcome->failed = true;
    outcome->failureHasText = outcome->failureHasText && !in_error->m_message.empty();
  }
  outcome->ended = true;
  outcome->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static const bool s_configured = (configureProcess(), true);
  (void)s_configured;
  FuzzTest::InputReader input(in_data, in_size);
  std::string stream;
  while (input.size() != 0) {
    const uint8_t control = input.take<uint8_t>();
    // Taken before the rest is measured: as arguments of one call, the two could run in either
    // order, and the length could then overstate what is left.
    const uint8_t declared = input.take<uint8_t>();
    const size_t length = std::min<size_t>(declared, input.size());
    const std::string bytes(reinterpret_cast<const char*>(input.data()), length);
    input = FuzzTest::InputReader(input.data() + length, input.size() - length);
    stream += (control & 1) != 0 ? bytes : SaslTest::radadoChunk(bytes);
  }
  // Declared before the client, so that the client has let go of its connection when the
  // server stops.
  SaslServer server(stream);
  Raziv::RazivUserProperties properties;
  properties.setProperty("userName", "alice");
  properties.setProperty("auth", "radadosasl");
  properties.setProperty("sasl_encrypt", "true");
  Raziv::RazivClientImpl client;
  const std::string where = "local=127.0.0.1:" + std::to_string(server.server().port());
  FUZZ_CHECK(client.connect(where.c_str(), &properties) == Raziv::CONN_SUCCESS);
  FUZZ_CHECK(client.validateHandshake(&properties) == Raziv::CONN_SUCCESS);
  Outcome outcome;
  Raziv::RazivClientQueryResult* handle =
      client.SubmitQuery(exec::shared::SQL, "SELECT 1", listen, &outcome);
  {
    std::unique_lock<std::mutex> lock(outcome.mutex);
    // The server ends the connection after its answer: the query ends unless the reader
    // hangs.
    FUZZ_CHECK(outcome.cv.wait_for(lock, std::chrono::seconds(20), [&] { return outcome.ended; }));
    FUZZ_CHECK(outcome.failureHasText);
  }
  client.freeQueryResources(handle);
  return 0;
}
