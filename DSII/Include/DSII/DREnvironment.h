// The Raziv driver's environment: makes the driver's connections.
#ifndef QUARN_DSII_DRENVIRONMENT_H
#define QUARN_DSII_DRENVIRONMENT_H

#include "DSI/DSIEnvironment.h"

namespace Quarn {
namespace Orvan {

class DREnvironment : public DSI::DSIEnvironment {
public:
    // in_driver is not owned and must outlive the environment.
    explicit DREnvironment(DSI::IDriver* in_driver);
    ~DREnvironment() override;

    using DSI::DSIEnvironment::CreateConnection;

    // A new connection of this environment, not yet connected; owned by the caller.
    Support::AutoPtr<DSI::IConnection> CreateConnection() override;
};

}
}

#endif
