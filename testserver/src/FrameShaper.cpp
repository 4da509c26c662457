/*
 * Turns each encoded frame into the list of pieces to write, bending the stream at one chosen
 * frame. shape is the entry: it passes frames through whole until the matching frame with the
 * configured index comes, then drops, alters, cuts, repeats or paces it through changed and paced.
 * Holding back is the one fault that lasts, as m_holding stays set for the rest of the object's
 * life. The match count and the random generator also carry over between calls, so the order of
 * the frames decides the outcome.
 */
#include "FrameShaper.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "GeneralRPC.pb.h"
#include "User.pb.h"

namespace Raziv::TestServer {

// The seed is read from m_fault, not from the moved-from argument; this needs m_fault to stay
// declared before m_random.
FrameShaper::FrameShaper(std::optional<FrameFault> in_fault)
    : m_fault(std::move(in_fault)), m_random(m_fault ? m_fault->seed : 0) {}

// Needs a fault to be present, which shape checks first. A PONG can never start a hold-back; a
// filter that is not set accepts every frame.
bool FrameShaper::matches(const OutboundFrame& in_frame) const {
  if (m_fault->kind == FrameFault::Kind::HOLD_BACK && in_frame.mode == exec::rpc::PONG) {
    return false;
  }
  return (!m_fault->onlyMode || *m_fault->onlyMode == in_frame.mode) &&
         (!m_fault->onlyRpcType || *m_fault->onlyRpcType == in_frame.rpcType);
}

std::string FrameShaper::changed(const OutboundFrame& in_frame, std::string in_bytes) {
  // Inverts bytes of the body and encodes the frame anew, so its lengths stay consistent. With a
  // 10-byte body, offset 8 and count 4, only bytes 8 and 9 change.
  if (m_fault->bodyOffset) {
    OutboundFrame frame = in_frame;
    for (size_t i = *m_fault->bodyOffset;
         i < frame.body.size() && i < *m_fault->bodyOffset + m_fault->byteCount; ++i) {
      frame.body[i] = static_cast<char>(~static_cast<unsigned char>(frame.body[i]));
    }
    return encodeFrame(frame);
  }
  // in_bytes must not be empty, or the upper bound would wrap; shape returns early in that case.
  // The positions cover the whole frame, its length prefix included, and one may be drawn more
  // than once.
  std::uniform_int_distribution<size_t> position(0, in_bytes.size() - 1);
  std::uniform_int_distribution<int> delta(1, 255);
  for (size_t i = 0; i < m_fault->byteCount; ++i) {
    char& byte = in_bytes[position(m_random)];
    byte = static_cast<char>(static_cast<unsigned char>(byte) + delta(m_random));
  }
  return in_bytes;
}

std::vector<FrameShaper::Piece> FrameShaper::paced(std::string in_bytes) const {
  std::vector<Piece> pieces;
  if (m_fault->kind == FrameFault::Kind::TRICKLE) {
    const size_t first = std::min(m_fault->byteCount, in_bytes.size());
    pieces.push_back(Piece{in_bytes.substr(0, first), std::chrono::milliseconds(0)});
    for (size_t i = first; i < in_bytes.size(); ++i) {
      pieces.push_back(Piece{std::string(1, in_bytes[i]), m_fault->pause});
    }
    return pieces;
  }
  if (m_fault->declaredLength) {
    // The new prefix replaces the frame's own: a varint, as encodeFrame writes it.
    size_t prefixBytes = 0;
    // Steps over the old prefix up to and including its first byte without the high bit: AC 02
    // gives 2.
    while (prefixBytes < in_bytes.size() &&
           (static_cast<unsigned char>(in_bytes[prefixBytes++]) & 0x80) != 0) {
    }
    std::string prefix;
    // Writes seven bits at a time, lowest first: 300 becomes AC, then 02.
    for (uint32_t rest = *m_fault->declaredLength;; rest >>= 7) {
      if (rest < 0x80) {
        prefix.push_back(static_cast<char>(rest));
        break;
      }
      prefix.push_back(static_cast<char>((rest & 0x7f) | 0x80));
    }
    in_bytes.replace(0, prefixBytes, prefix);
  }
  // byteCount is measured after the prefix was replaced, so it counts the new prefix bytes.
  const size_t first = std::min(m_fault->byteCount, in_bytes.size());
  pieces.push_back(Piece{in_bytes.substr(0, first), std::chrono::milliseconds(0)});
  if (first < in_bytes.size()) {
    pieces.push_back(Piece{in_bytes.substr(first), m_fault->pause});
  }
  return pieces;
}

std::vector<FrameShaper::Piece> FrameShaper::shape(const OutboundFrame& in_frame,
                                                   std::string in_bytes) {
  const auto whole = [](std::string in_piece) {
    return Piece{std::move(in_piece), std::chrono::milliseconds(0)};
  };
  // Handshake and SASL frames return before matches is asked, so they do not advance the count
  // either.
  const bool exempt =
      in_frame.rpcType == exec::user::HANDSHAKE || in_frame.rpcType == exec::user::SASL_MESSAGE;
  if (!m_fault || exempt || in_bytes.empty()) {
    return {whole(std::move(in_bytes))};
  }
  if (m_holding) {
    return in_frame.mode == exec::rpc::PONG ? std::vector<Piece>{whole(std::move(in_bytes))}
                                            : std::vector<Piece>{};
  }
  // The count rises only for frames that match, so a frameIndex of 2 picks the third of them.
  if (!matches(in_frame) || m_matched++ != m_fault->frameIndex) {
    return {whole(std::move(in_bytes))};
  }
  switch (m_fault->kind) {
    case FrameFault::Kind::DROP:
      return {};
    case FrameFault::Kind::CHANGE:
      return {whole(changed(in_frame, std::move(in_bytes)))};
    case FrameFault::Kind::TRUNCATE: {
      // At least one byte stays. Ten bytes with a count of 4 lose 1 to 4; a one-byte frame gives
      // the range 1 to 1, and the second limit then cuts nothing.
      const size_t most = std::min(m_fault->byteCount, in_bytes.size() - 1);
      std::uniform_int_distribution<size_t> cut(1, std::max<size_t>(most, 1));
      in_bytes.resize(in_bytes.size() - std::min(cut(m_random), in_bytes.size() - 1));
      return {whole(std::move(in_bytes))};
    }
    case FrameFault::Kind::DUPLICATE:
      return {whole(in_bytes), whole(in_bytes)};
    case FrameFault::Kind::HOLD_BACK:
      m_holding = true;
      return {};
    case FrameFault::Kind::STALL:
    case FrameFault::Kind::TRICKLE:
      return paced(std::move(in_bytes));
  }
  return {whole(std::move(in_bytes))};
}

}  // namespace Raziv::TestServer
