// How requests end other than by their normal answer: errors for one request or for all of
// them, the final state of a query, cancellation on the server, and unregistering a handle.
#include <memory>
#include <new>
#include <vector>

#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryResult.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

void RazivClientImpl::decrementPendingRequests() {
  // A count already cleared by a shut-down stays at zero instead of wrapping round.
  size_t pending = m_pendingRequests.load();
  while (pending > 0 && !m_pendingRequests.compare_exchange_weak(pending, pending - 1)) {
  }
  if (pending <= 1) {
    m_pendingRequestsCv.notify_all();
  }
}

status_t RazivClientImpl::handleQryError(status_t in_status, const std::string& in_message,
                                         RazivClientQueryHandle* in_handle) {
  RazivClientError* error =
      new RazivClientError(in_status, QRY_ERROR_CODE_BASE + in_status, in_message);
  if (in_handle != nullptr) {
    // A request that has ended already (answered, or failed by an earlier error) hears
    // nothing more: its listener may still hold the error it was given.
    if (endRequestLocked(in_handle)) {
      in_handle->signalError(error);
    } else {
      delete error;
    }
  } else {
    m_pendingRequests.store(0);
    broadcastError(error);
  }
  return in_status;
}

status_t RazivClientImpl::handleQryError(status_t in_status,
                                         const exec::shared::RazivPBError& in_error,
                                         RazivClientQueryHandle* in_handle) {
  // Made before the request ends: a shortage here fails it with the shortage instead (the
  // caller's), where one after its end would leave it never told.
  std::unique_ptr<RazivClientError> error(RazivClientError::getErrorObject(in_error));
  if (endRequestLocked(in_handle)) {
    in_handle->signalError(error.release());
  }
  return in_status;
}

void RazivClientImpl::broadcastError(RazivClientError* in_error) {
  // Freed on every way out, a shortage part way included.
  const std::unique_ptr<RazivClientError> error(in_error);
  // The connection's own error too, when this error ends it: a caller that finds the connection
  // gone (the connect's own requests, or a thread asking whether it is dead) asks it why, so it
  // is recorded before the connection reads as ended. A connection already ended (by a
  // time-out, say) keeps the reason recorded then.
  if (in_error != nullptr && m_bIsConnected.load()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        setError(
            new RazivClientError(in_error->m_status, in_error->m_errorCode, in_error->m_message));
        break;
      } catch (const std::bad_alloc&) {
        // The reserve makes room for the cause; without even that the end must still be seen.
        releaseFailureReserve();
      }
    }
  }
  // The connection ends here; a request woken by its error may ask at once whether the
  // connection is still up, and must hear that it is not.
  m_bIsConnected.store(false);
  if (in_error != nullptr) {
    // A SASL exchange has no handle to receive the error: it ends with this text instead.
    abortAuthentication(in_error->m_message);
    // A snapshot: a listener told of the error must not free its handle, but if one did, the
    // walk would not be the victim.
    std::vector<RazivClientQueryHandle*> handles;
    handles.reserve(m_handlesByCoordId.size());
    for (const auto& entry : m_handlesByCoordId) {
      handles.push_back(entry.second);
    }
    for (RazivClientQueryHandle* handle : handles) {
      // Requests that have ended keep what they were told. Each copy is made before its
      // request is marked ended: a shortage here leaves the rest to be told by a second try.
      if (handle->hasEnded()) {
        continue;
      }
      std::unique_ptr<RazivClientError> copy(
          new RazivClientError(in_error->m_status, in_error->m_errorCode, in_error->m_message));
      if (handle->markEnded()) {
        handle->signalError(copy.release());
      }
    }
  }
  m_readHolds.clear();
  m_awaitedResults.clear();
  m_awaitedUnknownResults.clear();
  m_awaitedAnswers.clear();
  m_awaitedPongs.clear();
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_heartbeatTimer.cancel();
  }
  m_pendingRequests.store(0);
  m_pendingRequestsCv.notify_all();
  shutdownSocket();
}

status_t RazivClientImpl::handleTerminatedQryState(status_t in_status,
                                                   const std::string& in_message,
                                                   RazivClientQueryResult* in_query) {
  if (in_status == QRY_COMPLETED) {
    in_query->signalComplete();
    return in_status;
  }
  in_query->signalError(
      new RazivClientError(in_status, QRY_ERROR_CODE_BASE + in_status, in_message));
  return in_status;
}

bool RazivClientImpl::isRegisteredQuery(const RazivClientQueryResult* in_query) const {
  for (const auto& entry : m_queryResults) {
    if (entry.second == in_query) {
      return true;
    }
  }
  return false;
}

status_t RazivClientImpl::handleQryCancellation(status_t in_status,
                                                RazivClientQueryResult* in_query) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  // Checked under the lock that the listener thread binds ids under: a query it has already
  // cancelled (or that is gone) is not cancelled twice.
  if (!isRegisteredQuery(in_query)) {
    return in_status;
  }
  return cancelQueryLocked(in_status, in_query);
}

status_t RazivClientImpl::cancelQueryLocked(status_t in_status, RazivClientQueryResult* in_query) {
  if (const exec::shared::QueryId* queryId = in_query->getQueryId()) {
    sendCancelLocked(queryId);
  }
  in_query->setIsQueryPending(false);
  RAZIV_LOG(LOG_DEBUG) << "Client app cancelled query.";
  in_query->setQueryStatus(in_status);
  // Unregistering ends it unheard; its count waits for its final result.
  removeQueryHandleLocked(in_query);
  return in_status;
}

status_t RazivClientImpl::abandonQueryLocked(status_t in_status, const std::string& in_message,
                                             RazivClientQueryResult* in_query) {
  if (in_query->hasEnded()) {
    return in_status;
  }
  // Made before the query is marked ended: a shortage here leaves it as it was, so that a
  // second try (from the failure reserve) still tells it.
  std::unique_ptr<RazivClientError> error(
      new RazivClientError(in_status, QRY_ERROR_CODE_BASE + in_status, in_message));
  if (!in_query->markEnded()) {
    return in_status;
  }
  in_query->setQueryStatus(in_status);
  in_query->signalError(error.release());
  cancelQueryLocked(in_status, in_query);
  // Its count now waits for the final result that the cancellation brings.
  if (const exec::shared::QueryId* queryId = in_query->getQueryId()) {
    awaitFinalResultLocked(*queryId);
  } else {
    decrementPendingRequests();
  }
  return in_status;
}

void RazivClientImpl::sendCancel(const exec::shared::QueryId* in_queryId) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  sendCancelLocked(in_queryId);
}

void RazivClientImpl::sendCancelLocked(const exec::shared::QueryId* in_queryId) {
  rpc::OutBoundRpcMessage frame(exec::rpc::REQUEST, exec::user::CANCEL_QUERY,
                                getNextCoordinationId(), in_queryId);
  // A failed write has gone through the connection error path already.
  sendSyncCommon(frame);
  RAZIV_LOG(LOG_TRACE) << "CANCEL sent";
}

void RazivClientImpl::removeQueryHandle(RazivClientQueryHandle* in_handle) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  removeQueryHandleLocked(in_handle);
}

void RazivClientImpl::failConnectionShortOfMemoryLocked() noexcept {
  try {
    try {
      handleQryError(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), nullptr);
      return;
    } catch (const std::bad_alloc&) {
      // Still short: the reserve makes room for telling them.
      releaseFailureReserve();
      handleQryError(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), nullptr);
      return;
    }
  } catch (...) {
  }
  // Nothing left to make an error with: each request is told with the one it was made with,
  // so that a wait with no time-out ends too, and the connection ends all the same, so that
  // nothing stays counted. A listener never frees its handle while told (that takes this lock).
  // A caller that finds the connection gone asks it why: the cause made beforehand says so.
  if (m_bIsConnected.exchange(false) && m_shortageCause) {
    std::lock_guard<std::mutex> errorLock(m_errorMutex);
    // The error before it is retired only into room kept for it, allocating nothing.
    if (!m_pError || m_retiredErrors.size() < m_retiredErrors.capacity()) {
      if (m_pError) {
        m_retiredErrors.push_back(std::move(m_pError));
      }
      m_pError = std::move(m_shortageCause);
    }
  }
  for (const auto& entry : m_handlesByCoordId) {
    RazivClientQueryHandle* handle = entry.second;
    if (handle->markEnded()) {
      try {
        handle->signalError(handle->takeShortageError());
      } catch (...) {
        // The listener itself ran short: it was told, and the others still are.
      }
    }
  }
  m_readHolds.clear();
  m_awaitedResults.clear();
  m_awaitedUnknownResults.clear();
  m_awaitedAnswers.clear();
  m_awaitedPongs.clear();
  m_pendingRequests.store(0);
  m_pendingRequestsCv.notify_all();
  try {
    shutdownSocket();
  } catch (...) {
  }
}

void RazivClientImpl::removeQueryHandleLocked(RazivClientQueryHandle* in_handle) {
  bool registered = false;
  for (auto it = m_handlesByCoordId.begin(); it != m_handlesByCoordId.end(); ++it) {
    if (it->second == in_handle) {
      m_handlesByCoordId.erase(it);
      registered = true;
      break;
    }
  }
  if (registered && in_handle->markEnded()) {
    // It leaves unheard (cancelled, or freed while it ran). A query the server has started
    // still sends its final result, which its count now waits for; any other answer would
    // find no request, so the count is settled now.
    const auto* query = dynamic_cast<const RazivClientQueryResult*>(in_handle);
    if (query != nullptr && query->getQueryId() != nullptr) {
      awaitFinalResultLocked(*query->getQueryId());
    } else {
      decrementPendingRequests();
    }
  }
  // Only query results are ever entered here, so other handles find nothing.
  for (auto it = m_queryResults.begin(); it != m_queryResults.end(); ++it) {
    if (it->second == in_handle) {
      m_queryResults.erase(it);
      break;
    }
  }
  // A query that leaves takes its hold on reading with it: what the server still sends for it
  // is dropped, and the others' data must come through. Nothing more comes for a wait on it.
  answerDeliveredLocked(in_handle);
  try {
    dropReadHoldLocked(in_handle);
  } catch (...) {
    // The read the others wait for could not be posted: they end now rather than wait for
    // ever, and the release itself (a destructor, often) goes on.
    failConnectionShortOfMemoryLocked();
  }
}

}  // namespace Raziv
