// Applies a connection's FrameFault to the frames it sends, one frame at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testserver/FrameCodec.h"
#include "testserver/FrameFault.h"

namespace Raziv::TestServer {

class FrameShaper {
 public:
  explicit FrameShaper(std::optional<FrameFault> in_fault);

  // One write of what goes on the wire, after a pause.
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pauseBefore{0};
  };

  // What goes on the wire for in_frame, encoded as in_bytes: nothing, in_bytes as they are or
  // changed, in_bytes twice, or in_bytes in pieces with pauses between them. The caller
  // serialises the calls (the connection's write lock).
  std::vector<Piece> shape(const OutboundFrame& in_frame, std::string in_bytes);

 private:
  bool matches(const OutboundFrame& in_frame) const;
  std::string changed(const OutboundFrame& in_frame, std::string in_bytes);
  std::vector<Piece> paced(std::string in_bytes) const;

  std::optional<FrameFault> m_fault;
  size_t m_matched = 0;
  bool m_holding = false;
  std::mt19937 m_random;
};

}  // namespace Raziv::TestServer
