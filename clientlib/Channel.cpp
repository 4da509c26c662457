/*
 * Builds a channel for the requested type, then takes it through resolving, connecting, socket
 * options and protocol handshake to a usable stream. The factory pairs each channel with its
 * context; init must succeed before connect, and close ends the stream. m_state enforces that
 * order, and a failed step leaves it where it was. One ConnectDeadline is handed to the endpoint
 * lookup, the TCP connect and the handshake. Failures reported through handleError leave a
 * RazivClientError in m_pError beside the returned status.
 */
#include "Channel.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cerrno>
#include <exception>
#include <new>

#include "AsioStreamSocket.h"
#include "ConnectionEndpoint.h"
#include "Logger.h"
#include "MessageIds.h"
#include "SSLChannelContext.h"
#include "SSLStreamChannel.h"
#include "TimedConnect.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivUserProperties.h"

namespace Raziv {

namespace {

// Passed to getMessage with three texts, in this order: host, port and the error's description.
constexpr uint32_t MSG_CONNECTION_FAILURE = 30001;
// Passed to getMessage with one text, the exception's what().
constexpr uint32_t MSG_SOCKET_EXCEPTION = 30002;

}  // namespace

// ---- ChannelFactory ----

Channel* ChannelFactory::getChannel(channelType_t in_type, boost::asio::io_context& io_ioContext,
                                    const char* in_connectString,
                                    RazivUserProperties* in_properties) {
  // The context is made first, so an unsupported type returns null before any channel exists. The
  // unique_ptr frees it if the channel's constructor throws.
  std::unique_ptr<ChannelContext> context(getChannelContext(in_type, in_properties));
  if (!context) {
    RAZIV_LOG(LOG_ERROR) << "Channel type " << in_type << " is not supported.";
    return nullptr;
  }
  Channel* channel =
      in_type == CHANNEL_TYPE_SSLSTREAM
          ? static_cast<Channel*>(new SSLStreamChannel(io_ioContext, in_connectString))
          : new SocketChannel(io_ioContext, in_connectString);
  channel->m_pContext = std::move(context);
  // A raw pointer: the caller owns the channel, which in turn owns its context.
  return channel;
}

Channel* ChannelFactory::getChannel(channelType_t in_type, boost::asio::io_context& io_ioContext,
                                    const char* in_host, const char* in_port,
                                    RazivUserProperties* in_properties) {
  std::unique_ptr<ChannelContext> context(getChannelContext(in_type, in_properties));
  if (!context) {
    RAZIV_LOG(LOG_ERROR) << "Channel type " << in_type << " is not supported.";
    return nullptr;
  }
  Channel* channel =
      in_type == CHANNEL_TYPE_SSLSTREAM
          ? static_cast<Channel*>(new SSLStreamChannel(io_ioContext, in_host, in_port))
          : new SocketChannel(io_ioContext, in_host, in_port);
  channel->m_pContext = std::move(context);
  return channel;
}

// The caller owns the result. An unsupported type gives null, which both getChannel overloads pass
// on as a null channel.
ChannelContext* ChannelFactory::getChannelContext(channelType_t in_type,
                                                  RazivUserProperties* in_properties) {
  if (in_type == CHANNEL_TYPE_SOCKET) {
    return new ChannelContext(in_properties);
  }
  if (in_type == CHANNEL_TYPE_SSLSTREAM) {
    return SSLChannelContext::create(in_properties);
  }
  RAZIV_LOG(LOG_ERROR) << "Channel type " << in_type << " is not supported.";
  return nullptr;
}

// ---- Channel ----

Channel::Channel(boost::asio::io_context& io_ioContext, const char* in_connectString)
    : m_ioContext(io_ioContext),
      m_pEndpoint(std::make_unique<ConnectionEndpoint>(in_connectString)),
      m_state(CHANNEL_CREATED) {}

Channel::Channel(boost::asio::io_context& io_ioContext, const char* in_host, const char* in_port)
    : m_ioContext(io_ioContext),
      m_pEndpoint(std::make_unique<ConnectionEndpoint>(in_host, in_port)),
      m_state(CHANNEL_CREATED) {}

// Deleting through a unique_ptr needs the complete type, which the includes above provide for
// ConnectionEndpoint. Nothing here calls close, so ending the stream protocol in order is left to
// the channel's user.
Channel::~Channel() = default;

connectionStatus_t Channel::init(const ConnectDeadline& /*in_deadline*/) {
  m_state = CHANNEL_INITIALIZED;
  return CONN_SUCCESS;
}

// Valid only once init has created m_pSocket; the pointer is not checked.
boost::asio::ip::tcp::socket& Channel::getInnerSocket() {
  return m_pSocket->getInnerSocket();
}

connectionStatus_t Channel::connect(const ConnectDeadline& in_deadline) {
  // Refuses a channel that was not initialized, is already connected or was closed. This refusal
  // records no error, so m_pError says nothing new about it.
  if (m_state != CHANNEL_INITIALIZED) {
    return CONN_FAILURE;
  }
  m_deadline = in_deadline;
  // Must come before getHost and getPort are read, here for the log and in connectInternal for
  // resolving.
  connectionStatus_t status = m_pEndpoint->getRazivnodeEndpoint(in_deadline);
  if (status != CONN_SUCCESS) {
    RazivClientError* error = m_pEndpoint->getError();
    return handleError(status, error != nullptr ? error->m_message : std::string());
  }
  RAZIV_LOG(LOG_TRACE) << "Connecting to razivnode: " << m_pEndpoint->getHost() << ":"
                       << m_pEndpoint->getPort() << ".";
  status = setSocketInformation();
  if (status != CONN_SUCCESS) {
    return status;
  }
  status = connectInternal(in_deadline);
  // After a failure the state stays CHANNEL_INITIALIZED, so close still reaches the socket that
  // the attempt may have opened.
  if (status == CONN_SUCCESS) {
    m_state = CHANNEL_CONNECTED;
  }
  return status;
}

namespace {

// What a failure for lack of the process's own resources is reported as, or in_otherwise.
connectionStatus_t shortageStatus(const boost::system::error_code& in_error,
                                  connectionStatus_t in_otherwise) {
  // Error numbers mean something only within their category: a resolver error whose value happens
  // to equal ENOMEM is not a memory shortage. Only the two categories that carry errno values go
  // on to the switch.
  if (in_error.category() != boost::system::system_category() &&
      in_error.category() != boost::system::generic_category()) {
    return in_otherwise;
  }
  switch (in_error.value()) {
    case ENOMEM:
      return CONN_OUT_OF_MEMORY;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case EAGAIN:
      return CONN_NO_RESOURCES;
    default:
      return in_otherwise;
  }
}

}  // namespace

connectionStatus_t Channel::connectInternal(const ConnectDeadline& in_deadline) {
  const std::string host = m_pEndpoint->getHost();
  const std::string port = m_pEndpoint->getPort();
  try {
    boost::asio::ip::tcp::resolver resolver(m_ioContext);
    const boost::asio::ip::tcp::resolver::results_type results = resolver.resolve(host, port);
    boost::asio::ip::tcp::endpoint target;
    for (const auto& entry : results) {
      // Each pass overwrites target, so the connect goes to the last address listed: with three
      // results, the third.
      target = entry.endpoint();
      RAZIV_LOG(LOG_TRACE) << target;
    }
    // Stored before the attempt, so it names the address tried even when the connect fails.
    m_target = target;
    boost::system::error_code error;
    connectWithin(m_pSocket->getInnerSocket(), target, in_deadline, error);
    if (error) {
      return handleError(
          error == boost::asio::error::timed_out ? CONN_HANDSHAKE_TIMEOUT
                                                 : shortageStatus(error, CONN_FAILURE),
          getMessage(MSG_CONNECTION_FAILURE, host.c_str(), port.c_str(), error.message().c_str()));
    }
  } catch (const boost::system::system_error& e) {
    // A resolver that could not open what it reads is not told from an unknown host by its
    // text, which begins with "resolve" all the same.
    const connectionStatus_t shortage = shortageStatus(e.code(), CONN_FAILURE);
    // CONN_FAILURE serves here as the mark for "no shortage": shortageStatus can otherwise return
    // only CONN_OUT_OF_MEMORY or CONN_NO_RESOURCES.
    if (shortage != CONN_FAILURE) {
      return handleError(shortage, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
    }
    if (std::string(e.what()).compare(0, 7, "resolve") == 0) {
      return handleError(CONN_HOSTNAME_RESOLUTION_ERROR,
                         getMessage(MSG_SOCKET_EXCEPTION, e.what()));
    }
    // Any other system error falls through to the socket options, which report it.
  } catch (const std::bad_alloc& e) {
    return handleError(CONN_OUT_OF_MEMORY, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
  } catch (const std::exception& e) {
    return handleError(CONN_FAILURE, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
  }

  // A socket that cannot take its options (for example because it never connected) is a
  // failed connection, reported like the others rather than thrown at the caller.
  try {
    boost::asio::ip::tcp::socket& socket = m_pSocket->getInnerSocket();
    // Has the system probe an idle connection, so that a vanished peer is eventually noticed.
    socket.set_option(boost::asio::socket_base::keep_alive(true));
    // Turns off Nagle's algorithm, so a small write is not held back until earlier data is
    // acknowledged.
    socket.set_option(boost::asio::ip::tcp::no_delay(true));
  } catch (const std::exception& e) {
    return handleError(CONN_FAILURE, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
  }

  // Stays empty when there is no context or no properties, which counts as false below. Only the
  // exact text "true" turns the option on; "TRUE" or "1" does not.
  std::string useSystemTrustStore;
  if (m_pContext && m_pContext->getUserProperties() != nullptr) {
    m_pContext->getUserProperties()->getProp("useSystemTrustStore", useSystemTrustStore);
  }
  RAZIV_LOG(LOG_TRACE) << "Connected";
  return protocolHandshake(useSystemTrustStore == "true", in_deadline);
}

connectionStatus_t Channel::protocolHandshake(bool in_useSystemTrustStore,
                                              const ConnectDeadline& in_deadline) {
  try {
    // readWait turns the connect's deadline into the limit for the handshake's reads, so time
    // spent resolving and connecting is not granted again.
    m_pSocket->protocolHandshake(in_useSystemTrustStore, in_deadline.readWait());
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::timed_out) {
      // The peer said nothing more before the connect's time was up: not a TLS failure.
      return handleError(CONN_HANDSHAKE_TIMEOUT, getMessage(ERR_CONN_HSHAKETIMOUT));
    }
    return HandleProtocolHandshakeException(e);
  }
  return CONN_SUCCESS;
}

connectionStatus_t Channel::HandleProtocolHandshakeException(
    const boost::system::system_error& in_error) {
  // The exception's own text becomes the message, under a status that keeps a failed handshake
  // apart from one that ran out of time.
  return handleError(CONN_HANDSHAKE_FAILED, in_error.what());
}

// Called by connect between the endpoint lookup and the TCP connect; any status but CONN_SUCCESS
// would end the connect there.
connectionStatus_t Channel::setSocketInformation() {
  return CONN_SUCCESS;
}

void Channel::close(bool in_isShutDown) {
  // A channel that was never initialized may have no socket, and a closed one has already ended
  // its protocol, so both are left alone and a second close does nothing.
  if (m_state == CHANNEL_INITIALIZED || m_state == CHANNEL_CONNECTED) {
    m_pSocket->protocolClose(in_isShutDown);
    m_state = CHANNEL_CLOSED;
  }
}

// Replaces any earlier error and returns in_status unchanged, so a caller can record and return a
// failure in one statement. The error's code is the status offset by CONN_ERROR_CODE_BASE.
connectionStatus_t Channel::handleError(connectionStatus_t in_status,
                                        const std::string& in_message) {
  m_pError =
      std::make_unique<RazivClientError>(in_status, CONN_ERROR_CODE_BASE + in_status, in_message);
  RAZIV_LOG(LOG_TRACE) << "Error connecting:" << in_message;
  return in_status;
}

// ---- SocketChannel ----

connectionStatus_t SocketChannel::init(const ConnectDeadline& in_deadline) {
  try {
    m_pSocket = std::make_unique<Socket>(m_ioContext);
  } catch (const std::bad_alloc& e) {
    // A shortage, told as one: no socket was opened.
    return handleError(CONN_OUT_OF_MEMORY, getMessage(MSG_SOCKET_EXCEPTION, e.what()));
  } catch (const std::exception&) {
    // Leaves the pointer null, which the check below reports as a missing socket.
    m_pSocket.reset();
  }
  if (!m_pSocket) {
    RAZIV_LOG(LOG_ERROR) << "Channel initialization failure. ";
    // The returned status is dropped on purpose of the next line: the recorded error carries
    // CONN_NOSOCKET while the caller receives CONN_FAILURE.
    handleError(CONN_NOSOCKET, getMessage(MSG_SOCKET_OPEN_FAILED));
    return CONN_FAILURE;
  }
  // Comes last because it sets CHANNEL_INITIALIZED: after a failed init, connect refuses and close
  // never touches the null socket.
  return Channel::init(in_deadline);
}

}  // namespace Raziv
