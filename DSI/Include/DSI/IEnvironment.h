// One ODBC environment as the ODBC layer sees it: its properties, its driver and the
// connections it makes.
#ifndef QUARN_DSI_IENVIRONMENT_H
#define QUARN_DSI_IENVIRONMENT_H

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/IWarningSource.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/ILogger.h"
#include "Support/Security/ICredentials.h"

namespace Quarn {
namespace DSI {

class IConnection;
class IDriver;

class IEnvironment : public IWarningSource {
public:
    // A new connection owned by the caller.
    virtual Support::AutoPtr<IConnection> CreateConnection() = 0;

    // The same for a caller that authenticates through the driver's credential factory.
    virtual Support::AutoPtr<IConnection>
    CreateConnection(Support::ICredentials* in_credentials) = 0;

    virtual Support::ILogger* GetLog() = 0;

    virtual IDriver* GetParentDriver() = 0;

    // Lends the property's value; a key that is not stored throws DSIException
    // ("DSIEnvPropNotFound").
    virtual Support::AttributeData* GetProperty(DSIEnvPropertyKey in_key) = 0;

    // Takes ownership of in_value.
    virtual void SetProperty(DSIEnvPropertyKey in_key, Support::AttributeData* in_value) = 0;
};

}
}

#endif
