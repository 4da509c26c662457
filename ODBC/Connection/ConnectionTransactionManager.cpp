/*
 * Keeps a connection's transaction flags in step with the data source, the environment and the
 * statements. BeginTransaction and EndTransaction drive the DSI connection and record the result
 * through the same Notify methods that the DSI connection calls for transactions of its own. An
 * end is recorded first and passed to the statements by CompleteStatementTransactions, and no new
 * transaction can be recorded in between. Methods call each other with the lock held, so the lock
 * has to be recursive.
 */
#include "Connection/ConnectionTransactionManager.h"

#include "Connection/Connection.h"
#include "DSI/IConnection.h"
#include "Environment/Environment.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Statement/Statement.h"
#include "Support/ILogger.h"
#include "Support/ImplTrace.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Raised when a report is out of step: a begin while a transaction is open or its end is still to
// be passed on, or an end with none open.
[[noreturn]] void ThrowInvalidTransState()
{
    QUARN_THROW(ODBCInternalException(LocalizableDiagnostic(ODBC_ERROR, L"InvalidTransState")));
}

}

// Autocommit starts on, so BeginTransaction does nothing until it is switched off. The initial
// completion type and flag are never passed on, because NotifyEnd sets both whenever it marks a
// completion as pending.
ConnectionTransactionManager::ConnectionTransactionManager(Connection& in_connection)
    : m_connection(in_connection),
      m_lastCompletionType(SQL_ROLLBACK),
      m_autoCommitEnabled(true),
      m_transactionInProgress(false),
      m_statementTransactionsPending(false),
      m_lastCompletionFlag(false),
      m_endTranFailed(false)
{
}

ConnectionTransactionManager::~ConnectionTransactionManager() {}

bool ConnectionTransactionManager::BeginTransaction(Statement* in_statement)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (m_transactionInProgress || m_autoCommitEnabled)
        return true;
    // A failure left from an earlier transaction would otherwise make the new one look suspended
    // at once.
    m_endTranFailed = false;

    DiagManager& diag =
        (nullptr != in_statement) ? in_statement->GetDiagManager() : m_connection.GetDiagManager();
    if (!m_connection.IsTransactionsSupported())
    {
        diag.PostError(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"TransNotSupported", -1, -1);
        return false;
    }

    bool isBegun = false;
    try
    {
        // Recorded before the data source is asked, so only a failure of the DSI call needs
        // undoing. That call must not report the same begin through NotifyBegin, which would find
        // the flag set and throw.
        NotifyBegin();
        isBegun = true;
        m_connection.GetDSIConnection()->BeginTransaction();
        return true;
    }
    catch (ErrorException& e)
    {
        // A failure while posting or logging must neither escape nor skip the undo below.
        try
        {
            if (nullptr != in_statement)
                diag.Clear();
            diag.PostError(e);
            if (quarn_trace_mode)
                Impl::TraceError("BeginTransaction", __FILE__, __LINE__, e);
            ILogger* log = m_connection.GetLog();
            if ((nullptr != log) && (LOG_ERROR <= log->GetLogLevel()))
                log->LogError("Quarn::ODBC", "Connection", "BeginTransaction", e);
        }
        catch (...)
        {
        }
        if (isBegun)
        {
            // Nothing began on the data source: take back the count and the flag without
            // leaving a rollback for the statements, which would refuse every later begin.
            m_transactionInProgress = false;
            m_connection.GetParentEnvironment()->FinishTransaction();
        }
        return false;
    }
}

void ConnectionTransactionManager::CommitAllTransactions(bool in_flag)
{
    EndTransaction(SQL_COMMIT, in_flag);
}

void ConnectionTransactionManager::RollbackAllTransactions(bool in_flag)
{
    EndTransaction(SQL_ROLLBACK, in_flag);
}

// With no transaction open this does nothing, not even for a completion still pending. If the DSI
// call throws, nothing has been recorded: the transaction still counts as in progress and can be
// ended again.
void ConnectionTransactionManager::EndTransaction(std::int16_t in_completionType, bool in_flag)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (!m_transactionInProgress)
        return;
    if (!m_connection.IsTransactionsSupported())
        QUARN_THROW(ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"TransNotSupported"));
    DSI::IConnection* dsiConnection = m_connection.GetDSIConnection();
    if (SQL_COMMIT == in_completionType)
    {
        dsiConnection->Commit();
        // Throws if the flag is already clear, so the DSI connection must not report this same
        // commit itself; the rollback branch works alike.
        NotifyCommit(in_flag);
    }
    else
    {
        dsiConnection->Rollback();
        NotifyRollback(in_flag);
    }
    CompleteStatementTransactions();
}

// Needed on its own for ends reported by the DSI connection, which only leave a completion
// pending.
void ConnectionTransactionManager::CompleteStatementTransactions()
{
    CriticalSectionGuard guard(m_criticalSection);
    if (!m_statementTransactionsPending)
        return;
    {
        CriticalSectionGuard statementsGuard(m_connection.m_statementsLock);
        for (Statement* statement : m_connection.m_statements.GetVector())
            statement->EndTransaction(m_lastCompletionType, m_lastCompletionFlag);
    }
    // Cleared last: if a statement throws, the completion stays pending and NotifyBegin refuses
    // until a later call gets through the whole list.
    m_statementTransactionsPending = false;
}

bool ConnectionTransactionManager::GetAutoCommitEnabled() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return m_autoCommitEnabled;
}

// Only stores the setting; a transaction already open stays open.
void ConnectionTransactionManager::SetAutoCommitEnabled(bool in_isEnabled)
{
    CriticalSectionGuard guard(m_criticalSection);
    m_autoCommitEnabled = in_isEnabled;
}

bool ConnectionTransactionManager::GetTransactionInProgress() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return m_transactionInProgress;
}

// Changes the flag alone, without the environment's count or the pending completion that
// NotifyBegin and NotifyEnd look after.
void ConnectionTransactionManager::SetTransactionInProgress(bool in_isInProgress)
{
    CriticalSectionGuard guard(m_criticalSection);
    m_transactionInProgress = in_isInProgress;
}

// Two separate getter calls could return values from before and after a change.
void ConnectionTransactionManager::GetTransactionAndAutoCommitStatus(
    bool& out_isInProgress, bool& out_isAutoCommitEnabled) const
{
    CriticalSectionGuard guard(m_criticalSection);
    out_isInProgress = m_transactionInProgress;
    out_isAutoCommitEnabled = m_autoCommitEnabled;
}

void ConnectionTransactionManager::OnSQLEndTranError()
{
    CriticalSectionGuard guard(m_criticalSection);
    m_endTranFailed = true;
}

void ConnectionTransactionManager::OnSQLEndTranSuccess()
{
    CriticalSectionGuard guard(m_criticalSection);
    m_endTranFailed = false;
}

// A failed SQLEndTran counts only while its transaction is open: once NotifyEnd clears the
// progress flag this is false, even if the failure is still noted.
bool ConnectionTransactionManager::IsInSuspendedState() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return m_transactionInProgress && m_endTranFailed;
}

void ConnectionTransactionManager::NotifyBegin()
{
    CriticalSectionGuard guard(m_criticalSection);
    // Only one completion is remembered, so a second transaction could overwrite it before the
    // statements heard of the first.
    if (m_transactionInProgress || m_statementTransactionsPending)
        ThrowInvalidTransState();
    m_connection.GetParentEnvironment()->BeginTransaction(&m_connection);
    m_transactionInProgress = true;
}

void ConnectionTransactionManager::NotifyCommit(bool in_flag)
{
    NotifyEnd(SQL_COMMIT, in_flag);
}

void ConnectionTransactionManager::NotifyRollback(bool in_flag)
{
    NotifyEnd(SQL_ROLLBACK, in_flag);
}

void ConnectionTransactionManager::NotifyEnd(std::int16_t in_completionType, bool in_flag)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (!m_transactionInProgress)
        ThrowInvalidTransState();
    m_connection.GetParentEnvironment()->FinishTransaction();
    m_transactionInProgress = false;
    // The statements are not called from here; type and flag are kept for
    // CompleteStatementTransactions.
    m_statementTransactionsPending = true;
    m_lastCompletionType = in_completionType;
    m_lastCompletionFlag = in_flag;
}

}
}
