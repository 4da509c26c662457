// Requests on a connection. This client cannot submit queries, prepared statements or metadata
// calls yet: each is refused with an error that the caller reads through getError, and no
// request handle can be registered, so the error paths below have no handle to reach.
#include "Logger.h"
#include "RazivClientImpl.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

namespace {


const char* const NOT_SUPPORTED_SUFFIX = " are not supported by this client yet.";

}  // namespace

RazivClientQueryResult* RazivClientImpl::SubmitQuery(::exec::shared::QueryType /*in_type*/,
                                                     const std::string& /*in_query*/,
                                                     resultsListener_t /*in_listener*/,
                                                     void* /*in_listenerCtx*/) {
  setError(new RazivClientError(QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
                                std::string("Queries") + NOT_SUPPORTED_SUFFIX));
  return nullptr;
}

RazivClientPrepareHandle* RazivClientImpl::PrepareQuery(const std::string& /*in_query*/,
                                                        prepareListener_t /*in_listener*/,
                                                        void* /*in_listenerCtx*/) {
  setError(new RazivClientError(QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
                                std::string("Prepared statements") + NOT_SUPPORTED_SUFFIX));
  return nullptr;
}

RazivClientQueryResult* RazivClientImpl::ExecuteQuery(const PreparedStatement& /*in_statement*/,
                                                      resultsListener_t /*in_listener*/,
                                                      void* /*in_listenerCtx*/) {
  setError(new RazivClientError(QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
                                std::string("Prepared statements") + NOT_SUPPORTED_SUFFIX));
  return nullptr;
}

void RazivClientImpl::freeQueryResources(RazivClientQueryHandle* /*in_handle*/) {}

meta::RazivMetadata* RazivClientImpl::getMetadata() {
  setError(new RazivClientError(QRY_FAILURE, QRY_ERROR_CODE_BASE + QRY_FAILURE,
                                std::string("Metadata calls") + NOT_SUPPORTED_SUFFIX));
  return nullptr;
}

void RazivClientImpl::freeMetadata(meta::RazivMetadata* /*in_metadata*/) {}

status_t RazivClientImpl::handleQryError(status_t in_status, const std::string& in_message,
                                         RazivClientQueryHandle* /*in_handle*/) {
  // With no handle to signal, the error is one for the whole connection.
  m_pendingRequests.store(0);
  broadcastError(new RazivClientError(in_status, QRY_ERROR_CODE_BASE + in_status, in_message));
  return in_status;
}

void RazivClientImpl::broadcastError(RazivClientError* in_error) {
  // No request can be registered, so there is nobody to hand a copy to.
  delete in_error;
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_heartbeatTimer.cancel();
  }
  m_pendingRequests.store(0);
  m_pendingRequestsCv.notify_one();
  shutdownSocket();
}

}  // namespace Raziv
