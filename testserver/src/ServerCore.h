// State that the test server shares with all its connections: the scripted answers, the
// handlers, the faults, the record of received frames and the stop signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "QueryService.h"
#include "testserver/Fault.h"
#include "testserver/FrameFault.h"
#include "testserver/HandshakeReply.h"
#include "testserver/RecordedFrame.h"
#include "testserver/RequestContext.h"

namespace Raziv::TestServer {

class ServerCore {
 public:
  ServerCore();

  void setHandshakeReply(const HandshakeReply& in_reply);
  HandshakeReply handshakeReply() const;

  // What the server metadata says of transactions.
  void setClaimTransactions(bool in_claim);
  bool claimsTransactions() const;

  // Run first on each thread the server starts.
  void setThreadStart(std::function<void()> in_start);
  void runThreadStart() const;

  void setHandler(int32_t in_rpcType, RequestHandler in_handler);
  // Empty when no handler serves the type.
  RequestHandler handler(int32_t in_rpcType) const;
  std::vector<int32_t> handledTypes() const;

  void pushFault(const Fault& in_fault);
  void setConnectionFault(size_t in_connection, const Fault& in_fault);
  void clearFaults();
  // The fault for one request: the first matching queued fault (removed), else the
  // connection's fault when it matches.
  std::optional<Fault> takeFault(size_t in_connection, int32_t in_mode, int32_t in_rpcType);
  void setFrameFault(size_t in_connection, const FrameFault& in_fault);
  std::optional<FrameFault> frameFault(size_t in_connection) const;

  void setRecording(bool in_on);
  void record(RecordedFrame in_frame);
  std::vector<RecordedFrame> frames() const;
  size_t frameCount() const;
  std::optional<RecordedFrame> waitForFrame(size_t in_index,
                                            std::chrono::milliseconds in_timeout) const;

  // Returns the new connection's number.
  size_t connectionOpened();
  void connectionClosed();
  size_t connectionCount() const;
  size_t closedConnectionCount() const;
  bool waitForConnections(size_t in_count, std::chrono::milliseconds in_timeout) const;
  bool waitForClosedConnections(size_t in_count, std::chrono::milliseconds in_timeout) const;

  // The database, scripts and record of queries.
  QueryService& queries() { return m_queries; }

  void requestStop();
  bool stopping() const;
  // Waits for in_duration; returns false at once when the server is stopping.
  bool sleepUnlessStopped(std::chrono::milliseconds in_duration) const;

 private:
  mutable std::mutex m_configMutex;
  HandshakeReply m_handshakeReply;
  bool m_claimsTransactions = false;
  std::function<void()> m_threadStart;
  std::map<int32_t, RequestHandler> m_handlers;
  std::deque<Fault> m_queuedFaults;
  std::map<size_t, Fault> m_connectionFaults;
  std::map<size_t, FrameFault> m_frameFaults;

  mutable std::mutex m_recordMutex;
  mutable std::condition_variable m_recordCv;
  bool m_recording = true;
  std::vector<RecordedFrame> m_frames;
  size_t m_connections = 0;
  size_t m_closedConnections = 0;

  QueryService m_queries;

  mutable std::mutex m_stopMutex;
  mutable std::condition_variable m_stopCv;
  bool m_stopping = false;
};

}  // namespace Raziv::TestServer
