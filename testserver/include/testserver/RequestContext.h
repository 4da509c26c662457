// What a request handler of the test server gets: the request and the means to answer it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/FrameCodec.h"
#include "testserver/RecordedFrame.h"

namespace google::protobuf {
class MessageLite;
}

namespace Raziv::TestServer {

class ServerCore;
class Session;

// Where a connection stands in the user-channel protocol.
enum class SessionState {
  AWAITING_HANDSHAKE,  // only a handshake is accepted
  AUTHENTICATING,      // only SASL messages are accepted
  READY,               // every request is accepted
  CLOSING,             // the connection is closed once the current request is done
};

class RequestContext {
 public:
  RequestContext(Session& io_session, const RecordedFrame& in_request);

  const RecordedFrame& request() const { return m_request; }
  size_t connection() const;

  // Answers under the request's coordination id.
  void reply(int32_t in_mode, int32_t in_rpcType, const google::protobuf::MessageLite& in_body,
             std::string_view in_raw = {});
  // Sends any frame, for example a server request of a running query.
  void send(const OutboundFrame& in_frame);
  // Sends the frames with one write (over TLS, in one record when they fit), untouched by any
  // fault.
  void sendTogether(const std::vector<OutboundFrame>& in_frames);
  // Sends bytes as they are (no framing): through the security layer when one is active, or
  // past it when in_pastSecurityLayer is set.
  void sendBytes(const std::string& in_bytes, bool in_pastSecurityLayer = false);

  SessionState state() const;
  void setState(SessionState in_state);

  ServerCore& core();
  Session& session() { return m_session; }

 private:
  Session& m_session;
  const RecordedFrame& m_request;
};

using RequestHandler = std::function<void(RequestContext&)>;

}  // namespace Raziv::TestServer
