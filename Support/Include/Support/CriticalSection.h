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
class CriticalSection {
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
        if (nullptr != m_lender)
            m_lender->BeforeTake();
        pthread_mutex_lock(&m_mutex);
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    /// Takes the lock unless another thread holds it; true when the calling thread holds it now.
    /// Not for a lock with a lender.
    bool TryLock() const
    {
        const void* self = CurrentThread();
        if (self == m_holder.load(std::memory_order_relaxed))
        {
            ++m_depth;
            return true;
        }
        if (0 != pthread_mutex_trylock(&m_mutex))
            return false;
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    /// Releases one level of the calling thread's hold; does nothing for a thread that does not
    /// hold the lock.
    void Unlock() const
    {
        if (CurrentThread() != m_holder.load(std::memory_order_relaxed))
            return;
        if (0 != --m_depth)
            return;
        if (m_isLent)
        {
            // A lent hold ends only with EndLentHold.
            m_depth = 1;
            return;
        }
        m_holder.store(nullptr, std::memory_order_relaxed);
        // Nothing of the object is touched after the unlock: another thread may destroy it
        // as soon as it can take the lock.
        if (nullptr != m_lender)
            m_lender->AfterRelease();
        pthread_mutex_unlock(&m_mutex);
    }

    /// A lock can be lent: an owner that already excludes every other taker (see Lender) lets
    /// one thread hold the lock without taking the system mutex, which saves that thread two
    /// atomic read-modify-writes on a road taken once per call.
    class Lender {
    public:
        /// Before a thread that does not hold the lock takes the system mutex: waits until no
        /// hold is lent, and keeps new ones from being lent until AfterRelease.
        virtual void BeforeTake() = 0;

        /// When such a thread gives its hold up, right before it gives the system mutex back.
        virtual void AfterRelease() = 0;

    protected:
        ~Lender() = default;
    };

    /// Set once, before the lock is used by more than one thread.
    void SetLender(Lender* in_lender) { m_lender = in_lender; }

    /// On the thread the lender lends the lock to, once the lender has made sure that nobody
    /// holds or awaits it: the thread holds the lock once, as if it had locked it.
    void AdoptLentHold() const
    {
        ResumeHold(1);
        m_isLent = true;
    }

    /// On the same thread, before the lender takes the loan back; the lock must be held once.
    void EndLentHold() const
    {
        m_isLent = false;
        LeaveHold();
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

    // The holding thread, or null. Written only by the holder: under the mutex, or while the
    // lender keeps every other taker out.
    mutable std::atomic<const void*> m_holder{nullptr};

    // The holder's count of locks; read and written only by the holder.
    mutable unsigned int m_depth = 0;

    // Whether the holder's hold is lent (it has not taken m_mutex); only the holder reads it.
    mutable bool m_isLent = false;

    // Null unless the lock can be lent.
    Lender* m_lender = nullptr;
};

/// Holds a CriticalSection (or a ConditionVariable) for the guard's scope.
class CriticalSectionGuard {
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

}  // namespace Support
}  // namespace Quarn

#endif
