// Faults that the test server can inject into its answers, so that client tests can see how a
// client copes with a misbehaving server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace Raziv::TestServer {

enum class FaultKind {
  NONE,               // answer normally (after the delay, if any)
  NO_REPLY,           // handle the request but send nothing back
  CLOSE,              // close the connection instead of answering
  RESET,              // reset the connection instead of answering (the peer reads a reset)
  ZERO_LENGTH_FRAME,  // send a frame whose length prefix is 0 instead of the first answer
  UNDECODABLE_FRAME,  // send a frame body that is not a valid frame (no header) instead
  CORRUPT_BODY,       // send the first answer with a protobuf body that does not parse
  OVERSIZED,          // pad the first answer's body so that the frame is oversizeBytes long
  TRUNCATED,          // send the first answer without its last byte, then nothing more
};

struct Fault {
  FaultKind kind = FaultKind::NONE;

  // Waited before the first answer is written; a stopping server cuts the wait short.
  std::chrono::milliseconds delay{0};

  // For OVERSIZED: the smallest size of the whole frame, length prefix included. The padding
  // is an unknown field of the body, so the answer still parses.
  uint32_t oversizeBytes = 64 * 1024;

  // When set, the answers to the request are written this many bytes at a time, with a short
  // pause between writes, so that the client sees frames split across reads.
  uint32_t bytesPerWrite = 0;

  // The fault applies only to requests of this mode and RPC type; empty means any.
  std::optional<int32_t> onlyMode;
  std::optional<int32_t> onlyRpcType;

  bool matches(int32_t in_mode, int32_t in_rpcType) const {
    return (!onlyMode || *onlyMode == in_mode) && (!onlyRpcType || *onlyRpcType == in_rpcType);
  }

  static Fault of(FaultKind in_kind) {
    Fault fault;
    fault.kind = in_kind;
    return fault;
  }
  static Fault slow(std::chrono::milliseconds in_delay) {
    Fault fault;
    fault.delay = in_delay;
    return fault;
  }
  Fault& forRpcType(int32_t in_rpcType) {
    onlyRpcType = in_rpcType;
    return *this;
  }
  Fault& forMode(int32_t in_mode) {
    onlyMode = in_mode;
    return *this;
  }
};

}  // namespace Raziv::TestServer
