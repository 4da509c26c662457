/*
 * Gives a request handler its means of acting on the connection it serves. Each method hands its
 * work to the session, and only the reply method builds something first, namely the frame.
 */
#include "testserver/RequestContext.h"

#include "Session.h"

namespace Raziv::TestServer {

RequestContext::RequestContext(Session& io_session, const RecordedFrame& in_request)
    : m_session(io_session), m_request(in_request) {}

size_t RequestContext::connection() const {
  return m_session.index();
}

// The frame takes the coordination id of the request, which ties the answer to it. A frame under
// another id has to go through send, ready built.
void RequestContext::reply(int32_t in_mode, int32_t in_rpcType,
                           const google::protobuf::MessageLite& in_body, std::string_view in_raw) {
  m_session.send(makeFrame(in_mode, in_rpcType, m_request.coordinationId, in_body, in_raw));
}

void RequestContext::send(const OutboundFrame& in_frame) {
  m_session.send(in_frame);
}

void RequestContext::sendTogether(const std::vector<OutboundFrame>& in_frames) {
  m_session.sendTogether(in_frames);
}

void RequestContext::sendBytes(const std::string& in_bytes, bool in_pastSecurityLayer) {
  m_session.sendBytes(in_bytes, in_pastSecurityLayer);
}

SessionState RequestContext::state() const {
  return m_session.state();
}

void RequestContext::setState(SessionState in_state) {
  m_session.setState(in_state);
}

ServerCore& RequestContext::core() {
  return m_session.core();
}

}  // namespace Raziv::TestServer
