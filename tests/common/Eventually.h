// Polling for a condition that another thread or process makes true.
#ifndef QUARN_TESTS_COMMON_EVENTUALLY_H
#define QUARN_TESTS_COMMON_EVENTUALLY_H

#include <chrono>
#include <functional>
#include <thread>

namespace QuarnTest {

// Polls until the condition holds or the time-out passes; answers whether it held. The bound
// ends only a wait that would never end: a loaded machine may take seconds.
inline bool eventually(const std::function<bool()>& in_condition,
                       std::chrono::milliseconds in_timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + in_timeout;
  while (!in_condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace QuarnTest

#endif
