#include "CInterface/CInterfaceStatics.h"

namespace Quarn {
namespace ODBC {

// Defined in this order so that the marker, built after the lock, is destroyed before it.
Support::CriticalSection CInterfaceStatics::s_criticalSection;
bool CInterfaceStatics::s_staticDestructorsHaveRun = false;

namespace {
NoticeStaticDestructorsRunning s_noticeStaticDestructorsRunning;
}

NoticeStaticDestructorsRunning::~NoticeStaticDestructorsRunning()
{
    CInterfaceStatics::s_staticDestructorsHaveRun = true;
}

}
}
