// The TCP layer under a TLS engine. The engine's OpenSSL object reads and writes it only without
// waiting, from inside the library; the waits for the peer come between the library's calls, so
// that no thread ever waits inside the library. A read waits for bytes only as long as its owner
// allows, so that the engine never blocks without bound and can be asked for what it already
// holds without waiting at all; a write waits until the socket takes its bytes. The process's
// exit does not wait for either: once the TLS library's gate closed during one, it ends with the
// gate's error, and the engine then makes no more calls into the library.
#ifndef RAZIV_TIMEDTCPSTREAM_H
#define RAZIV_TIMEDTCPSTREAM_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

#include "ServerFirstBytes.h"
#include "TimedReceive.h"

namespace Raziv {

class TimedTcpStream {
 public:
  explicit TimedTcpStream(boost::asio::io_context& io_ioContext) : m_socket(io_ioContext) {}

  boost::asio::ip::tcp::socket& lowestLayer() { return m_socket; }

  /// What the peer sent first, as the reads took it; read it only where no read runs.
  const ServerFirstBytes& firstBytes() const { return m_firstBytes; }

  /// How long the following reads may wait for their first byte.
  void setReadWait(const ReadWait& in_wait) { m_readWait = in_wait; }

  /// What has arrived, up to in_size bytes, without waiting: boost::asio::error::would_block
  /// when nothing has, boost::asio::error::eof at the end of the stream.
  size_t receiveNow(void* out_data, size_t in_size, boost::system::error_code& out_error) noexcept;
  /// What the socket takes of in_data now: boost::asio::error::would_block when it takes
  /// nothing.
  size_t sendNow(const void* in_data, size_t in_size,
                 boost::system::error_code& out_error) noexcept;

  /// Waits until bytes may be read, as the read wait allows: would_block at once when it is
  /// NOT_AT_ALL, timed_out once its deadline has passed. Nothing but the wait: the caller reads
  /// again to learn what came.
  boost::system::error_code waitToReceive();
  /// Waits without bound until the socket takes bytes again.
  boost::system::error_code waitToSend();

 private:
  boost::system::error_code waitFor(short in_events, int in_timeout);

  boost::asio::ip::tcp::socket m_socket;
  ReadWait m_readWait;
  ServerFirstBytes m_firstBytes;
};

}  // namespace Raziv

#endif  // RAZIV_TIMEDTCPSTREAM_H
