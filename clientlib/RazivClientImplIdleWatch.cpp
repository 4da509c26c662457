// Seeing at once that the server closed or reset an idle link. Between requests the connection
// posts no read (reading ahead would take room no consumer made), so without this the close
// would be found only by the next request or heartbeat, and a pool would hand the connection
// out as alive. A readiness wait on the TCP socket consumes nothing and costs a live connection
// nothing on its way: it is begun when the read loop goes idle, not per frame.
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <exception>
#include <mutex>
#include <new>

#include "Channel.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

namespace {

enum class LinkLook {
  QUIET,  // nothing to read: a read took the bytes that woke the wait
  BYTES,  // bytes wait to be read
  ENDED,  // end of stream or an error, in out_error
};

// Looks at the socket without taking anything from it. Under TLS the bytes may be the server's
// close alert; the end of stream then follows them, and a read finds both.
LinkLook lookAtLink(int in_descriptor, boost::system::error_code& out_error) {
  char byte = 0;
  ssize_t count = 0;
  do {
    count = ::recv(in_descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  if (count > 0) {
    return LinkLook::BYTES;
  }
  if (count == 0) {
    out_error = boost::asio::error::eof;
    return LinkLook::ENDED;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    return LinkLook::QUIET;
  }
  out_error = boost::system::error_code(errno, boost::system::system_category());
  return LinkLook::ENDED;
}

}  // namespace

bool RazivClientImpl::startIdleWatch() noexcept {
  try {
    // Begun before the listener runs, where every later wait is begun: the TLS stream's own
    // waits on the socket are begun there, without the channel's lock.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    watchIdleLinkLocked();
    return m_isIdleWatched.load();
  } catch (...) {
    return false;  // the link is read at the next request or beat, as before
  }
}

void RazivClientImpl::watchIdleLinkLocked() {
  if (m_isIdleWatched || m_readPosted.load() || m_pendingRequests.load() > 0 ||
      !m_bIsConnected.load()) {
    return;
  }
  const uint64_t watch = ++m_idleWatch;
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (!m_pChannel || m_pChannel->getState() != Channel::CHANNEL_CONNECTED ||
      m_pChannel->getSocketStream() == nullptr) {
    return;
  }
  try {
    // Beside a read posted later this is safe: both wait on the socket's read side, and
    // readiness completes each of them; the read's end watches again.
    m_pChannel->getInnerSocket().async_wait(
        boost::asio::ip::tcp::socket::wait_read,
        [this, watch](const boost::system::error_code& in_error) {
          idleLinkReadable(watch, in_error);
        });
    m_isIdleWatched = true;
  } catch (...) {
    // Short of memory: the link is read at the next request or beat, as before.
  }
}

void RazivClientImpl::idleLinkReadable(uint64_t in_watch,
                                       const boost::system::error_code& in_error) {
  // A cancelled or failed wait, a read posted since (it owns the socket, and its end watches
  // again), a request sent (its read follows) or this client's own shut-down: nothing to look
  // at. Most often the bytes of an answer woke the wait while its request's sender still holds
  // m_requestMutex; the watch's state is this thread's, so that costs no wait for the lock.
  const auto isOwnedElsewhere = [&] {
    return in_error || m_readPosted.load() || m_pendingRequests.load() > 0 ||
           !m_bIsConnected.load();
  };
  if (in_watch != m_idleWatch.load()) {
    return;
  }
  if (isOwnedElsewhere()) {
    m_isIdleWatched.store(false);
    return;
  }
  std::lock_guard<std::mutex> lock(m_requestMutex);
  if (in_watch != m_idleWatch.load()) {
    return;
  }
  m_isIdleWatched.store(false);
  if (isOwnedElsewhere()) {
    return;
  }
  boost::system::error_code ended;
  LinkLook look = LinkLook::QUIET;
  {
    std::lock_guard<std::mutex> channelLock(m_channelMutex);
    if (!m_pChannel || m_pChannel->getState() != Channel::CHANNEL_CONNECTED) {
      return;
    }
    look = lookAtLink(m_pChannel->getInnerSocket().native_handle(), ended);
  }
  // The client's own shut-down reads as an end too; it is no news of the server.
  if (!m_bIsConnected.load()) {
    return;
  }
  try {
    switch (look) {
      case LinkLook::QUIET:
        watchIdleLinkLocked();
        return;
      case LinkLook::BYTES:
        // Nothing awaits them: read as any frame, under the same bounds. Left unread, a TLS
        // close alert would hide the end of stream behind it until the next request.
        try {
          getNextResult();
        } catch (const std::bad_alloc&) {
          // The bytes stay for the next request's read; the link is not lost for this.
        }
        return;
      case LinkLook::ENDED:
        handleQryError(QRY_COMM_ERROR, getMessage(ERR_QRY_COMMERR, readFailureCause(ended).c_str()),
                       nullptr);
        return;
    }
  } catch (...) {
    // Too short of memory to tell it: the connection ends with the shortage instead.
    failConnectionShortOfMemoryLocked();
  }
}

}  // namespace Raziv
