// Defines pthread_cond_wait in the test program, which takes precedence over the system's; threads
// without a probe wait as usual.
#include "WakeupScript.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace {

thread_local WakeupScript::Probe* t_probe = nullptr;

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
    WakeupScript::Probe* probe = t_probe;
    if (!probe)
        return RealCondWait()(io_condition, io_mutex);

    if (1 != ++probe->m_waits)
    {
        probe->m_settled.Set();
        return RealCondWait()(io_condition, io_mutex);
    }
    if (WakeupScript::FirstWait::WakesSpuriously == probe->m_firstWait)
        return 0;

    const int res = RealCondWait()(io_condition, io_mutex);
    pthread_mutex_unlock(io_mutex);
    probe->m_woken.Set();
    probe->m_gate.Wait();
    pthread_mutex_lock(io_mutex);
    return res;
}

namespace WakeupScript {

void Attach(Probe& io_probe)
{
    RealCondWait();
    t_probe = &io_probe;
}

} // namespace WakeupScript
