#include "RazivClientImpl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstdlib>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "ConnectionEndpoint.h"
#include "MessageIds.h"
#include "SaslAuthenticatorImpl.h"
#include "TlsLibraryReport.h"
#include "Utils.h"
#include "Logger.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

constexpr uint32_t MSG_CHANNEL_UNAVAILABLE = 30023;
constexpr size_t WRITE_BUFFER_SIZE = 1024;
constexpr int COORDINATION_ID_SEED_RANGE = 1729;
constexpr char FRAME_CUT_TEXT[] =
    "A request was cut short while it was sent; the connection was closed.";

}  // namespace

RazivClientImpl::RazivClientImpl()
    : m_settings(ConnectionSettings::fromProcessConfig()),
      m_hasOwnSettings(false),
      m_connectStarted(false),
      m_coordinationId(Utils::s_randomNumber() % COORDINATION_ID_SEED_RANGE + 1),
      m_firstCoordinationId(m_coordinationId.load() + 1),
      m_handshakeVersion(0),
      m_handshakeStatus(exec::user::SUCCESS),
      m_bIsConnected(false),
      m_saslResultCode(0),
      m_saslStarted(false),
      m_saslDone(false),
      m_saslEnabled(false),
      m_saslAborted(false),
      m_saslLayerResult(0),
      m_frameStart(&RazivClientImpl::startPlainFrame),
      m_sendHandler(&RazivClientImpl::sendSyncPlain),
      m_pendingRequests(0),
      m_deadlineTimer(m_ioContext),
      m_heartbeatTimer(m_ioContext),
      m_readBuf(nullptr),
      m_handshakeWaiting(false),
      m_handshakeLength(0),
      m_writeBuf(WRITE_BUFFER_SIZE, 0) {}

RazivClientImpl::~RazivClientImpl() {
  // Before anything goes: a freeing thread may otherwise post the next read to a dead service.
  AllocatedBuffer::stopAwaiting(*this);
  // Stopped first: the timers' cancelled waits then wake no listener.
  m_ioContext.stop();
  cancelTimers();

  // The listener thread runs completion handlers that use every member below: it must have
  // ended before any of them goes away. It is joined without m_listenerMutex held, because a
  // handler that is still running may ask for the listener; the pointer stays set meanwhile, so
  // no second thread is started.
  std::thread* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    listener = m_pListenerThread.get();
  }
  if (listener != nullptr) {
    // A handler of the listener may be blocked writing to a server that reads nothing; the join
    // below must not wait for it.
    interruptSocket();
  }
  bool isListenerGone = true;
  if (listener != nullptr && listener->joinable()) {
    if (listener->get_id() == std::this_thread::get_id()) {
      // Destroyed from one of its own callbacks: joining would wait for itself.
      listener->detach();
    } else if (m_pListenerEnd->awaitEnds()) {
      listener->join();
    } else {
      // Done with this object, it stays until the process's end: the TLS library is shut down.
      listener->detach();
      isListenerGone = false;
    }
  }
  if (isListenerGone) {
    // A frame read past when the connection closed gives its head back; a listener that may
    // still be reading into it keeps it.
    releaseSkippedHead();
  }
  {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_pListenerThread.reset();
  }
  m_pWork.reset();
  // Only now, with no listener left to unwrap through it.
  m_saslAuthenticator.reset();
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_socketHandle.store(-1);
    if (m_pChannel) {
      m_pChannel->close(m_isSocketShut.load());
      m_pChannel.reset();
    }
  }
  std::lock_guard<std::mutex> lock(m_errorMutex);
  m_pError.reset();
  m_retiredErrors.clear();
  // Handles still in m_handlesByCoordId belong to the application.
}

connectionStatus_t RazivClientImpl::connect(const char* in_connectString,
                                            RazivUserProperties* in_properties) {
  const std::string connectString = in_connectString != nullptr ? in_connectString : "";
  return openChannel(connectString, in_properties, nullptr, [&](channelType_t in_type) {
    return ChannelFactory::getChannel(in_type, m_ioContext, connectString.c_str(), in_properties);
  });
}

connectionStatus_t RazivClientImpl::connect(const char* in_host, const char* in_port,
                                            RazivUserProperties* in_properties,
                                            const ConnectDeadline* in_deadline) {
  const std::string hostAndPort =
      std::string(in_host != nullptr ? in_host : "") + ":" + (in_port != nullptr ? in_port : "");
  return openChannel(hostAndPort, in_properties, in_deadline, [&](channelType_t in_type) {
    return ChannelFactory::getChannel(in_type, m_ioContext, in_host, in_port, in_properties);
  });
}

connectionStatus_t RazivClientImpl::openChannel(
    const std::string& in_connectStr, RazivUserProperties* in_properties,
    const ConnectDeadline* in_deadline,
    const std::function<Channel*(channelType_t)>& in_makeChannel) {
  if (m_bIsConnected.load()) {
    // A live connection is kept as it is; the caller learns that nothing new was opened.
    setError(new RazivClientError(CONN_ALREADYCONNECTED,
                                  CONN_ERROR_CODE_BASE + CONN_ALREADYCONNECTED,
                                  getMessage(MSG_ALREADY_CONNECTED)));
    return CONN_ALREADYCONNECTED;
  }
  startConnect(in_deadline);
  std::string enableTLS;
  if (in_properties != nullptr) {
    in_properties->getProp("enableTLS", enableTLS);
  }
  const channelType_t type = enableTLS == "true" ? CHANNEL_TYPE_SSLSTREAM : CHANNEL_TYPE_SOCKET;
  Channel* channel = nullptr;
  try {
    channel = in_makeChannel(type);
  } catch (const boost::system::system_error& e) {
    // OpenSSL refused a TLS setting or its own set-up, or it is shut down: its clean-up may have
    // begun as the context was tried, when its calls fail with the words of other causes.
    const bool isShort =
        e.code().category() == boost::asio::error::get_ssl_category() &&
        TlsLibraryReport::isMemoryError(static_cast<unsigned int>(e.code().value()));
    const TlsLibraryGate::StepFailure failure = TlsLibraryGate::failedStep(
        isShort ? CONN_OUT_OF_MEMORY : CONN_SSLERROR,
        getMessage(MSG_TLS_EXCEPTION, TlsLibraryGate::describe(e).c_str()), e.code());
    return handleConnError(failure.status, failure.message);
  }
  if (channel == nullptr) {
    return handleConnError(CONN_NOSOCKET, getMessage(MSG_CHANNEL_UNAVAILABLE));
  }
  m_connectStr = in_connectStr;
  return connectChannel(channel, in_properties);
}

connectionStatus_t RazivClientImpl::connectChannel(Channel* in_channel,
                                                   RazivUserProperties* in_properties) {
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_socketHandle.store(-1);
    m_isSocketShut.store(false);
    m_pChannel.reset(in_channel);
  }
  {
    // Made while the caller has memory: the listener that ends the connection for want of it
    // has none left to say why.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (!m_shortageCause) {
      m_shortageCause = std::make_unique<RazivClientError>(
          QRY_CLIENT_OUTOFMEM, QRY_ERROR_CODE_BASE + QRY_CLIENT_OUTOFMEM,
          getMessage(MSG_OUT_OF_MEMORY));
    }
    std::lock_guard<std::mutex> errorLock(m_errorMutex);
    m_retiredErrors.reserve(m_retiredErrors.size() + 1);
  }
  connectionStatus_t status = in_channel->init(m_connectDeadline);
  if (status != CONN_SUCCESS) {
    handleConnError(in_channel->getError());
    return status;
  }
  status = in_channel->connect(m_connectDeadline);
  m_razivnodeHost = in_channel->getEndpoint()->getHost();
  m_razivnodeAddress = m_razivnodeHost.empty()
                           ? std::string()
                           : m_razivnodeHost + ":" + in_channel->getEndpoint()->getPort();
  if (status != CONN_SUCCESS) {
    handleConnError(in_channel->getError());
    return status;
  }
  const ConnectionEndpoint* endpoint = in_channel->getEndpoint();
  if (in_properties != nullptr) {
    in_properties->setDefaultProperty("service_host", endpoint->getHost());
  }
  m_connectedHost = endpoint->getHost() + ":" + endpoint->getPort();
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_socketHandle.store(in_channel->getInnerSocket().native_handle());
  }
  m_isFrameCut.store(false);
  m_bIsConnected.store(true);
  return CONN_SUCCESS;
}

void RazivClientImpl::setConnectionSettings(const ConnectionSettings& in_settings) {
  m_settings = in_settings;
  m_hasOwnSettings = true;
}

void RazivClientImpl::startConnect(const ConnectDeadline* in_deadline) {
  if (!m_hasOwnSettings) {
    // Read once, here: a later change of the process-wide values reaches later connects only.
    m_settings = ConnectionSettings::fromProcessConfig();
  }
  m_connectDeadline =
      in_deadline != nullptr ? *in_deadline : ConnectDeadline::after(m_settings.connectTimeout);
  m_connectStarted = true;
}

RazivClientError* RazivClientImpl::getError() {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_pError.get();
}

std::string RazivClientImpl::keptCause() {
  if (m_bIsConnected.load()) {
    return std::string();
  }
  {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_pError) {
      return m_pError->m_message;
    }
  }
  // A cut frame whose failure could not be recorded still ends every later request.
  return m_isFrameCut.load() ? getMessage(ERR_QRY_COMMERR, FRAME_CUT_TEXT) : std::string();
}

void RazivClientImpl::setError(RazivClientError* in_error) {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  // The listener thread records a lost connection while an application thread may hold the
  // error before it: that one is kept, not freed under it.
  if (m_pError) {
    m_retiredErrors.push_back(std::move(m_pError));
  }
  m_pError.reset(in_error);
}

connectionStatus_t RazivClientImpl::handleConnError(connectionStatus_t in_status,
                                                    const std::string& in_message) {
  RazivClientError* error =
      new RazivClientError(in_status, CONN_ERROR_CODE_BASE + in_status, in_message);
  m_pendingRequests.store(0);
  if (!m_handlesByCoordId.empty()) {
    broadcastError(error);
  } else {
    setError(error);
    shutdownSocket();
  }
  return in_status;
}

connectionStatus_t RazivClientImpl::handleConnError(const RazivClientError* in_error) {
  if (in_error == nullptr) {
    // A channel that failed always records why; this only guards against a silent failure.
    return handleConnError(CONN_FAILURE, getMessage(ERR_CONN_RDFAIL, "unknown channel error"));
  }
  RazivClientError* error =
      new RazivClientError(in_error->m_status, in_error->m_errorCode, in_error->m_message);
  m_pendingRequests.store(0);
  if (!m_handlesByCoordId.empty()) {
    broadcastError(error);
  } else {
    setError(error);
    shutdownSocket();
  }
  return static_cast<connectionStatus_t>(in_error->m_status);
}

void RazivClientImpl::cancelTimers() {
  std::lock_guard<std::mutex> lock(m_timerMutex);
  m_heartbeatTimer.cancel();
  m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
  m_deadlineTimer.cancel();
}

void RazivClientImpl::interruptSocket() {
  // The descriptor stays open until the channel is destroyed, so it cannot have been reused.
  const int handle = m_socketHandle.load();
  if (handle >= 0 && !m_isSocketShut.exchange(true)) {
    ::shutdown(handle, SHUT_RDWR);
  }
}

void RazivClientImpl::closeInheritedSockets() {
  // A plain close: the parent still holds the socket, so no end of stream reaches the server,
  // and the shared epoll set drops the descriptor only when the parent closes it too.
  const int handle = m_socketHandle.exchange(-1);
  if (handle >= 0) {
    ::close(handle);
  }
}

void RazivClientImpl::Close() {
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (!m_handlesByCoordId.empty()) {
      // Told before the I/O service stops: the read they wait for never completes after it.
      try {
        handleQryError(QRY_COMM_ERROR,
                       getMessage(ERR_QRY_COMMERR, "The connection was closed by the client."),
                       nullptr);
      } catch (...) {
        // Too short of memory for the text: they end with the shortage instead. A destructor
        // closes too, so nothing leaves here.
        failConnectionShortOfMemoryLocked();
      }
    }
  }
  try {
    shutdownSocket();
  } catch (...) {
    // Only its last log line allocates; the shut-down itself is done.
  }
}

void RazivClientImpl::shutdownSocket() {
  // Ended before the socket is: the listener's read that the shutdown fails must not report
  // the end as a loss of a live connection, over the reason recorded for it.
  m_bIsConnected.store(false);
  m_pendingRequests.store(0);
  // A read posted now is never completed: the I/O service stops, before the timers are
  // cancelled, so that their cancelled waits and the socket's end wake its listener no more.
  m_readPosted.store(false);
  m_ioContext.stop();
  cancelTimers();
  // A writer blocked on a server that reads nothing holds m_channelMutex: end that write before
  // asking for the lock.
  interruptSocket();
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (m_pChannel) {
      m_pChannel->close(m_isSocketShut.load());
    }
  }
  // The security layer is disabled rather than freed: a sender or the listener may be inside it
  // right now. A running exchange ends as failed.
  m_saslEnabled.store(false);
  abortAuthentication(std::string());
  // Nothing more is read on a closed socket.
  AllocatedBuffer::stopAwaiting(*this);
  RAZIV_LOG(LOG_TRACE) << "Socket shutdown";
}

void RazivClientImpl::doWriteToSocket(const uint8_t* in_data, size_t in_length,
                                      boost::system::error_code& io_error) {
  size_t written = 0;
  while (written < in_length) {
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      if (!m_pChannel || m_pChannel->getSocketStream() == nullptr) {
        // Nothing was written: a request on a client that never connected must fail, not wait
        // for an answer that cannot come.
        io_error = boost::asio::error::not_connected;
        return;
      }
      count = m_pChannel->getSocketStream()->writeSome(
          boost::asio::buffer(in_data + written, in_length - written), io_error);
    }
    m_frameBytesWritten += count;
    if (io_error && io_error.value() != EINTR) {
      return;
    }
    io_error.clear();
    written += count;
  }
}

}  // namespace Raziv
