// A frame as the test server received it, kept for tests to inspect.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <google/protobuf/message_lite.h>

#include "testserver/FrameCodec.h"

namespace Raziv::TestServer {

struct RecordedFrame : InboundFrame {
  // The connection it came on, numbered from 0 in the order the server accepted them.
  size_t connection = 0;

  // False when the bytes were not a frame (bad length prefix, frame over the limit, bad
  // layout); the server then closed the connection, and `error` says why.
  bool valid = true;
  std::string error;

  // The body parsed as the message the client sends with this mode and RPC type; null when the
  // combination carries no known message or the body does not parse.
  std::shared_ptr<const google::protobuf::MessageLite> message;

  template <class T>
  const T* bodyAs() const {
    return dynamic_cast<const T*>(message.get());
  }
};

}  // namespace Raziv::TestServer
