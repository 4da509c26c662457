#include "Support/ConditionVariable.h"

#include "Support/QuarnAbort.h"
#include "Support/QuarnTrace.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace Quarn {
namespace Support {

// Each waiter sleeps on a condition of its own, so a token is given to one thread and woken on
// that thread alone: a shared count of tokens would let any thread that wakes take one, a
// thread that started waiting after the notification included, and leave the thread it was
// meant for asleep.
struct ConditionVariable::Waiter {
    Waiter() = default;
    ~Waiter() { QUARN_ASSERT(!pthread_cond_destroy(&m_condition)); }

    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Signalled only under the lock, and destroyed by its thread only once it holds the lock
    // again, so no signal can reach it after its destruction.
    pthread_cond_t m_condition = PTHREAD_COND_INITIALIZER;

    // Links among the waiters without a token; unlinked when the token is given.
    Waiter* m_previous = nullptr;
    Waiter* m_next = nullptr;

    bool m_hasToken = false;
};

ConditionVariable::ConditionVariable() = default;

ConditionVariable::~ConditionVariable() = default;

bool ConditionVariable::WaitForToken(const struct timespec* in_deadline) const
{
    Waiter self;
    self.m_previous = m_last;
    (m_last ? m_last->m_next : m_first) = &self;
    m_last = &self;

    while (!self.m_hasToken)
    {
        const unsigned int depth = LeaveHold();
        const int res = in_deadline
                            ? pthread_cond_timedwait(&self.m_condition, GetMutex(), in_deadline)
                            : pthread_cond_wait(&self.m_condition, GetMutex());
        ResumeHold(depth);
        if (0 != res && ETIMEDOUT != res)
        {
            quarn_abort(__func__, __FILE__, __LINE__, "pthread_cond_wait() failed: (%d) %s", res,
                        quarn_strerror(res).c_str());
        }
        if (ETIMEDOUT == res && !self.m_hasToken)
        {
            // Still linked: unlinked here, so that no token is ever given to a thread gone.
            (self.m_previous ? self.m_previous->m_next : m_first) = self.m_next;
            (self.m_next ? self.m_next->m_previous : m_last) = self.m_previous;
            return false;
        }
    }
    return true;
}

void ConditionVariable::Wait() const
{
    WaitForToken(nullptr);
}

bool ConditionVariable::Wait(unsigned int in_milliseconds) const
{
    if (0 == in_milliseconds)
        return WaitForToken(nullptr);

    // One absolute wall-clock deadline for the whole wait, however often it is woken.
    struct timeval now;
    gettimeofday(&now, nullptr);
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(in_milliseconds % 1000) * 1000000u +
        static_cast<std::uint64_t>(now.tv_usec) * 1000u;
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(in_milliseconds / 1000) +
                      static_cast<time_t>(nanoseconds / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    return WaitForToken(&deadline);
}

void ConditionVariable::NotifyFirst() const
{
    Waiter* waiter = m_first;
    m_first = waiter->m_next;
    (m_first ? m_first->m_previous : m_last) = nullptr;
    waiter->m_hasToken = true;
    QUARN_ASSERT(!pthread_cond_signal(&waiter->m_condition));
}

void ConditionVariable::Notify() const
{
    if (m_first)
        NotifyFirst();
}

void ConditionVariable::NotifyAll() const
{
    // With nobody waiting this is one test (every synchronous call ends with a NotifyAll).
    while (m_first)
        NotifyFirst();
}

}  // namespace Support
}  // namespace Quarn
