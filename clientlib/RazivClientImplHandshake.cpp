// The user-channel handshake: the request, the wait for the server's reply on the connecting
// thread under the handshake time-out, and the verdict.
#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <locale>
#include <memory>
#include <optional>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "ConnectionEndpoint.h"
#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "SaslAuthenticatorImpl.h"
#include "SslSocket.h"
#include "TlsLibraryGate.h"
#include "TlsServerProbe.h"
#include "UserBitShared.pb.h"
#include "Utils.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

constexpr int32_t CLIENT_RPC_VERSION = 5;
const char* const CLIENT_VERSION = "1.19.0";
constexpr uint32_t CLIENT_MAJOR_VERSION = 1;
constexpr uint32_t CLIENT_MINOR_VERSION = 19;
constexpr uint32_t CLIENT_PATCH_VERSION = 0;

// The reply is read into one fixed buffer; a longer reply is refused.
constexpr size_t HANDSHAKE_BUFFER_SIZE = 1024;
constexpr size_t MAX_PREFIX_BYTES = 5;

constexpr uint32_t MSG_CONNECTION_FAILED = 30004;
constexpr uint32_t MSG_SEND_FAILED = 30005;
constexpr uint32_t MSG_SERVER_KILLED_CONNECTION = 30007;
constexpr uint32_t MSG_RPC_VERSION_MISMATCH = 30016;
constexpr uint32_t MSG_USER_AUTH_FAILED = 30017;
constexpr uint32_t MSG_SERVER_HANDSHAKE_ERROR = 30018;
constexpr uint32_t MSG_SECURITY_REQUIRED = 30024;

bool equalsIgnoringCase(const std::string& in_left, const char* in_right) {
  return Utils::toLower(in_left) == Utils::toLower(in_right);
}

bool propertyIsTrue(const RazivUserProperties* in_properties, const char* in_name) {
  if (in_properties == nullptr || !in_properties->isPropSet(in_name)) {
    return false;
  }
  std::string value;
  return equalsIgnoringCase(in_properties->getProp(in_name, value), "true");
}

// The status that a reply carries, known to this client or not (the parser keeps a value it
// does not know aside); none when the field is absent.
std::optional<int32_t> handshakeStatus(const exec::user::BitToUserHandshake& in_reply) {
  if (in_reply.has_status()) {
    return static_cast<int32_t>(in_reply.status());
  }
  // The parser keeps the fields it set aside in their wire form, in the order they came.
  using google::protobuf::internal::WireFormatLite;
  const std::string& unknown = in_reply.unknown_fields();
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(unknown.data()),
                                               static_cast<int>(unknown.size()));
  std::optional<int32_t> status;
  for (uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
    if (tag == WireFormatLite::MakeTag(exec::user::BitToUserHandshake::kStatusFieldNumber,
                                       WireFormatLite::WIRETYPE_VARINT)) {
      uint64_t value = 0;
      if (!input.ReadVarint64(&value)) {
        break;
      }
      status = static_cast<int32_t>(value);
    } else if (!WireFormatLite::SkipField(&input, tag)) {
      break;
    }
  }
  return status;
}

boost::posix_time::ptime now() {
  return boost::posix_time::microsec_clock::universal_time();
}

}  // namespace

// ---- Property predicates ----

bool RazivClientImpl::clientNeedsEncryption(const RazivUserProperties* in_properties) const {
  return propertyIsTrue(in_properties, "sasl_encrypt");
}

bool RazivClientImpl::handleComplexTypes(const RazivUserProperties* in_properties) const {
  return propertyIsTrue(in_properties, "support_complex_types");
}

bool RazivClientImpl::clientNeedsAuthentication(const RazivUserProperties* in_properties) {
  if (in_properties == nullptr) {
    return false;
  }
  std::string mechanism;
  in_properties->getProp("auth", mechanism);
  mechanism = Utils::toLower(mechanism);
  return !mechanism.empty() && mechanism != SaslAuthenticatorImpl::PLAIN_NAME;
}

// ---- Sending ----

connectionStatus_t RazivClientImpl::sendSyncCommon(rpc::OutBoundRpcMessage& in_message) {
  // A link that has ended fails the request with the cause it ended by: a write to the socket
  // that its end shut down would only say "Broken pipe", which tells nothing of the loss.
  // The connection keeps that cause as its own error; only the requests waiting hear of it.
  const std::string cause = keptCause();
  if (!cause.empty()) {
    if (!m_handlesByCoordId.empty()) {
      broadcastError(new RazivClientError(CONN_FAILURE, CONN_ERROR_CODE_BASE + CONN_FAILURE,
                                          getMessage(MSG_NO_CONNECTION) + " " + cause));
    }
    return CONN_FAILURE;
  }
  std::string failure;
  if (writeFrame(in_message, failure) == CONN_SUCCESS) {
    return CONN_SUCCESS;
  }
  return handleConnError(CONN_FAILURE, getMessage(MSG_SEND_FAILED, failure.c_str()));
}

connectionStatus_t RazivClientImpl::writeFrame(rpc::OutBoundRpcMessage& in_message,
                                               std::string& out_failure) {
  // Encoded whole before its first byte leaves: a shortage here costs only this request.
  rpc::encode(m_writeBuf, in_message);
  m_frameBytesWritten = 0;
  connectionStatus_t status = CONN_FAILURE;
  try {
    status = (this->*m_sendHandler)(out_failure);
  } catch (...) {
    endLinkIfFrameCut();
    throw;
  }
  if (status != CONN_SUCCESS) {
    // Its report may run short of memory in turn: the link ends first.
    endLinkIfFrameCut();
  }
  return status;
}

void RazivClientImpl::endLinkIfFrameCut() noexcept {
  if (m_frameBytesWritten == 0) {
    return;
  }
  // The server would read the next frame as the rest of this one: nothing more is written on
  // this link. The shut-down fails the listener's read, which tells the requests waiting.
  m_isFrameCut.store(true);
  m_bIsConnected.store(false);
  interruptSocket();
}

connectionStatus_t RazivClientImpl::sendSyncPlain(std::string& out_failure) {
  boost::system::error_code error;
  doWriteToSocket(m_writeBuf.data(), m_writeBuf.size(), error);
  if (error) {
    out_failure = error.message();
    return CONN_FAILURE;
  }
  return CONN_SUCCESS;
}

int64_t RazivClientImpl::rpcLengthDecode(const uint8_t* in_buffer, uint32_t& out_length) {
  return rpc::lengthDecode(in_buffer, out_length);
}

// ---- The handshake ----

connectionStatus_t RazivClientImpl::validateHandshake(RazivUserProperties* in_properties) {
  RAZIV_LOG(LOG_TRACE) << "validateHandShake\n";
  {
    // Once the listener thread runs the I/O service, this thread cannot wait on it: a
    // connection has one handshake.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_pListenerThread) {
      setError(new RazivClientError(CONN_ALREADYCONNECTED,
                                    CONN_ERROR_CODE_BASE + CONN_ALREADYCONNECTED,
                                    getMessage(MSG_ALREADY_CONNECTED)));
      return CONN_ALREADYCONNECTED;
    }
  }
  // The wait below judges by the error recorded during it; an older one must not count.
  setError(nullptr);
  if (!m_connectStarted) {
    // A handshake on a channel opened without connect: its own time counts from here.
    startConnect();
  }

  exec::user::UserToBitHandshake request;
  request.set_channel(exec::shared::USER);
  request.set_rpc_version(CLIENT_RPC_VERSION);
  request.set_support_listening(true);
  request.set_support_timeout(m_settings.heartbeatFrequency > 0);
  request.set_sasl_support(exec::user::SASL_PRIVACY);
  request.set_support_complex_types(handleComplexTypes(in_properties));
  exec::user::RpcEndpointInfos* infos = request.mutable_client_infos();
  infos->set_name(m_settings.clientName);
  infos->set_version(CLIENT_VERSION);
  infos->set_majorversion(CLIENT_MAJOR_VERSION);
  infos->set_minorversion(CLIENT_MINOR_VERSION);
  infos->set_patchversion(CLIENT_PATCH_VERSION);
  infos->set_application(m_settings.applicationName);

  if (in_properties != nullptr && in_properties->size() > 0) {
    std::string problem;
    if (!in_properties->validate(problem)) {
      RAZIV_LOG(LOG_INFO) << "Invalid user input:" << problem;
    }
    exec::user::UserProperties* properties = request.mutable_properties();
    for (const auto& property : *in_properties) {
      const std::string& name = property.first;
      const std::string& value = property.second;
      const auto known = RazivUserProperties::USER_PROPERTIES().find(name);
      if (known == RazivUserProperties::USER_PROPERTIES().end()) {
        RAZIV_LOG(LOG_INFO) << "Connection property (" << name << ") is unknown";
      } else if ((known->second & USERPROP_SERVER) == 0) {
        continue;  // a client-side setting
      } else {
        if ((known->second & USERPROP_USERNAME) != 0) {
          request.mutable_credentials()->set_user_name(value);
        }
        if ((known->second & USERPROP_SECRET) != 0) {
          RAZIV_LOG(LOG_INFO) << name << ": ********** ";
        } else {
          RAZIV_LOG(LOG_INFO) << name << ":" << value;
        }
      }
      exec::user::Property* sent = properties->add_properties();
      sent->set_key(name);
      sent->set_value(value);
    }
  }

  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    const int32_t coordinationId = getNextCoordinationId();
    rpc::OutBoundRpcMessage message(exec::rpc::REQUEST, exec::user::HANDSHAKE, coordinationId,
                                    &request);
    // A failed send has recorded its error; the wait below then decides the outcome.
    sendSyncCommon(message);
    RAZIV_LOG(LOG_TRACE) << "Sent handshake request message. Coordination id: " << coordinationId
                         << "\n";
  }

  const connectionStatus_t status = recvHandshake();
  if (status != CONN_SUCCESS) {
    return status;
  }

  switch (m_handshakeStatus) {
    case exec::user::SUCCESS:
      if (clientNeedsAuthentication(in_properties) || clientNeedsEncryption(in_properties)) {
        return handleConnError(CONN_AUTH_FAILED, getMessage(MSG_SECURITY_REQUIRED));
      }
      // The listener thread already runs the I/O service (started with the heartbeat).
      return CONN_SUCCESS;
    case exec::user::RPC_VERSION_MISMATCH:
      RAZIV_LOG(LOG_TRACE) << "Invalid rpc version.  Expected " << CLIENT_RPC_VERSION << ", actual "
                           << m_handshakeVersion << ".";
      return handleConnError(
          CONN_BAD_RPC_VER,
          getMessage(MSG_RPC_VERSION_MISMATCH, CLIENT_RPC_VERSION, m_handshakeVersion,
                     m_handshakeErrorId.c_str(), m_handshakeErrorMsg.c_str()));
    case exec::user::AUTH_FAILED:
      RAZIV_LOG(LOG_TRACE) << "Authentication failed.";
      return handleConnError(CONN_AUTH_FAILED,
                             getMessage(MSG_USER_AUTH_FAILED, m_handshakeErrorId.c_str(),
                                        m_handshakeErrorMsg.c_str()));
    case exec::user::UNKNOWN_FAILURE:
      RAZIV_LOG(LOG_TRACE) << "Unknown error during handshake.";
      return handleConnError(CONN_HANDSHAKE_FAILED,
                             getMessage(MSG_SERVER_HANDSHAKE_ERROR, m_handshakeErrorId.c_str(),
                                        m_handshakeErrorMsg.c_str()));
    case exec::user::AUTH_REQUIRED:
      RAZIV_LOG(LOG_TRACE) << "Server requires SASL authentication.";
      return handleAuthentication(in_properties);
    default:
      RAZIV_LOG(LOG_TRACE) << "Unknown return status.";
      return handleConnError(CONN_HANDSHAKE_FAILED,
                             getMessage(MSG_SERVER_HANDSHAKE_ERROR, m_handshakeErrorId.c_str(),
                                        m_handshakeErrorMsg.c_str()));
  }
}

connectionStatus_t RazivClientImpl::recvHandshake() {
  // Shared with the pending read operations: the bytes stay valid for as long as any of them
  // may still complete, and go back to the budget with the last one.
  std::shared_ptr<uint8_t> buffer(
      Utils::allocateBuffer(HANDSHAKE_BUFFER_SIZE),
      [](uint8_t* in_block) { Utils::freeBuffer(in_block, HANDSHAKE_BUFFER_SIZE); });
  if (!buffer) {
    return handleConnError(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, "Out of memory"));
  }
  m_readBuf = buffer.get();
  m_readBufHolder = buffer;
  m_ioContext.restart();
  m_handshakeWaiting = true;
  m_handshakeLength = 0;
  m_answerStart = ServerFirstBytes();

  // The reply has what is left of the connect's time, not a time-out of its own: the steps
  // before it have used some.
  if (m_connectDeadline.isBounded()) {
    const std::chrono::milliseconds left = m_connectDeadline.remaining();
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
    m_deadlineTimer.expires_from_now(boost::posix_time::milliseconds(left.count()));
    m_deadlineTimer.async_wait(
        [this](const boost::system::error_code& in_error) { handleHShakeReadTimeout(in_error); });
    RAZIV_LOG(LOG_TRACE) << "Started new handshake wait timer with " << left.count()
                         << " milliseconds.";
  }

  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (!m_pChannel || m_pChannel->getSocketStream() == nullptr) {
      m_handshakeWaiting = false;
      m_readBuf = nullptr;
      m_readBufHolder.reset();
      return CONN_NOSOCKET;
    }
    // The length prefix is read one byte at a time: a reply shorter than the longest prefix
    // must not leave the wait hanging until the time-out.
    m_pChannel->getSocketStream()->asyncRead(
        boost::asio::buffer(m_readBuf, 1),
        [this, buffer](const boost::system::error_code& in_error, size_t in_bytes) {
          handlePrefixByte(in_error, in_bytes);
        });
  }
  RAZIV_LOG(LOG_DEBUG)
      << "RazivClientImpl::recvHandshake: async read waiting for server handshake response.\n";

  m_ioContext.run();

  m_handshakeWaiting = false;
  m_readBuf = nullptr;
  m_readBufHolder.reset();
  buffer.reset();

  RazivClientError* error = getError();
  if (error != nullptr) {
    RAZIV_LOG(LOG_ERROR) << "RazivClientImpl::recvHandshake: failed to complete handshake with "
                            "server."
                         << error->m_message << "\n";
    return explainPlainHandshakeFailure(static_cast<connectionStatus_t>(error->m_status));
  }
  if (!startHeartbeatTimer()) {
    return handleConnError(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY));
  }
  return CONN_SUCCESS;
}

connectionStatus_t RazivClientImpl::explainPlainHandshakeFailure(connectionStatus_t in_status) {
  if (in_status == CONN_HANDSHAKE_TIMEOUT) {
    return in_status;  // the connect's time is up, also for a second look
  }
  // A TLS server ends the connection without a word or answers with a TLS record; only then
  // is a second connection worth making. A plain server's own refusal may begin with a length
  // that reads as a record's content type, but never with a record's version after it.
  const bool endedSilently = m_answerStart.count() == 0 && in_status == CONN_HANDSHAKE_FAILED;
  if (!endedSilently && !m_answerStart.beginTlsRecord()) {
    return in_status;
  }
  boost::asio::ip::tcp::endpoint target;
  std::string host;
  std::string server;
  ConnectDeadline deadline;
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (!m_pChannel || dynamic_cast<SocketChannel*>(m_pChannel.get()) == nullptr) {
      return in_status;
    }
    target = m_pChannel->getTarget();
    host = m_pChannel->getEndpoint()->getHost();
    server = host + ":" + m_pChannel->getEndpoint()->getPort();
    deadline = m_pChannel->getDeadline();
  }
  // A TLS server takes the plain handshake for a broken TLS one and closes or answers in TLS.
  if (!TlsServerProbe::probe(target, host, deadline).speaksTls) {
    return in_status;
  }
  const std::string details =
      "the server at " + server + " speaks TLS; the connection must ask for TLS to reach it";
  return handleConnError(CONN_HANDSHAKE_FAILED, getMessage(MSG_CONNECTION_FAILED, details.c_str()));
}

void RazivClientImpl::finishHandshakeRead(connectionStatus_t in_status,
                                          const std::string& in_message) {
  m_handshakeWaiting = false;
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
    m_deadlineTimer.cancel();
  }
  RAZIV_LOG(LOG_TRACE) << "Deadline timer cancelled.";
  if (in_status != CONN_SUCCESS) {
    handleConnError(in_status, in_message);
  }
}

void RazivClientImpl::failHandshakeRead(connectionStatus_t in_status, const std::string& in_message,
                                        const boost::system::error_code& in_error) {
  bool isOverTls = false;
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    isOverTls = m_pChannel && dynamic_cast<SslSocket*>(m_pChannel->getSocketStream()) != nullptr;
  }
  if (!isOverTls) {
    finishHandshakeRead(in_status, in_message);
    return;
  }
  // A failed read of a TLS stream is a failed TLS step: once the library's clean-up has begun
  // it is the clean-up's, whatever the read said.
  const TlsLibraryGate::StepFailure failure =
      TlsLibraryGate::failedStep(in_status, in_message, in_error);
  finishHandshakeRead(failure.status, failure.message);
}

void RazivClientImpl::handlePrefixByte(const boost::system::error_code& in_error,
                                       size_t /*in_bytes*/) {
  if (!m_handshakeWaiting) {
    return;  // the wait has already ended (time-out or failure)
  }
  if (in_error) {
    if (in_error == boost::asio::error::eof) {
      m_answerStart.noteEnd();
      failHandshakeRead(CONN_HANDSHAKE_FAILED,
                        getMessage(MSG_SERVER_KILLED_CONNECTION, CLIENT_RPC_VERSION), in_error);
    } else if (in_error == boost::asio::error::no_memory) {
      failHandshakeRead(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY), in_error);
    } else {
      failHandshakeRead(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, in_error.message().c_str()),
                        in_error);
    }
    return;
  }

  ++m_handshakeLength;
  const uint8_t last = m_readBuf[m_handshakeLength - 1];
  m_answerStart.note(&last, 1);
  if ((last & 0x80) != 0 && m_handshakeLength < MAX_PREFIX_BYTES) {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (!m_pChannel || m_pChannel->getSocketStream() == nullptr) {
      return;
    }
    m_pChannel->getSocketStream()->asyncRead(
        boost::asio::buffer(m_readBuf + m_handshakeLength, 1),
        [this, holder = m_readBufHolder](const boost::system::error_code& in_next,
                                         size_t in_count) { handlePrefixByte(in_next, in_count); });
    return;
  }

  // The rest of the buffer is zero-filled, so the decoder may look at all of its 5 bytes.
  uint32_t length = 0;
  const int64_t prefixBytes = rpcLengthDecode(m_readBuf, length);
  if (prefixBytes <= 0 || length == 0) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleHandshake: ERR_CONN_RDFAIL. No handshake.\n";
    finishHandshakeRead(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, "No handshake"));
    return;
  }
  if (static_cast<uint64_t>(prefixBytes) + length > HANDSHAKE_BUFFER_SIZE) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleHandshake: ERR_CONN_RDFAIL. Handshake of "
                         << length << " bytes exceeds the receive buffer.\n";
    finishHandshakeRead(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, "Handshake message too large"));
    return;
  }
  m_handshakeLength = static_cast<size_t>(prefixBytes) + length;
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (!m_pChannel || m_pChannel->getSocketStream() == nullptr) {
    return;
  }
  m_pChannel->getSocketStream()->asyncRead(
      boost::asio::buffer(m_readBuf + prefixBytes, length),
      [this, holder = m_readBufHolder](const boost::system::error_code& in_next, size_t in_count) {
        handleHandshakeBody(in_next, in_count);
      });
}

void RazivClientImpl::handleHandshakeBody(const boost::system::error_code& in_error,
                                          size_t in_bytes) {
  if (!m_handshakeWaiting) {
    return;
  }
  uint32_t length = 0;
  const int64_t prefixBytes = rpcLengthDecode(m_readBuf, length);
  m_answerStart.note(m_readBuf + prefixBytes, in_bytes);
  if (in_error) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleHandshake: ERR_CONN_RDFAIL. "
                         << " Failed to read entire handshake message. with error: "
                         << in_error.message() << "\n";
    if (in_error == boost::asio::error::no_memory) {
      failHandshakeRead(CONN_OUT_OF_MEMORY, getMessage(MSG_OUT_OF_MEMORY), in_error);
    } else {
      failHandshakeRead(CONN_FAILURE,
                        getMessage(ERR_CONN_RDFAIL, "Failed to read entire handshake message"),
                        in_error);
    }
    return;
  }

  rpc::InBoundRpcMessage message;
  exec::user::BitToUserHandshake reply;
  bool decoded = rpc::decode(m_readBuf + prefixBytes, static_cast<int32_t>(length), message);
  if (decoded && message.m_mode == exec::rpc::RESPONSE_FAILURE) {
    // The server refused the handshake with an error record instead of a reply.
    exec::shared::RazivPBError serverError;
    rpc::parseBody(message, serverError);
    finishHandshakeRead(CONN_HANDSHAKE_FAILED,
                        getMessage(MSG_SERVER_HANDSHAKE_ERROR, serverError.error_id().c_str(),
                                   serverError.message().c_str()));
    return;
  }
  // A body that does not parse would read as an all-default reply, that is SUCCESS: it is a
  // failed handshake instead.
  decoded = decoded && rpc::parseBody(message, reply);
  if (!decoded) {
    RAZIV_LOG(LOG_TRACE)
        << "RazivClientImpl::handleHandshake: ERR_CONN_RDFAIL. Cannot decode handshake.\n";
    finishHandshakeRead(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, "Cannot decode handshake"));
    return;
  }
  // Only the server's own verdict lets the connection in: another frame in the answer's place
  // (a PING, say) or an answer that leaves its status out would otherwise read as SUCCESS.
  if (message.m_mode != exec::rpc::RESPONSE || message.m_rpc_type != exec::user::HANDSHAKE) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleHandshake: a frame of mode " << message.m_mode
                         << " and rpc type " << message.m_rpc_type
                         << " came instead of the handshake answer.\n";
    finishHandshakeRead(CONN_HANDSHAKE_FAILED,
                        getMessage(ERR_CONN_RDFAIL,
                                   "The server sent another message instead of its handshake "
                                   "answer"));
    return;
  }
  if (!handshakeStatus(reply).has_value()) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleHandshake: the answer has no status.\n";
    finishHandshakeRead(CONN_HANDSHAKE_FAILED,
                        getMessage(ERR_CONN_RDFAIL, "The server's handshake answer has no status"));
    return;
  }
  finishHandshakeRead(CONN_SUCCESS, std::string());
  storeHandshake(reply);
}

void RazivClientImpl::storeHandshake(const exec::user::BitToUserHandshake& in_reply) {
  m_handshakeVersion = in_reply.rpc_version();
  // A status this client does not know is an unknown verdict, never the field's default.
  m_handshakeStatus = handshakeStatus(in_reply).value_or(exec::user::UNKNOWN_FAILURE);
  m_handshakeErrorId = in_reply.errorid();
  m_handshakeErrorMsg = in_reply.errormessage();
  m_serverInfos = in_reply.server_infos();
  for (int i = 0; i < in_reply.supported_methods_size(); ++i) {
    m_supportedMethods.push_back(in_reply.supported_methods(i));
  }
  for (int i = 0; i < in_reply.authenticationmechanisms_size(); ++i) {
    m_serverAuthMechanisms.push_back(Utils::toLower(in_reply.authenticationmechanisms(i)));
  }
  m_encryptionCtxt.setEncryptionReqd(in_reply.has_encrypted() && in_reply.encrypted());
  if (in_reply.has_maxwrappedsize()) {
    m_encryptionCtxt.setMaxWrappedSize(in_reply.maxwrappedsize());
  }
}

void RazivClientImpl::handleHShakeReadTimeout(const boost::system::error_code& in_error) {
  if (in_error == boost::asio::error::operation_aborted || !m_handshakeWaiting) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_deadlineTimer.expires_at() > now()) {
      return;
    }
    m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
    m_deadlineTimer.expires_at(boost::posix_time::pos_infin);
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::HandleHShakeReadTimeout: "
                       << "Deadline timer expired; ERR_CONN_HSHAKETIMOUT.\n";
  m_handshakeWaiting = false;
  handleConnError(CONN_HANDSHAKE_TIMEOUT, getMessage(ERR_CONN_HSHAKETIMOUT));
  m_ioContext.stop();
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (m_pChannel) {
    m_pChannel->close(m_isSocketShut.load());
  }
}

}  // namespace Raziv
