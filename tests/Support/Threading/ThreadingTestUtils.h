// Small helpers for the threading tests, built on the standard library's own primitives so that
// they do not depend on the classes under test.
#ifndef QUARN_TESTS_THREADINGTESTUTILS_H
#define QUARN_TESTS_THREADINGTESTUTILS_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace ThreadingTest {

// A one-shot event: Set() once, Wait() blocks until then.
class Event
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isSet = true;
        m_condition.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_isSet; });
    }

    // False when the event was not set within the time.
    bool WaitFor(std::chrono::milliseconds in_timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, in_timeout, [this] { return m_isSet; });
    }

    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_isSet;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_isSet = false;
};

// Polls a condition until it holds or the time runs out.
inline bool WaitUntil(const std::function<bool()>& in_condition,
                      std::chrono::milliseconds in_timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + in_timeout;
    while (!in_condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the body on another thread; a hang is reported and ends the process at once, since a
// blocked thread cannot be joined.
inline void RunWithDeadline(const std::function<void()>& in_body, std::chrono::seconds in_limit,
                            const char* in_what)
{
    std::packaged_task<void()> task(in_body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (std::future_status::ready != done.wait_for(in_limit))
    {
        std::fprintf(stderr, "HANG: %s did not finish in %lld s\n", in_what,
                     static_cast<long long>(in_limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    runner.join();
    done.get();
}

} // namespace ThreadingTest

#endif
