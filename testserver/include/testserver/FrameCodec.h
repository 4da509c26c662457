// The test server's own reader and writer of Raziv RPC frames. It is written independently of
// the client library's codec so that each side checks the other.
//
// A frame is a varint length prefix followed by the frame body:
//   0x0A varint(h) RpcHeader   0x12 varint(b) body   [0x1A varint(r) raw]
// The raw part is present only when it is not empty and, when present, runs to the end of the
// frame body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace google::protobuf {
class MessageLite;
}

namespace Raziv::TestServer {

// Frames larger than this are refused by the reader: the protocol carries record batches of a
// few megabytes at most, and a cap far below 2 GiB keeps every size computation in range.
constexpr uint32_t MAX_FRAME_LENGTH = 64u * 1024u * 1024u;

// The longest varint that holds a 32-bit value.
constexpr size_t MAX_LENGTH_PREFIX_BYTES = 5;

// One frame as it is written to the wire.
struct OutboundFrame {
  int32_t mode = 0;
  int32_t rpcType = 0;
  int32_t coordinationId = 0;
  std::string body;  // serialised protobuf message
  std::string raw;   // written only when not empty
};

// One frame as read from the wire; header fields that were absent read 0.
struct InboundFrame {
  bool hasMode = false;
  int32_t mode = 0;
  bool hasRpcType = false;
  int32_t rpcType = 0;
  int32_t coordinationId = 0;
  std::string body;
  bool hasRaw = false;
  std::string raw;
};

// Builds a frame whose body is in_body serialised.
OutboundFrame makeFrame(int32_t in_mode, int32_t in_rpcType, int32_t in_coordinationId,
                        const google::protobuf::MessageLite& in_body, std::string_view in_raw = {});

// Returns the whole frame, length prefix included. Throws std::length_error for a frame body
// that exceeds MAX_FRAME_LENGTH.
std::string encodeFrame(const OutboundFrame& in_frame);

enum class PrefixStatus {
  COMPLETE,   // out_length and out_prefixBytes are set
  NEED_MORE,  // every byte given so far has its continuation bit set
  INVALID,    // more than 5 bytes, or a value that does not fit in 32 bits
};

// Decodes the length prefix at the start of in_data (of which in_size bytes are available).
PrefixStatus decodeLengthPrefix(const uint8_t* in_data, size_t in_size, uint32_t& out_length,
                                size_t& out_prefixBytes);

// Decodes one frame body (the bytes after the length prefix). Returns false for anything that
// does not follow the layout above exactly, trailing bytes included.
bool decodeFrameBody(const uint8_t* in_data, size_t in_size, InboundFrame& out_frame);

}  // namespace Raziv::TestServer
