/*
 * Links the driver to its connections: it is built with the driver's pointer, and CreateConnection
 * passes this environment on to each new connection.
 */
#include "DSII/DREnvironment.h"

#include "Core/DRConnection.h"
#include "DRShared.h"
#include "DSII/DRConstants.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Orvan {

namespace {

const char ENVIRONMENT_CLASS[] = "DREnvironment";

}

DREnvironment::DREnvironment(DSI::IDriver* in_driver)
    : DSIEnvironment(in_driver)
{
    TraceEntrance(GetLog(), ENVIRONMENT_CLASS, "DREnvironment");
}

DREnvironment::~DREnvironment() {}

Support::AutoPtr<DSI::IConnection> DREnvironment::CreateConnection()
{
    TraceEntrance(GetLog(), ENVIRONMENT_CLASS, "CreateConnection");
    // Ownership of the new connection goes to the caller through the AutoPtr.
    return Support::AutoPtr<DSI::IConnection>(new DRConnection(this));
}

}
}
