// Time a connection has spent waiting for the server. It runs only while a read is in flight,
// so time the client spends in its own listeners (a slow consumer, the receive budget) does not
// use up the time-outs of the requests waiting on that connection.
#ifndef RAZIV_WAITCLOCK_H
#define RAZIV_WAITCLOCK_H

#include <chrono>

namespace Raziv {

class WaitClock {
 public:
  typedef std::chrono::steady_clock::duration duration;

  void start() {
    if (!m_running) {
      m_since = std::chrono::steady_clock::now();
      m_running = true;
    }
  }

  void stop() {
    if (m_running) {
      m_elapsed += std::chrono::steady_clock::now() - m_since;
      m_running = false;
    }
  }

  duration now() const {
    return m_running ? m_elapsed + (std::chrono::steady_clock::now() - m_since) : m_elapsed;
  }

 private:
  duration m_elapsed{};
  std::chrono::steady_clock::time_point m_since;
  bool m_running = false;
};

}  // namespace Raziv

#endif  // RAZIV_WAITCLOCK_H
