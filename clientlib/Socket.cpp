/*
 * Plain TCP over the Boost.Asio socket this class derives from, so the handshake step does
 * nothing.
 */
#include <boost/asio/read.hpp>

#include "AsioStreamSocket.h"

namespace Raziv {

Socket::Socket(boost::asio::io_context& io_ioContext)
    : boost::asio::ip::tcp::socket(io_ioContext) {}

Socket::~Socket() {
  // The overloads that take an error code report failure there instead of throwing out of the
  // destructor.
  boost::system::error_code ignored;
  if (!m_isShutDown) {
    shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }
  close(ignored);
}

size_t Socket::writeSome(const boost::asio::const_buffers_1& in_buffer,
                         boost::system::error_code& io_error) {
  return write_some(in_buffer, io_error);
}

void Socket::asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) {
  // Completes once the whole buffer is full or an error ends the read, whereas writeSome may take
  // fewer bytes than offered.
  boost::asio::async_read(*this, in_buffer, in_handler);
}

size_t Socket::receiveNow(const boost::asio::mutable_buffers_1& in_buffer,
                          boost::system::error_code& out_error) noexcept {
  return receiveWithin(native_handle(), in_buffer.data(), in_buffer.size(), ReadWait::notAtAll(),
                       out_error);
}

void Socket::protocolHandshake(bool /*in_useSystemTrustStore*/, const ReadWait& /*in_wait*/) {}

void Socket::protocolClose(bool in_isShutDown) {
  if (!in_isShutDown && !m_isShutDown) {
    boost::system::error_code ignored;
    shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }
  // Set even when in_isShutDown skipped the call above, so that the destructor only closes.
  m_isShutDown = true;
}

}  // namespace Raziv
