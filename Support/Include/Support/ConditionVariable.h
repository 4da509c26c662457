// A condition variable that is also the lock guarding its condition, with counted notifications.
#ifndef QUARN_SUPPORT_CONDITIONVARIABLE_H
#define QUARN_SUPPORT_CONDITIONVARIABLE_H

#include "Support/CriticalSection.h"

#include <pthread.h>

#include <cstdint>

namespace Quarn {
namespace Support {

/// A notification is a token that exactly one waiter consumes: Notify() adds a token only while
/// some thread waits without one, NotifyAll() gives one to every current waiter, and a wake-up
/// that finds no token is ignored, so callers never see spurious wake-ups.
///
/// The object is its own lock: the caller holds it (through CriticalSectionGuard) around every
/// call of Wait, Notify and NotifyAll, and may use it as the plain lock of its own state.
class ConditionVariable : public CriticalSection
{
public:
    /// Throws std::bad_alloc when the system cannot create the condition.
    ConditionVariable();

    ~ConditionVariable() override;

    /// Blocks until a notification is consumed.
    void Wait() const;

    /// Blocks until a notification is consumed (true) or in_milliseconds pass (false); 0 waits
    /// without a limit. A notification still pending when the time runs out is consumed and the
    /// wait reports true, so no token outlives the waiter it was meant for.
    bool Wait(unsigned int in_milliseconds) const;

    /// Issues one token if some waiter has none, and wakes one thread.
    void Notify() const;

    /// Issues a token to every current waiter and wakes them all.
    void NotifyAll() const;

private:
    // Consumes one pending token for a waiter leaving Wait.
    void ConsumeNotification() const;

    mutable pthread_cond_t m_condVariable;

    // Threads inside one of the waits.
    mutable std::uint32_t m_waiters;

    // Notifications issued and not yet consumed; never above m_waiters.
    mutable std::uint32_t m_pendingNotifications;
};

} // namespace Support
} // namespace Quarn

#endif
