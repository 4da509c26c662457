// One client connection of the test server, served by its own thread: it reads frames,
// records them, applies the fault chosen for each request and dispatches it to its handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Transport.h"
#include "testserver/Fault.h"
#include "testserver/FrameCodec.h"
#include "testserver/RecordedFrame.h"
#include "testserver/RequestContext.h"

namespace Raziv::TestServer {

class ServerCore;

class Session {
 public:
  Session(ServerCore& io_core, size_t in_index, std::unique_ptr<Transport> in_transport);
  ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start();
  // Any thread: makes the serving thread return soon.
  void shutdown();
  void join();
  bool finished() const { return m_finished.load(); }

  size_t index() const { return m_index; }
  ServerCore& core() { return m_core; }
  SessionState state() const { return m_state.load(); }
  void setState(SessionState in_state) { m_state.store(in_state); }

  // Writes a frame, shaped by the fault of the request being served.
  void send(OutboundFrame in_frame);

 private:
  void run();
  // False at end of stream, on a read error, or after recording an invalid frame.
  bool readFrame(RecordedFrame& out_frame);
  bool readExact(uint8_t* out_buffer, size_t in_size);
  void serve(const RecordedFrame& in_frame);
  void dispatch(RequestContext& io_context);
  void fail(RequestContext& io_context, const std::string& in_message);
  void writeBytes(const std::string& in_bytes);

  ServerCore& m_core;
  const size_t m_index;
  std::unique_ptr<Transport> m_transport;
  std::thread m_thread;
  std::atomic<bool> m_finished{false};
  std::atomic<SessionState> m_state{SessionState::AWAITING_HANDSHAKE};

  // Bytes read from the transport and not yet consumed.
  std::vector<uint8_t> m_readBuffer;
  size_t m_readBegin = 0;
  size_t m_readEnd = 0;

  // The fault of the request being served, and whether its first answer has gone out.
  std::optional<Fault> m_fault;
  bool m_firstAnswerSent = false;
  std::mutex m_writeMutex;
};

}  // namespace Raziv::TestServer
