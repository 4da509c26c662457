// The first and last answers to a query: the QUERY_HANDLE that binds the server's query id to
// the handle, and the QUERY_RESULT that reports the query's final state.
#include <memory>

#include "GeneralRPC.pb.h"
#include "Logger.h"
#include "MessageIds.h"
#include "SchemaPool.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryResult.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_UNKNOWN_QUERY_STATE = 30042;
constexpr uint32_t MSG_QUERY_CANCELLED = 30044;

// The status recorded on a query for the final state the server reports; states without one read
// as QRY_SUCCESS. Code rather than a table: the listener thread may still read it while the
// process exits.
status_t statusOfState(exec::shared::QueryResult_QueryState in_state) {
  switch (in_state) {
    case exec::shared::QueryResult::STARTING:
      return static_cast<status_t>(9);
    case exec::shared::QueryResult::RUNNING:
      return static_cast<status_t>(10);
    case exec::shared::QueryResult::COMPLETED:
      return QRY_COMPLETED;
    case exec::shared::QueryResult::CANCELED:
      return QRY_CANCELED;
    case exec::shared::QueryResult::FAILED:
      return QRY_FAILED;
    default:
      return QRY_SUCCESS;
  }
}

}  // namespace

std::string RazivClientImpl::debugPrintQid(const exec::shared::QueryId& in_queryId) {
  return "[" + std::to_string(in_queryId.part1()) + ":" + std::to_string(in_queryId.part2()) + "] ";
}

bool RazivClientImpl::compareQueryId(const exec::shared::QueryId* in_left,
                                     const exec::shared::QueryId* in_right) {
  if (in_left->part1() != in_right->part1()) {
    return in_left->part1() < in_right->part1();
  }
  return in_left->part2() < in_right->part2();
}

void RazivClientImpl::sendAck(const rpc::InBoundRpcMessage& in_message, bool in_ok) {
  exec::rpc::Ack ack;
  ack.set_ok(in_ok);
  rpc::OutBoundRpcMessage frame(exec::rpc::RESPONSE, exec::user::ACK, in_message.m_coord_id, &ack);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  sendSyncCommon(frame);
  RAZIV_LOG(LOG_TRACE) << "ACK sent";
}

RazivClientQueryResult* RazivClientImpl::findQueryResult(const exec::shared::QueryId& in_queryId) {
  RAZIV_LOG(LOG_DEBUG) << "Searching for Query Id - " << debugPrintQid(in_queryId);
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult: m_queryResults size: "
                       << m_queryResults.size();
  for (const auto& entry : m_queryResults) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::findQueryResult: m_QueryResult ids: ["
                         << entry.first->part1() << ":" << entry.first->part2() << "]\n";
  }
  exec::shared::QueryId key = in_queryId;
  const auto it = m_queryResults.find(&key);
  if (it == m_queryResults.end()) {
    return nullptr;
  }
  RAZIV_LOG(LOG_DEBUG) << "Raziv Client Query Result Query Id - "
                       << debugPrintQid(*it->second->getQueryId());
  return it->second;
}

bool RazivClientImpl::validateResultRPCType(const RazivClientQueryHandle* in_handle,
                                            const rpc::InBoundRpcMessage& in_message) {
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::validateResultRPCType";
  if (in_handle == nullptr) {
    return false;
  }
  RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::validateResultRPCType: Expected RPC Type: "
                       << in_handle->getExpectedRPCType()
                       << " inbound RPC Type: " << in_message.m_rpc_type;
  return in_handle->getExpectedRPCType() == in_message.m_rpc_type;
}

status_t RazivClientImpl::processQueryId(AllocatedBuffer* in_buffer,
                                         const rpc::InBoundRpcMessage& in_message) {
  RAZIV_LOG(LOG_DEBUG) << "Processing Query Handle with coordination id:" << in_message.m_coord_id;
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  if (in_message.m_coord_id == 0) {
    RAZIV_LOG(LOG_TRACE)
        << "RazivClientImpl::processQueryId: m_coord_id=0. Ignore and return QRY_SUCCESS.";
    return QRY_SUCCESS;
  }
  for (const auto& entry : m_queryResults) {
    const exec::shared::QueryId* id = entry.second->getQueryId();
    RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::processQueryId: m_queryIds: coordinationId: "
                         << entry.second->getCoordinationId()
                         << " QueryId: " << (id != nullptr ? debugPrintQid(*id) : "NULL");
  }

  const auto found = m_handlesByCoordId.find(in_message.m_coord_id);
  if (found == m_handlesByCoordId.end()) {
    // The request was freed or cancelled before its id came. The server runs it all the same:
    // it is cancelled there now, and its data and final result find no request and are
    // dropped. Failing every request of the connection for it would punish the others.
    exec::shared::QueryId orphan;
    if (rpc::parseBody(in_message, orphan)) {
      RAZIV_LOG(LOG_DEBUG) << "Query Id - " << debugPrintQid(orphan)
                           << " of a request already gone: cancelled.";
      sendCancelLocked(&orphan);
      return QRY_SUCCESS;
    }
  }
  RazivClientQueryResult* query = found != m_handlesByCoordId.end()
                                      ? dynamic_cast<RazivClientQueryResult*>(found->second)
                                      : nullptr;
  if (query == nullptr) {
    return handleQryError(QRY_INTERNAL_ERROR, getMessage(MSG_QUERY_ID_NOT_FOUND), nullptr);
  }

  std::unique_ptr<exec::shared::QueryId> queryId(new exec::shared::QueryId());
  RAZIV_LOG(LOG_TRACE) << "Received Query Handle " << in_message.m_pbody.size();
  if (!rpc::parseBody(in_message, *queryId)) {
    // Without its id none of the query's data or its end could ever be matched to it, so it
    // fails now. The server still streams it: reading goes on until a final result for no
    // known query (or its time-out) settles its count.
    query->setQueryStatus(QRY_COMM_ERROR);
    if (query->markEnded()) {
      query->signalError(
          new RazivClientError(QRY_COMM_ERROR, QRY_ERROR_CODE_BASE + QRY_COMM_ERROR,
                               getMessage(ERR_QRY_COMMERR, "Cannot decode the query handle")));
      awaitUnknownFinalResultLocked();
    }
    return QRY_COMM_ERROR;
  }
  query->noteProgress(m_waitClock.now());
  RAZIV_LOG(LOG_DEBUG) << "Query Id - " << debugPrintQid(*queryId);
  if (query->getQueryId() != nullptr) {
    // A second id for the same request: the entry keyed by the old id object goes first, so
    // no key outlives the object it points to. The request itself stays as it is.
    for (auto it = m_queryResults.begin(); it != m_queryResults.end(); ++it) {
      if (it->second == query) {
        m_queryResults.erase(it);
        break;
      }
    }
    delete query->getQueryId();
  }
  query->setQueryId(queryId.release());

  if (query->isCancelled()) {
    // Cancelled before its id was known: carried out now, under the same lock an application
    // thread checks the id under, so the query is cancelled exactly once.
    return cancelQueryLocked(QRY_CANCELED, query);
  }
  // An id the server handed out twice now names this query; the stale entry's key belongs to
  // another handle, which frees it.
  const auto same = m_queryResults.find(query->getQueryId());
  if (same != m_queryResults.end()) {
    m_queryResults.erase(same);
  }
  m_queryResults[query->getQueryId()] = query;
  return QRY_SUCCESS;
}

status_t RazivClientImpl::validateResultMessage(const rpc::InBoundRpcMessage& /*in_message*/,
                                                const exec::shared::QueryResult& in_result,
                                                std::string& out_error) {
  if (in_result.query_state() == exec::shared::QueryResult::CANCELED) {
    out_error = getMessage(MSG_QUERY_CANCELLED);
    return QRY_FAILURE;
  }
  return QRY_SUCCESS;
}

status_t RazivClientImpl::processQueryResult(AllocatedBuffer* in_buffer,
                                             const rpc::InBoundRpcMessage& in_message) {
  sendAck(in_message, true);
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  RAZIV_LOG(LOG_DEBUG) << "Processing Query Result ";
  exec::shared::QueryResult result;
  const bool decoded = rpc::parseBody(in_message, result);
  RAZIV_LOG(LOG_TRACE) << textForm(result);
  const exec::shared::QueryId queryId = result.query_id();
  if (!decoded) {
    buffer.reset();
    // Fields read before the damage stay set, the query id among them when it came whole.
    return processUndecodableLocked(queryId, true, "Cannot decode the query result");
  }

  status_t status = QRY_SUCCESS;
  if (!result.has_query_state() || result.query_state() == exec::shared::QueryResult::STARTING ||
      result.query_state() == exec::shared::QueryResult::RUNNING) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult: Query State was not set.\n";
    if (RazivClientQueryResult* query = findQueryResult(queryId)) {
      query->noteProgress(m_waitClock.now());
    }
    buffer.reset();
  } else if (RazivClientQueryResult* query = findQueryResult(queryId)) {
    if (query->hasEnded()) {
      // A second final result (a duplicate) changes nothing.
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult:" << debugPrintQid(queryId)
                           << " has ended. Ignored.";
      return QRY_SUCCESS;
    }
    std::string error;
    const status_t valid = validateResultMessage(in_message, result, error);
    if (valid != QRY_SUCCESS) {
      buffer.reset();
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult: ERR_QRY_INVRPC.";
      return handleQryError(valid, getMessage(ERR_QRY_INVRPC, error.c_str()), query);
    }
    status = processQueryStatusResult(&result, query);
    buffer.reset();
  } else {
    // Cancelled and unregistered: only its count remains. A result for a query never known
    // (its handle was lost, say) settles nothing: that request ends by its time-out.
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult:" << debugPrintQid(queryId)
                         << " completed.";
    takeFinalResultLocked(queryId);
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult: pending requests is "
                         << m_pendingRequests.load();
    buffer.reset();
    status = QRY_CANCELED;
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryResult: " << m_pendingRequests.load()
                       << " requests pending.";
  if (m_pendingRequests.load() == 0) {
    m_spareQueryData.reset();
    m_pendingRequestsCv.notify_all();
  }
  return status;
}

status_t RazivClientImpl::processQueryStatusResult(exec::shared::QueryResult* in_result,
                                                   RazivClientQueryResult* in_query) {
  const exec::shared::QueryResult_QueryState state = in_result->query_state();
  const status_t status = statusOfState(state);
  in_query->setQueryStatus(status);
  in_query->setQueryState(state);
  switch (state) {
    case exec::shared::QueryResult::COMPLETED:
      if (endRequestLocked(in_query)) {
        // A completion carries no text: nothing that could run short stands between the
        // request's end and telling it.
        handleTerminatedQryState(status, std::string(), in_query);
      }
      return status;
    case exec::shared::QueryResult::FAILED:
      if (in_result->error_size() > 0) {
        return handleQryError(status, in_result->error(0), in_query);
      }
      return handleQryError(status, "Unknown protobuf error.", in_query);
    default:
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processQueryStatusResult: Unknown Query State.\n";
      return handleQryError(QRY_INTERNAL_ERROR, getMessage(MSG_UNKNOWN_QUERY_STATE), in_query);
  }
}

}  // namespace Raziv

namespace Raziv {

bool RazivClientImpl::readableQueryId(const exec::shared::QueryId& in_queryId) {
  return in_queryId.has_part1() && in_queryId.has_part2();
}

status_t RazivClientImpl::processUndecodableLocked(const exec::shared::QueryId& in_queryId,
                                                   bool in_final, const std::string& in_what) {
  const exec::shared::QueryId& queryId = in_queryId;
  const std::string text = getMessage(ERR_QRY_COMMERR, in_what.c_str());
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl: ERR_QRY_COMMERR. " << in_what;
  if (!readableQueryId(queryId)) {
    // It may belong to any of them, and none of them would hear its end.
    failWaitingQueriesLocked(QRY_COMM_ERROR, text);
    return QRY_COMM_ERROR;
  }
  RazivClientQueryResult* query = findQueryResult(queryId);
  if (query == nullptr) {
    if (in_final) {
      takeFinalResultLocked(queryId);
    }
    return QRY_COMM_ERROR;
  }
  query->setQueryStatus(QRY_COMM_ERROR);
  if (in_final) {
    // It was the query's final message: nothing more comes for it.
    return handleQryError(QRY_COMM_ERROR, text, query);
  }
  return abandonQueryLocked(QRY_COMM_ERROR, text, query);
}

}  // namespace Raziv
