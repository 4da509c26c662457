// Runs one query after its handle has been sent: its data messages, each acknowledged by the
// client before the next, then its result. Runs on a thread of its own, so that the connection
// goes on reading acknowledgements, cancellations and other requests meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QueryService.h"
#include "testserver/Fault.h"
#include "testserver/QueryScript.h"

namespace Raziv::TestServer {

class Session;

struct QueryPlan {
  std::string sql;
  std::optional<QueryScript> script;
  // Set when the request cannot run (an unknown statement handle, an unsupported query type):
  // the query fails with this text at once.
  std::string setupError;
};

// in_requestFault is the fault of the RUN_QUERY request: its NO_REPLY, TRUNCATED and split writes
// apply to the whole stream.
void runQueryStream(Session& io_session, QueryService& io_service,
                    std::shared_ptr<QueryControl> in_control, QueryPlan in_plan,
                    std::optional<Fault> in_requestFault);

}  // namespace Raziv::TestServer
