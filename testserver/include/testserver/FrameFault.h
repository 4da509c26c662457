// Damage that the test server does to the frames one connection sends, whatever request they
// answer: the way a faulty network or relay would lose or change them. The handshake answer
// and the SASL exchange are never touched, so the connection is always established.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Raziv::TestServer {

struct FrameFault {
  enum class Kind {
    DROP,       // the chosen frame is not sent
    CHANGE,     // bytes of the chosen frame are changed
    TRUNCATE,   // the chosen frame loses its last bytes; the frames after it follow as usual
    DUPLICATE,  // the chosen frame is sent twice
    HOLD_BACK,  // from the chosen frame on, nothing but heartbeat answers (PONG) is sent
  };

  Kind kind = Kind::DROP;

  // The chosen frame: the frameIndex-th (from 0) of the frames that match the filters below.
  // Heartbeat answers never match HOLD_BACK, which always lets them through.
  size_t frameIndex = 0;
  std::optional<int32_t> onlyMode;
  std::optional<int32_t> onlyRpcType;

  // CHANGE: byteCount bytes anywhere in the frame (length prefix included), each changed to a
  // different value; positions and values follow from the seed. TRUNCATE: between 1 and
  // byteCount bytes (never the whole frame) are cut, as the seed says.
  uint32_t seed = 1;
  size_t byteCount = 3;

  // CHANGE: when set, the byteCount bytes of the frame's protobuf body from this offset are
  // inverted instead, so that a test knows what the client receives.
  std::optional<size_t> bodyOffset;

  static FrameFault of(Kind in_kind, size_t in_frameIndex = 0) {
    FrameFault fault;
    fault.kind = in_kind;
    fault.frameIndex = in_frameIndex;
    return fault;
  }
  FrameFault& forRpcType(int32_t in_rpcType) {
    onlyRpcType = in_rpcType;
    return *this;
  }
  FrameFault& forMode(int32_t in_mode) {
    onlyMode = in_mode;
    return *this;
  }
};

}  // namespace Raziv::TestServer
