/*
 * Lets query streams block on one condition variable until an acknowledgement, a delay, a
 * cancellation or the end of the connection releases them. expect() stores an unacknowledged
 * entry, acknowledge() marks it, and waitForAck() removes it when it returns. The cancelled flags
 * belong to the callers, so whoever sets one must call wake() afterwards.
 */
#include "StreamHub.h"

namespace Raziv::TestServer {

void StreamHub::expect(int32_t in_coordinationId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_expected[in_coordinationId] = false;
}

void StreamHub::acknowledge(int32_t in_coordinationId) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Acknowledgements nobody waits for (of a final result, or stray ones) are dropped.
    auto it = m_expected.find(in_coordinationId);
    if (it == m_expected.end()) {
      return;
    }
    it->second = true;
  }
  m_cv.notify_all();
}

void StreamHub::close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_cv.notify_all();
}

bool StreamHub::isClosed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closed;
}

void StreamHub::wake() {
  // Taking the lock orders the waker's flag before a waiter's next look at it.
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_cv.notify_all();
}

StreamHub::Outcome StreamHub::waitForAck(int32_t in_coordinationId,
                                         const std::atomic<bool>& in_cancelled) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Outcome outcome = Outcome::DONE;
  m_cv.wait(lock, [&] {
    // Closing is tested before cancellation, so CLOSED wins when both hold.
    if (m_closed) {
      outcome = Outcome::CLOSED;
      return true;
    }
    if (in_cancelled.load()) {
      outcome = Outcome::CANCELLED;
      return true;
    }
    auto it = m_expected.find(in_coordinationId);
    // An id without an entry counts as acknowledged, so a wait without an earlier expect() returns
    // DONE at once.
    return it == m_expected.end() || it->second;
  });
  // Erased on each outcome, so a late acknowledgement finds no entry and is dropped.
  m_expected.erase(in_coordinationId);
  return outcome;
}

StreamHub::Outcome StreamHub::sleep(std::chrono::milliseconds in_duration,
                                    const std::atomic<bool>& in_cancelled) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Outcome outcome = Outcome::DONE;
  m_cv.wait_for(lock, in_duration, [&] {
    if (m_closed) {
      outcome = Outcome::CLOSED;
      return true;
    }
    if (in_cancelled.load()) {
      outcome = Outcome::CANCELLED;
      return true;
    }
    // Never satisfied by time itself: when wait_for() runs out, outcome is still DONE.
    return false;
  });
  return outcome;
}

}  // namespace Raziv::TestServer
