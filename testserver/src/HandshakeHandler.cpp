/*
 * Answers a connection's handshake and moves the session on. The methods to advertise start as the
 * core's handled types, are thinned out, and go with the client's RPC version to the configured
 * HandshakeReply, which fills the message. The status in that message, not the request, then
 * decides the next session state.
 */
#include <algorithm>

#include "BuiltinHandlers.h"
#include "GeneralRPC.pb.h"
#include "ServerCore.h"
#include "User.pb.h"

namespace Raziv::TestServer {

void handleHandshake(RequestContext& io_context) {
  exec::user::BitToUserHandshake reply;
  const auto* request = io_context.request().bodyAs<exec::user::UserToBitHandshake>();
  // An unreadable request is answered without touching the session state.
  if (request == nullptr) {
    reply.set_status(exec::user::UNKNOWN_FAILURE);
    reply.set_errorid("invalid-handshake");
    reply.set_errormessage("The handshake request could not be read");
    io_context.reply(exec::rpc::RESPONSE, exec::user::HANDSHAKE, reply);
    return;
  }

  // Advertised by default: what the server can serve once the connection is open.
  std::vector<int32_t> methods = io_context.core().handledTypes();
  const bool metadata = io_context.core().handshakeReply().servesMetadata();
  // Handshake and SASL messages are always left out, the metadata calls only when the server does
  // not serve them. The range test relies on the numbers from GET_CATALOGS to GET_COLUMNS being
  // metadata calls without a gap.
  methods.erase(std::remove_if(methods.begin(), methods.end(),
                               [metadata](int32_t in_type) {
                                 const bool metadataCall = in_type == exec::user::GET_SERVER_META ||
                                                           (in_type >= exec::user::GET_CATALOGS &&
                                                            in_type <= exec::user::GET_COLUMNS);
                                 return in_type == exec::user::HANDSHAKE ||
                                        in_type == exec::user::SASL_MESSAGE ||
                                        (metadataCall && !metadata);
                               }),
                methods.end());

  io_context.core().handshakeReply().toMessage(request->rpc_version(), methods, reply);
  io_context.reply(exec::rpc::RESPONSE, exec::user::HANDSHAKE, reply);

  // An unknown status travels as an unknown field and leaves the connection waiting for a new
  // handshake, like every failure.
  if (reply.has_status() && reply.status() == exec::user::SUCCESS) {
    // The state moves only after the reply has been handed over.
    io_context.setState(SessionState::READY);
  } else if (reply.has_status() && reply.status() == exec::user::AUTH_REQUIRED) {
    io_context.setState(SessionState::AUTHENTICATING);
  }
}

}  // namespace Raziv::TestServer
