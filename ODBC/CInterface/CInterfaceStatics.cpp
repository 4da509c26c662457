/*
 * Defines the one lock, driver state and unload flag that the exports share; the state starts as
 * not initialised and the exit hook moves it to destroyed.
 */
#include "CInterface/CInterfaceStatics.h"

#include "Support/NeverDestroyed.h"

namespace Quarn {
namespace ODBC {

namespace {
Support::NeverDestroyed<Support::ForkGuardedCriticalSection> s_exportsLock("CInterfaceStatics");
}

Support::ForkGuardedCriticalSection& CInterfaceStatics::s_criticalSection = s_exportsLock.Get();
std::atomic<int> CInterfaceStatics::s_driverState{DRIVER_NOT_INITIALIZED};
std::atomic<bool> CInterfaceStatics::s_fakeCleanupDuringStaticDestruction{false};

void MarkDriverDestroyed()
{
    CInterfaceStatics::s_driverState = DRIVER_DESTROYED;
}

}
}
