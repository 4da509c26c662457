// The process-wide state of the exported functions' unit that lives from load to exit.
#ifndef QUARN_ODBC_CINTERFACESTATICS_H
#define QUARN_ODBC_CINTERFACESTATICS_H

#include "Support/CriticalSection.h"

namespace Quarn {
namespace ODBC {

class CInterfaceStatics {
public:
    CInterfaceStatics() = delete;

    // Serialises the allocation and release of environments.
    static Support::CriticalSection s_criticalSection;

    // Set at unload or exit, before s_criticalSection is destroyed; from then on no environment
    // may start the driver again.
    static bool s_staticDestructorsHaveRun;
};

// The marker whose destruction sets CInterfaceStatics::s_staticDestructorsHaveRun.
class NoticeStaticDestructorsRunning {
public:
    NoticeStaticDestructorsRunning() = default;
    ~NoticeStaticDestructorsRunning();

    NoticeStaticDestructorsRunning(const NoticeStaticDestructorsRunning&) = delete;
    NoticeStaticDestructorsRunning& operator=(const NoticeStaticDestructorsRunning&) = delete;
};

}
}

#endif
