// The request handlers the test server starts with, one per RPC type it serves. A new kind of
// request is served by adding its handler here.
#pragma once

#include <cstdint>
#include <map>

#include "testserver/RequestContext.h"

namespace Raziv::TestServer {

void handleHandshake(RequestContext& io_context);

inline void registerBuiltinHandlers(std::map<int32_t, RequestHandler>& io_handlers) {
  io_handlers[0 /* exec::user::HANDSHAKE */] = handleHandshake;
}

}  // namespace Raziv::TestServer
