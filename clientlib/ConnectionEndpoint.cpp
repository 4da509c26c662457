#include "ConnectionEndpoint.h"

#include "ConnectStringParts.h"
#include "Logger.h"
#include "MessageIds.h"
#include "SchemaPool.h"
#include "Utils.h"
#include "ZookeeperClient.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

namespace {

const char* const PROTOCOL_ZOOKEEPER = "zk";
const char* const PROTOCOL_LOCAL = "local";
const char* const PROTOCOL_RAZIVNODE = "razivnode";

}  // namespace

ConnectionEndpoint::ConnectionEndpoint(const char* in_connectString)
    : m_connectString(in_connectString != nullptr ? in_connectString : "") {}

ConnectionEndpoint::ConnectionEndpoint(const char* in_host, const char* in_port)
    : m_protocol(PROTOCOL_RAZIVNODE),
      m_host(in_host != nullptr ? in_host : ""),
      m_port(in_port != nullptr ? in_port : "") {}

ConnectionEndpoint::~ConnectionEndpoint() = default;

bool ConnectionEndpoint::isDirectConnection() const {
  return m_protocol == PROTOCOL_RAZIVNODE || m_protocol == PROTOCOL_LOCAL;
}

bool ConnectionEndpoint::isZookeeperConnection() const {
  return m_protocol == PROTOCOL_ZOOKEEPER;
}

connectionStatus_t ConnectionEndpoint::getRazivnodeEndpoint(const ConnectDeadline& in_deadline) {
  if (m_connectString.empty()) {
    if (m_host.empty() || m_port.empty()) {
      return handleError(CONN_INVALID_INPUT, getMessage(MSG_EMPTY_HOST_OR_PORT));
    }
    return CONN_SUCCESS;
  }

  parseConnectString();
  if (m_protocol.empty()) {
    return handleError(CONN_INVALID_INPUT, getMessage(MSG_UNKNOWN_PROTOCOL, "<invalid_string>"));
  }
  if (isZookeeperConnection()) {
    const connectionStatus_t status = getRazivnodeEndpointFromZk(in_deadline);
    if (status != CONN_SUCCESS) {
      RAZIV_LOG(LOG_INFO) << "Failed to get endpoint from zk";
    }
    return status;
  }
  if (isDirectConnection()) {
    return CONN_SUCCESS;
  }
  return handleError(CONN_INVALID_INPUT, getMessage(MSG_UNKNOWN_PROTOCOL, m_protocol.c_str()));
}

void ConnectionEndpoint::parseConnectString() {
  ConnectStringParts parts;
  if (!ConnectStringParts::split(m_connectString, parts)) {
    RAZIV_LOG(LOG_DEBUG) << "Invalid connect string. Regexp did not match";
    return;
  }

  m_protocol = parts.protocol;
  if (m_protocol.empty()) {
    return;
  }
  if (isDirectConnection()) {
    m_host = parts.host;
    m_port = parts.port;
  } else {
    m_host.clear();
    m_port.clear();
  }
  m_hostPortStr = parts.hostPorts;
  if (!parts.path.empty()) {
    m_pathToRaziv = parts.path;
  }
  RAZIV_LOG(LOG_DEBUG) << "Conn str: " << m_connectString << ";  protocol: " << m_protocol
                       << ";  host: " << m_host << ";  port: " << m_port
                       << ";  path to raziv: " << m_pathToRaziv;
}

connectionStatus_t ConnectionEndpoint::getRazivnodeEndpointFromZk(
    const ConnectDeadline& in_deadline) {
  ZookeeperClient zookeeper(m_pathToRaziv);
  std::vector<std::string> razivnodes;
  // The connect's time running out is a time-out, whatever ZooKeeper step it cut short.
  const auto zookeeperFailure = [&]() {
    return in_deadline.hasPassed() ? CONN_HANDSHAKE_TIMEOUT : CONN_ZOOKEEPER_ERROR;
  };
  if (zookeeper.getAllRazivnodes(m_hostPortStr, razivnodes, in_deadline) != 0) {
    return handleError(zookeeperFailure(),
                       getMessage(MSG_ZOOKEEPER_ERROR, zookeeper.getError().c_str()));
  }
  if (razivnodes.empty()) {
    return handleError(CONN_FAILURE, getMessage(MSG_NO_RAZIVNODE));
  }
  Utils::shuffle(razivnodes);
  const size_t chosen = razivnodes.size() - 1;
  exec::RazivnodeEndpoint endpoint;
  if (zookeeper.getEndPoint(razivnodes[chosen], endpoint) != 0) {
    return handleError(zookeeperFailure(),
                       getMessage(MSG_ZOOKEEPER_ERROR, zookeeper.getError().c_str()));
  }
  m_host = endpoint.address();
  m_port = std::to_string(endpoint.user_port());
  RAZIV_LOG(LOG_TRACE) << "Choosing razivnode <" << chosen << ">. Selected " << textForm(endpoint);
  zookeeper.close();
  return CONN_SUCCESS;
}

connectionStatus_t ConnectionEndpoint::handleError(connectionStatus_t in_status,
                                                   const std::string& in_message) {
  m_pError =
      std::make_unique<RazivClientError>(in_status, CONN_ERROR_CODE_BASE + in_status, in_message);
  RAZIV_LOG(LOG_TRACE) << "Error getting razivnode endpoint:" << in_message;
  return in_status;
}

}  // namespace Raziv
