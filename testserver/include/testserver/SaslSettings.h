// How the test server authenticates through Cyrus SASL (service "raziv") when its handshake
// reply asks for authentication, and whether it then protects the stream.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Raziv::TestServer {

struct SaslSettings {
  // Passwords checked through the check-password callback (PLAIN and the Radado mechanism).
  std::map<std::string, std::string> passwords;
  std::string service = "raziv";
  std::string serverFqdn = "localhost";
  // Given to sasl_set_path before the library is first initialised in this process; the
  // client shares it, so both sides find the same plugins.
  std::optional<std::string> pluginPath;
  // The largest wrapped buffer the server accepts. When the handshake reply says `encrypted`,
  // the server asks for strength 56 or more and protects the stream after a success.
  unsigned maxBufferSize = 65536;
  // Told the plain size of every wrapped chunk received once the stream is protected.
  std::function<void(size_t in_connection, size_t in_plainBytes)> onChunk;
};

}  // namespace Raziv::TestServer
