// The scripted answer of the test server to a client's handshake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exec::user {
class BitToUserHandshake;
}

namespace Raziv::TestServer {

// The RPC version that the server speaks.
constexpr int32_t SERVER_RPC_VERSION = 5;

struct HandshakeReply {
  // Empty: SUCCESS when the client asks for SERVER_RPC_VERSION, else RPC_VERSION_MISMATCH.
  std::optional<int32_t> status;
  // Empty: the field is left out of the answer.
  std::optional<int32_t> rpcVersion = SERVER_RPC_VERSION;
  std::optional<std::string> errorId;
  std::optional<std::string> errorMessage;

  bool sendServerInfos = true;
  std::string serverName = "Raziv test server";
  std::string serverVersion = "1.19.0";
  uint32_t majorVersion = 1;
  uint32_t minorVersion = 19;
  uint32_t patchVersion = 0;

  // Sets the version text and its three numbers together from "X.Y.Z". Throws
  // std::invalid_argument for any other text.
  void setServerVersion(const std::string& in_version);
  // Metadata calls (GET_SERVER_META and the catalog requests) came with 1.9: an older server
  // neither lists nor serves them.
  bool servesMetadata() const {
    return majorVersion > 1 || (majorVersion == 1 && minorVersion > 8);
  }

  std::vector<std::string> authenticationMechanisms;
  // Empty: every request type that the server has a handler for, besides the handshake and
  // the SASL exchange, in ascending order.
  std::optional<std::vector<int32_t>> supportedMethods;
  std::optional<bool> encrypted;
  std::optional<int32_t> maxWrappedSize;

  // Fills out_message; in_clientRpcVersion and in_handledTypes resolve the empty defaults.
  void toMessage(int32_t in_clientRpcVersion, const std::vector<int32_t>& in_handledTypes,
                 exec::user::BitToUserHandshake& out_message) const;
};

}  // namespace Raziv::TestServer
