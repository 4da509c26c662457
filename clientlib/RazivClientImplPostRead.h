// RazivClientImpl::postRead: the one way the listener posts a read, shared by the plain and the
// security layer's read paths.
#ifndef RAZIV_RAZIVCLIENTIMPLPOSTREAD_H
#define RAZIV_RAZIVCLIENTIMPLPOSTREAD_H

#include <mutex>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "RazivClientImpl.h"

namespace Raziv {

template <typename Handler>
RazivClientImpl::ReadPost RazivClientImpl::postRead(const boost::asio::mutable_buffers_1& in_buffer,
                                                    Handler in_handler) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      if (!m_pChannel || m_pChannel->getSocketStream() == nullptr) {
        return ReadPost::NO_CHANNEL;
      }
      // The stream's handler is made from a copy: a post that failed may have used up what it
      // was given, and the second attempt needs the handler whole.
      m_pChannel->getSocketStream()->asyncRead(in_buffer, in_handler);
      return ReadPost::POSTED;
    } catch (...) {
      // Room for the read that every answer on the connection waits for.
      releaseFailureReserve();
    }
  }
  return ReadPost::SHORT_OF_MEMORY;
}

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTIMPLPOSTREAD_H
