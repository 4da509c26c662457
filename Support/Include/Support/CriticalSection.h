// A recursive mutual-exclusion lock and the scoped guard through which every caller holds it.
#ifndef QUARN_SUPPORT_CRITICALSECTION_H
#define QUARN_SUPPORT_CRITICALSECTION_H

#include <pthread.h>

namespace Quarn {
namespace Support {

/// A recursive mutex: the holder may lock it again; it becomes free after as many unlocks as
/// locks. Recursion is needed because several components call their own public, locking
/// operations while already holding their lock.
class CriticalSection
{
public:
    /// Creates the mutex; aborts the process when the system refuses.
    CriticalSection();

    virtual ~CriticalSection();

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Blocks until the calling thread holds the lock.
    void Lock() const;

    /// Releases one level of the calling thread's hold.
    void Unlock() const;

protected:
    /// The system mutex, for the condition variable built on this lock.
    pthread_mutex_t* GetMutex() const { return &m_mutex; }

private:
    mutable pthread_mutex_t m_mutex;
};

/// Holds a CriticalSection (or a ConditionVariable) for the guard's scope.
class CriticalSectionGuard
{
public:
    explicit CriticalSectionGuard(const CriticalSection& in_criticalSection)
        : m_criticalSection(in_criticalSection)
    {
        m_criticalSection.Lock();
    }

    ~CriticalSectionGuard() { m_criticalSection.Unlock(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    const CriticalSection& m_criticalSection;
};

} // namespace Support
} // namespace Quarn

#endif
