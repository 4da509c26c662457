// What a statement needs of the connection that owns it. The connection implements it, so that
// this folder does not include the connection's.
#ifndef QUARN_ODBC_ISTATEMENTOWNER_H
#define QUARN_ODBC_ISTATEMENTOWNER_H

#include <cstdint>

namespace Quarn {
namespace Support {
class AttributeData;
class CriticalSection;
class quarn_wstring;
}
namespace DSI {
class IConnection;
}
namespace ODBC {

class Connection;
class ConnectionAttributes;
class DiagManager;
class IDriverServices;
class Statement;

class IStatementOwner {
public:
    virtual ~IStatementOwner() {}

    // The owner as the handles above the statement know it; the statement only hands it on.
    virtual Connection* GetConnection() = 0;

    virtual DSI::IConnection* GetDSIConnection() = 0;
    virtual DiagManager& GetDiagManager() = 0;

    // The driver's handle maps and start-up settings, which the connection lends on.
    virtual IDriverServices& GetDriverServices() = 0;

    // The connection's attribute store, which a statement's store listens to.
    virtual ConnectionAttributes* GetAttributes() = 0;

    // The answer to an SQLGetInfo type; lent, null when nobody answers it.
    virtual const Support::AttributeData* GetInfo(std::uint16_t in_infoType) = 0;

    // The query timeout a new statement starts with; 0 for none.
    virtual std::uint64_t GetDefaultQueryTimeout() const = 0;

    // The connection's SQL_ATTR_ASYNC_ENABLE, which a new statement copies.
    virtual bool GetStatementExecutionMode() const = 0;

    // The connection lock, which the statement frame takes before the statement lock.
    virtual Support::CriticalSection& GetCriticalSection() = 0;

    // The lock of the connection's statement list, which comes before every statement's lock:
    // SQLSetCursorNameW's frame takes it before the statement lock, so that the name is checked
    // against the other statements in the same order as a disconnect walks them.
    virtual Support::CriticalSection& GetStatementListLock() = 0;

    // Begins a transaction when one is needed; false when it failed, with the error posted to
    // the statement.
    virtual bool BeginTransaction(Statement* in_statement) = 0;

    // Gives the statement the name unless another statement of the connection has it. The
    // caller holds the statement-list lock (GetStatementListLock) from before its statement
    // lock.
    virtual void SetCursorNameForStatement(const Support::quarn_wstring& in_name,
                                           Statement* in_statement) = 0;

    // The counts behind the connection's state.
    virtual void NotifyCursorOpened() = 0;
    virtual void NotifyCursorClosed() = 0;
    virtual void OnChildStatementStartAsync() = 0;
    virtual void OnChildStatementFinishAsync() = 0;
    virtual void OnChildStatementEnteringNeedData() = 0;
    virtual void OnChildStatementExitingNeedData() = 0;
};

}
}

#endif
