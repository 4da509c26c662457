// The RPC frame: a varint length prefix, then the header, the protobuf body and optionally raw
// bytes, each as a length-delimited field in that fixed order.
#ifndef RAZIV_RPCMESSAGE_H
#define RAZIV_RPCMESSAGE_H

#include <cstdint>
#include <vector>

#include "GeneralRPC.pb.h"

namespace google {
namespace protobuf {
class MessageLite;
}  // namespace protobuf
}  // namespace google

namespace Raziv {
namespace rpc {

typedef std::vector<uint8_t> DataBuf;

/// Varint sizes of the header tag (0x0A) and the protobuf body tag (0x12).
extern const uint32_t HEADER_TAG_LENGTH;
extern const uint32_t PROTOBUF_BODY_TAG_LENGTH;

/// Largest frame body accepted from the wire. Record batches stay far below it, and sizes built
/// from it (prefix included) can never wrap.
constexpr uint32_t MAX_FRAME_LENGTH = 1u << 30;

/// What the client sends. The body is not owned and must not be null.
struct OutBoundRpcMessage {
  OutBoundRpcMessage(exec::rpc::RpcMode in_mode, int32_t in_rpcType, int32_t in_coordId,
                     const google::protobuf::MessageLite* in_body)
      : m_mode(in_mode), m_rpc_type(in_rpcType), m_coord_id(in_coordId), m_pbody(in_body) {}

  exec::rpc::RpcMode m_mode;
  int32_t m_rpc_type;
  int32_t m_coord_id;
  const google::protobuf::MessageLite* m_pbody;
};

/// What the client received. Header fields absent from the frame read 0.
struct InBoundRpcMessage {
  InBoundRpcMessage()
      : m_mode(exec::rpc::REQUEST),
        m_rpc_type(0),
        m_coord_id(0),
        m_dbody(nullptr),
        m_has_mode(false),
        m_has_rpc_type(false) {}

  bool has_mode() const { return m_has_mode; }

  exec::rpc::RpcMode m_mode;
  int32_t m_rpc_type;
  int32_t m_coord_id;
  /// Copy of the protobuf body bytes; parsed by the receiver with the type the rpc type names.
  DataBuf m_pbody;
  /// First raw byte inside the caller's receive buffer (running to the end of the frame), valid
  /// while that buffer lives; null when the frame has no raw data.
  const uint8_t* m_dbody;
  bool m_has_mode;
  bool m_has_rpc_type;
};

/// Fills out_buffer with the whole frame, length prefix included. False only when the body is
/// too large to be framed (never for the client's requests).
bool encode(DataBuf& out_buffer, const OutBoundRpcMessage& in_message);

/// Reads the length prefix from the first 5 bytes of in_buffer (all 5 must be readable). Returns
/// the number of prefix bytes (1 to 5) and stores the frame-body length in out_length; returns -1
/// with out_length 0 when the 5 bytes hold no complete varint or the length exceeds
/// MAX_FRAME_LENGTH.
int64_t lengthDecode(const uint8_t* in_buffer, uint32_t& out_length);

/// Decodes a frame body of in_length bytes. False for any malformed body; io_message may then be
/// partly filled.
bool decode(const uint8_t* in_buffer, int32_t in_length, InBoundRpcMessage& io_message);
/// Decodes only the header and the protobuf body from the first in_length bytes of a frame
/// (without its length prefix), for a frame whose raw data is not kept; m_dbody stays null.
/// False when they are damaged or do not lie whole within those bytes.
bool decodeHead(const uint8_t* in_buffer, int32_t in_length, InBoundRpcMessage& io_message);

/// Parses the protobuf body of in_message into out_body, the type its rpc type names. False when
/// the body does not decode or leaves a required field unset, which is then reported in the
/// client's log (never in protobuf's); out_body may then be partly filled. String fields that hold
/// no UTF-8 are reported in the client's log when it records errors.
bool parseBody(const InBoundRpcMessage& in_message, google::protobuf::MessageLite& out_body);
/// The same for the in_size bytes at in_bytes, a message the server wrote elsewhere (a ZooKeeper
/// record); false for a negative size.
bool parseBody(const void* in_bytes, int in_size, google::protobuf::MessageLite& out_body);

}  // namespace rpc
}  // namespace Raziv

#endif  // RAZIV_RPCMESSAGE_H
