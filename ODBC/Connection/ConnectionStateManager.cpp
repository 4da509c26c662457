/*
 * Derives a connection's state on demand from two counters and two flags, which other parts of the
 * connection keep current through the Notify methods. GetCurrentState combines them with the
 * transaction manager's flags and returns a shared state object, so no transition is ever stored.
 * The answer is a snapshot: both locks are free again when it returns, and a later notification
 * can make it out of date.
 */
#include "Connection/ConnectionStateManager.h"

#include "Connection/ConnectionState.h"
#include "Connection/ConnectionTransactionManager.h"
#include "Support/QuarnAbort.h"
#include "Support/SingletonWrapperT.h"

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

ConnectionStateManager::ConnectionStateManager(ConnectionTransactionManager& in_transactionManager)
    : m_transactionManager(in_transactionManager),
      m_numChildStatements(0),
      m_numOpenedCursors(0),
      m_isConnected(false),
      m_needsData(false)
{
}

ConnectionState* ConnectionStateManager::GetCurrentState() const
{
    // The transaction manager's lock comes after ours in the connection's order only while a
    // connection function holds the connection lock; a commit closing cursors takes ours under
    // the transaction manager's. Reading the flags first keeps the two locks apart.
    bool isInTransaction = false;
    bool isAutoCommit = true;
    m_transactionManager.GetTransactionAndAutoCommitStatus(isInTransaction, isAutoCommit);

    CriticalSectionGuard guard(m_criticalSection);
    if (m_isConnected)
    {
        // The tests run from the strongest claim to the weakest. With autocommit on, two
        // statements and one open cursor give ConnectionState6; closing the cursor gives
        // ConnectionState5, and freeing both statements ConnectionState4. With autocommit off, an
        // open cursor alone does not count, only a transaction does.
        if (isInTransaction || (isAutoCommit && (0 != m_numOpenedCursors)))
            return SingletonWrapperT<ConnectionState6>::GetInstance();
        if (0 != m_numChildStatements)
            return SingletonWrapperT<ConnectionState5>::GetInstance();
        return SingletonWrapperT<ConnectionState4>::GetInstance();
    }
    if (m_needsData)
        return SingletonWrapperT<ConnectionState3>::GetInstance();
    return SingletonWrapperT<ConnectionState2>::GetInstance();
}

void ConnectionStateManager::NotifyStatementAllocated()
{
    CriticalSectionGuard guard(m_criticalSection);
    ++m_numChildStatements;
}

void ConnectionStateManager::NotifyStatementFreed(std::uint64_t in_numFreed)
{
    CriticalSectionGuard guard(m_criticalSection);
    // The counter is unsigned: taking away more than it holds would wrap to a huge number.
    QUARN_ASSERT(m_numChildStatements >= in_numFreed);
    m_numChildStatements -= in_numFreed;
}

void ConnectionStateManager::NotifyCursorOpened()
{
    CriticalSectionGuard guard(m_criticalSection);
    QUARN_ASSERT(m_numChildStatements);
    ++m_numOpenedCursors;
}

void ConnectionStateManager::NotifyCursorClosed(std::uint64_t in_numClosed)
{
    CriticalSectionGuard guard(m_criticalSection);
    // Closings must be reported before the statements are freed: with a single statement, freeing
    // it first leaves 0 here and this check fails.
    QUARN_ASSERT(m_numChildStatements >= in_numClosed);
    QUARN_ASSERT(m_numOpenedCursors >= in_numClosed);
    m_numOpenedCursors -= in_numClosed;
}

bool ConnectionStateManager::HasOpenCursors() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return 0 != m_numOpenedCursors;
}

void ConnectionStateManager::NotifyConnected()
{
    CriticalSectionGuard guard(m_criticalSection);
    m_isConnected = true;
}

void ConnectionStateManager::NotifyDisconnected()
{
    CriticalSectionGuard guard(m_criticalSection);
    // The counters stay as they are; freed statements and closed cursors are reported by their own
    // calls.
    m_isConnected = false;
    m_needsData = false;
}

void ConnectionStateManager::NotifyNeedData()
{
    CriticalSectionGuard guard(m_criticalSection);
    m_needsData = true;
}

bool ConnectionStateManager::GetIsConnected() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return m_isConnected;
}

bool ConnectionStateManager::GetNeedsData() const
{
    CriticalSectionGuard guard(m_criticalSection);
    return m_needsData;
}

}
}
