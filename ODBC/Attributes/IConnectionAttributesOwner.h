// What a connection's attribute store needs of the connection that owns it.
#ifndef QUARN_ODBC_ICONNECTIONATTRIBUTESOWNER_H
#define QUARN_ODBC_ICONNECTIONATTRIBUTESOWNER_H

#include <cstdint>

namespace Quarn {
namespace Support {
class AttributeData;
class ILogger;
}
namespace DSI {
class IConnection;
}
namespace ODBC {

class DiagManager;

class IConnectionAttributesOwner {
public:
    virtual ~IConnectionAttributesOwner() {}

    virtual DiagManager& GetDiagManager() = 0;

    // May be null.
    virtual Support::ILogger* GetLog() = 0;

    // Lent; null when nobody answers the type.
    virtual const Support::AttributeData* GetInfo(std::uint16_t in_infoType) = 0;

    virtual bool HasStatements() = 0;

    virtual DSI::IConnection* GetDSIConnection() = 0;
};

}
}

#endif
