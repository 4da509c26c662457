// The common driver of the driver-support layer: the DSI driver with the driver-support ODBC
// policy.
#ifndef QUARN_DRIVERSUPPORT_DSCOMMONDRIVER_H
#define QUARN_DRIVERSUPPORT_DSCOMMONDRIVER_H

#include "DSI/DSIDriver.h"

namespace Quarn {
namespace DriverSupport {

class DSCommonDriver : public DSI::DSIDriver {
public:
    // A new DSODBCSemantics, owned by the caller.
    Support::AutoPtr<DSI::ODBCSemantics> CreateODBCSemantics() override;
};

}
}

#endif
