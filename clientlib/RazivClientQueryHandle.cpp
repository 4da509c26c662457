/*
 * Keeps the state a request has whatever its kind: its cancel flag, its last error, and a shortage
 * error built up front in the constructor. Registration and answer accounting are left to the
 * client, which is reached with this handle as the key, so the client has to outlive it.
 */
#include "RazivClientQueryHandle.h"

#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

RazivClientQueryHandle::RazivClientQueryHandle(RazivClientImpl& in_client, int32_t in_coordId,
                                               const std::string& in_query,
                                               void* in_applicationContext,
                                               int32_t in_expectedRpcType)
    : m_client(in_client),
      m_coordId(in_coordId),
      m_query(in_query),
      m_queryStatus(QRY_SUCCESS),
      m_isCancelled(false),
      m_expectedRpcType(in_expectedRpcType),
      m_shortageError(new RazivClientError(QRY_CLIENT_OUTOFMEM,
                                           QRY_ERROR_CODE_BASE + QRY_CLIENT_OUTOFMEM,
                                           getMessage(MSG_OUT_OF_MEMORY))),
      m_applicationContext(in_applicationContext) {}

RazivClientQueryHandle::~RazivClientQueryHandle() {
  // Named with its class because derived overrides are out of reach by now; derived destructors
  // run their own cleanup first.
  RazivClientQueryHandle::clearAndDestroy();
}

void RazivClientQueryHandle::cancel() {
  m_isCancelled.store(true);
}

void RazivClientQueryHandle::signalError(RazivClientError* in_error) {
  if (in_error == nullptr) {
    return;
  }
  m_pError.reset(in_error);
}

void RazivClientQueryHandle::answerArrivedLocked() {
  m_client.answerDeliveredLocked(this);
}

void RazivClientQueryHandle::clearAndDestroy() {
  m_client.removeQueryHandle(this);
  // Pointers obtained from getError() dangle from here on.
  m_pError.reset();
}

}  // namespace Raziv
