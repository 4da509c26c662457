// The process-wide state of the exported functions' unit that lives from load to exit.
#ifndef QUARN_ODBC_CINTERFACESTATICS_H
#define QUARN_ODBC_CINTERFACESTATICS_H

#include "Support/ForkGuardedCriticalSection.h"

#include <atomic>

namespace Quarn {
namespace ODBC {

// The life of the driver as the exports see it.
enum DriverState : int
{
    // At load, and again once the last environment is freed.
    DRIVER_NOT_INITIALIZED = 0,
    // From the first successful environment allocation.
    DRIVER_INITIALIZED = 1,
    // Set by the exit hook; final.
    DRIVER_DESTROYED = 2
};

class CInterfaceStatics {
public:
    CInterfaceStatics() = delete;

    // Serialises the allocation and release of environments. Never destroyed: an application
    // may free and allocate environments in its exit handlers and static destructors.
    static Support::ForkGuardedCriticalSection& s_criticalSection;

    // A DriverState. Written under s_criticalSection or by the exit hook, read by every export
    // without a lock.
    static std::atomic<int> s_driverState;

    // Relaxed reporting during unload: releases and disconnects called while the driver is
    // not initialised succeed silently. Read from the settings with the first environment.
    static std::atomic<bool> s_fakeCleanupDuringStaticDestruction;
};

// The exit hook: from process exit on, every export refuses.
void MarkDriverDestroyed();

}
}

#endif
