// A condition variable that is also the lock guarding its condition, with counted notifications.
#ifndef QUARN_SUPPORT_CONDITIONVARIABLE_H
#define QUARN_SUPPORT_CONDITIONVARIABLE_H

#include "Support/CriticalSection.h"

namespace Quarn {
namespace Support {

/// A notification is a token handed to one waiter when it is issued: Notify() gives one to the
/// longest-waiting thread that has none, NotifyAll() gives one to every current waiter, and a
/// wait ends only with its own token, so callers never see spurious wake-ups and a thread that
/// starts waiting after a notification can never take it from a thread it was given to.
///
/// The object is its own lock: the caller holds it (through CriticalSectionGuard) around every
/// call of Wait, Notify and NotifyAll, and may use it as the plain lock of its own state.
class ConditionVariable : public CriticalSection {
public:
    ConditionVariable();

    ~ConditionVariable() override;

    /// Blocks until a notification is consumed.
    void Wait() const;

    /// Blocks until a notification is consumed (true) or in_milliseconds pass (false); 0 waits
    /// without a limit. A notification given to the waiter before it takes the lock back after
    /// its time ran out is consumed and the wait reports true, so no token is lost.
    bool Wait(unsigned int in_milliseconds) const;

    /// Gives a token to the longest-waiting thread without one, if any, and wakes it.
    void Notify() const;

    /// Gives a token to every current waiter and wakes them all.
    void NotifyAll() const;

private:
    // A thread inside a wait, on that thread's stack.
    struct Waiter;

    // Waits until the waiter holds a token, or until the absolute in_deadline (null: no limit).
    bool WaitForToken(const struct timespec* in_deadline) const;

    // Hands the oldest waiter without a token its token and wakes it.
    void NotifyFirst() const;

    // The waiters without a token, oldest first; only the lock's holder reads or changes them.
    mutable Waiter* m_first = nullptr;
    mutable Waiter* m_last = nullptr;
};

}  // namespace Support
}  // namespace Quarn

#endif
