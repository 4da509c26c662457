// Requests on a connection: queries, prepared statements and their execution. Each is written
// on the caller's thread; the answers arrive on the listener thread.
#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "raziv/ErrorMessages.h"
#include "RazivClientMetadataHandles.h"
#include "RazivClientPrepareHandle.h"
#include "RazivClientQueryResult.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

RazivClientQueryHandle* RazivClientImpl::sendRequest(
    const std::function<RazivClientQueryHandle*(int32_t)>& in_factory, exec::user::RpcType in_type,
    const google::protobuf::MessageLite& in_message, void** out_handle) {
  renewFailureReserve();
  const int32_t coordId = getNextCoordinationId();
  // Made before any lock is taken: a handle whose construction runs short unregisters itself,
  // which takes m_requestMutex.
  std::unique_ptr<RazivClientQueryHandle> handle(in_factory(coordId));
  bool isRegistered = false;
  bool isCounted = false;
  try {
    sendRegistered(*handle, in_type, in_message, out_handle, isRegistered, isCounted);
    if (!startMessageListener()) {
      // Nothing would read the answer: the request fails now rather than wait for ever.
      std::lock_guard<std::mutex> lock(m_requestMutex);
      handleConnError(CONN_FAILURE, getMessage(MSG_OUT_OF_MEMORY));
    }
  } catch (...) {
    // The caller hears the failure and holds no handle: the request leaves as a freed one does,
    // so that an answer the server may still send reaches nobody.
    if (out_handle != nullptr) {
      *out_handle = nullptr;
    }
    if (isRegistered) {
      if (!isCounted) {
        // Never sent: no answer comes, and no count is the handle's to settle.
        handle->markEnded();
      }
      freeQueryResources(handle.release());
    }
    throw;
  }
  return handle.release();
}

void RazivClientImpl::sendRegistered(RazivClientQueryHandle& io_handle, exec::user::RpcType in_type,
                                     const google::protobuf::MessageLite& in_message,
                                     void** out_handle, bool& out_isRegistered,
                                     bool& out_isCounted) {
  // Named only for a log line that is written: the name comes from the protocol's descriptors,
  // whose one-time build a shortage of memory could leave half done.
  const auto typeName = [in_type] { return exec::user::RpcType_Name(in_type); };
  const int32_t coordId = io_handle.getCoordinationId();
  std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
  std::lock_guard<std::mutex> requestLock(m_requestMutex);
  rpc::OutBoundRpcMessage frame(exec::rpc::REQUEST, in_type, coordId, &in_message);
  // What the handle's release records is reserved now, so that the release allocates nothing.
  reserveReleaseLocked(m_handlesByCoordId.size() + 1);
  // Registered before the request is on the wire, so that its answer always finds it.
  m_handlesByCoordId.emplace(coordId, &io_handle);
  out_isRegistered = true;
  io_handle.noteProgress(m_waitClock.now());
  if (out_handle != nullptr) {
    *out_handle = &io_handle;
  }

  // A failed write has already told every registered handle, this one included.
  if (sendSyncCommon(frame) == CONN_SUCCESS) {
    const size_t pending = m_pendingRequests.fetch_add(1) + 1;
    out_isCounted = true;
    RAZIV_LOG(LOG_DEBUG) << "Sent " << typeName() << " request. "
                         << "[" << m_connectedHost << "]"
                         << "Coordination id = " << coordId;
    RAZIV_LOG(LOG_DEBUG) << "Sent " << typeName() << " Coordination id = " << coordId
                         << " query: " << io_handle.getQuery();
    if (pending > 1) {
      RAZIV_LOG(LOG_DEBUG) << "Queuing " << typeName() << " request to server";
      RAZIV_LOG(LOG_DEBUG) << "Number of pending requests = " << pending;
    } else {
      RAZIV_LOG(LOG_DEBUG) << "Sending " << typeName()
                           << " request. Number of pending requests = " << pending;
    }
    // Posts a read unless one is outstanding (a read may outlive the count that posted it).
    getNextResult();
  }
}

RazivClientQueryResult* RazivClientImpl::SubmitQuery(::exec::shared::QueryType in_type,
                                                     const std::string& in_query,
                                                     resultsListener_t in_listener,
                                                     void* in_listenerCtx, void** out_handle) {
  exec::user::RunQuery request;
  request.set_results_mode(exec::user::STREAM_FULL);
  request.set_type(in_type);
  request.set_plan(in_query);
  return sendMsg<RazivClientQueryResult>(
      [&](int32_t in_coordId) {
        return new RazivClientQueryResult(*this, in_coordId, in_query, in_listener, in_listenerCtx);
      },
      exec::user::RUN_QUERY, request, out_handle);
}

RazivClientPrepareHandle* RazivClientImpl::PrepareQuery(const std::string& in_query,
                                                        prepareListener_t in_listener,
                                                        void* in_listenerCtx, void** out_handle) {
  exec::user::CreatePreparedStatementReq request;
  request.set_sql_query(in_query);
  return sendMsg<RazivClientPrepareHandle>(
      [&](int32_t in_coordId) {
        return new RazivClientPrepareHandle(*this, in_coordId, in_query, in_listener,
                                            in_listenerCtx);
      },
      exec::user::CREATE_PREPARED_STATEMENT, request, out_handle);
}

RazivClientQueryResult* RazivClientImpl::ExecuteQuery(const PreparedStatement& in_statement,
                                                      resultsListener_t in_listener,
                                                      void* in_listenerCtx, void** out_handle) {
  const auto* prepared = dynamic_cast<const RazivClientPrepareHandle*>(&in_statement);
  if (prepared == nullptr) {
    // Only a statement this library prepared carries a server handle to send.
    setError(new RazivClientError(QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
                                  "The prepared statement was not prepared by this client."));
    if (out_handle != nullptr) {
      *out_handle = nullptr;
    }
    return nullptr;
  }
  exec::user::RunQuery request;
  request.set_results_mode(exec::user::STREAM_FULL);
  request.set_type(exec::shared::PREPARED_STATEMENT);
  {
    // The listener thread stores the server's handle under this lock.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    *request.mutable_prepared_statement_handle() = prepared->getServerHandle();
  }
  const std::string& query = prepared->getQuery();
  return sendMsg<RazivClientQueryResult>(
      [&](int32_t in_coordId) {
        return new RazivClientQueryResult(*this, in_coordId, query, in_listener, in_listenerCtx);
      },
      exec::user::RUN_QUERY, request, out_handle);
}

void RazivClientImpl::freeQueryResources(RazivClientQueryHandle* in_handle) {
  // A metadata handle leaves the map before its destructor starts, so that an answer being
  // handled meanwhile never meets a half-destroyed handle.
  if (dynamic_cast<const MetadataRequest*>(in_handle) != nullptr) {
    retireMetadataHandle(in_handle);
  }
  delete in_handle;
}

}  // namespace Raziv
