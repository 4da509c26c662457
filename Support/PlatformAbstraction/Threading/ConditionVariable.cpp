#include "Support/ConditionVariable.h"

#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

namespace Quarn {
namespace Support {

ConditionVariable::ConditionVariable() : m_waiters(0), m_pendingNotifications(0)
{
    if (0 != pthread_cond_init(&m_condVariable, nullptr))
    {
        QUARN_TRACE(1, "pthread_cond_init() failed:");
        QUARN_THROW(std::bad_alloc());
    }
}

ConditionVariable::~ConditionVariable()
{
    QUARN_ASSERT(!pthread_cond_destroy(&m_condVariable));
}

void ConditionVariable::ConsumeNotification() const
{
    --m_pendingNotifications;
    --m_waiters;
}

void ConditionVariable::Wait() const
{
    ++m_waiters;
    do
    {
        const unsigned int depth = LeaveHold();
        const int res = pthread_cond_wait(&m_condVariable, GetMutex());
        ResumeHold(depth);
        if (0 != res)
        {
            quarn_abort(__func__, __FILE__, __LINE__, "pthread_cond_wait() failed: (%d) %s", res,
                        quarn_strerror(res).c_str());
        }
    } while (0 == m_pendingNotifications);
    ConsumeNotification();
}

bool ConditionVariable::Wait(unsigned int in_milliseconds) const
{
    if (0 == in_milliseconds)
    {
        Wait();
        return true;
    }

    ++m_waiters;

    // One absolute wall-clock deadline for the whole wait, however often it is woken.
    struct timeval now;
    gettimeofday(&now, nullptr);
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(in_milliseconds % 1000) * 1000000u +
                                      static_cast<std::uint64_t>(now.tv_usec) * 1000u;
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(in_milliseconds / 1000) +
                      static_cast<time_t>(nanoseconds / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);

    for (;;)
    {
        const unsigned int depth = LeaveHold();
        const int res = pthread_cond_timedwait(&m_condVariable, GetMutex(), &deadline);
        ResumeHold(depth);
        if (0 != res && ETIMEDOUT != res)
        {
            quarn_abort(__func__, __FILE__, __LINE__, "pthread_cond_timedwait() failed: (%d) %s",
                        res, quarn_strerror(res).c_str());
        }
        if (0 != m_pendingNotifications)
        {
            // Also on a time-out: a notification that arrived just before it was meant for a
            // waiter; left pending, it would let a later waiter through without a notification.
            ConsumeNotification();
            return true;
        }
        if (ETIMEDOUT == res)
        {
            --m_waiters;
            return false;
        }
    }
}

void ConditionVariable::Notify() const
{
    if (m_pendingNotifications < m_waiters)
        ++m_pendingNotifications;
    QUARN_ASSERT(!pthread_cond_signal(&m_condVariable));
}

void ConditionVariable::NotifyAll() const
{
    // Under the lock the waiters are counted: with none, there is nobody to wake (every
    // synchronous call ends with a NotifyAll).
    if (0 == m_waiters)
        return;
    m_pendingNotifications = m_waiters;
    QUARN_ASSERT(!pthread_cond_broadcast(&m_condVariable));
}

} // namespace Support
} // namespace Quarn
