#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "AsioStreamSocket.h"

namespace Raziv {

Socket::Socket(boost::asio::io_context& io_ioContext)
    : boost::asio::ip::tcp::socket(io_ioContext) {}

Socket::~Socket() {
  boost::system::error_code ignored;
  shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  close(ignored);
}

size_t Socket::writeSome(const boost::asio::const_buffers_1& in_buffer,
                         boost::system::error_code& io_error) {
  return write_some(in_buffer, io_error);
}

size_t Socket::readSome(const boost::asio::mutable_buffers_1& in_buffer,
                        boost::system::error_code& io_error) {
  if (m_readTimeout.count() <= 0) {
    return read_some(in_buffer, io_error);
  }
  // Asio's own blocking read waits without limit once the descriptor has been made non-blocking
  // for the asynchronous reads, so the wait for bytes is done here, and the read itself never
  // blocks.
  const int handle = native_handle();
  const auto deadline = std::chrono::steady_clock::now() + m_readTimeout;
  for (;;) {
    const ssize_t count = ::recv(handle, in_buffer.data(), in_buffer.size(), MSG_DONTWAIT);
    if (count > 0) {
      io_error.clear();
      return static_cast<size_t>(count);
    }
    if (count == 0) {
      io_error = in_buffer.size() == 0 ? boost::system::error_code() : boost::asio::error::eof;
      return 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      io_error.assign(errno, boost::system::system_category());
      return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      io_error = boost::asio::error::timed_out;
      return 0;
    }
    pollfd descriptor{handle, POLLIN, 0};
    // Rounded up, so that the wait never ends just before the deadline and spins.
    const int wait = static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
    if (::poll(&descriptor, 1, wait) < 0 && errno != EINTR) {
      io_error.assign(errno, boost::system::system_category());
      return 0;
    }
  }
}

void Socket::asyncRead(const boost::asio::mutable_buffers_1& in_buffer, ReadHandler in_handler) {
  boost::asio::async_read(*this, in_buffer, in_handler);
}

void Socket::protocolHandshake(bool /*in_useSystemTrustStore*/) {}

void Socket::protocolClose() {
  boost::system::error_code ignored;
  shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace Raziv
