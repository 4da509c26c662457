// The object behind an environment handle: its DSI environment, state, attributes and
// diagnostics, the connections allocated on it and the count of their transactions.
#ifndef QUARN_ODBC_ENVIRONMENT_H
#define QUARN_ODBC_ENVIRONMENT_H

#include "Attributes/IEnvironmentAttributesOwner.h"
#include "Environment/IConnectionFactory.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/PostCurrentException.h"
#include "Support/AutoPtr.h"
#include "Support/AutoVector.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Task/CallGate.h"

#include <sqltypes.h>

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {
class ILogger;
}
namespace DSI {
class IEnvironment;
}
namespace ODBC {

class Connection;
class EnvironmentAttributes;
class EnvironmentState;

// Locks: m_stateLock is held by every ODBC function of the environment and guards m_state and
// m_connections; it comes after the driver's lock. m_transactionLock guards the transaction
// count and is the innermost lock of a connection's transaction work: a connection takes it
// after its state manager's, its transaction manager's and its statements' locks.
class Environment : public IEnvironmentAttributesOwner {
public:
    // Takes ownership of in_dsiEnvironment; in_driver (the driver that makes the environment)
    // is lent and outlives it.
    Environment(DSI::IEnvironment* in_dsiEnvironment, IDriverServices& in_driver);

    // Deletes the remaining connections, the state, the attributes and the DSI environment.
    ~Environment() override;

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    SQLRETURN SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                             SQLHANDLE* out_outputHandle);
    SQLRETURN SQLEndTran(SQLSMALLINT in_completionType);
    // Frees a connection: a call on the connection's handle, which leaves the environment's
    // records alone and throws what fails for the caller to report on the connection.
    SQLRETURN SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle);
    SQLRETURN SQLGetEnvAttr(std::int32_t in_attribute, SQLPOINTER out_value,
                            std::int32_t in_bufferLength, std::int32_t* out_stringLength);
    SQLRETURN SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                            std::int32_t in_stringLength);

    EnvironmentAttributes* GetAttributes() { return m_attributes.Get(); }
    DiagManager& GetDiagManager() override { return m_diagMgr; }
    DSI::IEnvironment* GetDSIEnvironment() override { return m_dsiEnvironment.Get(); }
    Support::ILogger* GetLog() override { return m_log; }
    // Lent on to the environment's connections.
    IDriverServices& GetDriverServices() { return m_driver; }

    std::size_t NumAssociatedConnections() const;

    // The application's calls on the environment and its release exclude each other: a call
    // counts itself in inside the handle look-up, and the release begins there only when no
    // call is counted (false otherwise, or once another release has begun); a look-up fails
    // from then on. CancelRelease ends a begun release when the environment stays.
    bool EnterCall() { return m_calls.Enter(); }
    void LeaveCall() { m_calls.Leave(); }
    bool BeginRelease() { return m_calls.BeginRelease(); }
    void CancelRelease() { m_calls.CancelRelease(); }

    // Takes ownership of in_connection.
    void AddConnection(Connection* in_connection);

    // Removes and deletes in_connection; nothing when it is not listed.
    void DeleteConnection(Connection* in_connection);

    // Removes in_connection without deleting it; false when it is not listed.
    bool RemoveConnection(Connection* in_connection);

    // Checks and counts a new transaction of in_connection.
    bool BeginTransaction(Connection* in_connection);

    // Counts a transaction as ended.
    void FinishTransaction();

    SQLRETURN CommitAllTransactions();
    SQLRETURN RollbackAllTransactions();

private:
    // The frame of the environment's functions: trace, clear the area, take the state lock,
    // run the state and turn what escapes into a record; in_errors says whether an
    // ErrorException is posted as thrown or as "GenErr1" carrying its text.
    template <typename TBody>
    SQLRETURN RunFunction(const char* in_function, ErrorExceptionReport in_errors, TBody in_body);

    // The next state, when there is one, replaces the current one.
    void Transition(EnvironmentState* in_nextState);

    Support::AutoPtr<DSI::IEnvironment> m_dsiEnvironment;

    // The driver's handle maps and start-up settings; lent.
    IDriverServices& m_driver;

    std::int32_t m_activeTransactionCount;
    Support::ForkGuardedCriticalSection m_transactionLock{"Environment transactions"};

    // Never null after construction.
    Support::AutoPtr<EnvironmentState> m_state;

    // Lent by the DSI environment.
    Support::ILogger* m_log;

    DiagManager m_diagMgr;

    Support::AutoPtr<EnvironmentAttributes> m_attributes;

    Support::ForkGuardedCriticalSection m_stateLock{"Environment"};

    CallGate m_calls;

    // In order of allocation; freed through the installed connection factory.
    Support::AutoVector<Connection, ConnectionDeallocator> m_connections;
};

}
}

#endif
