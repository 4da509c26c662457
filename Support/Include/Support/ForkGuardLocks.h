// Lets the process's fork guard (raziv/ForkGuard.h) take the driver's own lock types before a
// fork and give them back after it, in the parent and in the child.
#ifndef QUARN_SUPPORT_FORKGUARDLOCKS_H
#define QUARN_SUPPORT_FORKGUARDLOCKS_H

#include "Support/CriticalSection.h"
#include "Support/RWLock.h"
#include "raziv/ForkGuard.h"

#include <new>

namespace Raziv {

template <>
struct ForkGuardLockOps<Quarn::Support::CriticalSection> {
    static bool tryTake(void* io_lock)
    {
        return static_cast<const Quarn::Support::CriticalSection*>(io_lock)->TryLock();
    }
    static void release(void* io_lock)
    {
        static_cast<const Quarn::Support::CriticalSection*>(io_lock)->Unlock();
    }
    static void releaseInChild(void* io_lock) { release(io_lock); }
};

// Taken for writing: no reader or writer is inside when the process forks. The system's lock
// knows its writer by thread id, which the child's thread does not share: the child makes it anew.
template <>
struct ForkGuardLockOps<Quarn::Support::RWLock> {
    static bool tryTake(void* io_lock)
    {
        return static_cast<const Quarn::Support::RWLock*>(io_lock)->TryAcquireWrite();
    }
    static void release(void* io_lock)
    {
        static_cast<const Quarn::Support::RWLock*>(io_lock)->ReleaseWrite();
    }
    static void releaseInChild(void* io_lock) { new (io_lock) Quarn::Support::RWLock(); }
};

}

#endif
