// A frame from the server as the read loop takes it: the length prefix from the first five
// bytes, then the body decode. A decoded frame's parts lie inside its body, and a frame the
// client encodes from the decoded header and body decodes to the same header and body.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <google/protobuf/wrappers.pb.h>

#include "FuzzCheck.h"
#include "RpcMessage.h"

using namespace Raziv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  // The read loop always hands the decoder five readable bytes, zero-filled past what came.
  uint8_t prefix[5] = {};
  std::memcpy(prefix, in_data, std::min(in_size, sizeof(prefix)));
  uint32_t length = 0;
  const int64_t prefixBytes = rpc::lengthDecode(prefix, length);
  FUZZ_CHECK((prefixBytes == -1 && length == 0) || (prefixBytes >= 1 && prefixBytes <= 5));
  FUZZ_CHECK(length <= rpc::MAX_FRAME_LENGTH);

  // The body: what follows the prefix, in a block of exactly its size.
  const size_t skip = prefixBytes > 0 ? static_cast<size_t>(prefixBytes) : 0;
  const size_t bodySize = in_size > skip ? in_size - skip : 0;
  std::unique_ptr<uint8_t[]> body(new uint8_t[bodySize + 1]);
  std::memcpy(body.get(), in_data + skip, bodySize);
  rpc::InBoundRpcMessage message;
  if (!rpc::decode(body.get(), static_cast<int32_t>(bodySize), message)) {
    return 0;
  }
  FUZZ_CHECK(message.m_pbody.size() <= bodySize);
  if (message.m_dbody != nullptr) {
    FUZZ_CHECK(message.m_dbody >= body.get() && message.m_dbody <= body.get() + bodySize);
    return 0;  // the client never sends raw bytes, so there is no round trip to make
  }

  // Re-encode: a BytesValue of the body bytes serialises as one field holding them, so the
  // frame carries that field's bytes as its body.
  google::protobuf::BytesValue wrapped;
  wrapped.set_value(std::string(message.m_pbody.begin(), message.m_pbody.end()));
  const rpc::OutBoundRpcMessage out(message.m_mode, message.m_rpc_type, message.m_coord_id,
                                    &wrapped);
  rpc::DataBuf frame;
  FUZZ_CHECK(rpc::encode(frame, out));
  uint8_t framePrefix[5] = {};
  std::memcpy(framePrefix, frame.data(), std::min(frame.size(), sizeof(framePrefix)));
  uint32_t frameLength = 0;
  const int64_t framePrefixBytes = rpc::lengthDecode(framePrefix, frameLength);
  FUZZ_CHECK(framePrefixBytes > 0 &&
             static_cast<size_t>(framePrefixBytes) + frameLength == frame.size());
  rpc::InBoundRpcMessage again;
  FUZZ_CHECK(rpc::decode(frame.data() + framePrefixBytes, static_cast<int32_t>(frameLength),
                         again));
  FUZZ_CHECK(again.m_mode == message.m_mode && again.m_rpc_type == message.m_rpc_type &&
             again.m_coord_id == message.m_coord_id && again.m_dbody == nullptr);
  google::protobuf::BytesValue unwrapped;
  FUZZ_CHECK(unwrapped.ParseFromArray(again.m_pbody.data(),
                                      static_cast<int>(again.m_pbody.size())));
  FUZZ_CHECK(unwrapped.value() == wrapped.value());
  return 0;
}
