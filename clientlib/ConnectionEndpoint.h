// Where a channel connects: the host and port of one Razivnode, taken from a connect string
// ("local=host:port", "zk=quorum/path") or given directly.
#ifndef RAZIV_CONNECTIONENDPOINT_H
#define RAZIV_CONNECTIONENDPOINT_H

#include <memory>
#include <string>

#include "ConnectDeadline.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class RazivClientError;

class ConnectionEndpoint {
 public:
  explicit ConnectionEndpoint(const char* in_connectString);
  ConnectionEndpoint(const char* in_host, const char* in_port);
  ~ConnectionEndpoint();
  ConnectionEndpoint(const ConnectionEndpoint&) = delete;
  ConnectionEndpoint& operator=(const ConnectionEndpoint&) = delete;

  /// Chooses the Razivnode: fills the host and port and returns 0, or records an error (see
  /// getError) and returns its status. A ZooKeeper lookup ends by in_deadline; one cut short
  /// by it fails with CONN_HANDSHAKE_TIMEOUT.
  connectionStatus_t getRazivnodeEndpoint(const ConnectDeadline& in_deadline = ConnectDeadline());

  const std::string& getProtocol() const { return m_protocol; }
  const std::string& getHost() const { return m_host; }
  const std::string& getPort() const { return m_port; }

  /// The error of the last failed choice, still owned by the endpoint; null before any.
  RazivClientError* getError() const { return m_pError.get(); }

  /// Both need a known protocol.
  bool isDirectConnection() const;
  bool isZookeeperConnection() const;

 private:
  void parseConnectString();
  connectionStatus_t getRazivnodeEndpointFromZk(const ConnectDeadline& in_deadline);
  connectionStatus_t handleError(connectionStatus_t in_status, const std::string& in_message);

  std::string m_connectString;
  std::string m_pathToRaziv;
  std::string m_protocol;
  std::string m_hostPortStr;
  std::string m_host;
  std::string m_port;
  std::unique_ptr<RazivClientError> m_pError;
};

}  // namespace Raziv

#endif  // RAZIV_CONNECTIONENDPOINT_H
