#include "TimedConnect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include <cerrno>

namespace Raziv {

namespace {

// Waits until the connect under way on in_handle has ended or the deadline has passed.
void awaitConnect(int in_handle, const ConnectDeadline& in_deadline,
                  boost::system::error_code& out_error) {
  for (;;) {
    const auto left = in_deadline.remaining();
    if (left.count() <= 0) {
      out_error = boost::asio::error::timed_out;
      return;
    }
    pollfd entry{in_handle, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      out_error = boost::system::error_code(errno, boost::system::system_category());
      return;
    }
    if (ready == 0) {
      continue;  // the loop decides whether time is up
    }
    int failure = 0;
    socklen_t length = sizeof(failure);
    if (::getsockopt(in_handle, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
      failure = errno;
    }
    out_error = failure != 0 ? boost::system::error_code(failure, boost::system::system_category())
                             : boost::system::error_code();
    return;
  }
}

// Opens io_socket for in_protocol with a descriptor that is close-on-exec from its creation:
// Asio's own open leaves it inheritable, and a child that a program starts would then keep the
// server connection open, and authenticated, after the program itself is gone.
void openCloseOnExec(boost::asio::ip::tcp::socket& io_socket,
                     const boost::asio::ip::tcp& in_protocol,
                     boost::system::error_code& out_error) {
  const int handle =
      ::socket(in_protocol.family(), in_protocol.type() | SOCK_CLOEXEC, in_protocol.protocol());
  if (handle < 0) {
    out_error = boost::system::error_code(errno, boost::system::system_category());
    return;
  }
  io_socket.assign(in_protocol, handle, out_error);
  if (out_error) {
    ::close(handle);
  }
}

}  // namespace

void connectWithin(boost::asio::ip::tcp::socket& io_socket,
                   const boost::asio::ip::tcp::endpoint& in_target,
                   const ConnectDeadline& in_deadline, boost::system::error_code& out_error) {
  out_error.clear();
  if (!io_socket.is_open()) {
    openCloseOnExec(io_socket, in_target.protocol(), out_error);
    if (out_error) {
      return;
    }
  }
  if (!in_deadline.isBounded()) {
    io_socket.connect(in_target, out_error);
    return;
  }
  // Set as the I/O service's own mode, which its reads would set anyway and which it keeps: the
  // socket stays non-blocking from here on, and a write on it still waits for room as before.
  io_socket.native_non_blocking(true, out_error);
  if (out_error) {
    return;
  }
  // Asio's connect waits without bound even on a non-blocking socket: the system call is made
  // here and the wait bounded by poll.
  if (::connect(io_socket.native_handle(), in_target.data(),
                static_cast<socklen_t>(in_target.size())) != 0) {
    if (errno == EINPROGRESS || errno == EINTR) {
      awaitConnect(io_socket.native_handle(), in_deadline, out_error);
    } else {
      out_error = boost::system::error_code(errno, boost::system::system_category());
    }
  }
  if (out_error) {
    // A connect still under way would go on retrying in the kernel.
    boost::system::error_code ignored;
    io_socket.close(ignored);
  }
}

}  // namespace Raziv
