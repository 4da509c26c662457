#include "CInterface/CInterfaceStatics.h"

#include "Support/ForkGuardLocks.h"

namespace Quarn {
namespace ODBC {

// Defined in this order so that the marker, built after the lock, is destroyed before it.
Support::CriticalSection CInterfaceStatics::s_criticalSection;
bool CInterfaceStatics::s_staticDestructorsHaveRun = false;
std::atomic<int> CInterfaceStatics::s_driverState{DRIVER_NOT_INITIALIZED};
std::atomic<bool> CInterfaceStatics::s_fakeCleanupDuringStaticDestruction{false};

namespace {
NoticeStaticDestructorsRunning s_noticeStaticDestructorsRunning;
[[maybe_unused]] const bool s_isLockForkGuarded =
    Raziv::ForkGuard::guard(CInterfaceStatics::s_criticalSection);
}

NoticeStaticDestructorsRunning::~NoticeStaticDestructorsRunning()
{
    CInterfaceStatics::s_staticDestructorsHaveRun = true;
}

void MarkDriverDestroyed()
{
    CInterfaceStatics::s_driverState = DRIVER_DESTROYED;
}

}
}
