// Defines pthread_cond_wait in the test program, which takes precedence over the system's. While
// enabled it waits at most a millisecond and then returns as if woken: a legal spurious wake-up.
#include "SpuriousWakeups.h"

#include "RealCondWait.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<bool> g_enabled(false);
std::atomic<long> g_count(0);

} // namespace

extern "C" int pthread_cond_wait(pthread_cond_t* io_condition, pthread_mutex_t* io_mutex)
{
    if (!g_enabled.load(std::memory_order_relaxed))
        return RealCondWait()(io_condition, io_mutex);

    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 1000000;
    if (deadline.tv_nsec >= 1000000000)
    {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    const int res = pthread_cond_timedwait(io_condition, io_mutex, &deadline);
    if (ETIMEDOUT == res)
    {
        g_count.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return res;
}

namespace SpuriousWakeups {

void Enable()
{
    RealCondWait();
    g_enabled = true;
}

void Disable()
{
    g_enabled = false;
}

long Count()
{
    return g_count;
}

} // namespace SpuriousWakeups
