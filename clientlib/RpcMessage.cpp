#include "RpcMessage.h"

#include <limits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include "Logger.h"
#include "SchemaPool.h"
#include "TextFieldCheck.h"

namespace Raziv {
namespace rpc {

using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

namespace {
constexpr uint32_t HEADER_TAG = 0x0A;         // field 1, length-delimited
constexpr uint32_t PROTOBUF_BODY_TAG = 0x12;  // field 2, length-delimited
constexpr uint32_t RAW_BODY_TAG = 0x1A;       // field 3, length-delimited
constexpr int MAX_LENGTH_PREFIX_BYTES = 5;

/// Reads a length varint and checks that that many bytes remain; the 64-bit read keeps an
/// oversized value from being cut down to a small one.
bool readFieldLength(CodedInputStream& io_input, uint64_t in_total, uint32_t& out_length) {
  uint64_t length = 0;
  if (!io_input.ReadVarint64(&length)) {
    return false;
  }
  const uint64_t remaining = in_total - static_cast<uint64_t>(io_input.CurrentPosition());
  if (length > remaining) {
    return false;
  }
  out_length = static_cast<uint32_t>(length);
  return true;
}

// The reports below name fields through the schema pool, made only for a log that can show them.
bool isErrorLogged() {
  return isLogWritten() && currentLogLevel() <= LOG_ERROR;
}

void logTextFieldReport(const std::string& in_report) {
  RAZIV_LOG(LOG_ERROR) << "protobuf " << in_report;
}

/// Parses the in_size bytes at in_bytes into out_message: false when they do not decode or leave
/// a required field unset, which is then reported in the client's log (never in protobuf's).
bool parseWhole(const void* in_bytes, int in_size, google::protobuf::MessageLite& out_message) {
  // ParseFromArray would report a missing required field through protobuf's log handler, which
  // is the application's; the client's log gets the report instead.
  if (!out_message.ParsePartialFromArray(in_bytes, in_size)) {
    return false;
  }
  if (!out_message.IsInitialized()) {
    if (isErrorLogged()) {
      RAZIV_LOG(LOG_ERROR) << "protobuf Can't parse message of type \"" << out_message.GetTypeName()
                           << "\" because it is missing required fields: "
                           << missingFields(out_message);
    }
    return false;
  }
  return true;
}

/// checkTextFields (TextFieldCheck.h) when this thread's client log records errors, the one
/// place the reports reach.
void checkLoggedTextFields(const google::protobuf::MessageLite& in_message, const void* in_bytes,
                           std::size_t in_size, TextFieldUse in_use) {
  if (isErrorLogged()) {
    checkTextFields(in_message, in_bytes, in_size, in_use, &logTextFieldReport);
  }
}

}  // namespace

const uint32_t HEADER_TAG_LENGTH = CodedOutputStream::VarintSize32(HEADER_TAG);
const uint32_t PROTOBUF_BODY_TAG_LENGTH = CodedOutputStream::VarintSize32(PROTOBUF_BODY_TAG);

bool encode(DataBuf& out_buffer, const OutBoundRpcMessage& in_message) {
  exec::rpc::RpcHeader header;
  header.set_mode(in_message.m_mode);
  header.set_coordination_id(in_message.m_coord_id);
  header.set_rpc_type(in_message.m_rpc_type);

  const size_t headerSize = header.ByteSizeLong();
  const size_t bodySize = in_message.m_pbody->ByteSizeLong();
  // protobuf serialises at most 2 GiB; the sum below then stays well inside 32 bits.
  if (bodySize > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 64) {
    return false;
  }
  const uint32_t h = static_cast<uint32_t>(headerSize);
  const uint32_t b = static_cast<uint32_t>(bodySize);
  const uint32_t frameLength = HEADER_TAG_LENGTH + CodedOutputStream::VarintSize32(h) + h +
                               PROTOBUF_BODY_TAG_LENGTH + CodedOutputStream::VarintSize32(b) + b;
  out_buffer.resize(static_cast<size_t>(frameLength) +
                    CodedOutputStream::VarintSize32(frameLength));

  uint8_t* target = out_buffer.data();
  target = CodedOutputStream::WriteVarint32ToArray(frameLength, target);
  target = CodedOutputStream::WriteVarint32ToArray(HEADER_TAG, target);
  target = CodedOutputStream::WriteVarint32ToArray(h, target);
  // The partial forms: the checked ones have protobuf log a missing field to the application's
  // log handler; the wire bytes are the same.
  if (!header.SerializePartialToArray(target, static_cast<int>(h))) {
    return false;
  }
  target += h;
  target = CodedOutputStream::WriteVarint32ToArray(PROTOBUF_BODY_TAG, target);
  target = CodedOutputStream::WriteVarint32ToArray(b, target);
  if (!in_message.m_pbody->SerializePartialToArray(target, static_cast<int>(b))) {
    return false;
  }
  checkLoggedTextFields(*in_message.m_pbody, target, b, TextFieldUse::SERIALIZING);
  return true;
}

int64_t lengthDecode(const uint8_t* in_buffer, uint32_t& out_length) {
  out_length = 0;
  CodedInputStream input(in_buffer, MAX_LENGTH_PREFIX_BYTES);
  uint64_t length = 0;
  if (!input.ReadVarint64(&length) || length > MAX_FRAME_LENGTH) {
    return -1;
  }
  out_length = static_cast<uint32_t>(length);
  return input.CurrentPosition();
}

namespace {

/// Reads the header and the protobuf body of the in_total bytes at in_buffer into io_message.
bool decodeHeadOf(const uint8_t* in_buffer, uint64_t in_total, CodedInputStream& io_input,
                  InBoundRpcMessage& io_message) {
  if (!io_input.ExpectTag(HEADER_TAG)) {
    return false;
  }
  uint32_t headerLength = 0;
  if (!readFieldLength(io_input, in_total, headerLength)) {
    return false;
  }
  exec::rpc::RpcHeader header;
  if (!parseWhole(in_buffer + io_input.CurrentPosition(), static_cast<int>(headerLength), header) ||
      !io_input.Skip(static_cast<int>(headerLength))) {
    return false;
  }
  io_message.m_has_mode = header.has_mode();
  io_message.m_mode = header.mode();
  io_message.m_coord_id = header.coordination_id();
  io_message.m_has_rpc_type = header.has_rpc_type();
  io_message.m_rpc_type = header.rpc_type();

  if (!io_input.ExpectTag(PROTOBUF_BODY_TAG)) {
    return false;
  }
  uint32_t bodyLength = 0;
  if (!readFieldLength(io_input, in_total, bodyLength)) {
    return false;
  }
  const uint8_t* body = in_buffer + io_input.CurrentPosition();
  io_message.m_pbody.assign(body, body + bodyLength);
  return io_input.Skip(static_cast<int>(bodyLength));
}

}  // namespace

bool decode(const uint8_t* in_buffer, int32_t in_length, InBoundRpcMessage& io_message) {
  if (in_length < 0) {
    return false;
  }
  const uint64_t total = static_cast<uint64_t>(in_length);
  CodedInputStream input(in_buffer, in_length);
  if (!decodeHeadOf(in_buffer, total, input, io_message)) {
    return false;
  }

  if (static_cast<uint64_t>(input.CurrentPosition()) == total) {
    io_message.m_dbody = nullptr;
    return true;
  }
  if (!input.ExpectTag(RAW_BODY_TAG)) {
    return false;
  }
  uint32_t rawLength = 0;
  if (!readFieldLength(input, total, rawLength) ||
      static_cast<uint64_t>(input.CurrentPosition()) + rawLength != total) {
    return false;
  }
  io_message.m_dbody = in_buffer + input.CurrentPosition();
  return true;
}

bool decodeHead(const uint8_t* in_buffer, int32_t in_length, InBoundRpcMessage& io_message) {
  if (in_length < 0) {
    return false;
  }
  CodedInputStream input(in_buffer, in_length);
  io_message.m_dbody = nullptr;
  return decodeHeadOf(in_buffer, static_cast<uint64_t>(in_length), input, io_message);
}

bool parseBody(const InBoundRpcMessage& in_message, google::protobuf::MessageLite& out_body) {
  return parseBody(in_message.m_pbody.data(), static_cast<int>(in_message.m_pbody.size()),
                   out_body);
}

bool parseBody(const void* in_bytes, int in_size, google::protobuf::MessageLite& out_body) {
  if (in_size < 0) {
    return false;
  }
  const bool parsed = parseWhole(in_bytes, in_size, out_body);
  checkLoggedTextFields(out_body, in_bytes, static_cast<std::size_t>(in_size),
                        TextFieldUse::PARSING);
  return parsed;
}

}  // namespace rpc
}  // namespace Raziv
