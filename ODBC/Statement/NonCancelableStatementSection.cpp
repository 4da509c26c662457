/*
 * Settles a leftover cancel before a function that cannot be cancelled runs: the constructor takes
 * the state lock and the destructor releases it.
 */
#include "Statement/NonCancelableStatementSection.h"

#include "DSI/IStatement.h"
#include "Statement/Statement.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace ODBC {

NonCancelableStatementSection::NonCancelableStatementSection(Statement& in_statement)
    : m_statement(in_statement)
{
    m_statement.m_stateCriticalSection.Lock();
    try
    {
        // A cancel meant for the call now running is left pending, so that it is not lost here.
        if (m_statement.m_isCancelPending && !m_statement.m_isCancelForRunningCall)
        {
            m_statement.m_dsiStatement->ClearCancel();
            m_statement.m_isCancelPending = false;
        }
    }
    catch (...)
    {
        if (nullptr != m_statement.m_log)
            Support::ErrorException::LogCurrentException(*m_statement.m_log, "Quarn::ODBC",
                                                         "NonCancelableStatementSection",
                                                         "NonCancelableStatementSection");
        // The destructor does not run when the constructor throws, so the lock is released by
        // hand.
        m_statement.m_stateCriticalSection.Unlock();
        QUARN_RETHROW();
    }
    m_statement.m_isInCancelableFunction = false;
}

NonCancelableStatementSection::~NonCancelableStatementSection()
{
    m_statement.m_stateCriticalSection.Unlock();
}

}
}
