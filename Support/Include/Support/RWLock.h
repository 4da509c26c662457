// A reader-writer lock.
#ifndef QUARN_SUPPORT_RWLOCK_H
#define QUARN_SUPPORT_RWLOCK_H

#include <pthread.h>

namespace Quarn {
namespace Support {

/// Many readers or one writer; every acquisition blocks without a time limit.
class RWLock {
public:
    /// Throws std::bad_alloc when the system cannot create the lock.
    RWLock();

    ~RWLock();

    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    void AcquireRead() const;
    void ReleaseRead() const;
    void AcquireWrite() const;
    /// Takes the lock for writing unless someone holds it; true when it was taken.
    bool TryAcquireWrite() const;
    void ReleaseWrite() const;

private:
    mutable pthread_rwlock_t m_rwLock;
};

}  // namespace Support
}  // namespace Quarn

#endif
