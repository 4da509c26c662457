// Defines pthread_cond_wait in the test program, which takes precedence over the system's; threads
// without a probe wait as usual.
#include "WakeupScript.h"

#include "RealCondWait.h"

#include <pthread.h>

namespace {

thread_local WakeupScript::Probe* t_probe = nullptr;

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
    // The gate's own wait is no wait of the script, even when the C++ library's waits come here
    // too (whether this definition is exported depends on the headers before it).
    t_probe = nullptr;
    probe->m_gate.Wait();
    t_probe = probe;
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
