// The SASL exchange over the user channel: the first message on the connecting thread, the
// server's challenges answered on the listener thread, and the verdict given to the handshake.
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "raziv/RazivClient.h"
#include "SaslAuthenticatorImpl.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_ENCRYPTION_DISABLED_ON_SERVER = 30025;
// Opens a bracket that each failure branch of handleAuthentication closes with its own "]." and
// advice.
const char* const FAILURE_PREFIX =
    "RazivClientImpl::handleAuthentication: Authentication failed. [Details: ";

}  // namespace

// Runs on the connecting thread: sets up the exchange state, starts the listener, sends the first
// message, then sleeps until m_saslDone is set. The listener thread leaves its verdict in two
// codes, one for the exchange and one for the security layer, and CONN_SUCCESS needs both to be
// SASL_OK.
connectionStatus_t RazivClientImpl::handleAuthentication(RazivUserProperties* in_properties) {
  if (clientNeedsEncryption(in_properties) && !m_encryptionCtxt.isEncryptionReqd()) {
    return handleConnError(CONN_AUTH_FAILED, getMessage(MSG_ENCRYPTION_DISABLED_ON_SERVER));
  }
  {
    std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
    try {
      m_saslAuthenticator = std::make_unique<SaslAuthenticatorImpl>(in_properties);
    } catch (const std::runtime_error& e) {
      return handleConnError(CONN_AUTH_FAILED, e.what());
    }
    // Reset before the listener starts: processSaslChallenge drops messages and
    // abortAuthentication does nothing unless m_saslStarted is set and m_saslDone is clear.
    // m_saslMutex is taken inside m_dispatchMutex here, as in initiateAuthentication; keep that
    // order.
    std::lock_guard<std::mutex> lock(m_saslMutex);
    m_saslStarted = true;
    m_saslDone = false;
    m_saslAborted = false;
    m_saslFailure.clear();
    m_saslResultCode = SASL_OK;
    m_saslLayerResult = SASL_OK;
    m_saslEnabled = true;
  }
  if (!startMessageListener()) {
    return handleConnError(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY));
  }
  // The exchange is read whatever the receive budget says: other connections' unread rows
  // must not hold up this connect.
  const RazivClient::AnswerWait awaiting(*this);
  initiateAuthentication();

  // Copies taken under m_saslMutex, so the reporting below runs without holding it.
  int resultCode = SASL_OK;
  int layerResult = SASL_OK;
  bool aborted = false;
  std::string failure;
  {
    std::unique_lock<std::mutex> lock(m_saslMutex);
    // The exchange ends with the connect's time: a server that stops answering must not hold
    // the connecting thread past it.
    if (m_connectDeadline.isBounded()) {
      // The predicate's value is what wait_until returns, so a verdict that lands right at the
      // deadline still counts. The mutex is released before the error is reported, because
      // std::mutex is not recursive and abortAuthentication locks it too.
      if (!m_saslCv.wait_until(lock, m_connectDeadline.at(), [this] { return m_saslDone; })) {
        lock.unlock();
        return handleConnError(CONN_HANDSHAKE_TIMEOUT, getMessage(ERR_CONN_HSHAKETIMOUT));
      }
    } else {
      // The predicate covers a verdict given before this wait began, as when init fails at once,
      // and spurious wake-ups.
      m_saslCv.wait(lock, [this] { return m_saslDone; });
    }
    resultCode = m_saslResultCode;
    layerResult = m_saslLayerResult;
    aborted = m_saslAborted;
    failure = m_saslFailure;
  }
  // Tested before the codes: an abort also stores SASL_FAIL, which would otherwise be reported as
  // a refusal by the mechanism.
  if (aborted) {
    // The connection failed during the exchange: that failure is the reason.
    if (failure.empty()) {
      const RazivClientError* error = getError();
      failure = error != nullptr ? error->m_message
                                 : getMessage(ERR_QRY_COMMERR,
                                              "The connection ended during the "
                                              "authentication exchange.");
    }
    return handleConnError(CONN_AUTH_FAILED, failure);
  }

  std::ostringstream details;
  {
    std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
    // The cause comes from the step that failed: an exchange at SASL_OK with a layer at SASL_FAIL
    // looks up SASL_FAIL, while a failed exchange looks up its own code.
    const int reported = resultCode == SASL_OK ? layerResult : resultCode;
    details << FAILURE_PREFIX << m_encryptionCtxt
            << ", Mechanism: " << m_saslAuthenticator->getAuthMechanismName()
            << ", Error: " << resultCode
            << ", Cause: " << m_saslAuthenticator->getErrorMessage(reported);
  }
  if (resultCode == SASL_OK && layerResult != SASL_OK) {
    details << "]. Negotiated Parameter is invalid.";
    RAZIV_LOG(LOG_DEBUG) << details.str();
    return handleConnError(CONN_AUTH_FAILED, details.str());
  }
  if (resultCode != SASL_OK) {
    details << "]. Check connection parameters?";
    RAZIV_LOG(LOG_DEBUG) << details.str();
    return handleConnError(CONN_AUTH_FAILED, details.str());
  }
  {
    std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
    RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::handleAuthentication: Successfully authenticated! "
                            "[Details: "
                         << m_encryptionCtxt << " ]";
  }
  return CONN_SUCCESS;
}

void RazivClientImpl::initiateAuthentication() {
  exec::shared::SaslMessage message;
  std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
  const int result = m_saslAuthenticator->init(m_serverAuthMechanisms, message, &m_encryptionCtxt);
  {
    // Stored before the message goes out, since the listener thread reads this code when the
    // server answers, to decide whether a last client step is due.
    std::lock_guard<std::mutex> lock(m_saslMutex);
    m_saslResultCode = result;
  }
  // SASL_OK sends as well: the client side may be complete, but the server still has to receive
  // the message and give its verdict.
  if (result == SASL_OK || result == SASL_CONTINUE) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::initiateAuthentication: initiated. ";
    sendSaslResponse(message);
    return;
  }
  if (result == SASL_NOMECH) {
    RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::initiateAuthentication: "
                         << "Mechanism is not supported (by server/client).";
  }
  RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::initiateAuthentication: "
                       << "Failed to initiate authentication.";
  // Nothing was sent, so no answer will come to end the wait; the stored code becomes the verdict.
  finishAuthentication();
}

void RazivClientImpl::sendSaslResponse(const exec::shared::SaslMessage& in_message) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  const int32_t coordinationId = getNextCoordinationId();
  rpc::OutBoundRpcMessage frame(exec::rpc::REQUEST, exec::user::SASL_MESSAGE, coordinationId,
                                &in_message);
  // A failed send reports itself, which also ends the exchange.
  sendSyncCommon(frame);
  // Reading is started only when the count leaves zero. With nothing else pending, the first
  // message takes it from 0 to 1 and starts it; a reply to a challenge takes it from 1 to 2, and
  // processSaslChallenge then brings it back to 1.
  if (m_pendingRequests.fetch_add(1) == 0) {
    getNextResult();
  }
}

// Runs the listener's side of the exchange. Each message accepted while the exchange is running
// lowers the pending count once, after any reply has raised it, so the count does not touch zero
// between two rounds.
void RazivClientImpl::processSaslChallenge(AllocatedBuffer* in_buffer,
                                           const rpc::InBoundRpcMessage& in_message) {
  std::unique_ptr<AllocatedBuffer> buffer(in_buffer);
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(m_saslMutex);
    running = m_saslStarted && !m_saslDone;
  }
  if (!running) {
    // It answers no request of this connection, so the pending count stays as it is.
    RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::processSaslChallenge: no authentication is running;"
                            " SASL message dropped.";
    return;
  }

  exec::shared::SaslMessage challenge;
  if (!rpc::parseBody(in_message, challenge)) {
    RAZIV_LOG(LOG_TRACE) << "Failed to parse challenge.";
    {
      // The inner scope releases m_saslMutex before finishAuthentication, which locks it again.
      std::lock_guard<std::mutex> lock(m_saslMutex);
      m_saslResultCode = SASL_FAIL;
    }
    finishAuthentication();
    decrementPendingRequests();
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::processSaslChallenge: status: "
                       << exec::shared::SaslStatus_Name(challenge.status());

  // Starts from the outcome of the client's previous step, which the SASL_SUCCESS case needs.
  int result = SASL_FAIL;
  {
    std::lock_guard<std::mutex> lock(m_saslMutex);
    result = m_saslResultCode;
  }
  switch (challenge.status()) {
    case exec::shared::SASL_IN_PROGRESS: {
      exec::shared::SaslMessage response;
      result = m_saslAuthenticator->step(challenge, response);
      {
        std::lock_guard<std::mutex> lock(m_saslMutex);
        m_saslResultCode = result;
      }
      if (result == SASL_OK || result == SASL_CONTINUE) {
        sendSaslResponse(response);
      } else {
        finishAuthentication();
      }
      break;
    }
    case exec::shared::SASL_SUCCESS:
      // SASL_CONTINUE means the client has yet to check the server's last data, so the server's
      // word alone is not enough. The output is discarded because the server has already finished.
      // A client already at SASL_OK takes no further step.
      if (result == SASL_CONTINUE) {
        exec::shared::SaslMessage unused;
        result = m_saslAuthenticator->step(challenge, unused);
        RAZIV_LOG(LOG_TRACE) << "SASL succeeded on client? " << result;
      }
      {
        // Switched here, before the next frame is read: the server protects everything it
        // sends after this message.
        const int layerResult = result == SASL_OK ? enableSecurityLayer() : SASL_OK;
        std::lock_guard<std::mutex> lock(m_saslMutex);
        m_saslResultCode = result;
        m_saslLayerResult = layerResult;
      }
      // The connecting thread is woken only after the switch, so what it sends next already goes
      // through the new handler.
      finishAuthentication();
      break;
    // Any other status fails the exchange, even if the client's own last step returned SASL_OK.
    default: {
      std::lock_guard<std::mutex> lock(m_saslMutex);
      m_saslResultCode = SASL_FAIL;
    }
      finishAuthentication();
      break;
  }
  decrementPendingRequests();
}

// Returns SASL_OK without changing anything when no encryption is required. Otherwise the
// negotiated properties are verified first, and a failure leaves both handlers as they were.
int RazivClientImpl::enableSecurityLayer() {
  if (!m_encryptionCtxt.isEncryptionReqd()) {
    return SASL_OK;
  }
  const int result = m_saslAuthenticator->verifyAndUpdateSaslProps();
  if (result != SASL_OK) {
    return result;
  }
  // Sends hold this mutex, so none can run while the two handlers are being replaced.
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_sendHandler = &RazivClientImpl::sendSyncEncrypted;
  m_frameStart = &RazivClientImpl::startWrappedChunk;
  return SASL_OK;
}

// The result codes must be stored before this call, since the waiting thread reads them as soon as
// it wakes. Setting the flag under the mutex keeps the notification from being lost between the
// waiter's check and its sleep.
void RazivClientImpl::finishAuthentication() {
  std::lock_guard<std::mutex> lock(m_saslMutex);
  m_saslDone = true;
  m_saslCv.notify_one();
}

// The first ending wins: once a verdict of SASL_OK is in, a later connection failure does not
// alter it. With an empty text m_saslFailure stays empty, and handleAuthentication falls back to
// the recorded connection error or a general message.
void RazivClientImpl::abortAuthentication(const std::string& in_text) {
  std::lock_guard<std::mutex> lock(m_saslMutex);
  if (!m_saslStarted || m_saslDone) {
    return;
  }
  m_saslAborted = true;
  m_saslResultCode = SASL_FAIL;
  if (!in_text.empty()) {
    m_saslFailure = in_text;
  }
  m_saslDone = true;
  m_saslCv.notify_one();
}

}  // namespace Raziv
