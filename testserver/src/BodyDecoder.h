// Parses the body of a frame from a client as the message the client sends with that mode and
// RPC type.
#pragma once

#include <memory>

#include "testserver/FrameCodec.h"

namespace google::protobuf {
class MessageLite;
}

namespace Raziv::TestServer {

// Null when the mode and type carry no message a client sends, or when the body does not parse
// (missing required fields included).
std::shared_ptr<const google::protobuf::MessageLite> decodeClientBody(const InboundFrame& in_frame);

}  // namespace Raziv::TestServer
