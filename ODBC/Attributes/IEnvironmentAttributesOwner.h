// What an environment's attribute store needs of the environment that owns it.
#ifndef QUARN_ODBC_IENVIRONMENTATTRIBUTESOWNER_H
#define QUARN_ODBC_IENVIRONMENTATTRIBUTESOWNER_H

namespace Quarn {
namespace Support {
class ILogger;
}
namespace DSI {
class IEnvironment;
}
namespace ODBC {

class DiagManager;

class IEnvironmentAttributesOwner {
public:
    virtual ~IEnvironmentAttributesOwner() {}

    virtual DiagManager& GetDiagManager() = 0;

    virtual DSI::IEnvironment* GetDSIEnvironment() = 0;

    // May be null.
    virtual Support::ILogger* GetLog() = 0;
};

}
}

#endif
