// The client's transport to one Razivnode: chooses the endpoint, opens the TCP connection, runs
// the stream protocol's handshake and lends its socket stream to the client.
#ifndef RAZIV_CHANNEL_H
#define RAZIV_CHANNEL_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include <memory>

#include "ConnectDeadline.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class AsioStreamSocket;
class ConnectionEndpoint;
class RazivClientError;
class RazivUserProperties;

enum channelType_t : int32_t { CHANNEL_TYPE_SOCKET = 1, CHANNEL_TYPE_SSLSTREAM = 2 };

/// What a channel knows about its connection besides the endpoint: the user properties.
class ChannelContext {
 public:
  explicit ChannelContext(RazivUserProperties* in_properties) : m_properties(in_properties) {}
  virtual ~ChannelContext() {}

  const RazivUserProperties* getUserProperties() const { return m_properties; }

 protected:
  RazivUserProperties* m_properties;  // not owned
};

class Channel {
 public:
  enum channelState_t : int32_t {
    CHANNEL_CREATED = 1,
    CHANNEL_INITIALIZED = 2,
    CHANNEL_CONNECTED = 3,
    CHANNEL_CLOSED = 4
  };

  Channel(boost::asio::io_context& io_ioContext, const char* in_connectString);
  Channel(boost::asio::io_context& io_ioContext, const char* in_host, const char* in_port);
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  /// Creates the socket object, by in_deadline (the connect's); the derived class's override
  /// ends with Channel::init.
  virtual connectionStatus_t init(const ConnectDeadline& in_deadline) = 0;

  /// Chooses the Razivnode and connects to it; only an initialised channel connects (any other
  /// state returns CONN_FAILURE and records nothing). Every step ends by in_deadline: one that
  /// passes it fails with CONN_HANDSHAKE_TIMEOUT.
  connectionStatus_t connect(const ConnectDeadline& in_deadline = ConnectDeadline());

  /// Ends the stream in the initialised or connected state; otherwise does nothing.
  /// in_isShutDown: the socket's both directions were shut down on its descriptor already.
  void close(bool in_isShutDown = false);

  /// The last recorded error, owned by the channel; null before any failure.
  RazivClientError* getError() const { return m_pError.get(); }
  ConnectionEndpoint* getEndpoint() const { return m_pEndpoint.get(); }
  ChannelContext* getChannelContext() const { return m_pContext.get(); }
  AsioStreamSocket* getSocketStream() const { return m_pSocket.get(); }
  boost::asio::ip::tcp::socket& getInnerSocket();
  channelState_t getState() const { return m_state; }
  /// The address the TCP connection went to; unspecified before one was tried.
  const boost::asio::ip::tcp::endpoint& getTarget() const { return m_target; }
  /// The deadline of the last connect.
  const ConnectDeadline& getDeadline() const { return m_deadline; }

 protected:
  friend class ChannelFactory;

  virtual connectionStatus_t HandleProtocolHandshakeException(
      const boost::system::system_error& in_error);
  virtual connectionStatus_t setSocketInformation();

  connectionStatus_t handleError(connectionStatus_t in_status, const std::string& in_message);

  boost::asio::io_context& m_ioContext;
  std::unique_ptr<AsioStreamSocket> m_pSocket;
  std::unique_ptr<ConnectionEndpoint> m_pEndpoint;
  std::unique_ptr<ChannelContext> m_pContext;
  channelState_t m_state;
  std::unique_ptr<RazivClientError> m_pError;
  boost::asio::ip::tcp::endpoint m_target;
  ConnectDeadline m_deadline;

 private:
  connectionStatus_t protocolHandshake(bool in_useSystemTrustStore,
                                       const ConnectDeadline& in_deadline);
  connectionStatus_t connectInternal(const ConnectDeadline& in_deadline);
};

/// A plain TCP channel.
class SocketChannel : public Channel {
 public:
  using Channel::Channel;
  connectionStatus_t init(const ConnectDeadline& in_deadline) override;
};

class ChannelFactory {
 public:
  /// A new channel of the given type, owned by the caller; null for a type this build cannot
  /// make.
  static Channel* getChannel(channelType_t in_type, boost::asio::io_context& io_ioContext,
                             const char* in_connectString, RazivUserProperties* in_properties);
  static Channel* getChannel(channelType_t in_type, boost::asio::io_context& io_ioContext,
                             const char* in_host, const char* in_port,
                             RazivUserProperties* in_properties);

  /// A new context for the type, owned by the caller; null for a type this build cannot make.
  /// A TLS context throws what SSLChannelContext::create throws, and so does getChannel.
  static ChannelContext* getChannelContext(channelType_t in_type,
                                           RazivUserProperties* in_properties);
};

}  // namespace Raziv

#endif  // RAZIV_CHANNEL_H
