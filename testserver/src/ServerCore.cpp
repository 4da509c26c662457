/*
 * Holds what the server's threads share, under three separate mutexes: one for configuration and
 * faults, one for recorded frames and connection counts, one for the stop flag. Getters return
 * copies, so callers work on them without a lock while a test changes the settings. Recording and
 * connection events wake the waiting methods through one condition variable, and a stop request
 * wakes sleepers through another. No method here holds two of the mutexes at once.
 */
#include "ServerCore.h"

#include "BuiltinHandlers.h"

namespace Raziv::TestServer {

// No lock is needed, as no other thread can know the object yet. Later calls to setHandler can
// replace or remove these entries.
ServerCore::ServerCore() {
  registerBuiltinHandlers(m_handlers);
}

void ServerCore::setHandshakeReply(const HandshakeReply& in_reply) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_handshakeReply = in_reply;
}

HandshakeReply ServerCore::handshakeReply() const {
  std::lock_guard<std::mutex> lock(m_configMutex);
  return m_handshakeReply;
}

void ServerCore::setClaimTransactions(bool in_claim) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_claimsTransactions = in_claim;
}

bool ServerCore::claimsTransactions() const {
  std::lock_guard<std::mutex> lock(m_configMutex);
  return m_claimsTransactions;
}

void ServerCore::setThreadStart(std::function<void()> in_start) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_threadStart = std::move(in_start);
}

void ServerCore::runThreadStart() const {
  // The function is copied and run after the lock is released, so it may call other methods of
  // this class; the mutex is not recursive and would deadlock.
  std::function<void()> start;
  {
    std::lock_guard<std::mutex> lock(m_configMutex);
    start = m_threadStart;
  }
  if (start) {
    start();
  }
}

void ServerCore::setHandler(int32_t in_rpcType, RequestHandler in_handler) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  if (in_handler) {
    m_handlers[in_rpcType] = std::move(in_handler);
  } else {
    // An empty handler removes the entry, a built-in one included, and the type then counts as not
    // handled.
    m_handlers.erase(in_rpcType);
  }
}

RequestHandler ServerCore::handler(int32_t in_rpcType) const {
  std::lock_guard<std::mutex> lock(m_configMutex);
  auto it = m_handlers.find(in_rpcType);
  // The caller gets its own copy, so a handler already fetched can run on even if it is replaced
  // meanwhile.
  return it == m_handlers.end() ? RequestHandler() : it->second;
}

std::vector<int32_t> ServerCore::handledTypes() const {
  std::lock_guard<std::mutex> lock(m_configMutex);
  std::vector<int32_t> types;
  // The map is ordered, so the types come out ascending and without duplicates.
  for (const auto& entry : m_handlers) {
    types.push_back(entry.first);
  }
  return types;
}

void ServerCore::pushFault(const Fault& in_fault) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_queuedFaults.push_back(in_fault);
}

void ServerCore::setConnectionFault(size_t in_connection, const Fault& in_fault) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  // A connection has one such fault at a time; setting another replaces it.
  m_connectionFaults[in_connection] = in_fault;
}

void ServerCore::clearFaults() {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_queuedFaults.clear();
  m_connectionFaults.clear();
  m_frameFaults.clear();
}

void ServerCore::setFrameFault(size_t in_connection, const FrameFault& in_fault) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  m_frameFaults[in_connection] = in_fault;
}

std::optional<FrameFault> ServerCore::frameFault(size_t in_connection) const {
  std::lock_guard<std::mutex> lock(m_configMutex);
  auto it = m_frameFaults.find(in_connection);
  return it == m_frameFaults.end() ? std::nullopt : std::optional<FrameFault>(it->second);
}

// Queued faults serve once and connection faults stay. With A for type 3 and B for type 5 queued,
// a request of type 5 takes B and leaves A in place; the next request of type 5 falls through to
// the connection's fault.
std::optional<Fault> ServerCore::takeFault(size_t in_connection, int32_t in_mode,
                                           int32_t in_rpcType) {
  std::lock_guard<std::mutex> lock(m_configMutex);
  for (auto it = m_queuedFaults.begin(); it != m_queuedFaults.end(); ++it) {
    if (it->matches(in_mode, in_rpcType)) {
      // Copied before the erase, which destroys the element and invalidates the iterator.
      Fault fault = *it;
      m_queuedFaults.erase(it);
      return fault;
    }
  }
  auto it = m_connectionFaults.find(in_connection);
  if (it != m_connectionFaults.end() && it->second.matches(in_mode, in_rpcType)) {
    return it->second;
  }
  return std::nullopt;
}

void ServerCore::setRecording(bool in_on) {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  // Switching off keeps the frames recorded so far.
  m_recording = in_on;
}

void ServerCore::record(RecordedFrame in_frame) {
  {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    // A skipped frame takes no index, so indexes and counts cover recorded frames only.
    if (!m_recording) {
      return;
    }
    m_frames.push_back(std::move(in_frame));
  }
  // All waiters are woken because threads waiting for frames and for connections share this
  // variable, and a single wake-up might reach one whose condition is still unmet.
  m_recordCv.notify_all();
}

std::vector<RecordedFrame> ServerCore::frames() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_frames;
}

size_t ServerCore::frameCount() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_frames.size();
}

std::optional<RecordedFrame> ServerCore::waitForFrame(size_t in_index,
                                                      std::chrono::milliseconds in_timeout) const {
  std::unique_lock<std::mutex> lock(m_recordMutex);
  // The index starts at 0, so index 2 needs three frames. Frames are only ever appended, so a
  // frame already there is returned at once.
  if (!m_recordCv.wait_for(lock, in_timeout, [&] { return m_frames.size() > in_index; })) {
    return std::nullopt;
  }
  return m_frames[in_index];
}

size_t ServerCore::connectionOpened() {
  size_t index;
  {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    // The number is the count before the increment: the first connection gets 0 and the count
    // becomes 1.
    index = m_connections++;
  }
  m_recordCv.notify_all();
  return index;
}

void ServerCore::connectionClosed() {
  {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    ++m_closedConnections;
  }
  m_recordCv.notify_all();
}

size_t ServerCore::connectionCount() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_connections;
}

size_t ServerCore::closedConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_closedConnections;
}

bool ServerCore::waitForConnections(size_t in_count, std::chrono::milliseconds in_timeout) const {
  std::unique_lock<std::mutex> lock(m_recordMutex);
  // The count never falls, so this means "at least in_count since the start", including
  // connections closed since.
  return m_recordCv.wait_for(lock, in_timeout, [&] { return m_connections >= in_count; });
}

bool ServerCore::waitForClosedConnections(size_t in_count,
                                          std::chrono::milliseconds in_timeout) const {
  std::unique_lock<std::mutex> lock(m_recordMutex);
  return m_recordCv.wait_for(lock, in_timeout, [&] { return m_closedConnections >= in_count; });
}

void ServerCore::requestStop() {
  {
    // Setting the flag under the mutex keeps a sleeper from missing the signal between its check
    // and its wait.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopping = true;
  }
  m_stopCv.notify_all();
}

bool ServerCore::stopping() const {
  std::lock_guard<std::mutex> lock(m_stopMutex);
  return m_stopping;
}

bool ServerCore::sleepUnlessStopped(std::chrono::milliseconds in_duration) const {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  // The wait yields true once stopping is set, hence the negation: true means the full time
  // passed. The flag is never cleared, so later sleeps return false immediately.
  return !m_stopCv.wait_for(lock, in_duration, [&] { return m_stopping; });
}

}  // namespace Raziv::TestServer
