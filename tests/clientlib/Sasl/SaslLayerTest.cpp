#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ListenerShortageSweep.h"
#include "RadadoChunk.h"
#include "RpcMessage.h"
#include "SaslTestSupport.h"
#include "ThreadAllocationFailure.h"

// A repeated protobuf field makes its new element before it grows its array, and loses the
// element when the growth fails: a parse short of memory leaks it inside the library, out of the
// driver's reach.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:google::protobuf::internal::RepeatedPtrFieldBase::Add\n";
}

namespace Raziv {

// Sends a frame through the connection's current sender, as every request does.
class SaslLayerTestPeer {
 public:
  static connectionStatus_t send(RazivClientImpl& io_client, rpc::OutBoundRpcMessage& in_frame) {
    std::lock_guard<std::mutex> lock(io_client.m_requestMutex);
    return io_client.sendSyncCommon(in_frame);
  }
};

}  // namespace Raziv

namespace {

using namespace SaslTest;
using Raziv::RazivClientImpl;
using Raziv::RazivUserProperties;
namespace rpc = Raziv::rpc;

constexpr unsigned WRAP_LIMIT = 64;

std::string errorOf(RazivClientImpl& in_client) {
  return in_client.getError() != nullptr ? in_client.getError()->m_message : std::string();
}

// The Radado mechanism with its security layer: every chunk carries at most 64 plain bytes.
class SaslLayer : public SaslFixture {
 protected:
  // The server's threads never run short in the sweeps of the client's own.
  SaslLayer() {
    m_server.setThreadStart(&Quarn::Test::OtherThreadsAllocationFailure::ExemptCallingThread);
  }

  static void SetUpTestSuite() {
    ::setenv("RADADO_SASL_MAXOUTBUF", "64", 1);
    ::setenv("RADADO_SASL_PASSWORD", "secret", 1);
  }

  void SetUp() override {
    SaslFixture::SetUp();
    ts::SaslSettings settings = saslSettings();
    settings.onChunk = [this](size_t, size_t in_plainBytes) {
      std::lock_guard<std::mutex> lock(m_chunksMutex);
      m_chunks.push_back(in_plainBytes);
    };
    m_server.setSasl(settings);
    requireAuthentication({"radadosasl"}, true);
    m_properties.setProperty("userName", "alice");
    m_properties.setProperty("auth", "radadosasl");
    m_properties.setProperty("sasl_encrypt", "true");
  }

  // The server's threads report chunks into this fixture: they end before its members do.
  void TearDown() override { m_server.stop(); }

  std::vector<size_t> chunks() {
    std::lock_guard<std::mutex> lock(m_chunksMutex);
    return m_chunks;
  }

  // A query answered by in_bytes, sent as they are through (or past) the server's layer.
  void answerWith(RazivClientImpl& io_client, const std::string& in_bytes, bool in_pastLayer,
                  Collector& out_collector) {
    m_server.setHandler(exec::user::RUN_QUERY, [in_bytes, in_pastLayer](ts::RequestContext& io) {
      io.sendBytes(in_bytes, in_pastLayer);
    });
    Raziv::RazivClientQueryHandle* handle =
        io_client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &out_collector);
    EXPECT_TRUE(out_collector.waitEnded());
    io_client.freeQueryResources(handle);
  }

  RazivUserProperties m_properties;
  std::mutex m_chunksMutex;
  std::vector<size_t> m_chunks;
};

TEST_F(SaslLayer, QueryAcrossManyChunksEqualsThePlainRun) {
  const std::string sql = "SELECT n FROM numbers WHERE n <= 300 ORDER BY n";
  Collector plain;
  {
    ts::TestServer plainServer;
    plainServer.start();
    RazivClientImpl other;
    const std::string where = "local=127.0.0.1:" + std::to_string(plainServer.port());
    ASSERT_EQ(other.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_EQ(other.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
    auto* handle = other.SubmitQuery(exec::shared::SQL, sql, collect, &plain);
    ASSERT_TRUE(plain.waitEnded());
    other.freeQueryResources(handle);
  }

  RazivClientImpl client;
  ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
  Collector wrapped;
  auto* handle = client.SubmitQuery(exec::shared::SQL, sql, collect, &wrapped);
  ASSERT_TRUE(wrapped.waitEnded());
  client.freeQueryResources(handle);
  EXPECT_TRUE(wrapped.errors.empty());
  EXPECT_EQ(wrapped.firstColumn, plain.firstColumn);
  EXPECT_FALSE(wrapped.firstColumn.empty());
  for (size_t size : chunks()) {
    EXPECT_LE(size, WRAP_LIMIT);
  }
}

// A frame of exactly in_size bytes: a stray answer the server records and does not reply to.
void sendFrameOfSize(RazivClientImpl& io_client, size_t in_size) {
  exec::user::RunQuery body;
  rpc::DataBuf bytes;
  for (std::string plan;; plan += 'x') {
    body.set_plan(plan);
    rpc::OutBoundRpcMessage frame(exec::rpc::RESPONSE, exec::user::RUN_QUERY, 7, &body);
    rpc::encode(bytes, frame);
    if (bytes.size() == in_size) {
      ASSERT_EQ(Raziv::SaslLayerTestPeer::send(io_client, frame), Raziv::CONN_SUCCESS);
      return;
    }
    ASSERT_LT(bytes.size(), in_size);
  }
}

TEST_F(SaslLayer, FramesAreCutAtTheWrapLimit) {
  RazivClientImpl client;
  ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
  for (const size_t k : {1u, 3u}) {
    for (const size_t extra : {0u, 1u}) {
      const size_t before = chunks().size();
      const size_t framesBefore = m_server.frameCount();
      sendFrameOfSize(client, k * WRAP_LIMIT + extra);
      ASSERT_TRUE(eventually([&] { return m_server.frameCount() > framesBefore; }));
      std::vector<size_t> expected(k, WRAP_LIMIT);
      if (extra > 0) {
        expected.push_back(extra);
      }
      const std::vector<size_t> all = chunks();
      EXPECT_EQ(std::vector<size_t>(all.begin() + before, all.end()), expected)
          << k << " x limit + " << extra;
    }
  }
}

struct BrokenStream {
  const char* name;
  std::string bytes;
  bool pastLayer;
  uint32_t status;
  const char* text;
};

TEST_F(SaslLayer, BrokenWrappedMessagesAreRefused) {
  exec::rpc::Ack ack;
  ack.set_ok(true);
  rpc::DataBuf frame;
  rpc::encode(frame, rpc::OutBoundRpcMessage(exec::rpc::RESPONSE, exec::user::ACK, 1, &ack));
  const std::string frameText(frame.begin(), frame.end());
  const std::vector<BrokenStream> rows = {
      {"EmptyChunk", radadoChunk(""), true, Raziv::QRY_COMM_ERROR,
       "[30032]Communication error. Sasl unwrap failed with mismatch in length of wrapped data "
       "and the prepended length value"},
      {"ZeroLength", std::string(1, '\0'), false, Raziv::QRY_INTERNAL_ERROR,
       "[30033]Internal Error: Received a message with an invalid read length."},
      {"ShorterThanPrefix", radadoChunk("\x80"), true, Raziv::QRY_COMM_ERROR,
       "shorter than its length prefix"},
      {"MoreThanTheMessage", radadoChunk(frameText + "z"), true, Raziv::QRY_COMM_ERROR,
       "carry more data than the message length"},
      {"UnwrapFails", std::string("\0\0\0\2Xy", 6), true, Raziv::QRY_COMM_ERROR,
       "Sasl unwrap failed for the buffer of size:6 , Error: -1"},
  };
  for (const BrokenStream& row : rows) {
    SCOPED_TRACE(row.name);
    RazivClientImpl client;
    ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
    Collector collector;
    answerWith(client, row.bytes, row.pastLayer, collector);
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors[0].status, row.status);
    EXPECT_NE(collector.errors[0].message.find(row.text), std::string::npos)
        << collector.errors[0].message;
    EXPECT_FALSE(client.Active());
  }
}

TEST_F(SaslLayer, OneMessageOverThreeChunksIsReadWhole) {
  // An unknown answer type, so that the whole message reaches the dispatch: its text then
  // names the type the three chunks carried together.
  exec::shared::SaslMessage body;
  body.set_data(std::string(150, 'd'));
  rpc::DataBuf frame;
  rpc::encode(frame, rpc::OutBoundRpcMessage(exec::rpc::RESPONSE, 77, 1, &body));
  const std::string text(frame.begin(), frame.end());
  ASSERT_GT(text.size(), 2 * WRAP_LIMIT);
  std::string bytes;
  for (size_t offset = 0; offset < text.size(); offset += WRAP_LIMIT) {
    bytes += radadoChunk(text.substr(offset, WRAP_LIMIT));
  }
  RazivClientImpl client;
  ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
  Collector collector;
  answerWith(client, bytes, true, collector);
  ASSERT_EQ(collector.errors.size(), 1u);
  EXPECT_EQ(collector.errors[0].message, "[30035]Unknown rpc type received from server:77.");
}

TEST_F(SaslLayer, WrapLimitBeyondTheChunkCountFailsAuthentication) {
  // As a 32-bit signed chunk size it would be negative, and the sender would make no progress.
  ::setenv("RADADO_SASL_MAXOUTBUF", "3000000000", 1);
  RazivClientImpl client;
  EXPECT_EQ(connect(client, m_properties), Raziv::CONN_AUTH_FAILED);
  ::setenv("RADADO_SASL_MAXOUTBUF", "64", 1);
  const std::string text = errorOf(client);
  EXPECT_EQ(text.rfind("]. Negotiated Parameter is invalid."), text.size() - 35) << text;
  EXPECT_FALSE(client.Active());
}

// A request whose frame spans several chunks runs short of memory from each allocation on while
// its second chunk cannot be wrapped either: whatever part of the frame left, the server never
// reads the next request as the rest of the cut one. The connection stays up and answers the
// next query, or it has ended and that query fails. Before, a shortage in the report of the
// failed wrap left the cut frame on a link still up.
TEST_F(SaslLayer, AFrameCutByAShortageEndsTheLink) {
  const std::string sql = "SELECT n FROM numbers WHERE n <= 2" + std::string(4 * WRAP_LIMIT, ' ');
  bool isSwept = false;
  for (size_t nth = 1; !isSwept && nth < 1000; ++nth) {
    const std::string position = "allocation " + std::to_string(nth) + " on";
    RazivClientImpl client;
    ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
    // Loaded by the connect's security layer.
    void* plugin = ::dlopen(RAZIV_RADADO_SASL_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    const auto failEncode = reinterpret_cast<void (*)(int)>(::dlsym(plugin, "radado_fail_encode"));
    ASSERT_NE(failEncode, nullptr);
    Raziv::RazivClientQueryHandle* cut = nullptr;
    {
      failEncode(2);
      Quarn::Test::ThreadAllocationFailure failure(
          nth, Quarn::Test::ThreadAllocationFailure::FROM_THEN_ON);
      try {
        cut = client.SubmitQuery(exec::shared::SQL, sql, nullptr, nullptr);
      } catch (const std::bad_alloc&) {
      }
      isSwept = !failure.HasFailed();
      failEncode(0);
    }
    ::dlclose(plugin);
    if (cut != nullptr) {
      client.freeQueryResources(cut);
    }
    const bool isUp = client.Active();
    Collector next;
    Raziv::RazivClientQueryHandle* handle =
        client.SubmitQuery(exec::shared::SQL, sql, collect, &next);
    ASSERT_TRUE(next.waitEnded()) << position;
    if (isUp) {
      EXPECT_TRUE(next.errors.empty()) << position << ": " << next.errors[0].message;
      EXPECT_EQ(next.firstColumn, numbersText(1, 2)) << position;
    } else {
      EXPECT_EQ(next.errors.size(), 1u) << position;
    }
    client.freeQueryResources(handle);
  }
  EXPECT_TRUE(isSwept);
}

TEST_F(SaslLayer, CloseFromAnotherThreadWhileAResultStreams) {
  m_server.setBatchRows(1);
  RazivClientImpl client;
  ASSERT_EQ(connect(client, m_properties), Raziv::CONN_SUCCESS) << errorOf(client);
  Collector collector;
  auto* handle = client.SubmitQuery(exec::shared::SQL, "SELECT n FROM numbers ORDER BY n",
                                    collect, &collector);
  ASSERT_TRUE(collector.waitBatches(2));
  std::thread closer([&] { client.Close(); });
  closer.join();
  EXPECT_FALSE(client.Active());
  client.freeQueryResources(handle);
}

// Each allocation of the listener in turn fails once as it reads a result carried in many
// chunks: the query ends, whole or with one error, and a connection still up reads the next
// query in step. Before, a shortage as the listener copied a chunk out of the security layer
// escaped its handler and left the message half read, and one as it decoded the whole message
// or told the query of its completion left the query waiting for good.
TEST_F(SaslLayer, EachShortageOfTheListenerEndsAWrappedQuery) {
  expectEachListenerShortageEndsTheQuery(
      [this](RazivClientImpl& io_client) {
        ASSERT_EQ(connect(io_client, m_properties), Raziv::CONN_SUCCESS) << errorOf(io_client);
      },
      "SELECT n FROM numbers WHERE n <= 20 ORDER BY n", QueryTest::numbersFrom(1, 20));
}

}  // namespace
