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

void RazivClientImpl::sendRequest(const std::function<RazivClientQueryHandle*(int32_t)>& in_factory,
                                  exec::user::RpcType in_type,
                                  const google::protobuf::MessageLite& in_message,
                                  void** out_handle) {
  // Named only for a log line that is written: the name comes from the protocol's descriptors,
  // whose one-time build a shortage of memory could leave half done.
  const auto typeName = [in_type] { return exec::user::RpcType_Name(in_type); };
  {
    std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
    std::lock_guard<std::mutex> requestLock(m_requestMutex);
    const int32_t coordId = getNextCoordinationId();
    rpc::OutBoundRpcMessage frame(exec::rpc::REQUEST, in_type, coordId, &in_message);

    renewFailureReserve();
    // Registered before the request is on the wire, so that its answer always finds it.
    RazivClientQueryHandle* handle = in_factory(coordId);
    m_handlesByCoordId[coordId] = handle;
    handle->noteProgress(m_waitClock.now());
    if (out_handle != nullptr) {
      *out_handle = handle;
    }

    // A failed write has already told every registered handle, this one included.
    if (sendSyncCommon(frame) == CONN_SUCCESS) {
      RAZIV_LOG(LOG_DEBUG) << "Sent " << typeName() << " request. "
                           << "[" << m_connectedHost << "]"
                           << "Coordination id = " << coordId;
      RAZIV_LOG(LOG_DEBUG) << "Sent " << typeName() << " Coordination id = " << coordId
                           << " query: " << handle->getQuery();
      const size_t pending = m_pendingRequests.fetch_add(1) + 1;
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
  if (!startMessageListener()) {
    // Nothing would read the answer: the request fails now rather than wait for ever.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    handleConnError(CONN_FAILURE, getMessage(MSG_OUT_OF_MEMORY));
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
