// What a statement's attribute store needs of the statement that owns it, and through it of
// the statement's connection and the driver.
#ifndef QUARN_ODBC_ISTATEMENTATTRIBUTESOWNER_H
#define QUARN_ODBC_ISTATEMENTATTRIBUTESOWNER_H

#include <cstdint>

namespace Quarn {
namespace Support {
class AttributeData;
class ILogger;
}
namespace DSI {
class IConnection;
class IStatement;
}
namespace ODBC {

class AppDescriptor;
class Connection;
class ConnectionAttributes;
class DiagManager;
class ImplParamDescriptor;
class ImplRowDescriptor;

class IStatementAttributesOwner {
public:
    virtual ~IStatementAttributesOwner() {}

    virtual DiagManager& GetDiagManager() = 0;

    // May be null.
    virtual Support::ILogger* GetLog() = 0;

    virtual DSI::IStatement* GetDSIStatement() = 0;
    virtual DSI::IConnection& GetDSIConnection() = 0;

    // Only compared: an explicit descriptor must belong to the statement's own connection.
    virtual Connection* GetParentConnection() = 0;

    // The connection's attribute store, which gives the defaults and is listened to.
    virtual ConnectionAttributes* GetConnectionAttributes() = 0;

    // The query timeout a new statement of the connection starts with; 0 for none.
    virtual std::uint64_t GetDefaultQueryTimeout() = 0;

    // The connection's answer to an SQLGetInfo type; lent, null when nobody answers it.
    virtual const Support::AttributeData* GetConnectionInfo(std::uint16_t in_infoType) = 0;

    // Whether the driver fills the IPD by default when the DSI connection can.
    virtual bool IsAutoIPDEnabledByDefault() = 0;

    // The application descriptor the driver knows by in_handle; null when none. The statement
    // listens to an explicit one of its connection from then on, so that the descriptor stays
    // until the statement has let it go (a listener the statement does not take it up for
    // goes with the descriptor).
    virtual AppDescriptor* FindAppDescriptor(void* in_handle) = 0;

    virtual AppDescriptor* GetARD() = 0;
    virtual AppDescriptor* GetAPD() = 0;
    virtual ImplRowDescriptor* GetIRD() = 0;
    virtual ImplParamDescriptor* GetIPD() = 0;
    virtual AppDescriptor* GetImplicitARD() = 0;
    virtual AppDescriptor* GetImplicitAPD() = 0;
    virtual bool IsOriginalImplicitARD(AppDescriptor* in_descriptor) const = 0;
    virtual bool IsOriginalImplicitAPD(AppDescriptor* in_descriptor) const = 0;
    virtual void SetARDExplicitDescriptor(AppDescriptor* in_descriptor) = 0;
    virtual void SetAPDExplicitDescriptor(AppDescriptor* in_descriptor) = 0;

    // Under the statement's task lock, so that a call being dispatched sees one value.
    virtual void SetAsyncEnabledLocked(bool in_enabled) = 0;

    // SQL_ATTR_MAX_LENGTH or SQL_ATTR_RETRIEVE_DATA changed: an open cursor reads them again
    // at its next fetch.
    virtual void OnFetchSettingChanged() {}
};

}
}

#endif
