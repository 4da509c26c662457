// One client connection of the test server, served by its own thread: it reads frames,
// records them, applies the fault chosen for each request and dispatches it to its handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FrameShaper.h"
#include "StreamHub.h"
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
  // Writes the frames with one write, as they are.
  void sendTogether(const std::vector<OutboundFrame>& in_frames);

  // For the streams of running queries (SessionStreams.cpp). The fault of the request being
  // served, to hand on to a stream it starts.
  std::optional<Fault> currentFault();
  // Writes a server request of a stream: nothing under a NO_REPLY or TRUNCATED fault, split
  // under bytesPerWrite. False when the connection can take no more.
  bool sendStreamFrame(const OutboundFrame& in_frame, const std::optional<Fault>& in_fault);
  // A fresh coordination id for a request the server sends.
  int32_t nextCoordinationId() { return m_nextCoordinationId.fetch_add(1); }
  const std::shared_ptr<StreamHub>& streamHub() const { return m_streamHub; }
  // Runs in_task on a thread of its own, joined before the connection closes.
  void spawn(std::function<void()> in_task);
  // Ends the connection from the server's side.
  void dropConnection() { m_transport->shutdown(); }
  // The byte stream, for the SASL exchange that may put a security layer on it.
  Transport& transport() { return *m_transport; }
  // Writes bytes as they are, under the write lock; past the security layer when asked.
  void sendBytes(const std::string& in_bytes, bool in_pastSecurityLayer);

 private:
  void run();
  // False at end of stream, on a read error, or after recording an invalid frame.
  bool readFrame(RecordedFrame& out_frame);
  bool readExact(uint8_t* out_buffer, size_t in_size);
  void serve(const RecordedFrame& in_frame);
  void dispatch(RequestContext& io_context);
  void fail(RequestContext& io_context, const std::string& in_message);
  void writeBytes(const std::string& in_bytes);
  // Writes the bytes of one frame as the frame fault shapes them, in_step bytes at a time (0:
  // at once), under m_writeMutex. False when the connection can take no more.
  bool writeFrameBytes(const OutboundFrame& in_frame, std::string in_bytes, size_t in_step);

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
  FrameShaper m_shaper;  // guarded by m_writeMutex

  // The running queries' streams.
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void endStreams();
  std::shared_ptr<StreamHub> m_streamHub = std::make_shared<StreamHub>();
  std::atomic<int32_t> m_nextCoordinationId{1};
  std::mutex m_tasksMutex;
  std::list<Task> m_tasks;
};

}  // namespace Raziv::TestServer
