// The SASL_MESSAGE handler of the test server.
#pragma once

#include "testserver/RequestContext.h"
#include "testserver/SaslSettings.h"

namespace Raziv::TestServer {

RequestHandler makeSaslHandler(const SaslSettings& in_settings);

}  // namespace Raziv::TestServer
