/*
 * Spreads queries over a pool of connections to the cluster's nodes. connect opens the first
 * connection and validateHandshake authenticates it, keeping the properties; after that
 * getOneConnection serves each request, opening connections until the pool is full and then
 * dealing requests out by the count of those executed. m_poolMutex guards the connection lists and
 * the last error, m_cMutex the node list, its counter and the last endpoint; the two are never
 * held together. Connections found dead are set aside and not destroyed, because handles given to
 * callers still lead back to them.
 */
#include "PooledRazivClientImpl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>

#include "Logger.h"
#include "MessageIds.h"
#include "SchemaPool.h"
#include "RazivClientImpl.h"
#include "RazivClientPrepareHandle.h"
#include "RazivClientQueryResult.h"
#include "RazivMetadata.h"
#include "Utils.h"
#include "ZookeeperClient.h"
#include "raziv/ConnectionSettings.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

// Bounds the host and port text of a "local" connect string; what lies beyond is cut off.
constexpr size_t MAX_CONNECT_STRING_LENGTH = 4096;
// The largest size_t, so that the increment before the first use wraps to 0 and the first lookup
// takes node 0.
constexpr size_t NO_CONNECTION_YET = std::numeric_limits<size_t>::max();

// The pool's size limit. Text that is not a number reads as 0 and gives the default, as does an
// unset variable; "5" gives 5, and "-1" a limit the pool never reaches, so it never counts as
// full.
size_t maxConnectionsFromEnvironment() {
  const char* text = std::getenv("RAZIV_MAX_CONN");
  if (text == nullptr) {
    return PooledRazivClientImpl::DEFAULT_MAX_CONNECTIONS;
  }
  const long value = std::atol(text);
  if (value < 0) {
    return std::numeric_limits<size_t>::max();
  }
  // Zero would divide by zero when dealing requests out.
  return value == 0 ? PooledRazivClientImpl::DEFAULT_MAX_CONNECTIONS : static_cast<size_t>(value);
}

}  // namespace

PooledRazivClientImpl::PooledRazivClientImpl()
    : m_lastConnection(NO_CONNECTION_YET),
      m_queriesExecuted(0),
      m_maxConcurrentConnections(maxConnectionsFromEnvironment()) {}

PooledRazivClientImpl::~PooledRazivClientImpl() {
  m_clientConnections.clear();
  m_retiredConnections.clear();
}

// Records the pool's own error and returns in_status, so that callers can fail in one statement.
// It takes m_poolMutex, which cannot be locked twice by one thread: no caller may hold it.
connectionStatus_t PooledRazivClientImpl::handleConnError(connectionStatus_t in_status,
                                                          const std::string& in_text) {
  RAZIV_LOG(LOG_DEBUG) << "Connection Error: (Pooled) " << in_text;
  std::lock_guard<std::mutex> lock(m_poolMutex);
  m_pError =
      std::make_unique<RazivClientError>(in_status, CONN_ERROR_CODE_BASE + in_status, in_text);
  return in_status;
}

std::string PooledRazivClientImpl::getRazivnodeHost() {
  std::lock_guard<std::mutex> lock(m_cMutex);
  return m_razivnodeHost;
}

std::string PooledRazivClientImpl::getRazivnodeAddress() {
  std::lock_guard<std::mutex> lock(m_cMutex);
  return m_razivnodeAddress;
}

int32_t PooledRazivClientImpl::getRazivnodeCount() const {
  std::lock_guard<std::mutex> lock(m_cMutex);
  return static_cast<int32_t>(m_razivnodes.size());
}

// Picks an endpoint and connects to it. On success the connection goes to out_connection, neither
// listed nor authenticated by validateHandshake: both are left to the caller. On failure
// out_connection is untouched and the error is recorded. Call it with neither mutex held, since it
// takes both in turn.
connectionStatus_t PooledRazivClientImpl::openConnection(
    const char* in_connectString, RazivUserProperties* in_properties,
    std::unique_ptr<RazivClientImpl>& out_connection) {
  std::string path;
  std::string protocol;
  std::string hostPort;
  Utils::parseConnectStr(in_connectString, path, protocol, hostPort);
  std::string host;
  std::string port;
  // One deadline from the lookup to the end of the handshake.
  const ConnectDeadline deadline = ConnectDeadline::after(
      (m_pSettings ? *m_pSettings : ConnectionSettings::fromProcessConfig()).connectTimeout);
  if (protocol == "zk") {
    ZookeeperClient zookeeper(path);
    std::vector<std::string> razivnodes;
    if (zookeeper.getAllRazivnodes(hostPort, razivnodes, deadline) != 0) {
      // Once the deadline has passed, the status is a timeout whatever made the lookup fail; the
      // text is still ZooKeeper's.
      return handleConnError(deadline.hasPassed() ? CONN_HANDSHAKE_TIMEOUT : CONN_ZOOKEEPER_ERROR,
                             getMessage(MSG_ZOOKEEPER_ERROR, zookeeper.getError().c_str()));
    }
    // Without this an empty lookup could leave m_razivnodes empty, and the modulo below would
    // divide by zero.
    if (razivnodes.empty()) {
      return handleConnError(CONN_FAILURE, getMessage(MSG_NO_RAZIVNODE));
    }
    Utils::shuffle(razivnodes);
    size_t index = 0;
    std::string chosen;
    {
      std::lock_guard<std::mutex> lock(m_cMutex);
      Utils::add(m_razivnodes, razivnodes);
      // Successive connections walk the node list: with three nodes, counters 0, 1, 2, 3 give
      // indexes 0, 1, 2, 0. The retries in getOneConnection move on to another node the same way.
      ++m_lastConnection;
      index = m_lastConnection % m_razivnodes.size();
      // Copied under the lock, as another thread's lookup may change the list once it is released.
      chosen = m_razivnodes[index];
      RAZIV_LOG(LOG_TRACE) << "Pooled Connection"
                           << "(" << static_cast<const void*>(this) << ")"
                           << ": Current counter is: " << m_lastConnection;
    }
    exec::RazivnodeEndpoint endpoint;
    const int result = zookeeper.getEndPoint(chosen, endpoint);
    RAZIV_LOG(LOG_TRACE) << "Choosing razivnode <" << index << ">. Selected " << textForm(endpoint);
    if (result != 0) {
      return handleConnError(deadline.hasPassed() ? CONN_HANDSHAKE_TIMEOUT : CONN_ZOOKEEPER_ERROR,
                             getMessage(MSG_ZOOKEEPER_ERROR, zookeeper.getError().c_str()));
    }
    zookeeper.close();
    host = endpoint.address();
    port = std::to_string(endpoint.user_port());
  } else if (protocol == "local") {
    std::string text = hostPort.substr(0, MAX_CONNECT_STRING_LENGTH);
    // Leading colons are dropped: "::node1:9000" gives host "node1" and port "9000". Text of
    // colons alone is erased whole, since the search then returns npos, and is refused below as
    // empty.
    text.erase(0, text.find_first_not_of(':'));
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (host.empty() || port.empty()) {
      return handleConnError(CONN_INVALID_INPUT, getMessage(MSG_EMPTY_HOST_OR_PORT));
    }
  } else {
    return handleConnError(CONN_INVALID_INPUT, getMessage(MSG_UNKNOWN_PROTOCOL, protocol.c_str()));
  }

  {
    // Set before the connection is tried, so after a failure the getters name the endpoint last
    // tried.
    std::lock_guard<std::mutex> lock(m_cMutex);
    m_razivnodeHost = host;
    m_razivnodeAddress = host + ":" + port;
  }
  RAZIV_LOG(LOG_TRACE) << "Connecting to endpoint: (Pooled) " << host << ":" << port;
  auto connection = std::make_unique<RazivClientImpl>();
  // The log and the settings go in before connect, so that the attempt itself runs with them.
  connection->setLog(getLog());
  if (m_pSettings) {
    connection->setConnectionSettings(*m_pSettings);
  }
  const connectionStatus_t status =
      connection->connect(host.c_str(), port.c_str(), in_properties, &deadline);
  if (status != CONN_SUCCESS) {
    // The text is copied into the pool's error because the failed connection, which owns it, is
    // destroyed on return.
    const RazivClientError* error = connection->getError();
    return handleConnError(status, error != nullptr ? error->m_message : std::string());
  }
  out_connection = std::move(connection);
  return CONN_SUCCESS;
}

// Takes effect for connections opened from now on; those already open are not touched.
// openConnection reads the settings without a lock, so set them before other threads use the pool.
void PooledRazivClientImpl::setConnectionSettings(const ConnectionSettings& in_settings) {
  m_pSettings = std::make_unique<ConnectionSettings>(in_settings);
}

connectionStatus_t PooledRazivClientImpl::connect(const char* in_connectString,
                                                  RazivUserProperties* in_properties) {
  // Kept because getOneConnection opens every further connection from the same string; null
  // becomes an empty string.
  m_connectStr = in_connectString != nullptr ? in_connectString : "";
  std::unique_ptr<RazivClientImpl> connection;
  const connectionStatus_t status = openConnection(m_connectStr.c_str(), in_properties, connection);
  if (status == CONN_SUCCESS) {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    m_clientConnections.push_back(std::move(connection));
  }
  return status;
}

// Authenticates the first connection of the pool. The properties are copied, so later connections
// can use them when the caller's object is gone; null keeps the copy of an earlier call.
connectionStatus_t PooledRazivClientImpl::validateHandshake(RazivUserProperties* in_properties) {
  if (in_properties != nullptr) {
    auto copy = std::make_shared<RazivUserProperties>();
    for (const auto& property : *in_properties) {
      copy->setProperty(property.first, property.second);
    }
    m_pUserProperties = copy;
  }
  RazivClientImpl* first = nullptr;
  {
    // Only the lookup is locked: handleConnError below takes the same mutex.
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (!m_clientConnections.empty()) {
      first = m_clientConnections.front().get();
    }
  }
  if (first == nullptr) {
    return handleConnError(CONN_NOTCONNECTED, getMessage(MSG_NO_CONNECTION));
  }
  RAZIV_LOG(LOG_TRACE) << "Validating handshake: (Pooled) " << first->getConnectedHost();
  return first->validateHandshake(m_pUserProperties.get());
}

// Moves a dead connection aside, with m_poolMutex held by the caller. It must stay alive:
// getOneConnection hands out raw pointers used outside the lock, and query handles reach their
// connection through client(). Close or the destructor frees it. Connections after in_index move
// down by one.
void PooledRazivClientImpl::retire(size_t in_index) {
  m_retiredConnections.push_back(std::move(m_clientConnections[in_index]));
  m_clientConnections.erase(m_clientConnections.begin() + static_cast<std::ptrdiff_t>(in_index));
}

// The connection for the next request, or null with the error recorded. Each pass returns a pooled
// connection, retires a dead one and starts again, or opens a new one. The pointer stays owned by
// the pool.
RazivClientImpl* PooledRazivClientImpl::getOneConnection() {
  for (;;) {
    const size_t executed = m_queriesExecuted.load();
    {
      std::lock_guard<std::mutex> lock(m_poolMutex);
      // Until a first request has been counted, requests go to the connection that connect and
      // validateHandshake prepared.
      if (executed == 0 && !m_clientConnections.empty()) {
        return m_clientConnections.front().get();
      }
      // The size may pass the maximum, as threads that open connections at the same time each list
      // their own.
      if (!m_clientConnections.empty() &&
          m_clientConnections.size() >= m_maxConcurrentConnections) {
        // With 3 connections and 7 requests executed, index 1 is next.
        const size_t index = executed % m_clientConnections.size();
        if (m_clientConnections[index]->Active()) {
          return m_clientConnections[index].get();
        }
        retire(index);  // the next pass opens its replacement
        continue;
      }
    }
    // The pool is not full: this thread opens, authenticates and then lists its own
    // connection, so no other request can reach it before its handshake is done.
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
      std::unique_ptr<RazivClientImpl> connection;
      if (openConnection(m_connectStr.c_str(), m_pUserProperties.get(), connection) !=
          CONN_SUCCESS) {
        // openConnection has already recorded its error.
        continue;
      }
      const connectionStatus_t status = connection->validateHandshake(m_pUserProperties.get());
      if (status != CONN_SUCCESS) {
        // Copied before the next attempt, which destroys this connection along with its error.
        const RazivClientError* error = connection->getError();
        handleConnError(status, error != nullptr ? error->m_message : std::string());
        continue;
      }
      std::lock_guard<std::mutex> lock(m_poolMutex);
      m_clientConnections.push_back(std::move(connection));
      return m_clientConnections.back().get();
    }
    // Replaces the errors of the single attempts; their texts remain only in the debug log.
    handleConnError(CONN_NOTCONNECTED, getMessage(MSG_NO_CONNECTION));
    return nullptr;
  }
}

template <typename Result, typename Request>
Result* PooledRazivClientImpl::submit(Request in_request, void** out_handle) {
  // The request runs without m_poolMutex, so other threads can submit meanwhile. It is counted
  // once it returns, even with a null result, and that count moves the next request on to another
  // connection.
  RazivClientImpl* connection = getOneConnection();
  if (connection == nullptr) {
    // The request, which would have filled the handle, never runs, so the caller gets a null one
    // here.
    if (out_handle != nullptr) {
      *out_handle = nullptr;
    }
    return nullptr;
  }
  Result* result = in_request(*connection);
  ++m_queriesExecuted;
  return result;
}

RazivClientQueryResult* PooledRazivClientImpl::SubmitQuery(::exec::shared::QueryType in_type,
                                                           const std::string& in_query,
                                                           resultsListener_t in_listener,
                                                           void* in_listenerCtx,
                                                           void** out_handle) {
  // Capturing by reference is sound because submit runs the request before it returns.
  return submit<RazivClientQueryResult>(
      [&](RazivClientImpl& io_connection) {
        return io_connection.SubmitQuery(in_type, in_query, in_listener, in_listenerCtx,
                                         out_handle);
      },
      out_handle);
}

RazivClientPrepareHandle* PooledRazivClientImpl::PrepareQuery(const std::string& in_query,
                                                              prepareListener_t in_listener,
                                                              void* in_listenerCtx,
                                                              void** out_handle) {
  return submit<RazivClientPrepareHandle>(
      [&](RazivClientImpl& io_connection) {
        return io_connection.PrepareQuery(in_query, in_listener, in_listenerCtx, out_handle);
      },
      out_handle);
}

RazivClientQueryResult* PooledRazivClientImpl::ExecuteQuery(const PreparedStatement& in_statement,
                                                            resultsListener_t in_listener,
                                                            void* in_listenerCtx,
                                                            void** out_handle) {
  // A statement runs on the connection that prepared it: only that server knows its handle.
  const auto* prepared = dynamic_cast<const RazivClientPrepareHandle*>(&in_statement);
  // This works for a retired connection too, as retire keeps it alive. The call skips submit, so
  // it is counted here to keep the dealing in step. A statement of another type goes to any
  // connection.
  if (prepared != nullptr) {
    RazivClientQueryResult* result =
        prepared->client().ExecuteQuery(in_statement, in_listener, in_listenerCtx, out_handle);
    ++m_queriesExecuted;
    return result;
  }
  return submit<RazivClientQueryResult>(
      [&](RazivClientImpl& io_connection) {
        return io_connection.ExecuteQuery(in_statement, in_listener, in_listenerCtx, out_handle);
      },
      out_handle);
}

// The handle knows its own connection, so neither a search of the pool nor its lock is needed.
// That connection lives until Close, so free handles before it.
void PooledRazivClientImpl::freeQueryResources(RazivClientQueryHandle* in_handle) {
  if (in_handle != nullptr) {
    in_handle->client().freeQueryResources(in_handle);
  }
}

// True when at least one listed connection is up; false for an empty pool. Retired connections do
// not count.
bool PooledRazivClientImpl::Active() {
  std::lock_guard<std::mutex> lock(m_poolMutex);
  return std::any_of(m_clientConnections.begin(), m_clientConnections.end(),
                     [](const std::unique_ptr<RazivClientImpl>& in_connection) {
                       return in_connection->Active();
                     });
}

// Holds m_poolMutex for the whole wait, so requests of other threads that need a connection wait
// as well. Retired connections are not waited for.
void PooledRazivClientImpl::waitForResults() {
  std::lock_guard<std::mutex> lock(m_poolMutex);
  for (const auto& connection : m_clientConnections) {
    connection->waitForResults();
  }
}

// Without m_poolMutex: a thread of the parent may have held it at the fork, and in the child
// no other thread reaches this pool.
void PooledRazivClientImpl::closeInheritedSockets() {
  for (const auto& connection : m_clientConnections) {
    connection->closeInheritedSockets();
  }
  // Retired connections came through the fork as well, and may have sockets of their own.
  for (const auto& connection : m_retiredConnections) {
    connection->closeInheritedSockets();
  }
}

// Closes and destroys the connections, which ends the use of handles and metadata obtained from
// them. The counters return to their starting values, so a new connect begins as on a fresh pool;
// the settings, the connect string and the known nodes are kept.
void PooledRazivClientImpl::Close() {
  {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    for (const auto& connection : m_clientConnections) {
      connection->Close();
    }
    m_clientConnections.clear();
    m_retiredConnections.clear();
    m_pUserProperties.reset();
    m_pError.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_cMutex);
    m_lastConnection = NO_CONNECTION_YET;
  }
  m_queriesExecuted.store(0);
}

// Joins the errors of the listed connections: "a" and "b" give "Query:aQuery:b", with the status
// of the last one. When none has an error, the pool's last recorded one is returned, or null. The
// pool owns the result, which may be replaced by the next getError or connection error and is
// freed by Close.
RazivClientError* PooledRazivClientImpl::getError() {
  std::lock_guard<std::mutex> lock(m_poolMutex);
  std::string combined;
  int32_t status = 0;
  for (const auto& connection : m_clientConnections) {
    const RazivClientError* error = connection->getError();
    if (error != nullptr) {
      combined += "Query:" + error->m_message;
      status = static_cast<int32_t>(error->m_status);
    }
  }
  if (!combined.empty()) {
    m_pError = std::make_unique<RazivClientError>(status, QRY_ERROR_CODE_BASE + status, combined);
  }
  return m_pError.get();
}

// Not counted as an executed query, so it does not move the dealing on; it may still open a
// connection.
meta::RazivMetadata* PooledRazivClientImpl::getMetadata() {
  RazivClientImpl* connection = getOneConnection();
  return connection != nullptr ? connection->getMetadata() : nullptr;
}

// Goes back to the connection that made it, so free metadata before Close.
void PooledRazivClientImpl::freeMetadata(meta::RazivMetadata* in_metadata) {
  if (in_metadata != nullptr) {
    in_metadata->client().freeMetadata(in_metadata);
  }
}

}  // namespace Raziv
