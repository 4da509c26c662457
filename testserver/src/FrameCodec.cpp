/*
 * Converts RPC frames to and from their wire form: a varint length, then header, body and an
 * optional raw part, each a protobuf length-delimited field behind a one-byte tag. encodeFrame
 * computes every size first and then writes the fields in that order. Reading takes two steps:
 * decodeLengthPrefix finds the length and how many bytes it took, and decodeFrameBody takes the
 * bytes that follow the prefix. The functions share no state, only the tags, so a change to the
 * layout must be made on both sides.
 */
#include "testserver/FrameCodec.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message_lite.h>

#include <stdexcept>

#include "GeneralRPC.pb.h"

namespace Raziv::TestServer {

using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

namespace {

// A tag is the field number shifted left by three plus the wire type: 0x0A is field 1, 0x12 field
// 2 and 0x1A field 3, each of type 2, length-delimited. All lie below 0x80, so each is one byte as
// a varint, which fieldSize and readTagByte rely on.
constexpr uint8_t HEADER_TAG = 0x0A;
constexpr uint8_t BODY_TAG = 0x12;
constexpr uint8_t RAW_TAG = 0x1A;

// Header fields are written by hand so that a test can put any number in them, a mode outside
// the enum included.
constexpr uint8_t MODE_TAG = 0x08;
constexpr uint8_t COORDINATION_ID_TAG = 0x10;
constexpr uint8_t RPC_TYPE_TAG = 0x18;

// The 3 stands for the three one-byte tags. The varint sizes must match the sign-extended writes
// in encodeFrame, where a negative number takes ten bytes. Mode 1, coordination id 300 and type 3
// give 3 + 1 + 2 + 1 = 7.
uint64_t headerSize(const OutboundFrame& in_frame) {
  return 3 + CodedOutputStream::VarintSize32SignExtended(in_frame.mode) +
         CodedOutputStream::VarintSize32SignExtended(in_frame.coordinationId) +
         CodedOutputStream::VarintSize32SignExtended(in_frame.rpcType);
}

// Size of one length-delimited field with a one-byte tag.
uint64_t fieldSize(uint64_t in_length) {
  // A length of 300 needs a two-byte varint, so the field takes 1 + 2 + 300 = 303 bytes.
  return 1 + CodedOutputStream::VarintSize64(in_length) + in_length;
}

// Reads a length varint: at most 32 bits and no longer than what is left of the frame.
bool readLength(CodedInputStream& io_in, uint32_t& out_length) {
  uint64_t value = 0;
  if (!io_in.ReadVarint64(&value)) {
    return false;
  }
  // BytesUntilLimit answers -1 when no limit is set. Since the value may not exceed what is left,
  // an int, the narrowing below and the callers' casts to int lose nothing.
  int left = io_in.BytesUntilLimit();
  if (left < 0 || value > static_cast<uint64_t>(left)) {
    return false;
  }
  out_length = static_cast<uint32_t>(value);
  return true;
}

// The end of the input counts as a wrong tag, so fields that are missing or out of order are
// refused alike.
bool readTagByte(CodedInputStream& io_in, uint8_t in_expected) {
  uint8_t tag = 0;
  return io_in.ReadRaw(&tag, 1) && tag == in_expected;
}

}  // namespace

OutboundFrame makeFrame(int32_t in_mode, int32_t in_rpcType, int32_t in_coordinationId,
                        const google::protobuf::MessageLite& in_body, std::string_view in_raw) {
  OutboundFrame frame;
  frame.mode = in_mode;
  frame.rpcType = in_rpcType;
  frame.coordinationId = in_coordinationId;
  // Partial serialisation does not insist on required fields, so a body that lacks one can still
  // be framed.
  frame.body = in_body.SerializePartialAsString();
  frame.raw.assign(in_raw.data(), in_raw.size());
  return frame;
}

std::string encodeFrame(const OutboundFrame& in_frame) {
  // Every size is 64-bit and checked before anything is allocated.
  const uint64_t header = headerSize(in_frame);
  // The body field is counted and written even when empty, because decodeFrameBody demands it; an
  // empty raw part is left out altogether.
  uint64_t frameBody = fieldSize(header) + fieldSize(in_frame.body.size());
  if (!in_frame.raw.empty()) {
    frameBody += fieldSize(in_frame.raw.size());
  }
  if (frameBody > MAX_FRAME_LENGTH) {
    throw std::length_error("RPC frame of " + std::to_string(frameBody) +
                            " bytes exceeds the frame limit");
  }
  const uint32_t length = static_cast<uint32_t>(frameBody);

  std::string out;
  // The prefix counts only the bytes after itself, so its own size is added here and not to the
  // length.
  out.reserve(CodedOutputStream::VarintSize32(length) + length);
  {
    // The inner scope destroys the coded stream before out is returned: its destructor gives back
    // the unused buffer space, without which out could end in surplus bytes.
    google::protobuf::io::StringOutputStream stream(&out);
    CodedOutputStream coded(&stream);
    coded.WriteVarint32(length);
    coded.WriteVarint32(HEADER_TAG);
    coded.WriteVarint32(static_cast<uint32_t>(header));
    coded.WriteVarint32(MODE_TAG);
    coded.WriteVarint32SignExtended(in_frame.mode);
    coded.WriteVarint32(COORDINATION_ID_TAG);
    coded.WriteVarint32SignExtended(in_frame.coordinationId);
    coded.WriteVarint32(RPC_TYPE_TAG);
    coded.WriteVarint32SignExtended(in_frame.rpcType);
    coded.WriteVarint32(BODY_TAG);
    coded.WriteVarint32(static_cast<uint32_t>(in_frame.body.size()));
    coded.WriteString(in_frame.body);
    if (!in_frame.raw.empty()) {
      coded.WriteVarint32(RAW_TAG);
      coded.WriteVarint32(static_cast<uint32_t>(in_frame.raw.size()));
      coded.WriteString(in_frame.raw);
    }
  }
  return out;
}

PrefixStatus decodeLengthPrefix(const uint8_t* in_data, size_t in_size, uint32_t& out_length,
                                size_t& out_prefixBytes) {
  // Each byte adds seven bits, the lowest first: AC 02 gives 0x2C + (2 << 7) = 300 with a prefix
  // of 2 bytes. The outputs are set only on COMPLETE. The 64-bit value lets a length above 32 bits
  // be noticed instead of wrapping.
  uint64_t value = 0;
  for (size_t i = 0; i < MAX_LENGTH_PREFIX_BYTES; ++i) {
    if (i >= in_size) {
      return PrefixStatus::NEED_MORE;
    }
    const uint8_t byte = in_data[i];
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      if (value > UINT32_MAX) {
        return PrefixStatus::INVALID;
      }
      out_length = static_cast<uint32_t>(value);
      out_prefixBytes = i + 1;
      return PrefixStatus::COMPLETE;
    }
  }
  // The last byte allowed still announces another one, so more input cannot help.
  return PrefixStatus::INVALID;
}

// Expects exactly one frame without its length prefix. On false, out_frame may already be partly
// filled and must not be used.
bool decodeFrameBody(const uint8_t* in_data, size_t in_size, InboundFrame& out_frame) {
  if (in_size > MAX_FRAME_LENGTH) {
    return false;
  }
  CodedInputStream in(in_data, static_cast<int>(in_size));
  // readLength measures against this limit; without it, BytesUntilLimit would be -1 and every
  // length refused.
  in.PushLimit(static_cast<int>(in_size));

  uint32_t length = 0;
  if (!readTagByte(in, HEADER_TAG) || !readLength(in, length)) {
    return false;
  }
  std::string headerBytes;
  exec::rpc::RpcHeader header;
  if (!in.ReadString(&headerBytes, static_cast<int>(length)) ||
      !header.ParseFromString(headerBytes)) {
    return false;
  }
  // The has flags are kept beside the values because an absent field reads as its default.
  out_frame.hasMode = header.has_mode();
  out_frame.mode = header.mode();
  out_frame.hasRpcType = header.has_rpc_type();
  out_frame.rpcType = header.rpc_type();
  out_frame.coordinationId = header.coordination_id();

  if (!readTagByte(in, BODY_TAG) || !readLength(in, length) ||
      !in.ReadString(&out_frame.body, static_cast<int>(length))) {
    return false;
  }

  out_frame.hasRaw = false;
  out_frame.raw.clear();
  if (in.BytesUntilLimit() == 0) {
    return true;
  }
  // The raw part must fill the rest of the frame exactly, so trailing bytes are refused. A raw
  // field of length 0 still sets hasRaw.
  if (!readTagByte(in, RAW_TAG) || !readLength(in, length) ||
      static_cast<int>(length) != in.BytesUntilLimit() ||
      !in.ReadString(&out_frame.raw, static_cast<int>(length))) {
    return false;
  }
  out_frame.hasRaw = true;
  return true;
}

}  // namespace Raziv::TestServer
