// The process's one DSI driver as the ODBC layer sees it: it makes environments, answers the
// driver properties and hands out its log, message source and utility factory.
#ifndef QUARN_DSI_IDRIVER_H
#define QUARN_DSI_IDRIVER_H

#include "DSI/DSIDriverPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/ILogger.h"
#include "Support/Security/ICredentialFactory.h"
#include "Support/SharedPtr.h"
#include "Support/Thread.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class UtilityFactory;
}

namespace DSI {

class IEnvironment;
class ODBCSemantics;
class ServerSemantics;

class IDriver {
public:
    virtual ~IDriver() {}

    // A new environment owned by the caller.
    virtual Support::AutoPtr<IEnvironment> CreateEnvironment() = 0;

    // The driver's log, owned by the driver.
    virtual Support::ILogger* GetDriverLog() = 0;

    // The handler the thread pool's workers report to, or null.
    virtual Support::ThreadEventHandler GetEventHandler() = 0;

    virtual std::uint64_t GetInstanceID() = 0;

    // The driver's message source, retained for the caller; valid while the driver exists.
    virtual Support::SharedPtr<Support::IMessageSource> GetMessageSource() = 0;

    // Lends the property's value; a key that is not stored throws DSIException
    // ("DSIDriverPropNotFound").
    virtual Support::AttributeData* GetProperty(DSIDriverPropertyKey in_key) = 0;

    virtual bool IsDriverUnloading() = 0;

    // Marks the driver as unloading; never cleared.
    virtual void SetDriverUnloadingFlag() = 0;

    virtual void SetInstanceID(std::uint64_t in_instanceId) = 0;

    // A new factory of the typed-data objects, owned by the caller.
    virtual Support::AutoPtr<Support::UtilityFactory> CreateUtilityFactory() = 0;

    // A new credential factory, owned by the caller.
    virtual Support::AutoPtr<Support::ICredentialFactory> CreateCredentialFactory() = 0;

    // The directory of the driver library (lent); empty before the bootstrap sets it.
    virtual const Support::quarn_wstring& GetDriverLocation() = 0;

    // The directories where files installed beside the library are looked for, in order; by
    // default the driver location alone.
    virtual std::vector<Support::quarn_wstring> GetDriverLocations();

    // A new, plain ODBCSemantics owned by the caller.
    virtual Support::AutoPtr<ODBCSemantics> CreateODBCSemantics();

    // A new ServerSemantics that refers back to this driver, owned by the caller.
    virtual Support::AutoPtr<ServerSemantics> CreateServerSemantics();
};

}
}

#endif
