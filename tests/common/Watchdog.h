// Ends the test process when a scope is not left in time, so that a hang fails the test instead
// of stalling the run.
#ifndef QUARN_TESTS_COMMON_WATCHDOG_H
#define QUARN_TESTS_COMMON_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Quarn {
namespace Test {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds in_limit, const char* in_what = "the test")
        : m_thread([this, in_limit, in_what] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_done.wait_for(lock, in_limit, [this] { return m_isDone; }))
              {
                  std::fprintf(stderr, "watchdog: %s still running after %lld s\n", in_what,
                               static_cast<long long>(in_limit.count()));
                  std::_Exit(3);
              }
          })
    {
    }

    ~Watchdog()
    {
        Done();
        m_thread.join();
    }

    // The guarded work has ended; the watchdog stands down before the scope ends.
    void Done()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_isDone = true;
        }
        m_done.notify_all();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_isDone = false;
    std::thread m_thread;
};

}
}

#endif
