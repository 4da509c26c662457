// What the query tests share: a listener context that records every call, a connection to the
// in-process test server, and bounded waits.
#pragma once

#include "Eventually.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "Logger.h"
#include "RazivClientImpl.h"
#include "RazivClientPrepareHandle.h"
#include "RazivClientQueryResult.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientConfig.h"
#include "testserver/TestServer.h"

namespace Raziv {

// Reaches the parts of a connection that a test must inspect or break.
class RazivClientImplTestPeer {
 public:
  static size_t pendingRequests(RazivClientImpl& in_client) {
    return in_client.m_pendingRequests.load();
  }
  static size_t registeredHandles(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_requestMutex);
    return in_client.m_handlesByCoordId.size();
  }
  static size_t registeredQueries(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_requestMutex);
    return in_client.m_queryResults.size();
  }
  // True while another thread holds the request lock (the listener inside a read, say).
  static bool requestLockBusy(RazivClientImpl& in_client) {
    if (!in_client.m_requestMutex.try_lock()) {
      return true;
    }
    in_client.m_requestMutex.unlock();
    return false;
  }
  // Waits (up to 60 s) until the listener thread has returned from the handler it was running,
  // and answers whether it did. The pending count falls inside the handler of the frame that
  // ends a request; the read that carried the frame gives its prefix block back to the budget
  // only once that handler has returned.
  static bool waitListenerIdle(RazivClientImpl& in_client) {
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> idle = reached->get_future();
    boost::asio::post(in_client.m_ioContext, [reached] { reached->set_value(); });
    return idle.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  // Runs the heartbeat's handler on the calling thread as its timer would, a whole period having
  // passed without a read: a beat is due.
  static void beatNow(RazivClientImpl& io_client) {
    {
      std::lock_guard<std::mutex> lock(io_client.m_timerMutex);
      io_client.m_heartbeatTimer.expires_at(boost::posix_time::microsec_clock::universal_time() -
                                            boost::posix_time::seconds(1));
    }
    io_client.m_heartbeatActivity.store(0);
    io_client.handleHeartbeatTimeout(boost::system::error_code());
  }
  // Whether a heartbeat is scheduled; it is scheduled again afresh.
  static bool isHeartbeatScheduled(RazivClientImpl& io_client) {
    size_t cancelled = 0;
    {
      std::lock_guard<std::mutex> lock(io_client.m_timerMutex);
      cancelled = io_client.m_heartbeatTimer.cancel();
    }
    io_client.startHeartbeatTimer();
    return cancelled > 0;
  }
  // What the listener does with an answer it had no memory to handle.
  static void failAnswerShortOfMemory(RazivClientImpl& io_client, exec::rpc::RpcMode in_mode,
                                      exec::user::RpcType in_type, int32_t in_coordId) {
    rpc::InBoundRpcMessage message;
    message.m_mode = in_mode;
    message.m_has_mode = true;
    message.m_rpc_type = in_type;
    message.m_has_rpc_type = true;
    message.m_coord_id = in_coordId;
    io_client.failFrameShortOfMemory(message);
  }
  // Closes the client's sending side, so that its next write fails. The idle link is no longer
  // watched first: the server's hang-up that follows must be found by that write.
  static void shutdownWrites(RazivClientImpl& in_client) {
    std::lock_guard<std::mutex> lock(in_client.m_requestMutex);
    // A wait begun before completes as an earlier one, and no new one begins.
    ++in_client.m_idleWatch;
    in_client.m_isIdleWatched = true;
    std::lock_guard<std::mutex> channelLock(in_client.m_channelMutex);
    ::shutdown(in_client.m_pChannel->getInnerSocket().native_handle(), SHUT_WR);
  }
  // Takes the idle link's watch over from an idle connection, for the calling thread to run:
  // the listener's pending wait completes as an earlier one and does nothing, and no other
  // begins (one reads as pending). Returns the watch's number, or 0 when the connection is not
  // idle.
  static uint64_t takeOverIdleWatch(RazivClientImpl& io_client) {
    std::lock_guard<std::mutex> lock(io_client.m_requestMutex);
    if (io_client.m_pendingRequests.load() != 0 || io_client.m_readPosted.load()) {
      return 0;
    }
    io_client.m_isIdleWatched = true;
    return ++io_client.m_idleWatch;
  }
  // Ends the watch taken over with no other pending, as if it had been lost.
  static void dropIdleWatch(RazivClientImpl& io_client) {
    std::lock_guard<std::mutex> lock(io_client.m_requestMutex);
    ++io_client.m_idleWatch;
    io_client.m_isIdleWatched = false;
  }
  static bool isIdleWatched(RazivClientImpl& io_client) {
    std::lock_guard<std::mutex> lock(io_client.m_requestMutex);
    return io_client.m_isIdleWatched;
  }
  static bool isReadPosted(RazivClientImpl& io_client) { return io_client.m_readPosted.load(); }
  // The idle watch's own steps, run on the calling thread as the listener runs them.
  static void startIdleWatch(RazivClientImpl& io_client) { io_client.startIdleWatch(); }
  static void idleLinkReadable(RazivClientImpl& io_client, uint64_t in_watch) {
    io_client.idleLinkReadable(in_watch, boost::system::error_code());
  }
  // Sends a heartbeat that nothing awaits, so that its answer reaches an idle link unasked.
  static bool sendUnawaitedPing(RazivClientImpl& io_client) {
    exec::rpc::Ack ack;
    ack.set_ok(true);
    rpc::OutBoundRpcMessage message(exec::rpc::PING, exec::user::ACK, 0, &ack);
    std::lock_guard<std::mutex> dispatchLock(io_client.m_dispatchMutex);
    std::lock_guard<std::mutex> requestLock(io_client.m_requestMutex);
    std::string failure;
    return io_client.writeFrame(message, failure) == CONN_SUCCESS;
  }
  // Has the listener's turn go on with a frame it reads past for want of memory, its head not
  // yet read, as if that frame had just begun. Run while the listener waits for bytes that come
  // late.
  static void readPastFrame(RazivClientImpl& io_client) {
    RazivClientImpl::SkippedFrame& skipped = io_client.m_incoming.skipped;
    if (!io_client.takeSkippedHead(64)) {
      return;
    }
    skipped.size = 64;
    skipped.headSize = 64;
    skipped.read = 0;
    skipped.prefixLength = 1;
    skipped.isDecoded = false;
    io_client.readSkippedFrame();
  }
  // The bytes the connection holds for the frames it reads: the one being read, the security
  // layer's chunk and the head of a frame read past. Run while the listener is idle.
  static size_t readBufferBytes(RazivClientImpl& io_client) {
    const RazivClientImpl::IncomingFrame& incoming = io_client.m_incoming;
    return (incoming.frame ? incoming.frame->m_bufSize : 0) +
           (incoming.chunk ? incoming.chunk->m_bufSize : 0) +
           (incoming.skipped.head != nullptr ? incoming.skipped.headSize : 0);
  }
  static bool takeSkippedHead(RazivClientImpl& io_client, size_t in_size) {
    return io_client.takeSkippedHead(in_size);
  }
  static bool holdsSkippedHead(RazivClientImpl& io_client) {
    return io_client.m_incoming.skipped.head != nullptr;
  }
  static void releaseSkippedHead(RazivClientImpl& io_client) { io_client.releaseSkippedHead(); }
  // Has the listener's turn ask for the next chunk of a message the security layer carries in
  // several chunks, as if one had just been read. Run while the listener waits for bytes that
  // come late.
  static void readNextChunkHeader(RazivClientImpl& io_client) { io_client.readNextChunkHeader(); }
  static int socketDescriptor(RazivClientImpl& io_client) {
    std::lock_guard<std::mutex> lock(io_client.m_channelMutex);
    return io_client.m_pChannel->getInnerSocket().native_handle();
  }
};

}  // namespace Raziv

namespace QueryTest {

using namespace std::chrono_literals;
namespace ts = Raziv::TestServer;

using QuarnTest::eventually;

struct ReceivedError {
  uint32_t status;
  uint32_t code;
  std::string message;
};

// The context of a results listener: what it was told, in order.
struct Collector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> firstColumn;  // the first column of every row, as text
  std::vector<size_t> batchRows;
  std::vector<bool> schemaChanged;
  std::vector<Raziv::status_t> statusAtBatch;  // the handle's status when its batch arrived
  size_t completions = 0;
  std::vector<ReceivedError> errors;
  // What the listener answers for every batch.
  Raziv::status_t answer = Raziv::QRY_SUCCESS;

  bool ended() const { return completions > 0 || !errors.empty(); }
  bool waitEnded(std::chrono::milliseconds in_timeout = 60s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, in_timeout, [this] { return ended(); });
  }
  bool waitBatches(size_t in_count, std::chrono::milliseconds in_timeout = 60s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, in_timeout, [&] { return batchRows.size() >= in_count; });
  }
  size_t calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return batchRows.size() + completions + errors.size();
  }
};

inline Raziv::status_t collect(void* in_handle, Raziv::RecordBatch* in_batch,
                               Raziv::RazivClientError* in_error) {
  auto* collector = static_cast<Collector*>(Raziv::RazivClient::getApplicationContext(in_handle));
  Raziv::status_t answer = Raziv::QRY_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(collector->mutex);
    if (in_batch != nullptr) {
      collector->batchRows.push_back(in_batch->getNumRecords());
      collector->schemaChanged.push_back(in_batch->hasSchemaChanged());
      collector->statusAtBatch.push_back(Raziv::RazivClient::getQueryStatus(in_handle));
      if (!in_batch->getFields().empty() && in_batch->getFields()[0]->getVector() != nullptr) {
        const Raziv::ValueVectorBase* vector = in_batch->getFields()[0]->getVector();
        for (size_t row = 0; row < in_batch->getNumRecords(); ++row) {
          char text[64] = {};
          vector->getValueAt(row, text, sizeof text);
          collector->firstColumn.emplace_back(text);
        }
      }
      delete in_batch;
      answer = collector->answer;
    } else if (in_error != nullptr) {
      collector->errors.push_back({in_error->m_status, in_error->m_errorCode, in_error->m_message});
    } else {
      ++collector->completions;
    }
  }
  collector->cv.notify_all();
  return answer;
}

// The numbers from in_first to in_last as text.
inline std::vector<std::string> numbersText(int in_first, int in_last) {
  std::vector<std::string> out;
  for (int n = in_first; n <= in_last; ++n) {
    out.push_back(std::to_string(n));
  }
  return out;
}

// The client's log in a fresh file for one test: its text, and the file removed at the end.
class ClientLogFile {
 public:
  explicit ClientLogFile(Raziv::logLevel_t in_level) {
    char folder[] = "/tmp/razivclientlog.XXXXXX";
    if (mkdtemp(folder) != nullptr) {
      m_folder = folder;
      Raziv::RazivClientConfig::initLogging((m_folder + "/client.log").c_str());
    }
    Raziv::RazivClientConfig::setLogLevel(in_level);
  }
  ~ClientLogFile() {
    const std::string path = Raziv::getLogger()->getFilePath();
    if (!path.empty()) {
      unlink(path.c_str());
    }
    rmdir(m_folder.c_str());
  }
  ClientLogFile(const ClientLogFile&) = delete;
  ClientLogFile& operator=(const ClientLogFile&) = delete;

  std::string text() const {
    std::ostringstream text;
    text << std::ifstream(Raziv::getLogger()->getFilePath()).rdbuf();
    return text.str();
  }

 private:
  std::string m_folder;
};

class QueryFixture : public testing::Test {
 protected:
  // A test that judges the handshake's time-out sets its own: under the sanitizers on a loaded
  // machine a handshake may take longer than the 5 s default.
  QueryFixture() { Raziv::RazivClientConfig::setHandshakeTimeout(60); }

  void SetUp() override { m_server.start(); }

  void connect(Raziv::RazivClientImpl& io_client) {
    const std::string where = "local=127.0.0.1:" + std::to_string(m_server.port());
    ASSERT_EQ(io_client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
    ASSERT_EQ(io_client.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  }

  // Frames of the rpc type that the client sent as requests.
  std::vector<ts::RecordedFrame> requestsOf(int32_t in_rpcType) const {
    std::vector<ts::RecordedFrame> out;
    for (const ts::RecordedFrame& frame : m_server.frames()) {
      if (frame.mode == exec::rpc::REQUEST && frame.rpcType == in_rpcType) {
        out.push_back(frame);
      }
    }
    return out;
  }

  // Runs a query to its end. Whatever the server sent before it has been dispatched by then.
  void runToEnd(Raziv::RazivClientImpl& io_client, const std::string& in_sql) {
    Collector collector;
    Raziv::RazivClientQueryHandle* handle =
        io_client.SubmitQuery(exec::shared::SQL, in_sql, collect, &collector);
    EXPECT_TRUE(collector.waitEnded());
    io_client.freeQueryResources(handle);
  }

  ts::TestServer m_server;
};

}  // namespace QueryTest
