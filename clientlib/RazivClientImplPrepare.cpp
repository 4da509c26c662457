// The answer to a prepare request: the statement's result columns and the server's handle,
// handed to the prepare listener.
#include <memory>

#include "Logger.h"
#include "RazivClientImpl.h"
#include "RazivClientPrepareHandle.h"
#include "SchemaPool.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

status_t RazivClientImpl::processPreparedStatement(AllocatedBuffer* in_buffer,
                                                   const rpc::InBoundRpcMessage& in_message) {
  RAZIV_LOG(LOG_DEBUG) << "Processing Prepared Statement with coordination id:"
                       << in_message.m_coord_id;
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  std::lock_guard<std::mutex> lock(m_requestMutex);
  // The answer to a prepare its caller gave up on (freed, or failed after it was sent) finds
  // no request and is dropped: the connection's other requests go on.
  status_t status = QRY_SUCCESS;
  RazivClientQueryHandle* handle =
      findAnswerHandle(in_message, "RazivClientImpl::processPreparedStatement: ", status);
  if (handle == nullptr) {
    return status;
  }
  if (!validateResultRPCType(handle, in_message)) {
    return handleQryError(QRY_COMM_ERROR, "Unexpected RPC Type for prepared statement.", handle);
  }
  auto* prepared = static_cast<RazivClientPrepareHandle*>(handle);

  RAZIV_LOG(LOG_TRACE) << "Received Prepared Statement Handle " << in_message.m_pbody.size();
  exec::user::CreatePreparedStatementResp response;
  if (!rpc::parseBody(in_message, response)) {
    return handleQryError(QRY_COMM_ERROR, "Cannot decode prepared statement", prepared);
  }
  if (response.has_status() && response.status() != exec::user::OK) {
    return handleQryError(QRY_FAILED, response.error(), prepared);
  }
  if (prepared->setupPreparedStatement(response.prepared_statement()) != QRY_SUCCESS) {
    return handleQryError(QRY_FAILED, "Error during prepared statement setup.", prepared);
  }

  endRequestLocked(prepared);
  prepared->notifyListener(static_cast<PreparedStatement*>(prepared), nullptr);
  RAZIV_LOG(LOG_DEBUG) << "Prepared Statement handle - " << textForm(prepared->getServerHandle());
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processPreparedStament: " << m_pendingRequests.load()
                       << " requests pending.";
  return QRY_SUCCESS;
}

}  // namespace Raziv
