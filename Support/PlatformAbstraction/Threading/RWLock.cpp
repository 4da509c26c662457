/*
 * Wraps a pthread read-write lock: many readers or one writer at a time. Failure to create it
 * throws, while an error in a blocking acquire or a release aborts, so callers have no result to
 * check.
 */
#include "Support/RWLock.h"

#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <cerrno>
#include <new>

namespace Quarn {
namespace Support {

RWLock::RWLock()
{
    const int res = pthread_rwlock_init(&m_rwLock, nullptr);
    if (0 != res)
    {
        // The pthread calls return their error instead of setting errno, so it is stored there
        // before the trace.
        errno = res;
        QUARN_TRACE(1, "pthread_rwlock_init() failed:");
        QUARN_THROW(std::bad_alloc());
    }
}

// No thread may still hold the lock here.
RWLock::~RWLock()
{
    const int res = pthread_rwlock_destroy(&m_rwLock);
    if (0 != res)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "pthread_rwlock_destroy() failed with %d",
                           static_cast<long>(res));
}

void RWLock::AcquireRead() const
{
    const int res = pthread_rwlock_rdlock(&m_rwLock);
    if (0 != res)
        quarn_abort(__func__, __FILE__, __LINE__, "pthread_rwlock_rdlock() failed with %d", res);
}

void RWLock::ReleaseRead() const
{
    const int res = pthread_rwlock_unlock(&m_rwLock);
    if (0 != res)
        quarn_abort(__func__, __FILE__, __LINE__, "pthread_rwlock_unlock() failed with %d", res);
}

void RWLock::AcquireWrite() const
{
    const int res = pthread_rwlock_wrlock(&m_rwLock);
    if (0 != res)
        quarn_abort(__func__, __FILE__, __LINE__, "pthread_rwlock_wrlock() failed with %d", res);
}

// Does not wait: false means the lock was not taken, so ReleaseWrite() must follow only a true
// result.
bool RWLock::TryAcquireWrite() const
{
    return 0 == pthread_rwlock_trywrlock(&m_rwLock);
}

void RWLock::ReleaseWrite() const
{
    const int res = pthread_rwlock_unlock(&m_rwLock);
    if (0 != res)
        quarn_abort(__func__, __FILE__, __LINE__, "pthread_rwlock_unlock() failed with %d", res);
}

}  // namespace Support
}  // namespace Quarn
