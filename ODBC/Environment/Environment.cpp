/*
 * Carries out the ODBC functions called on an environment handle by way of a state object, and
 * keeps the list of connections and the count of open transactions. Apart from SQLFreeHandle, the
 * ODBC functions run inside RunFunction, which clears the old records, takes m_stateLock and turns
 * exceptions into records. The state does the work, calls back into the environment to change the
 * list, and may return a successor that Transition installs. Those callbacks take m_stateLock
 * again on the same thread, so the lock must stay re-entrant. The transaction count has its own
 * lock, m_transactionLock.
 */
#include "Environment/Environment.h"

#include "Attributes/EnvironmentAttributes.h"
#include "DSI/IEnvironment.h"
#include "Environment/EnvironmentState.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <algorithm>
#include <map>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// An attribute outside the table gets a fixed text, so the result is never null and can go
// straight to a %s.
const char* GetEnvAttrName(std::int32_t in_attribute)
{
    static const Support::NeverDestroyed<std::map<std::int32_t, const char*>> s_envAttrStrings(
        Support::MADE_BY, [] {
            return std::map<std::int32_t, const char*>{
                {0, "SQL_MAX_DRIVER_CONNECTIONS"},
                {SQL_ATTR_ODBC_VERSION, "SQL_ATTR_ODBC_VERSION"},
                {SQL_ATTR_CONNECTION_POOLING, "SQL_ATTR_CONNECTION_POOLING"},
                {SQL_ATTR_CP_MATCH, "SQL_ATTR_CP_MATCH"},
                {203, "SQL_ATTR_APPLICATION_KEY"},
                {204, "SQL_ATTR_PRIVATE_DRIVER_LOCATION"},
                {SQL_ATTR_OUTPUT_NTS, "SQL_ATTR_OUTPUT_NTS"}};
        });
    auto found = s_envAttrStrings->find(in_attribute);
    return (s_envAttrStrings->end() == found) ? "Unknown Attribute" : found->second;
}

// The entry trace and, at trace level, the entry log line of an environment function.
void LogEntrance(ILogger* in_log, const char* in_function)
{
    QUARN_TRACE(4, "%s", "Entering function");
    if ((nullptr != in_log) && (LOG_TRACE <= in_log->GetLogLevel()))
        in_log->LogFunctionEntrance("Quarn::ODBC", "Environment", in_function);
}

}

Environment::Environment(DSI::IEnvironment* in_dsiEnvironment, IDriverServices& in_driver)
    : m_dsiEnvironment(in_dsiEnvironment),
      m_driver(in_driver),
      m_activeTransactionCount(0),
      m_log(in_dsiEnvironment->GetLog()),
      m_diagMgr(*in_dsiEnvironment->GetMessageSource(), quarn_wstring(L""), quarn_wstring(L""))
{
    // A forked child may go on allocating connections on the parent's environment.
    m_diagMgr.GuardAcrossFork("Environment diagnostics");
    // Made in the body, when the log, the diagnostics and the locks are already built. m_state is
    // declared before m_log and m_diagMgr, so an initialiser for it would run ahead of them while
    // handing out this.
    m_state = AutoPtr<EnvironmentState>(new EnvironmentState1Allocated(this));
    m_attributes = AutoPtr<EnvironmentAttributes>(new EnvironmentAttributes(this));
}

// The body runs before the members are destroyed, so the state, the attributes and the DSI
// environment still exist while the connections are freed.
Environment::~Environment()
{
    // In allocation order.
    while (!m_connections.empty())
    {
        // Detach takes the pointer out of its slot, so DeleteErase drops only the emptied slot and
        // the connection is freed once, by the deallocator.
        Connection* connection = m_connections.Detach(0);
        m_connections.DeleteErase(0);
        ConnectionDeallocator::Free(connection);
    }
}

template <typename TBody>
SQLRETURN Environment::RunFunction(const char* in_function, ErrorExceptionReport in_errors,
                                   TBody in_body)
{
    LogEntrance(m_log, in_function);
    m_diagMgr.Clear();
    // Declared outside the try, so the lock is still held in the handler while the record is
    // posted.
    CriticalSectionGuard guard(m_stateLock);
    try
    {
        return in_body();
    }
    catch (...)
    {
        // PostCurrentException works on the exception being handled, so it must be called from
        // inside this handler.
        HandleRecordTarget target(m_diagMgr, m_log, "Environment", in_function);
        ExceptionReportOptions options;
        options.m_errors = in_errors;
        return PostCurrentException(target, options);
    }
}

// Replacing m_state deletes the state that was current, so this may run only after that state's
// method has returned. Allocating the first connection in E1 brings an E2 here; allocating a
// second one in E2 brings null, and the state stays.
void Environment::Transition(EnvironmentState* in_nextState)
{
    if (nullptr != in_nextState)
        m_state = AutoPtr<EnvironmentState>(in_nextState);
}

SQLRETURN Environment::SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                      SQLHANDLE* out_outputHandle)
{
    return RunFunction("SQLAllocHandle", ERROR_WRAPPED_AS_GENERAL, [&]() {
        const EnvironmentState::TransitionResult result =
            m_state->SQLAllocHandle(in_handleType, in_inputHandle, out_outputHandle);
        // Reached only when the state's call returns normally: an exception skips the transition
        // and the old state remains in force.
        Transition(result.m_nextState);
        return ((SQL_SUCCESS == result.m_returnCode) && m_diagMgr.HasWarningBeenPosted())
                   ? SQLRETURN(SQL_SUCCESS_WITH_INFO)
                   : result.m_returnCode;
    });
}

SQLRETURN Environment::SQLEndTran(SQLSMALLINT in_completionType)
{
    return RunFunction("SQLEndTran", ERROR_AS_THROWN, [&]() {
        const EnvironmentState::TransitionResult result = m_state->SQLEndTran(in_completionType);
        Transition(result.m_nextState);
        // A posted warning changes only a plain success; the SQL_ERROR that E1 returns passes
        // through as it is.
        return ((SQL_SUCCESS == result.m_returnCode) && m_diagMgr.HasWarningBeenPosted())
                   ? SQLRETURN(SQL_SUCCESS_WITH_INFO)
                   : result.m_returnCode;
    });
}

SQLRETURN Environment::SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle)
{
    // Called on the connection's handle: the environment's records stay as they are, and a
    // failure is the connection's, reported there by the caller.
    LogEntrance(m_log, "SQLFreeHandle");
    // Held over both the free and the transition, so no other thread finds the list empty while
    // the state is still E2.
    CriticalSectionGuard guard(m_stateLock);
    Transition(m_state->SQLFreeHandle(in_handleType, in_handle));
    return SQL_SUCCESS;
}

SQLRETURN Environment::SQLGetEnvAttr(std::int32_t in_attribute, SQLPOINTER out_value,
                                     std::int32_t in_bufferLength, std::int32_t* out_stringLength)
{
    return RunFunction("SQLGetEnvAttr", ERROR_AS_THROWN, [&]() {
        QUARN_TRACE(3, "Attribute: %s (%d)", GetEnvAttrName(in_attribute), in_attribute);
        if ((nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel()))
            m_log->LogInfo("Quarn::ODBC", "Environment", "SQLGetEnvAttr", "Attribute: %s (%d)",
                           GetEnvAttrName(in_attribute), in_attribute);
        // Having no data is a result here rather than a failure, so it is caught before
        // RunFunction's handler can see it.
        try
        {
            m_state->SQLGetEnvAttr(in_attribute, out_value, in_bufferLength, out_stringLength);
        }
        catch (const NoDataException&)
        {
            return SQLRETURN(SQL_NO_DATA);
        }
        return m_diagMgr.HasWarningBeenPosted() ? SQLRETURN(SQL_SUCCESS_WITH_INFO)
                                                : SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN Environment::SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                                     std::int32_t in_stringLength)
{
    return RunFunction("SQLSetEnvAttr", ERROR_AS_THROWN, [&]() {
        QUARN_TRACE(3, "Attribute: %s (%d)", GetEnvAttrName(in_attribute), in_attribute);
        if ((nullptr != m_log) && (LOG_INFO <= m_log->GetLogLevel()))
            m_log->LogInfo("Quarn::ODBC", "Environment", "SQLSetEnvAttr", "Attribute: %s (%d)",
                           GetEnvAttrName(in_attribute), in_attribute);
        m_state->SQLSetEnvAttr(in_attribute, in_value, in_stringLength);
        return m_diagMgr.HasWarningBeenPosted() ? SQLRETURN(SQL_SUCCESS_WITH_INFO)
                                                : SQLRETURN(SQL_SUCCESS);
    });
}

std::size_t Environment::NumAssociatedConnections() const
{
    CriticalSectionGuard guard(m_stateLock);
    return m_connections.size();
}

void Environment::AddConnection(Connection* in_connection)
{
    CriticalSectionGuard guard(m_stateLock);
    m_connections.TakeOwnership(in_connection);
}

bool Environment::RemoveConnection(Connection* in_connection)
{
    CriticalSectionGuard guard(m_stateLock);
    const std::vector<Connection*>& connections = m_connections.GetVector();
    auto found = std::find(connections.begin(), connections.end(), in_connection);
    if (connections.end() == found)
        return false;
    // The position in the vector is also the index in the list: for the third of three connections
    // it is 2, and the same index serves both calls because Detach keeps the slot.
    const std::size_t index = static_cast<std::size_t>(found - connections.begin());
    m_connections.Detach(index);
    m_connections.DeleteErase(index);
    return true;
}

// Only a caller that gets true from RemoveConnection frees the connection, so two calls for the
// same one cannot free it twice.
void Environment::DeleteConnection(Connection* in_connection)
{
    if (RemoveConnection(in_connection))
        ConnectionDeallocator::Free(in_connection);
}

// A refusal is an exception, not a false result. Both checks come before the increment, so a
// refused transaction is not counted and must not be followed by FinishTransaction.
bool Environment::BeginTransaction(Connection* in_connection)
{
    IConnectionFactory& connections = IConnectionFactory::GetInstance();
    const bool allowsMany = connections.SupportsMultipleActiveTransactions(*in_connection);
    // The check and the increment share one guard; otherwise two connections that each allow a
    // single transaction could both see a count of 0 and both start.
    CriticalSectionGuard guard(m_transactionLock);
    // The count covers all connections of the environment, but the question is put to the new one
    // alone: with one transaction open, a connection that allows many raises the count to 2, and
    // one that does not is refused.
    if ((0 < m_activeTransactionCount) && !allowsMany)
        QUARN_THROW(ODBCInternalException(L"MultipleTransNotSupported"));
    if (!connections.IsTransactionsSupported(*in_connection))
        QUARN_THROW(ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"TransNotSupported"));
    ++m_activeTransactionCount;
    return true;
}

void Environment::FinishTransaction()
{
    // An extra call at 0 leaves 0. At -1, the next start would only bring the count back to 0, and
    // a further connection would pass the check in BeginTransaction although a transaction is
    // open.
    CriticalSectionGuard guard(m_transactionLock);
    if (0 < m_activeTransactionCount)
        --m_activeTransactionCount;
}

namespace {

// Works in allocation order and skips connections with no transaction in progress, so an empty or
// idle list gives SQL_SUCCESS. It returns at the first other result: transactions ended before it
// stay ended, and later connections are not touched.
SQLRETURN EndAll(const std::vector<Connection*>& in_connections, SQLSMALLINT in_completionType)
{
    IConnectionFactory& factory = IConnectionFactory::GetInstance();
    for (Connection* connection : in_connections)
    {
        if (!factory.IsTransactionInProgress(*connection))
            continue;
        const SQLRETURN result = factory.EndTransaction(*connection, in_completionType);
        if (SQL_SUCCESS != result)
            return result;
    }
    return SQL_SUCCESS;
}

}

SQLRETURN Environment::CommitAllTransactions()
{
    // EndAll walks the live list, not a copy, so the lock must be held until it returns;
    // allocating or freeing a connection on another thread waits that long.
    CriticalSectionGuard guard(m_stateLock);
    return EndAll(m_connections.GetVector(), SQL_COMMIT);
}

SQLRETURN Environment::RollbackAllTransactions()
{
    CriticalSectionGuard guard(m_stateLock);
    return EndAll(m_connections.GetVector(), SQL_ROLLBACK);
}

}
}
