// Lets the process's fork guard (raziv/ForkGuard.h) take a process-wide CriticalSection before
// a fork and give it back after it, in the parent and in the child.
#ifndef QUARN_SUPPORT_CRITICALSECTIONFORKGUARD_H
#define QUARN_SUPPORT_CRITICALSECTIONFORKGUARD_H

#include "Support/CriticalSection.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

template <>
struct ForkGuardLockOps<Quarn::Support::CriticalSection> {
    static void take(void* io_lock) { Of(io_lock).Lock(); }
    static bool tryTake(void* io_lock) { return Of(io_lock).TryLock(); }
    static void release(void* io_lock) { Of(io_lock).Unlock(); }

private:
    static const Quarn::Support::CriticalSection& Of(void* io_lock)
    {
        return *static_cast<const Quarn::Support::CriticalSection*>(io_lock);
    }
};

}

#endif
