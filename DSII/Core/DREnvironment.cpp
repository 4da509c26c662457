#include "DSII/DREnvironment.h"

#include "Core/DRConnection.h"
#include "DSII/DRConstants.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Orvan {

namespace {

const char CLASS_NAME[] = "DREnvironment";

void LogEntrance(Support::ILogger* in_log, const char* in_function)
{
    QUARN_TRACE(4, "Entering function");
    if (nullptr != in_log)
        in_log->LogFunctionEntrance(DR_LOG_NAMESPACE, CLASS_NAME, in_function);
}

}

DREnvironment::DREnvironment(DSI::IDriver* in_driver) : DSIEnvironment(in_driver)
{
    LogEntrance(GetLog(), "DREnvironment");
}

DREnvironment::~DREnvironment()
{
}

Support::AutoPtr<DSI::IConnection> DREnvironment::CreateConnection()
{
    LogEntrance(GetLog(), "CreateConnection");
    return Support::AutoPtr<DSI::IConnection>(new DRConnection(this));
}

}
}
