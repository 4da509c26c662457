// The statements' side of a disconnect or of the connection's release: no statement is deleted
// while one of the application's calls runs on it.
#include "Connection/Connection.h"

#include "Statement/Statement.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/ImplTrace.h"
#include "Support/QuarnTrace.h"
#include "Support/StepUtilities.h"

#include <vector>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

bool Connection::BeginStatementsRelease()
{
    CriticalSectionGuard guard(m_statementsLock);
    // The statement being allocated would be listed after the release began, and deleted
    // without it.
    if (0 != m_statementAllocations)
        return false;
    // Nothing is allocated here: a release that cannot begin undoes what it began from the
    // list itself, so that no statement is left half-released.
    const std::vector<Statement*>& statements = m_statements.GetVector();
    for (std::size_t index = 0; index < statements.size(); ++index)
    {
        Statement* statement = statements[index];
        const ODBCTaskContainer::ReleaseOutcome outcome = statement->BeginRelease();
        if (ODBCTaskContainer::RELEASE_BEGUN == outcome)
            continue;
        // Nothing here reports on the statement: its call goes on undisturbed.
        if (ODBCTaskContainer::RELEASE_UNDERWAY != outcome)
            statement->LeaveCall();
        for (std::size_t undone = 0; undone < index; ++undone)
            statements[undone]->CancelRelease();
        return false;
    }
    ++m_statementReleases;
    return true;
}

void Connection::CancelStatementsRelease()
{
    // Every statement still listed had its release begun by the caller: no other release can
    // begin on a statement while one is under way, and no statement is allocated meanwhile.
    CriticalSectionGuard guard(m_statementsLock);
    for (Statement* statement : m_statements.GetVector())
        statement->CancelRelease();
    QUARN_ASSERT(0 != m_statementReleases);
    if (0 == --m_statementReleases)
        m_statementsLock.NotifyAll();
}

void Connection::BeginStatementAllocation()
{
    for (;;)
    {
        {
            CriticalSectionGuard guard(m_statementsLock);
            if (0 == m_statementReleases)
            {
                ++m_statementAllocations;
                return;
            }
        }
        // Sent holding nothing, so that a test may hold the allocation here.
        if (StepUtilities::IsEnabled())
            StepUtilities::SendStepMessage("WaitForStatementsRelease_SQLAllocHandle");
        // The disconnect (or the release) decides whether the connection stays open: the
        // allocation then reads the state it left, so that a statement is never listed
        // after the statements were deleted, and never refused while the connection stays open.
        // A release never waits for an allocation, so this wait ends with it.
        CriticalSectionGuard guard(m_statementsLock);
        while (0 != m_statementReleases)
            m_statementsLock.Wait();
    }
}

void Connection::EndStatementAllocation()
{
    CriticalSectionGuard guard(m_statementsLock);
    QUARN_ASSERT(0 != m_statementAllocations);
    --m_statementAllocations;
}

SQLRETURN Connection::RefuseWhileStatementsRun(const char* in_function)
{
    try
    {
        m_diagManager.Clear();
        m_diagManager.PostError(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr", -1, -1);
        QUARN_TRACE(2, "%s refused: a statement of the connection runs a call", in_function);
        if ((nullptr != m_log) && (LOG_ERROR <= m_log->GetLogLevel()))
            m_log->LogError("Quarn::ODBC", "Connection", in_function, "%s",
                            "Refused: a statement of the connection is still executing.");
    }
    catch (...)
    {
        if (nullptr != m_log)
            ErrorException::LogCurrentException(*m_log, "Quarn::ODBC", "Connection", in_function);
    }
    return SQL_ERROR;
}

}
}
