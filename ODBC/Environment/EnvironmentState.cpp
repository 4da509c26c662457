/*
 * Decides what an environment's functions do without connections (E1) and with at least one (E2).
 * Both states allocate through AllocateConnection, which builds the connection on a new DSI
 * connection and registers its handle. The first allocation makes E1 return an E2, and freeing the
 * last connection makes E2 return the E1 it has kept ready. A method returns its successor rather
 * than installing it, because the installation destroys the state that is running. The methods
 * expect the calling environment to hold its state lock.
 */
#include "Environment/EnvironmentState.h"

#include "Attributes/EnvironmentAttributes.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "Environment/Environment.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/ICredentialFactory.h"
#include "Support/Security/ICredentials.h"

#include <sqlext.h>

#include <memory>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Takes the state's class name, so at trace level the log shows which state handled the call, next
// to the environment's own entry line.
void EnterFunction(Environment* in_environment, const char* in_class, const char* in_function)
{
    QUARN_TRACE(4, "%s", "Entering function");
    ILogger* log = in_environment->GetLog();
    if ((nullptr != log) && (LOG_TRACE <= log->GetLogLevel()))
        log->LogFunctionEntrance("Quarn::ODBC", in_class, in_function);
}

// Credentials when the DSI driver asks for them and can make them; none otherwise.
AutoPtr<ICredentials> MakeCredentials(DSI::IDriver& in_driver)
{
    AutoPtr<ICredentials> credentials;
    AttributeData* useCredentials = nullptr;
    try
    {
        // An ErrorException from the property look-up counts as a driver that does not ask for
        // credentials; any other exception goes on to the caller.
        useCredentials = in_driver.GetProperty(DSI::DSI_DRIVER_USE_CREDENTIALS);
    }
    catch (const ErrorException&)
    {
        return credentials;
    }
    if (nullptr == useCredentials)
        return credentials;
    // The property may be held signed or unsigned; both are brought to unsigned so that the bit
    // test below is the same.
    const std::uint32_t flags = (ATTR_UINT32 == useCredentials->GetType())
                                    ? useCredentials->GetUInt32Value()
                                    : static_cast<std::uint32_t>(useCredentials->GetInt32Value());
    // Only the lowest bit counts: 1 and 3 ask for credentials, 0 and 2 do not.
    if (0 == (flags & 1))
        return credentials;
    AutoPtr<ICredentialFactory> factory = in_driver.CreateCredentialFactory();
    if (!factory.IsNull())
        credentials = factory->GetLocalCredentials();
    return credentials;
}

// Makes, lists and registers a connection. in_isFirst: the environment is in E1, and the new
// E2 lists the connection; otherwise it is listed before it is registered. A failure leaves
// the environment's list as it was.
Connection* AllocateConnection(Environment* in_environment, SQLHANDLE* out_handle, bool in_isFirst)
{
    DSI::IEnvironment* dsiEnvironment = in_environment->GetDSIEnvironment();
    AutoPtr<ICredentials> credentials = MakeCredentials(*dsiEnvironment->GetParentDriver());
    AutoPtr<DSI::IConnection> dsiConnection =
        credentials.IsNull() ? dsiEnvironment->CreateConnection()
                             : dsiEnvironment->CreateConnection(credentials.Get());

    IConnectionFactory& factory = IConnectionFactory::GetInstance();
    // Taken before the move below, after which dsiConnection no longer holds the object; the
    // listener is registered through this pointer.
    DSI::IConnection* dsiConnectionLent = dsiConnection.Get();
    AutoPtr<Connection, ConnectionDeallocator> connection(
        factory.CreateConnection(in_environment, std::move(dsiConnection), std::move(credentials)));
    Connection* made = connection.Get();
    // From here the list owns the connection and the local pointer is empty; made still reaches
    // the object. For the first connection the local pointer stays the owner until the return.
    if (!in_isFirst)
        in_environment->AddConnection(connection.Detach());
    // When either step throws, the output handle has not been written. A first connection is freed
    // by its local owner during unwinding, a later one by DeleteConnection, which also takes it
    // off the list.
    try
    {
        dsiConnectionLent->RegisterWarningListener(&factory.GetDiagManager(*made));
        *out_handle = in_environment->GetDriverServices().RegisterConnection(made);
    }
    catch (...)
    {
        // An environment whose list kept a failed connection could never be freed.
        if (!in_isFirst)
            in_environment->DeleteConnection(made);
        QUARN_RETHROW();
    }
    // Hands over ownership for a first connection only. A later one already belongs to the list,
    // so nothing is left to return, and E2 ignores the result.
    return connection.Detach();
}

}

void EnvironmentState::SQLGetEnvAttr(std::int32_t in_attribute, SQLPOINTER out_value,
                                     std::int32_t in_bufferLength, std::int32_t* out_stringLength)
{
    EnterFunction(m_environment, "EnvironmentState", "SQLGetEnvAttr");
    m_environment->GetAttributes()->GetAttribute(in_attribute, out_value, in_bufferLength,
                                                 out_stringLength);
}

EnvironmentState::TransitionResult
EnvironmentState1Allocated::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE,
                                           SQLHANDLE* out_outputHandle)
{
    EnterFunction(m_environment, "EnvironmentState1Allocated", "SQLAllocHandle");
    if (SQL_HANDLE_DBC != in_handleType)
        QUARN_THROW(ODBCInternalException(L"AllocNonConnInEnv"));
    // Made first: a shortage after the connection is listed would leave it in E1, which
    // cannot free it.
    std::unique_ptr<EnvironmentState> next(new EnvironmentState2Connection(m_environment));
    // If this throws, next deletes the unused E2, and the environment stays in E1 with its list
    // still empty.
    Connection* connection = AllocateConnection(m_environment, out_outputHandle, true);
    m_environment->AddConnection(connection);
    return {next.release(), SQL_SUCCESS};
}

// Without a connection there is no transaction to end, so the completion type is not looked at;
// the null successor keeps E1.
EnvironmentState::TransitionResult EnvironmentState1Allocated::SQLEndTran(SQLSMALLINT)
{
    return {nullptr, SQL_ERROR};
}

// E1 has no connection to free. The exception passes through Environment::SQLFreeHandle, which has
// no handler, to the caller of that function.
EnvironmentState* EnvironmentState1Allocated::SQLFreeHandle(SQLSMALLINT, SQLHANDLE)
{
    QUARN_THROW(ODBCInternalException(L"InvalidFreeHandleOperationInEnvAllocState"));
}

void EnvironmentState1Allocated::SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                                               std::int32_t in_stringLength)
{
    EnterFunction(m_environment, "EnvironmentState1Allocated", "SQLSetEnvAttr");
    m_environment->GetAttributes()->SetAttribute(in_attribute, in_value, in_stringLength);
}

// The pair does not build states without end: an E1 makes its E2 only when a connection is
// allocated.
EnvironmentState2Connection::EnvironmentState2Connection(Environment* in_environment)
    : EnvironmentState(in_environment),
      m_emptied(new EnvironmentState1Allocated(in_environment))
{
}

EnvironmentState::TransitionResult
EnvironmentState2Connection::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE,
                                            SQLHANDLE* out_outputHandle)
{
    EnterFunction(m_environment, "EnvironmentState2Connection", "SQLAllocHandle");
    if (SQL_HANDLE_DBC != in_handleType)
        QUARN_THROW(ODBCInternalException(L"AllocNonConnInEnv"));
    AllocateConnection(m_environment, out_outputHandle, false);
    return {nullptr, SQL_SUCCESS};
}

EnvironmentState::TransitionResult
EnvironmentState2Connection::SQLEndTran(SQLSMALLINT in_completionType)
{
    EnterFunction(m_environment, "EnvironmentState2Connection", "SQLEndTran");
    // Checked before any connection is reached, so an invalid type ends no transaction at all.
    if ((SQL_COMMIT != in_completionType) && (SQL_ROLLBACK != in_completionType))
        QUARN_THROW(
            ErrorException(DIAG_INVALID_TRANSACTION_OPCODE, ODBC_ERROR, L"InvalidTransType"));
    // A connection's failure is the environment's record: the application called on it, and
    // the connections' records stay as they were.
    return {nullptr, (SQL_COMMIT == in_completionType) ? m_environment->CommitAllTransactions()
                                                       : m_environment->RollbackAllTransactions()};
}

// The look-up turns the handle into an object, and the list shows whether this environment owns
// it. A connection of another environment fails the second check before anything is changed, and
// its handle stays registered.
EnvironmentState* EnvironmentState2Connection::SQLFreeHandle(SQLSMALLINT, SQLHANDLE in_handle)
{
    IDriverServices& registry = m_environment->GetDriverServices();
    Connection* connection = registry.MapConnectionHandle(in_handle);
    if (nullptr == connection)
        QUARN_THROW(ODBCInternalException(L"InvalidConn"));
    if (!m_environment->RemoveConnection(connection))
        QUARN_THROW(ODBCInternalException(L"InvalidConn"));
    // The handle goes first, so no look-up reaches the object while it is destroyed.
    registry.UnregisterConnection(in_handle);
    ConnectionDeallocator::Free(connection);
    // With two connections, the first free leaves a count of 1 and returns null; the second leaves
    // 0 and returns E1. The release is needed because Transition then destroys this E2, which
    // would otherwise delete the E1 along with itself.
    return (0 == m_environment->NumAssociatedConnections()) ? m_emptied.release() : nullptr;
}

// Attributes can be set only while no connection is allocated, so the arguments are ignored here.
// Once the last connection is freed, E1 accepts them again.
void EnvironmentState2Connection::SQLSetEnvAttr(std::int32_t, SQLPOINTER, std::int32_t)
{
    QUARN_THROW(ErrorException(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr"));
}

}
}
