// What one connection of the client reads when it connects and keeps for its life, so that the
// connections of one process never change each other's time-outs or names.
#ifndef RAZIV_CONNECTIONSETTINGS_H
#define RAZIV_CONNECTIONSETTINGS_H

#include <cstdint>
#include <string>

namespace Raziv {

struct ConnectionSettings {
  /// Seconds the whole connect may take: the ZooKeeper lookup, the TCP connect, TLS, the
  /// handshake and SASL together. 0 or less: no limit.
  int32_t connectTimeout = 5;
  /// Seconds a request may wait for the server's next message. 0 or less: no limit.
  int32_t queryTimeout = 180;
  /// Seconds between heartbeats. 0 or less: none.
  int32_t heartbeatFrequency = 15;
  /// The client and application names sent in the handshake.
  std::string clientName;
  std::string applicationName;

  /// The process-wide configuration's current values (RazivClientConfig), for a connection
  /// that was given no settings of its own.
  static ConnectionSettings fromProcessConfig();
};

}  // namespace Raziv

#endif  // RAZIV_CONNECTIONSETTINGS_H
