// Damage that the test server does to the frames one connection sends, whatever request they
// answer: the way a faulty network or relay would lose or change them. The handshake answer
// and the SASL exchange are never touched, so the connection is always established.
#pragma once

#include <chrono>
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
    STALL,      // the chosen frame stops after byteCount bytes for pause, then goes on
    TRICKLE,    // the chosen frame's first byteCount bytes go at once, then a byte a pause
  };

  // STALL and TRICKLE: how long the frame waits (its connection's other frames wait too); the
  // server's stop cuts it short. UNTIL_STOPPED: the rest comes only if the server never stops.
  static constexpr std::chrono::milliseconds UNTIL_STOPPED = std::chrono::hours(24);
  std::chrono::milliseconds pause{0};
  // STALL: the length the frame's prefix declares instead of its own, for a frame that
  // claims more than ever comes (use with UNTIL_STOPPED).
  std::optional<uint32_t> declaredLength;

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
  static FrameFault stall(size_t in_frameIndex, size_t in_afterBytes,
                          std::chrono::milliseconds in_pause) {
    FrameFault fault = of(Kind::STALL, in_frameIndex);
    fault.byteCount = in_afterBytes;
    fault.pause = in_pause;
    return fault;
  }
  static FrameFault trickle(size_t in_frameIndex, size_t in_afterBytes,
                            std::chrono::milliseconds in_pause) {
    FrameFault fault = of(Kind::TRICKLE, in_frameIndex);
    fault.byteCount = in_afterBytes;
    fault.pause = in_pause;
    return fault;
  }
};

}  // namespace Raziv::TestServer
