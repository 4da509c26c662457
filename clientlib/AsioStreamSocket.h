// The stream a channel lends to the client for its reads and writes: plain TCP, or TLS over TCP.
#ifndef RAZIV_ASIOSTREAMSOCKET_H
#define RAZIV_ASIOSTREAMSOCKET_H

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>

#include "TimedReceive.h"

namespace Raziv {

typedef boost::function<void(const boost::system::error_code&, size_t)> ReadHandler;

class AsioStreamSocket {
 public:
  virtual ~AsioStreamSocket() {}

  /// The TCP socket at the bottom of the stream.
  virtual boost::asio::ip::tcp::socket& getInnerSocket() = 0;

  /// Reports failures in io_error and never throws.
  virtual size_t writeSome(const boost::asio::const_buffers_1& in_buffer,
                           boost::system::error_code& io_error) = 0;

  /// Completes when the whole buffer is filled or on the first error.
  virtual void asyncRead(const boost::asio::mutable_buffers_1& in_buffer,
                         ReadHandler in_handler) = 0;

  /// Takes what has arrived of the buffer's bytes without waiting: 0 with would_block when
  /// nothing has, or when only the stream protocol's own read could tell.
  virtual size_t receiveNow(const boost::asio::mutable_buffers_1& in_buffer,
                            boost::system::error_code& out_error) noexcept = 0;

  /// Runs the stream protocol's own handshake, waiting for the peer as in_wait allows; throws
  /// boost::system::system_error on failure (boost::asio::error::timed_out when time is up).
  virtual void protocolHandshake(bool in_useSystemTrustStore, const ReadWait& in_wait) = 0;

  /// Ends the stream protocol and shuts both directions down, unless in_isShutDown says that the
  /// descriptor's both directions are shut down already; errors are ignored.
  virtual void protocolClose(bool in_isShutDown) = 0;
};

/// A plain TCP stream: the socket is the object itself.
class Socket : public AsioStreamSocket, public boost::asio::ip::tcp::socket {
 public:
  explicit Socket(boost::asio::io_context& io_ioContext);
  ~Socket() override;

  boost::asio::ip::tcp::socket& getInnerSocket() override { return *this; }
  size_t writeSome(const boost::asio::const_buffers_1& in_buffer,
                   boost::system::error_code& io_error) override;
  void asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) override;
  size_t receiveNow(const boost::asio::mutable_buffers_1& in_buffer,
                    boost::system::error_code& out_error) noexcept override;
  void protocolHandshake(bool in_useSystemTrustStore, const ReadWait& in_wait) override;
  void protocolClose(bool in_isShutDown) override;

 private:
  // Once both directions are shut down, the destructor only closes.
  bool m_isShutDown = false;
};

}  // namespace Raziv

#endif  // RAZIV_ASIOSTREAMSOCKET_H
