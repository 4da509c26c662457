#include "CInterface/ExportFrame.h"

#include "Support/ILogger.h"

#include <cstdio>

namespace Quarn {
namespace ODBC {

namespace {
// The source and the lines the refusals name; the messages predate this file's layout.
const char* const SOURCE_NAME = "CInterface/CInterface";
const int DESTROYED_LINE = 30;
const int NOT_INITIALIZED_LINE = 33;
}

bool RefuseInDriverState(const char* in_functionName, int in_state)
{
    // Nothing else is reachable here: there is no driver log and no handle to post to.
    if (DRIVER_DESTROYED == in_state)
        std::fprintf(stderr, "%s:%s:%d: Driver already destroyed!\n", SOURCE_NAME, in_functionName,
                     DESTROYED_LINE);
    else
        std::fprintf(stderr, "%s:%s:%d: Driver not yet initialized!\n", SOURCE_NAME,
                     in_functionName, NOT_INITIALIZED_LINE);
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
