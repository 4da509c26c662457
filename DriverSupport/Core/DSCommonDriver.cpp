/*
 * Hands the caller its own newly created DSODBCSemantics, held through the general
 * DSI::ODBCSemantics type.
 */
#include "DriverSupport/DSCommonDriver.h"

#include "DriverSupport/DSODBCSemantics.h"

namespace Quarn {
namespace DriverSupport {

Support::AutoPtr<DSI::ODBCSemantics> DSCommonDriver::CreateODBCSemantics()
{
    return Support::AutoPtr<DSI::ODBCSemantics>(new DSODBCSemantics());
}

}
}
