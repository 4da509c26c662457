#include "CInterface/ExportFrame.h"

#include "CInterface/CInterfaceStatics.h"
#include "Support/ILogger.h"
#include "raziv/ThreadData.h"

#include <cstdio>

namespace Quarn {
namespace ODBC {

namespace {
// The source the refusal names; the message predates this file's name.
const char* const SOURCE_NAME = "CInterface/CInterface";
}

bool EnterCallingThread()
{
    return Raziv::ensureThreadData();
}

bool CheckDriverState(const char* in_functionName)
{
    const int state = CInterfaceStatics::s_driverState.load();
    if (DRIVER_INITIALIZED == state)
        return EnterCallingThread();
    // Nothing else is reachable here: there is no driver log and no handle to post to.
    if (DRIVER_DESTROYED == state)
        std::fprintf(stderr, "%s:%s:%d: Driver already destroyed!\n", SOURCE_NAME, in_functionName,
                     __LINE__);
    else
        std::fprintf(stderr, "%s:%s:%d: Driver not yet initialized!\n", SOURCE_NAME,
                     in_functionName, __LINE__);
    std::fflush(stderr);
    return false;
}

bool IsRelaxedRelease()
{
    return (DRIVER_INITIALIZED != CInterfaceStatics::s_driverState.load()) &&
           CInterfaceStatics::s_fakeCleanupDuringStaticDestruction.load();
}

void LogInvalidHandle(Support::ILogger* in_log, const char* in_functionName, const char* in_message)
{
    try
    {
        if (in_log)
            in_log->LogError("", "CInterface", in_functionName, "%s", in_message);
    }
    catch (...)
    {
        LogSwallowedException(in_log, "", "CInterface", in_functionName);
    }
}

}
}
