// Metadata requests on a connection: catalogs, schemas, tables and columns by LIKE patterns,
// and the server's description of itself. Requests are written on the caller's thread; their
// answers are handled on the listener thread.
#include <algorithm>
#include <cstddef>
#include <new>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <google/protobuf/arena.h>

#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "raziv/RazivClient.h"
#include "RazivClientMetadataHandles.h"
#include "RazivMetadata.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

// Each catalog request fills a protobuf request, gives sendMsg a factory that builds the typed
// handle once a coordination id exists, and returns that handle. An answer finds its way back
// through findAnswerHandle, is checked, decoded and recorded as ended, and only then reaches the
// listener. The four answers made of rows share one template, which MetadataKind supplies with
// texts and a row accessor. The server's description takes its own path, where getMetadata blocks
// on a ServerMetaContext until the listener fills it. m_requestMutex guards the handle lookup and
// the ending of requests here, and stays held while a listener is notified.
void updateLikeFilter(exec::user::LikeFilter& out_filter, const std::string& in_pattern,
                      const std::string& in_escape) {
  out_filter.set_pattern(in_pattern);
  out_filter.set_escape(in_escape);
}

namespace {

// What the answer handler of each kind of catalog request says, and where its rows are.
template <typename Handle>
struct MetadataKind;

// The primary template is declared but has no body, so a handle type without a specialization
// fails to compile instead of logging the wrong texts.
template <>
struct MetadataKind<RazivClientCatalogResult> {
  static constexpr const char* wrongType = "Unexpected RPC Type for getcatalogs results.";
  static constexpr const char* decodeError = "Cannot decode getcatalogs results";
  static constexpr const char* receipt = "Processing GetCatalogsResp with coordination id:";
  static constexpr const char* arrival = "Received GetCatalogs result Handle ";
  static constexpr const char* countBefore = "GetCatalogs result -  ";
  static constexpr const char* countAfter = " catalog(s)";
  static constexpr const char* prefix = "RazivClientImpl::processCatalogsResult: ";
  // Returns a reference into the response, so no rows are copied, and the result is good only
  // while that response lives.
  static const auto& rows(const exec::user::GetCatalogsResp& in_response) {
    return in_response.catalogs();
  }
};

template <>
struct MetadataKind<RazivClientSchemaResult> {
  static constexpr const char* wrongType = "Unexpected RPC Type for getschemas results.";
  static constexpr const char* decodeError = "Cannot decode getschemas results";
  static constexpr const char* receipt = "Processing GetSchemaResp with coordination id:";
  static constexpr const char* arrival = "Received GetSchemasResp result Handle ";
  static constexpr const char* countBefore = "GetSchemaResp result - ";
  static constexpr const char* countAfter = " schema(s)";
  static constexpr const char* prefix = "RazivClientImpl::processSchemasResult: ";
  static const auto& rows(const exec::user::GetSchemasResp& in_response) {
    return in_response.schemas();
  }
};

template <>
struct MetadataKind<RazivClientTableResult> {
  static constexpr const char* wrongType = "Unexpected RPC Type for gettables results.";
  static constexpr const char* decodeError = "Cannot decode gettables results";
  static constexpr const char* receipt = "Processing GetTablesResp with coordination id:";
  static constexpr const char* arrival = "Received GeTablesResp result Handle ";
  static constexpr const char* countBefore = "GetTables result - ";
  static constexpr const char* countAfter = " table(s)";
  static constexpr const char* prefix = "RazivClientImpl::processTablesResult: ";
  static const auto& rows(const exec::user::GetTablesResp& in_response) {
    return in_response.tables();
  }
};

template <>
struct MetadataKind<RazivClientColumnResult> {
  static constexpr const char* wrongType = "Unexpected RPC Type for getcolumns results.";
  static constexpr const char* decodeError = "Cannot decode getcolumns results";
  static constexpr const char* receipt = "Processing GetColumnsResp with coordination id:";
  static constexpr const char* arrival = "Received GetColumnsResp result Handle ";
  static constexpr const char* countBefore = "GetColumnsResp result - ";
  static constexpr const char* countAfter = " columns(s)";
  static constexpr const char* prefix = "RazivClientImpl::processColumnsResult: ";
  static const auto& rows(const exec::user::GetColumnsResp& in_response) {
    return in_response.columns();
  }
};

// What getMetadata waits on. The first call of the listener decides: a broadcast error that
// reaches the handle after its answer changes nothing.
struct ServerMetaContext {
  // Guarded by mutex. It is the condition getMetadata waits for, so an answer that comes before
  // the wait begins is not missed.
  bool done = false;
  // Means something only once done is set; until then it holds the failure it starts with.
  status_t status = QRY_FAILURE;
  // The answer is read onto this arena: its conversions and names, each a message or a string
  // of its own, take a few blocks, all freed at once when the request ends. Its first block,
  // room for a description as a server gives it, is this thread's: blocks the listener took
  // would go back to that thread's heap, under a lock that thread may hold.
  static constexpr std::size_t FIRST_BLOCK_BYTES = 16u << 10;
  // Must stay declared before arena. Members are built in order and destroyed in reverse, so the
  // block exists when the arena starts using it and is released only after the arena is gone. The
  // arena does not free a first block given to it.
  std::unique_ptr<char[]> firstBlock{new char[FIRST_BLOCK_BYTES]};
  google::protobuf::Arena arena{firstBlock.get(), FIRST_BLOCK_BYTES};
  // Points into arena, so it is not deleted separately and must not be used once the context is
  // gone. It stays null unless the answer succeeded.
  const exec::user::ServerMeta* serverMeta = nullptr;
  std::mutex mutex;
  std::condition_variable cv;

  // Called with the context as an untyped pointer, from a thread other than the one waiting in
  // getMetadata. What it writes is published under mutex, and a repeated call returns success
  // without touching the first result.
  static status_t listener(void* in_context, exec::user::ServerMeta* io_meta,
                           RazivClientError* in_error) {
    auto* context = static_cast<ServerMetaContext*>(in_context);
    {
      std::lock_guard<std::mutex> lock(context->mutex);
      if (context->done) {
        return QRY_SUCCESS;
      }
      // A shortage of memory is kept apart from other errors because getMetadata throws for it,
      // while the others make it return null.
      if (in_error != nullptr && in_error->m_status == QRY_CLIENT_OUTOFMEM) {
        context->status = QRY_CLIENT_OUTOFMEM;
      } else if (in_error != nullptr || io_meta == nullptr) {
        context->status = QRY_FAILURE;
      } else {
        // On the context's own arena: it lives as long as the context.
        context->serverMeta = io_meta;
        context->status = QRY_SUCCESS;
      }
      // Set last and under the same lock as the result, so a waiter that sees done also sees the
      // final status and serverMeta.
      context->done = true;
    }
    // Notified after the lock is released, so the woken thread does not at once block on a mutex
    // still held here.
    context->cv.notify_one();
    return QRY_SUCCESS;
  }
};

}  // namespace

// The listener and its context are only passed on to the handle; the rows come later, through
// processCatalogsResult.
RazivClientCatalogResult* RazivClientImpl::getCatalogs(const std::string& in_catalogPattern,
                                                       const std::string& in_searchEscape,
                                                       catalogsListener_t in_listener,
                                                       void* in_listenerCtx) {
  exec::user::GetCatalogsReq request;
  updateLikeFilter(*request.mutable_catalog_name_filter(), in_catalogPattern, in_searchEscape);
  return sendMsg<RazivClientCatalogResult>(
      [&](int32_t in_coordId) {
        // The handle is made inside the factory because its constructor needs the coordination id,
        // which sendMsg supplies.
        return new RazivClientCatalogResult(*this, in_coordId, in_listener, in_listenerCtx);
      },
      exec::user::GET_CATALOGS, request);
}

// One escape string serves both patterns, so a caller must escape catalog and schema patterns in
// the same way.
RazivClientSchemaResult* RazivClientImpl::getSchemas(const std::string& in_catalogPattern,
                                                     const std::string& in_schemaPattern,
                                                     const std::string& in_searchEscape,
                                                     schemasListener_t in_listener,
                                                     void* in_listenerCtx) {
  exec::user::GetSchemasReq request;
  updateLikeFilter(*request.mutable_catalog_name_filter(), in_catalogPattern, in_searchEscape);
  updateLikeFilter(*request.mutable_schema_name_filter(), in_schemaPattern, in_searchEscape);
  return sendMsg<RazivClientSchemaResult>(
      [&](int32_t in_coordId) {
        return new RazivClientSchemaResult(*this, in_coordId, in_listener, in_listenerCtx);
      },
      exec::user::GET_SCHEMAS, request);
}

RazivClientTableResult* RazivClientImpl::getTables(
    const std::string& in_catalogPattern, const std::string& in_schemaPattern,
    const std::string& in_tablePattern, const std::vector<std::string>* in_tableTypes,
    const std::string& in_searchEscape, tablesListener_t in_listener, void* in_listenerCtx) {
  exec::user::GetTablesReq request;
  updateLikeFilter(*request.mutable_catalog_name_filter(), in_catalogPattern, in_searchEscape);
  updateLikeFilter(*request.mutable_schema_name_filter(), in_schemaPattern, in_searchEscape);
  updateLikeFilter(*request.mutable_table_name_filter(), in_tablePattern, in_searchEscape);
  // A null list and an empty one produce the same request, with no type entries. {"TABLE", "VIEW"}
  // adds two entries in that order; duplicates are passed on as given.
  if (in_tableTypes != nullptr) {
    for (const std::string& type : *in_tableTypes) {
      request.add_table_type_filter(type);
    }
  }
  return sendMsg<RazivClientTableResult>(
      [&](int32_t in_coordId) {
        return new RazivClientTableResult(*this, in_coordId, in_listener, in_listenerCtx);
      },
      exec::user::GET_TABLES, request);
}

// Narrows by four patterns at once, all sharing one escape string. Each filter is set whatever its
// pattern holds, so an empty pattern is sent as such, not left out.
RazivClientColumnResult* RazivClientImpl::getColumns(
    const std::string& in_catalogPattern, const std::string& in_schemaPattern,
    const std::string& in_tablePattern, const std::string& in_columnPattern,
    const std::string& in_searchEscape, columnsListener_t in_listener, void* in_listenerCtx) {
  exec::user::GetColumnsReq request;
  updateLikeFilter(*request.mutable_catalog_name_filter(), in_catalogPattern, in_searchEscape);
  updateLikeFilter(*request.mutable_schema_name_filter(), in_schemaPattern, in_searchEscape);
  updateLikeFilter(*request.mutable_table_name_filter(), in_tablePattern, in_searchEscape);
  updateLikeFilter(*request.mutable_column_name_filter(), in_columnPattern, in_searchEscape);
  return sendMsg<RazivClientColumnResult>(
      [&](int32_t in_coordId) {
        return new RazivClientColumnResult(*this, in_coordId, in_listener, in_listenerCtx);
      },
      exec::user::GET_COLUMNS, request);
}

// Both ends are included: with a first id of 1 and the counter at 5, ids 1 to 5 pass and 6 does
// not. findAnswerHandle uses this to tell a repeated answer from one whose id this connection
// never gave out.
bool RazivClientImpl::isIssuedCoordinationId(int32_t in_coordId) const {
  return in_coordId >= m_firstCoordinationId && in_coordId <= m_coordinationId.load();
}

// Takes a handle out of the lookup so that no later answer can reach it. It locks m_requestMutex
// itself, so the caller must not hold that mutex.
void RazivClientImpl::retireMetadataHandle(RazivClientQueryHandle* in_handle) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  const auto found = m_handlesByCoordId.find(in_handle->getCoordinationId());
  // The pointer is compared as well as the id, so an entry that belongs to another handle is left
  // alone. A handle already removed makes this a no-op, which also makes a second call harmless.
  if (found == m_handlesByCoordId.end() || found->second != in_handle) {
    return;
  }
  // From here an answer with this id takes the not-found branch of findAnswerHandle.
  m_handlesByCoordId.erase(found);
  // Ended unheard: the server still answers, and the count waits for that answer, within the
  // time-out the request had.
  if (in_handle->markEnded()) {
    // Keeps the id on record so that findAnswerHandle can still count the request down when its
    // answer arrives. A handle that had ended earlier skips this, since no answer is owed to it.
    awaitAnswerLocked(in_handle->getCoordinationId(), in_handle->lastProgress());
  }
}

// The caller must hold m_requestMutex. A null result has two meanings, told apart by out_status:
// QRY_SUCCESS says the answer was dropped on purpose, and otherwise it carries what handleQryError
// returned. Callers return that status as it is.
RazivClientQueryHandle* RazivClientImpl::findAnswerHandle(const rpc::InBoundRpcMessage& in_message,
                                                          const std::string& in_prefix,
                                                          status_t& out_status) {
  out_status = QRY_SUCCESS;
  const int32_t coordId = in_message.m_coord_id;
  // Checked before the lookups, so an answer with id 0 neither lowers the pending count nor counts
  // as an unknown request.
  if (coordId == 0) {
    RAZIV_LOG(LOG_TRACE) << in_prefix << "m_coord_id=0. Ignore and return QRY_SUCCESS.";
    return nullptr;
  }
  const auto found = m_handlesByCoordId.find(coordId);
  if (found == m_handlesByCoordId.end()) {
    // Erasing is the test as well: it removes the id and reports whether it was there. If request
    // 7 was freed and two answers come, the first lowers the count; the second finds nothing here
    // and is dropped by the next check.
    if (m_awaitedAnswers.erase(coordId) > 0) {
      // The caller freed the request before its answer came: nobody is told, but the answer
      // is no longer awaited.
      RAZIV_LOG(LOG_DEBUG) << in_prefix << "dropped the answer of freed request " << coordId;
      decrementPendingRequests();
      return nullptr;
    }
    // The id was given out once but is in neither table now, so its request is over. The count is
    // left alone.
    if (isIssuedCoordinationId(coordId)) {
      RAZIV_LOG(LOG_DEBUG) << in_prefix << "dropped a further answer of request " << coordId;
      return nullptr;
    }
    // No request of this connection had this id, so there is no handle to blame and the error is
    // reported without one.
    out_status = handleQryError(QRY_INTERNAL_ERROR, getMessage(MSG_QUERY_ID_NOT_FOUND), nullptr);
    return nullptr;
  }
  if (found->second->hasEnded()) {
    // Ended since the read loop looked (a failed write on another thread, say). Counting it
    // again would stop the reads other requests wait for, and rebuilding the rows would pull
    // them from under a reader.
    RAZIV_LOG(LOG_DEBUG) << in_prefix << "dropped a further answer of request " << coordId;
    return nullptr;
  }
  return found->second;
}

// Runs all four row answers in one order: find the handle, check the type, decode, check the
// server's status, build the rows, end the request, notify. The early returns must stay ahead of
// endRequestLocked, since they leave the outcome to handleQryError or to findAnswerHandle.
template <typename Handle>
status_t RazivClientImpl::processMetadataResult(AllocatedBuffer* in_buffer,
                                                const rpc::InBoundRpcMessage& in_message) {
  typedef MetadataKind<Handle> Kind;
  RAZIV_LOG(LOG_DEBUG) << Kind::receipt << in_message.m_coord_id;
  // Takes ownership before anything can return, so every way out releases the buffer. Being
  // declared before the lock, it is released after the mutex is let go.
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  status_t status = QRY_SUCCESS;
  RazivClientQueryHandle* handle = findAnswerHandle(in_message, Kind::prefix, status);
  if (handle == nullptr) {
    return status;
  }
  // This check must come before the cast below, which is not verified at run time.
  if (!validateResultRPCType(handle, in_message)) {
    return handleQryError(QRY_COMM_ERROR, Kind::wrongType, handle);
  }
  // Only a handle of this kind expects this answer type.
  auto* result = static_cast<Handle*>(handle);
  // Attached to the handle before decoding, and not deleted here on any path, including those
  // where decoding fails or the server reports an error.
  auto* response = new typename Handle::ResponseType();
  result->attachMetadataResult(response);
  RAZIV_LOG(LOG_TRACE) << Kind::arrival << in_message.m_pbody.size();
  // A body that cannot be decoded is a communication error; one that decodes but carries a status
  // other than OK is a failed query, reported with the server's own error.
  if (!rpc::parseBody(in_message, *response)) {
    return handleQryError(QRY_COMM_ERROR, Kind::decodeError, result);
  }
  if (response->status() != exec::user::OK) {
    return handleQryError(QRY_FAILED, response->error(), result);
  }

  // A reference to the handle's own vector: the rows are built in place and stay with the handle
  // after this method returns.
  auto& rows = result->getMetadata();
  const auto& records = Kind::rows(*response);
  rows.clear();
  // Room for all rows is taken at once, so adding them does not move those already built. An
  // answer without records leaves the vector empty and is still delivered as a success.
  rows.reserve(static_cast<size_t>(records.size()));
  for (const auto& record : records) {
    rows.push_back(typename Handle::WrapperType(record));
  }
  // Ended only after the rows are complete, and before the listener hears of them, so a further
  // answer with this id is dropped and cannot rebuild rows that are being read.
  endRequestLocked(result);
  result->notifyListener(&rows, nullptr);
  RAZIV_LOG(LOG_DEBUG) << Kind::countBefore << records.size() << Kind::countAfter;
  RAZIV_LOG(LOG_TRACE) << Kind::prefix << m_pendingRequests.load() << " requests pending.";
  return QRY_SUCCESS;
}

// This and the three methods after it differ only in the handle type, which selects the response
// type, the row wrapper and the MetadataKind texts.
status_t RazivClientImpl::processCatalogsResult(AllocatedBuffer* in_buffer,
                                                const rpc::InBoundRpcMessage& in_message) {
  return processMetadataResult<RazivClientCatalogResult>(in_buffer, in_message);
}

status_t RazivClientImpl::processSchemasResult(AllocatedBuffer* in_buffer,
                                               const rpc::InBoundRpcMessage& in_message) {
  return processMetadataResult<RazivClientSchemaResult>(in_buffer, in_message);
}

status_t RazivClientImpl::processTablesResult(AllocatedBuffer* in_buffer,
                                              const rpc::InBoundRpcMessage& in_message) {
  return processMetadataResult<RazivClientTableResult>(in_buffer, in_message);
}

status_t RazivClientImpl::processColumnsResult(AllocatedBuffer* in_buffer,
                                               const rpc::InBoundRpcMessage& in_message) {
  return processMetadataResult<RazivClientColumnResult>(in_buffer, in_message);
}

// Follows the order of processMetadataResult, but decodes a single message onto the requester's
// arena and builds no rows.
status_t RazivClientImpl::processServerMetaResult(AllocatedBuffer* in_buffer,
                                                  const rpc::InBoundRpcMessage& in_message) {
  RAZIV_LOG(LOG_DEBUG) << "Processing GetServerMetaResp with coordination id:"
                       << in_message.m_coord_id;
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  status_t status = QRY_SUCCESS;
  RazivClientQueryHandle* handle =
      findAnswerHandle(in_message, "RazivClientImpl::processServerMetaResult: ", status);
  if (handle == nullptr) {
    return status;
  }
  if (!validateResultRPCType(handle, in_message)) {
    return handleQryError(QRY_COMM_ERROR, "Unexpected RPC Type for GetServerMetaResp results.",
                          handle);
  }
  auto* metaHandle = static_cast<RazivClientServerMetaHandle*>(handle);
  // The arena owns this message, so no path deletes it. It is the arena of the ServerMetaContext
  // waiting in getMetadata, which is how the result outlives this call.
  auto& response =
      *google::protobuf::Arena::CreateMessage<exec::user::GetServerMetaResp>(&metaHandle->arena());
  RAZIV_LOG(LOG_TRACE) << "Received GetServerMetaResp result Handle " << in_message.m_pbody.size();
  if (!rpc::parseBody(in_message, response)) {
    return handleQryError(QRY_COMM_ERROR, "Cannot decode GetServerMetaResp results", metaHandle);
  }
  if (response.status() != exec::user::OK) {
    return handleQryError(QRY_FAILED, response.error(), metaHandle);
  }
  endRequestLocked(metaHandle);
  // mutable_server_meta creates an empty description if the answer had none, so the listener gets
  // a non-null pointer here and an OK answer counts as a success.
  metaHandle->notifyListener(response.mutable_server_meta(), nullptr);
  RAZIV_LOG(LOG_DEBUG) << "GetServerMetaResp result ";
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processServerMetaResult: " << m_pendingRequests.load()
                       << " requests pending.";
  return QRY_SUCCESS;
}

// Blocks until the answer arrives, so it must not run on the listener thread, which has to deliver
// that answer. The caller owns the result and returns it through freeMetadata. Failure gives null,
// except a shortage of memory, which throws std::bad_alloc.
meta::RazivMetadata* RazivClientImpl::getMetadata() {
  RAZIV_LOG(LOG_TRACE) << "Getting metadata";
  const std::vector<exec::user::RpcType>& methods = getSupportedMethods();
  // A server that does not list this request is not asked: the built-in default description is
  // used, without a round trip.
  if (std::find(methods.begin(), methods.end(), exec::user::GET_SERVER_META) == methods.end()) {
    RAZIV_LOG(LOG_TRACE) << "Server metadata not supported " << methods.size()
                         << ". Falling back to default.";
    return new meta::RazivMetadata(*this, meta::RazivMetadata::defaultServerMeta());
  }
  RAZIV_LOG(LOG_TRACE) << "Server metadata supported.";

  // The request the connect ends with waits no longer than the connect may take; a later one
  // (the first answer failed) has the query time-out only.
  const ConnectDeadline deadline = m_connectDeadline;
  // A deadline already past is ignored, as waiting on it would time out at once. With a deadline
  // at 10 s, a call at 4 s waits up to 6 s for the answer, while a call at 12 s waits without this
  // bound.
  const bool isBounded = deadline.isBounded() && !deadline.hasPassed();
  exec::user::GetServerMetaReq request;
  ServerMetaContext context;
  RazivClientServerMetaHandle* sent = sendMsg<RazivClientServerMetaHandle>(
      [&](int32_t in_coordId) {
        // The handle gets both the context to report to and its arena to decode onto, so it must
        // not outlive this call's stack frame.
        return new RazivClientServerMetaHandle(*this, in_coordId, &ServerMetaContext::listener,
                                               &context, context.arena);
      },
      exec::user::GET_SERVER_META, request);
  // Freed on every way out, before the context it points to goes.
  auto freeHandle = [this](RazivClientServerMetaHandle* in_handle) {
    freeQueryResources(in_handle);
  };
  // Declared after context, hence destroyed before it, also when this method returns early or
  // throws.
  std::unique_ptr<RazivClientServerMetaHandle, decltype(freeHandle)> handle(sent, freeHandle);

  // Met as the answer is delivered to its request.
  const RazivClient::AnswerWait awaiting(static_cast<RazivClientQueryHandle*>(sent));
  // The listener takes this mutex while processServerMetaResult holds m_requestMutex, so nothing
  // that locks m_requestMutex may run while this one is held. Declared after handle, the lock is
  // released before the handle is freed.
  std::unique_lock<std::mutex> lock(context.mutex);
  if (isBounded) {
    // Returns the condition's value when time runs out, so an answer that lands right at the
    // deadline is still used.
    if (!context.cv.wait_until(lock, deadline.at(), [&] { return context.done; })) {
      // Released before the error is set, so the listener is not held up by work that does not
      // need the context.
      lock.unlock();
      RAZIV_LOG(LOG_DEBUG) << "Server metadata did not come within the connect's time.";
      // The answer that may still come finds its handle retired and is dropped.
      setError(new RazivClientError(CONN_HANDSHAKE_TIMEOUT,
                                    CONN_ERROR_CODE_BASE + CONN_HANDSHAKE_TIMEOUT,
                                    getMessage(ERR_CONN_HSHAKETIMOUT)));
      return nullptr;
    }
  }
  // After a bounded wait that succeeded the condition is already true and this returns at once.
  // Otherwise this is the actual wait, ended only by the listener's first call, be it an answer or
  // an error.
  context.cv.wait(lock, [&] { return context.done; });
  RAZIV_LOG(LOG_TRACE) << "Server metadata received.";
  if (context.status == QRY_CLIENT_OUTOFMEM) {
    // The answer came and could not be held: asking again while memory is short would only
    // wait out the connect's time.
    throw std::bad_alloc();
  }
  if (context.status != QRY_SUCCESS) {
    return nullptr;
  }
  // serverMeta lies on the context's arena, which is freed on return, so the constructor must copy
  // whatever the new object keeps.
  return new meta::RazivMetadata(*this, *context.serverMeta);
}

// Fits both results of getMetadata, the default description and the server's, as each is created
// with new. A null pointer is accepted and does nothing.
void RazivClientImpl::freeMetadata(meta::RazivMetadata* in_metadata) {
  delete in_metadata;
}

}  // namespace Raziv
