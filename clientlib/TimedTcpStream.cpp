/*
 * Reads and writes on the socket return at once, with would_block when nothing can move, and the
 * waiting is done apart from them in poll. A caller that gets would_block calls the matching wait
 * and then repeats the read or write, since a wait that returns no error does not promise that the
 * socket is ready. Both waits share one poll, which also watches for the gate closing.
 */
#include "TimedTcpStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "TlsLibraryGate.h"

namespace Raziv {

size_t TimedTcpStream::receiveNow(void* out_data, size_t in_size,
                                  boost::system::error_code& out_error) noexcept {
  const size_t count =
      receiveWithin(m_socket.native_handle(), out_data, in_size, ReadWait::notAtAll(), out_error);
  m_firstBytes.note(out_data, count);
  // would_block and other errors are not recorded as an end: the stream may still deliver bytes
  // after them.
  if (out_error == boost::asio::error::eof || out_error == boost::asio::error::connection_reset) {
    m_firstBytes.noteEnd();
  }
  return count;
}

size_t TimedTcpStream::sendNow(const void* in_data, size_t in_size,
                               boost::system::error_code& out_error) noexcept {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; here it comes back as EPIPE.
    const ssize_t count =
        ::send(m_socket.native_handle(), in_data, in_size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count >= 0) {
      out_error.clear();
      return static_cast<size_t>(count);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      out_error = boost::asio::error::would_block;
      return 0;
    }
    if (errno != EINTR) {
      out_error.assign(errno, boost::system::system_category());
      return 0;
    }
  }
}

boost::system::error_code TimedTcpStream::waitToReceive() {
  if (m_readWait.kind == ReadWait::NOT_AT_ALL) {
    return boost::asio::error::would_block;
  }
  int timeout = -1;
  if (m_readWait.kind == ReadWait::UNTIL) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_readWait.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return boost::asio::error::timed_out;
    }
    // Rounded up, so that the wait never ends just before the deadline and spins.
    timeout = static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
  }
  return waitFor(POLLIN, timeout);
}

boost::system::error_code TimedTcpStream::waitToSend() {
  return waitFor(POLLOUT, -1);
}

boost::system::error_code TimedTcpStream::waitFor(short in_events, int in_timeout) {
  pollfd descriptor{m_socket.native_handle(), in_events, 0};
  TlsLibraryGate::NetworkWait wait;
  const int result = ::poll(&descriptor, 1, in_timeout);
  // Saved at once, because the gate's calls below may overwrite errno.
  const int error = errno;
  // Checked before poll's result, so a closed gate wins even when the socket is ready.
  if (wait.isClosedAfter()) {
    return TlsLibraryGate::shutDownError();
  }
  // An interrupted wait, a time that ran out or an error on the socket: the next try tells.
  if (result < 0 && error != EINTR) {
    return boost::system::error_code(error, boost::system::system_category());
  }
  return boost::system::error_code();
}

}  // namespace Raziv
