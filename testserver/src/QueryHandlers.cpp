// The handlers of query requests: RUN_QUERY, CANCEL_QUERY and CREATE_PREPARED_STATEMENT.
#include <exception>

#include "BatchEncoder.h"
#include "BuiltinHandlers.h"
#include "ExecutionProtos.pb.h"
#include "GeneralRPC.pb.h"
#include "QueryStream.h"
#include "ServerCore.h"
#include "Session.h"
#include "SqlQuery.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

// Answers in place of a normal response: the frame has RESPONSE_FAILURE as its mode and repeats
// the request's own rpcType. handleRunQuery uses it only before a query handle has gone out.
void replyFailure(RequestContext& io_context, const std::string& in_message) {
  exec::shared::RazivPBError error;
  error.set_error_type(exec::shared::RazivPBError::VALIDATION);
  error.set_message(in_message);
  io_context.reply(exec::rpc::RESPONSE_FAILURE, io_context.request().rpcType, error);
}

// The SQL text a query runs, or the reason it cannot run.
void planQuery(const exec::user::RunQuery& in_request, QueryPlan& out_plan,
               QueryRecord& out_record) {
  if (in_request.type() == exec::shared::SQL) {
    out_plan.sql = in_request.plan();
  } else if (in_request.type() == exec::shared::PREPARED_STATEMENT) {
    out_record.prepared = true;
    exec::bit::ServerPreparedStatementState state;
    // The handle carries the whole state: server_info holds the message that
    // handleCreatePreparedStatement serialised, so nothing has to be looked up on the server. The
    // checks run left to right, and sql_query is read only after a successful parse.
    if (!in_request.has_prepared_statement_handle() ||
        !state.ParseFromString(in_request.prepared_statement_handle().server_info()) ||
        !state.has_sql_query()) {
      out_plan.setupError =
          "VALIDATION ERROR: The prepared statement handle was not made by this server";
    } else {
      out_plan.sql = state.sql_query();
    }
  } else {
    // A setup error does not refuse the request. The client still gets a query handle, and the
    // stream then sends this text in a FAILED result.
    out_plan.setupError = "VALIDATION ERROR: Queries of type " +
                          exec::shared::QueryType_Name(in_request.type()) + " are not supported";
  }
  out_record.sql = out_plan.sql;
}

}  // namespace

void handleRunQuery(RequestContext& io_context) {
  QueryService& service = io_context.core().queries();
  // A null body is refused at once and leaves no record, whereas a request that a script refuses
  // is recorded below.
  const auto* request = io_context.request().bodyAs<exec::user::RunQuery>();
  if (request == nullptr) {
    replyFailure(io_context, "The query request could not be read");
    return;
  }

  QueryPlan plan;
  QueryRecord record;
  record.connection = io_context.connection();
  planQuery(*request, plan, record);
  // Scripts are found by SQL text, so a prepared statement reaches the same script as the plain
  // query. After a setup error there is no text to look up.
  if (plan.setupError.empty()) {
    plan.script = service.scriptFor(plan.sql);
  }
  record.scripted = plan.script.has_value();
  // A refused request ends here: it is recorded as already finished, gets no query id and starts
  // no stream, so it never counts as running.
  if (plan.script && plan.script->requestFailure()) {
    record.error = *plan.script->requestFailure();
    service.recordFinished(record);
    replyFailure(io_context, *plan.script->requestFailure());
    return;
  }

  const std::pair<int64_t, int64_t> id = service.newQueryId();
  record.part1 = id.first;
  record.part2 = id.second;
  Session& session = io_context.session();
  // The query is registered before its handle is sent, so that a cancel naming the id finds it
  // from the moment the client can know it.
  std::shared_ptr<QueryControl> control = service.begin(record, session.streamHub());

  exec::shared::QueryId handle;
  handle.set_part1(id.first);
  handle.set_part2(id.second);
  io_context.reply(exec::rpc::RESPONSE, exec::user::QUERY_HANDLE, handle);

  // The data follow the handle, from a thread of their own.
  session.spawn([&session, &service, control, plan = std::move(plan),
                 fault = session.currentFault()]() mutable {
    // The thread owns the control, the plan and the fault, but holds the session and the service
    // by reference, so both must outlive it. The fault is taken when the lambda is built, not when
    // the thread gets to run.
    runQueryStream(session, service, std::move(control), std::move(plan), std::move(fault));
  });
}

void handleCancelQuery(RequestContext& io_context) {
  const auto* id = io_context.request().bodyAs<exec::shared::QueryId>();
  QueryService& service = io_context.core().queries();
  exec::rpc::Ack ack;
  // A null id gives false without being read, since the && stops there. An id that is unknown or
  // already finished gives false too.
  ack.set_ok(id != nullptr && service.isRunning(id->part1(), id->part2()));
  // Answered before the query learns of it, so that the answer comes before its CANCELED.
  io_context.reply(exec::rpc::RESPONSE, exec::user::ACK, ack);
  if (id != nullptr) {
    service.cancel(id->part1(), id->part2());
  }
}

void handleCreatePreparedStatement(RequestContext& io_context) {
  exec::user::CreatePreparedStatementResp response;
  const auto* request = io_context.request().bodyAs<exec::user::CreatePreparedStatementReq>();
  auto fail = [&](const std::string& in_message) {
    // Clearing first drops an OK status or columns filled in before an exception, so a failed
    // response carries only its status and error.
    response.Clear();
    response.set_status(exec::user::FAILED);
    response.mutable_error()->set_error_type(exec::shared::RazivPBError::VALIDATION);
    response.mutable_error()->set_message(in_message);
  };
  if (request == nullptr) {
    fail("The prepare request could not be read");
  } else {
    try {
      // A reading statement runs (without keeping its rows), so that its columns have the types
      // a query of it will send; any other is only described.
      // A scripted query is described by the SQL of its first batches.
      QueryService& queries = io_context.core().queries();
      std::string sql = request->sql_query();
      if (const std::optional<QueryScript> script = queries.scriptFor(sql)) {
        for (const QueryScript::Step& step : script->steps()) {
          if (step.kind == QueryScript::Step::Kind::BATCHES) {
            // Only the description uses the replaced text. If a script for text A starts with
            // batches of B, the columns come from B, yet the handle below keeps A, so running it
            // finds the script again. A script without a BATCHES step leaves the request's own
            // text to be opened.
            sql = step.sql;
            break;
          }
        }
      }
      // Declared before the query so that it is destroyed after it: the statement must not outlive
      // its database.
      const std::shared_ptr<SqlDatabase> database = queries.databaseFor(sql);
      const std::unique_ptr<SqlQuery> query = database->open(sql);
      ResultTyper typer(query->columns());
      if (query->readOnly()) {
        typer.scan(*query);
      }
      const std::vector<ColumnType> types = typer.types();
      response.set_status(exec::user::OK);
      exec::user::PreparedStatement* statement = response.mutable_prepared_statement();
      for (size_t i = 0; i < types.size(); ++i) {
        // Columns and types are paired by position.
        describeColumn(query->columns()[i], types[i], *statement->add_columns());
      }
      exec::bit::ServerPreparedStatementState state;
      state.set_sql_query(request->sql_query());
      statement->mutable_server_handle()->set_server_info(state.SerializeAsString());
    } catch (const SqlError& e) {
      fail(std::string("VALIDATION ERROR: ") + e.what());
    }
  }
  // Failures take this path as well: the reply is an ordinary RESPONSE, and the client learns of
  // the error from the status inside it.
  io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT, response);
}

}  // namespace Raziv::TestServer
