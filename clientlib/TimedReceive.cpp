/*
 * Each pass tries a non-blocking recv first and polls only when nothing has arrived, so bytes
 * already there are returned even if the deadline has passed. A poll that ends without a hard
 * error leads back to recv, which alone decides the result.
 */
#include "TimedReceive.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Raziv {

size_t receiveWithin(int in_handle, void* out_buffer, size_t in_size, const ReadWait& in_wait,
                     boost::system::error_code& out_error) {
  for (;;) {
    const ssize_t count = ::recv(in_handle, out_buffer, in_size, MSG_DONTWAIT);
    if (count > 0) {
      out_error.clear();
      return static_cast<size_t>(count);
    }
    if (count == 0) {
      // A count of 0 means the end of the stream only if bytes were asked for; a request for 0
      // bytes succeeds with 0.
      out_error = in_size == 0 ? boost::system::error_code() : boost::asio::error::eof;
      return 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      out_error.assign(errno, boost::system::system_category());
      return 0;
    }
    if (errno == EINTR) {
      continue;
    }
    int wait = -1;
    if (in_wait.kind == ReadWait::NOT_AT_ALL) {
      out_error = boost::asio::error::would_block;
      return 0;
    }
    if (in_wait.kind == ReadWait::UNTIL) {
      // The cast drops fractions: 2.7 ms left becomes 2 and poll gets 3, while 0.4 ms becomes 0
      // and times out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          in_wait.deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        out_error = boost::asio::error::timed_out;
        return 0;
      }
      // Rounded up, so that the wait never ends just before the deadline and spins.
      wait = static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX));
    }
    pollfd descriptor{in_handle, POLLIN, 0};
    if (::poll(&descriptor, 1, wait) < 0 && errno != EINTR) {
      out_error.assign(errno, boost::system::system_category());
      return 0;
    }
  }
}

}  // namespace Raziv
