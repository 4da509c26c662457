// The TCP layer under a TLS stream. Its reads wait for bytes only as long as its owner allows,
// so that the TLS engine never blocks without bound and can be asked for what it already holds
// without waiting at all. Writes block until every byte is sent. The process's exit does not wait
// for either: once the TLS library's gate closed during one, it ends with the gate's error, and
// the engine then only takes note of the failure on the connection's own objects.
#ifndef RAZIV_TIMEDTCPSTREAM_H
#define RAZIV_TIMEDTCPSTREAM_H

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "ServerFirstBytes.h"
#include "TimedReceive.h"
#include "TlsLibraryGate.h"

namespace Raziv {

class TimedTcpStream {
 public:
  typedef boost::asio::ip::tcp::socket lowest_layer_type;
  typedef lowest_layer_type::executor_type executor_type;

  explicit TimedTcpStream(boost::asio::io_context& io_ioContext) : m_socket(io_ioContext) {}

  executor_type get_executor() { return m_socket.get_executor(); }
  lowest_layer_type& lowest_layer() { return m_socket; }
  const lowest_layer_type& lowest_layer() const { return m_socket; }

  /// What the peer sent first, as the reads took it; read it only where no read runs.
  const ServerFirstBytes& firstBytes() const { return m_firstBytes; }

  /// How long the following reads may wait for their first byte.
  void setReadWait(const ReadWait& in_wait) { m_readWait = in_wait; }

  template <typename MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& in_buffers, boost::system::error_code& out_error) {
    const boost::asio::mutable_buffer first = *boost::asio::buffer_sequence_begin(in_buffers);
    TlsLibraryGate::NetworkWait wait;
    const size_t count =
        receiveWithin(m_socket.native_handle(), first.data(), first.size(), m_readWait, out_error);
    if (wait.isClosedAfter()) {
      out_error = TlsLibraryGate::shutDownError();
      return 0;
    }
    m_firstBytes.note(first.data(), count);
    if (out_error == boost::asio::error::eof || out_error == boost::asio::error::connection_reset) {
      m_firstBytes.noteEnd();
    }
    return count;
  }

  template <typename ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& in_buffers, boost::system::error_code& out_error) {
    TlsLibraryGate::NetworkWait wait;
    const size_t count = m_socket.write_some(in_buffers, out_error);
    if (wait.isClosedAfter()) {
      out_error = TlsLibraryGate::shutDownError();
      return 0;
    }
    return count;
  }

 private:
  lowest_layer_type m_socket;
  ReadWait m_readWait;
  ServerFirstBytes m_firstBytes;
};

}  // namespace Raziv

#endif  // RAZIV_TIMEDTCPSTREAM_H
