// The request handlers the test server starts with, one per RPC type it serves. A new kind of
// request is served by adding its handler here.
#pragma once

#include <cstdint>
#include <map>

#include "testserver/RequestContext.h"

namespace Raziv::TestServer {

void handleHandshake(RequestContext& io_context);
void handleRunQuery(RequestContext& io_context);
void handleCancelQuery(RequestContext& io_context);
void handleCreatePreparedStatement(RequestContext& io_context);
void handleGetServerMeta(RequestContext& io_context);
void handleGetCatalogs(RequestContext& io_context);
void handleGetSchemas(RequestContext& io_context);
void handleGetTables(RequestContext& io_context);
void handleGetColumns(RequestContext& io_context);

inline void registerBuiltinHandlers(std::map<int32_t, RequestHandler>& io_handlers) {
  io_handlers[0 /* exec::user::HANDSHAKE */] = handleHandshake;
  io_handlers[3 /* exec::user::RUN_QUERY */] = handleRunQuery;
  io_handlers[4 /* exec::user::CANCEL_QUERY */] = handleCancelQuery;
  io_handlers[8 /* exec::user::GET_SERVER_META */] = handleGetServerMeta;
  io_handlers[14 /* exec::user::GET_CATALOGS */] = handleGetCatalogs;
  io_handlers[15 /* exec::user::GET_SCHEMAS */] = handleGetSchemas;
  io_handlers[16 /* exec::user::GET_TABLES */] = handleGetTables;
  io_handlers[17 /* exec::user::GET_COLUMNS */] = handleGetColumns;
  io_handlers[22 /* exec::user::CREATE_PREPARED_STATEMENT */] = handleCreatePreparedStatement;
}

}  // namespace Raziv::TestServer
