#include "CInterface/CInterfaceStatics.h"

namespace Quarn {
namespace ODBC {

// Defined in this order so that the marker, built after the lock, is destroyed before it.
Support::ForkGuardedCriticalSection CInterfaceStatics::s_criticalSection{"CInterfaceStatics"};
bool CInterfaceStatics::s_staticDestructorsHaveRun = false;
std::atomic<int> CInterfaceStatics::s_driverState{DRIVER_NOT_INITIALIZED};
std::atomic<bool> CInterfaceStatics::s_fakeCleanupDuringStaticDestruction{false};

namespace {
NoticeStaticDestructorsRunning s_noticeStaticDestructorsRunning;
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
