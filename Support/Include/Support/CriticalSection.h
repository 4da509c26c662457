// A recursive mutual-exclusion lock and the scoped guard through which every caller holds it.
#ifndef QUARN_SUPPORT_CRITICALSECTION_H
#define QUARN_SUPPORT_CRITICALSECTION_H

#include <pthread.h>

#include <atomic>

namespace Quarn {
namespace Support {

/// A recursive mutex: the holder may lock it again; it becomes free after as many unlocks as
/// locks. Recursion is needed because several components call their own public, locking
/// operations while already holding their lock.
///
/// Some of these locks are taken on every call of the application (a statement's on every
/// SQLFetch and SQLGetData), so the recursion is counted here, inline, over a plain system
/// mutex: a nested lock costs no call, and the outer one the plain mutex's fast path instead of
/// the recursive mutex's bookkeeping.
class CriticalSection
{
public:
    /// Creates the mutex; aborts the process when the system refuses.
    CriticalSection();

    virtual ~CriticalSection();

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Blocks until the calling thread holds the lock.
    void Lock() const
    {
        const void* self = CurrentThread();
        // Only the holder can find itself here: a relaxed load tells it from everyone else.
        if (self == m_holder.load(std::memory_order_relaxed))
        {
            ++m_depth;
            return;
        }
        pthread_mutex_lock(&m_mutex);
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    /// Releases one level of the calling thread's hold; does nothing for a thread that does not
    /// hold the lock.
    void Unlock() const
    {
        if (CurrentThread() != m_holder.load(std::memory_order_relaxed))
            return;
        if (0 != --m_depth)
            return;
        m_holder.store(nullptr, std::memory_order_relaxed);
        pthread_mutex_unlock(&m_mutex);
    }

protected:
    /// The system mutex, for the condition variable built on this lock.
    pthread_mutex_t* GetMutex() const { return &m_mutex; }

    /// Around a condition variable's wait, which gives the system mutex up and takes it back:
    /// LeaveHold before it returns the hold's depth, ResumeHold after it takes the hold back.
    unsigned int LeaveHold() const
    {
        const unsigned int depth = m_depth;
        m_depth = 0;
        m_holder.store(nullptr, std::memory_order_relaxed);
        return depth;
    }

    void ResumeHold(unsigned int in_depth) const
    {
        m_holder.store(CurrentThread(), std::memory_order_relaxed);
        m_depth = in_depth;
    }

private:
    // Identifies the calling thread among the living ones.
    static const void* CurrentThread()
    {
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
        return __builtin_thread_pointer();
#else
        return reinterpret_cast<const void*>(pthread_self());
#endif
    }

    mutable pthread_mutex_t m_mutex;

    // The holding thread, or null. Written only by the holder, under the mutex.
    mutable std::atomic<const void*> m_holder{nullptr};

    // The holder's count of locks; read and written only by the holder.
    mutable unsigned int m_depth = 0;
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
