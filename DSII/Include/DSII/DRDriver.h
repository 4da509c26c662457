// The Raziv driver: the DSI driver with the Raziv driver's properties, messages and log.
#ifndef QUARN_DSII_DRDRIVER_H
#define QUARN_DSII_DRDRIVER_H

#include "DriverSupport/DSCommonDriver.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace Orvan {

class DRDriver : public DriverSupport::DSCommonDriver {
public:
    // Sets the driver properties from the names and the settings file, and registers the
    // driver's message files; in_vendorName, when not empty, brands the diagnostic texts.
    DRDriver(const Support::quarn_wstring& in_vendorName,
             const Support::quarn_wstring& in_driverName);
    ~DRDriver() override;

    // A new DREnvironment, owned by the caller.
    Support::AutoPtr<DSI::IEnvironment> CreateEnvironment() override;

    // The driver's own log, named after the product.
    Support::ILogger* GetDriverLog() override;

private:
    void SetDriverPropertyValues(const Support::quarn_wstring& in_driverName);

    Support::AutoPtr<Support::ILogger> m_driverLog;
};

}
}

#endif
