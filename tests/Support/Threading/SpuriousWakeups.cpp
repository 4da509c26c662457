// Defines pthread_cond_wait in the test program, which takes precedence over the system's. While
// enabled it waits at most a millisecond and then returns as if woken: a legal spurious wake-up.
#include "SpuriousWakeups.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::atomic<bool> g_enabled(false);
std::atomic<long> g_count(0);

typedef int (*CondWaitFunction)(pthread_cond_t*, pthread_mutex_t*);

CondWaitFunction RealCondWait()
{
    static CondWaitFunction s_real = [] {
        void* symbol = dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
        if (!symbol)
            symbol = dlsym(RTLD_NEXT, "pthread_cond_wait");
        if (!symbol)
        {
            std::fprintf(stderr, "pthread_cond_wait not found\n");
            std::abort();
        }
        return reinterpret_cast<CondWaitFunction>(symbol);
    }();
    return s_real;
}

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
