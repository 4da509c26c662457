#include "ZookeeperClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Logger.h"
#include "SchemaPool.h"
#include "RpcMessage.h"
#include "ThreadRoom.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/ThreadData.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_ZK_CONNECT_FAILED = 30008;
constexpr uint32_t MSG_ZK_TIMED_OUT = 30009;
constexpr uint32_t MSG_ZK_READ_ERROR = 30010;
constexpr uint32_t MSG_ZK_ENDPOINT_READ_ERROR = 30011;
constexpr uint32_t MSG_ZK_AUTH_FAILED = 30013;
constexpr uint32_t MSG_ZK_SESSION_EXPIRED = 30014;
// The threads zookeeper_init starts: its I/O thread and its completion thread.
constexpr std::size_t ZOOKEEPER_THREADS = 2;
// Room for the first allocations of those threads and of the caller's zookeeper_init: the
// client dereferences blocks it does not check (its completion thread reads each reply through
// one), and a thread short of room for an arena maps each block apart, a page or more apiece,
// besides its log buffers at ZooKeeper's default level. With some to spare for the caller's
// heap to grow by its usual step.
constexpr std::size_t ZOOKEEPER_START_ROOM = 512u << 10;

// A message of the table followed by the sentence that says what failed.
std::string withReason(const std::string& in_message, const std::string& in_reason) {
  return in_reason.empty() ? in_message : in_message + " " + in_reason + ".";
}

// ZooKeeper's own words for a result code.
std::string zooKeeperSays(int in_code) {
  return std::string("ZooKeeper says: ") + zerror(in_code);
}

// Why zookeeper_init gave no handle, from the errno it left.
std::string initFailureReason(int in_errno) {
  if (in_errno == EINVAL) {
    return "ZooKeeper's client cannot read the connect string as a list of host:port";
  }
  if (in_errno == ENOENT) {
    return "No host of the connect string could be resolved";
  }
  return in_errno == 0 ? std::string() : std::strerror(in_errno);
}

// Names a session state the wait for a session can end in without a session.
std::string sessionStateText(int in_state) {
  if (in_state == ZOO_EXPIRED_SESSION_STATE) {
    return "The session expired";
  }
  if (in_state == ZOO_AUTH_FAILED_STATE) {
    return "Authentication failed";
  }
  return "The session ended in state " + std::to_string(in_state) + " before it opened";
}

}  // namespace

void watcherCallback(zhandle_t* in_zh, int in_type, int in_state, const char* in_path,
                     void* in_context) {
  ZookeeperClient& client = *static_cast<ZookeeperClient*>(in_context);
  // ZooKeeper's own thread: it gets the same per-thread data as the driver's threads before
  // anything here can throw, and no exception may leave into the C library.
  if (ensureThreadData()) {
    try {
      client.watcher(in_zh, in_type, in_state, in_path);
      return;
    } catch (...) {
    }
  }
  client.noteEventUnrecorded(in_state);
}

ZookeeperClient::ZookeeperClient(const std::string& in_path)
    : m_zkState(0), m_bConnecting(true), m_path(in_path) {
  std::memset(&m_clientId, 0, sizeof(m_clientId));
}

ZookeeperClient::~ZookeeperClient() {
  // Closing joins the library's threads, so no callback reaches a destroyed object.
  close();
}

namespace {

// The level ZooKeeper's library wrote into one of its lines ("...:ZOO_INFO@function@line: ...");
// a line that names none counts as an error, so that it is never dropped by its level.
ZooLogLevel levelOfZooKeeperLine(const char* in_message) {
  const char* const tag = std::strstr(in_message, "):ZOO_");
  if (tag == nullptr) {
    return ZOO_LOG_LEVEL_ERROR;
  }
  const char* const name = tag + std::strlen("):ZOO_");
  const struct {
    const char* m_name;
    ZooLogLevel m_level;
  } levels[] = {{"WARN@", ZOO_LOG_LEVEL_WARN},
                {"INFO@", ZOO_LOG_LEVEL_INFO},
                {"DEBUG@", ZOO_LOG_LEVEL_DEBUG}};
  for (const auto& level : levels) {
    if (std::strncmp(name, level.m_name, std::strlen(level.m_name)) == 0) {
      return level.m_level;
    }
  }
  return ZOO_LOG_LEVEL_ERROR;
}

// The library's log level and stream, like its connection order, are the whole process's, the
// application's to set: the driver's session passes its own callback instead, so that its lines
// never reach the application's stream, and keeps of them those at its log's level. They go to
// the client's log; the library's own threads write outside any connection's scope, to the
// process-wide log.
template <ZooLogLevel t_threshold>
void routeZooKeeperLog(const char* in_message) {
  if (levelOfZooKeeperLine(in_message) > t_threshold) {
    return;
  }
  // Called on ZooKeeper's own threads too: the line is dropped rather than let a thread without
  // its per-thread data, or a failed line, end the process from inside the C library.
  if (!ensureThreadData()) {
    return;
  }
  try {
    RAZIV_LOG(currentLogLevel()) << "zookeeper: " << in_message;
  } catch (...) {
  }
}

// For a connection that asked for no log: the library's lines for its session go nowhere, not
// into the process-wide log another connection asked for nor the application's stream.
void dropZooKeeperLog(const char*) {}

}  // namespace

log_callback_fn ZookeeperClient::chooseLogCallback() {
  if (!isLogWritten()) {
    return &dropZooKeeperLog;
  }
  switch (getZkLogLevel()) {
    case ZOO_LOG_LEVEL_DEBUG:
      return &routeZooKeeperLog<ZOO_LOG_LEVEL_DEBUG>;
    case ZOO_LOG_LEVEL_INFO:
      return &routeZooKeeperLog<ZOO_LOG_LEVEL_INFO>;
    case ZOO_LOG_LEVEL_WARN:
      return &routeZooKeeperLog<ZOO_LOG_LEVEL_WARN>;
    default:
      return &routeZooKeeperLog<ZOO_LOG_LEVEL_ERROR>;
  }
}

ZooLogLevel ZookeeperClient::getZkLogLevel() {
  switch (currentLogLevel()) {
    case LOG_TRACE:
    case LOG_DEBUG:
      return ZOO_LOG_LEVEL_DEBUG;
    case LOG_INFO:
      return ZOO_LOG_LEVEL_INFO;
    case LOG_WARNING:
      return ZOO_LOG_LEVEL_WARN;
    default:
      return ZOO_LOG_LEVEL_ERROR;
  }
}

std::string ZookeeperClient::getError() const {
  std::lock_guard<std::mutex> lock(m_zkMutex);
  return m_err;
}

void ZookeeperClient::setError(const std::string& in_text) {
  std::lock_guard<std::mutex> lock(m_zkMutex);
  m_err = in_text;
}

void ZookeeperClient::close() {
  m_zh.reset();
}

int ZookeeperClient::getAllRazivnodes(const std::string& in_connectString,
                                      std::vector<std::string>& io_ids,
                                      const ConnectDeadline& in_deadline) {
  // ZooKeeper's client reads the hosts up to the first "/" and the rest as a chroot. Given no
  // host before it, it makes a session that never opens, and the wait below would run out the
  // whole connect time for a string it cannot use.
  if (in_connectString.find('/') == 0) {
    setError(withReason(getMessage(MSG_ZK_CONNECT_FAILED), initFailureReason(EINVAL)));
    return -1;
  }
  std::chrono::milliseconds wait(SESSION_TIMEOUT_MS);
  if (in_deadline.isBounded()) {
    wait = std::min(wait, in_deadline.remaining());
    if (wait.count() <= 0) {
      setError(getMessage(MSG_ZK_TIMED_OUT));
      return -1;
    }
  }
  // The library ends the process when it cannot start its threads, and faults when its threads
  // find no memory for their first blocks: both must be there, or the connect fails here.
  AddressSpaceReserve startRoom;
  int threadError = makeRoomForThreads(ZOOKEEPER_THREADS);
  if (threadError == 0) {
    threadError = startRoom.take(ZOOKEEPER_START_ROOM);
  }
  if (threadError != 0) {
    setError(withReason(getMessage(MSG_ZK_CONNECT_FAILED),
                        "The process is short of memory to start the ZooKeeper client's " +
                            std::to_string(ZOOKEEPER_THREADS) +
                            " threads: " + std::strerror(threadError)));
    return -1;
  }
  // Cleared before the library's thread can record why the session failed.
  setError(std::string());
  errno = 0;
  startRoom.release();
  zhandle_t* zh =
      zookeeper_init2(in_connectString.c_str(), watcherCallback, static_cast<int>(wait.count()),
                      &m_clientId, this, 0, chooseLogCallback());
  if (zh == nullptr) {
    setError(withReason(getMessage(MSG_ZK_CONNECT_FAILED), initFailureReason(errno)));
    return -1;
  }
  m_zh.reset(zh, zookeeper_close);

  int state = 0;
  {
    std::unique_lock<std::mutex> lock(m_zkMutex);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (!m_zkCv.wait_until(lock, deadline, [this] { return !m_bConnecting; })) {
      m_err = getMessage(MSG_ZK_TIMED_OUT) + " No ZooKeeper session opened within " +
              std::to_string(wait.count()) + " ms.";
      lock.unlock();
      close();
      return -1;
    }
    state = m_zkState;
    if (state != ZOO_CONNECTED_STATE && m_err.empty()) {
      m_err = withReason(getMessage(MSG_ZK_CONNECT_FAILED), sessionStateText(state));
    }
  }
  if (state != ZOO_CONNECTED_STATE) {
    // A lost or refused session is closed here, on this thread, never by the watcher.
    close();
    return -1;
  }

  // Without the mutex: the library thread that serves this call also runs the watcher.
  String_vector children;
  std::memset(&children, 0, sizeof(children));
  const int rc = zoo_get_children(m_zh.get(), m_path.c_str(), 0, &children);
  if (rc != ZOK) {
    setError(withReason(getMessage(MSG_ZK_READ_ERROR, rc), zooKeeperSays(rc)));
    close();
    return -1;
  }
  if (children.count > 0) {
    RAZIV_LOG(LOG_TRACE) << "Found " << children.count << " razivnodes in cluster ("
                         << in_connectString << "/" << m_path << ").";
    for (int i = 0; i < children.count; ++i) {
      io_ids.push_back(children.data[i]);
    }
    for (const std::string& id : io_ids) {
      RAZIV_LOG(LOG_TRACE) << "\t Unshuffled Razivnode id: " << id;
    }
  }
  deallocate_String_vector(&children);
  return 0;
}

int ZookeeperClient::getEndPoint(const std::string& in_id, exec::RazivnodeEndpoint& out_endpoint) {
  if (!m_zh) {
    setError(getMessage(MSG_ZK_ENDPOINT_READ_ERROR, ZINVALIDSTATE));
    return -1;
  }
  const std::string path = m_path + "/" + in_id;
  char buffer[MAX_RECORD_BYTES + 1] = {};
  int length = MAX_RECORD_BYTES;
  struct Stat stat;
  const int rc = zoo_get(m_zh.get(), path.c_str(), 0, buffer, &length, &stat);
  if (rc != ZOK) {
    setError(withReason(getMessage(MSG_ZK_ENDPOINT_READ_ERROR, rc), zooKeeperSays(rc)));
    return -1;
  }
  if (!readEndpointRecord(buffer, length, out_endpoint)) {
    setError(
        withReason(getMessage(MSG_ZK_ENDPOINT_READ_ERROR, ZMARSHALLINGERROR),
                   "The record of " + in_id + " does not parse or names no address or user port"));
    return -1;
  }
  int state = 0;
  {
    std::lock_guard<std::mutex> lock(m_zkMutex);
    state = m_zkState;
  }
  if (state == ZOO_CONNECTED_STATE) {
    RAZIV_LOG(LOG_TRACE) << textForm(out_endpoint);
  }
  return 0;
}

bool ZookeeperClient::readEndpointRecord(const char* in_data, int in_length,
                                         exec::RazivnodeEndpoint& out_endpoint) {
  exec::RazivServiceInstance instance;
  // A record that does not parse, or names no address or port, cannot be connected to. The
  // resolver reads the address up to a NUL and keeps only the low 16 bits of a port, so
  // either would reach some other node than the one registered.
  if (!rpc::parseBody(in_data, in_length, instance) || !instance.has_endpoint()) {
    return false;
  }
  const exec::RazivnodeEndpoint& endpoint = instance.endpoint();
  if (endpoint.address().empty() || endpoint.address().find('\0') != std::string::npos ||
      !endpoint.has_user_port() || endpoint.user_port() < 1 || endpoint.user_port() > 65535) {
    return false;
  }
  out_endpoint = endpoint;
  return true;
}

void ZookeeperClient::noteEventUnrecorded(int in_state) noexcept {
  // The state still ends the wait; a waiter that finds no session names the state.
  {
    std::lock_guard<std::mutex> lock(m_zkMutex);
    m_zkState = in_state;
    m_bConnecting = false;
  }
  m_zkCv.notify_one();
}

void ZookeeperClient::watcher(zhandle_t* /*in_zh*/, int in_type, int in_state,
                              const char* /*in_path*/) {
  RAZIV_LOG(LOG_TRACE) << "ZooKeeper event " << in_type << ", state " << in_state << ".";
  // ZooKeeper's states are run-time constants: compared with if, not switch.
  if (in_state == ZOO_CONNECTED_STATE) {
    RAZIV_LOG(LOG_TRACE) << "Connected to Zookeeper.";
  }
  {
    std::lock_guard<std::mutex> lock(m_zkMutex);
    m_zkState = in_state;
    if (in_type == ZOO_SESSION_EVENT && in_state != ZOO_CONNECTED_STATE) {
      if (in_state == ZOO_AUTH_FAILED_STATE) {
        m_err = getMessage(MSG_ZK_AUTH_FAILED);
      } else if (in_state == ZOO_EXPIRED_SESSION_STATE) {
        m_err = getMessage(MSG_ZK_SESSION_EXPIRED);
      }
    }
    m_bConnecting = false;
  }
  m_zkCv.notify_one();
}

}  // namespace Raziv
