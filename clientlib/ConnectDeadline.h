// The one point in time by which a whole connect must be done. Every step of the connect (the
// ZooKeeper lookup, the TCP connect, TLS, the handshake, SASL) waits only for what is left of
// it, so that the steps together never take longer than the connect time-out.
#ifndef RAZIV_CONNECTDEADLINE_H
#define RAZIV_CONNECTDEADLINE_H

#include <algorithm>
#include <chrono>

#include "TimedReceive.h"

namespace Raziv {

class ConnectDeadline {
 public:
  typedef std::chrono::steady_clock clock;

  /// No limit.
  ConnectDeadline() = default;

  /// in_seconds from now; 0 or less: no limit.
  static ConnectDeadline after(int32_t in_seconds) {
    ConnectDeadline deadline;
    if (in_seconds > 0) {
      deadline.m_bounded = true;
      deadline.m_at = clock::now() + std::chrono::seconds(in_seconds);
    }
    return deadline;
  }

  bool isBounded() const { return m_bounded; }
  bool hasPassed() const { return m_bounded && clock::now() >= m_at; }
  clock::time_point at() const { return m_at; }

  /// What is left, never negative; only meaningful when bounded. Rounded up, so that a wait of
  /// this long ends when hasPassed() holds and its failure is reported as the time-out it is.
  std::chrono::milliseconds remaining() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
  }

  /// The same limit for a read that waits for bytes.
  ReadWait readWait() const {
    return m_bounded ? ReadWait{ReadWait::UNTIL, m_at} : ReadWait::forever();
  }

 private:
  bool m_bounded = false;
  clock::time_point m_at;
};

}  // namespace Raziv

#endif  // RAZIV_CONNECTDEADLINE_H
