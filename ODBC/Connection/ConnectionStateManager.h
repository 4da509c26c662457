// The counters and flags from which a connection's current state (C2 to C6) is computed at the
// start of every connection function; the connection never stores its state.
#ifndef QUARN_ODBC_CONNECTIONSTATEMANAGER_H
#define QUARN_ODBC_CONNECTIONSTATEMANAGER_H

#include "Support/CriticalSection.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

class ConnectionState;
class ConnectionTransactionManager;

// Locks: its own lock guards every member and is taken for each whole operation; it comes
// after the connection lock and before the transaction manager's lock. The transaction flags
// are therefore read before this lock is taken, never under it.
class ConnectionStateManager {
public:
    explicit ConnectionStateManager(ConnectionTransactionManager& in_transactionManager);

    ConnectionStateManager(const ConnectionStateManager&) = delete;
    ConnectionStateManager& operator=(const ConnectionStateManager&) = delete;

    // The shared instance of the current state.
    ConnectionState* GetCurrentState() const;

    void NotifyStatementAllocated();
    void NotifyStatementFreed(std::uint64_t in_numFreed);
    void NotifyCursorOpened();
    void NotifyCursorClosed(std::uint64_t in_numClosed);
    bool HasOpenCursors() const;

    void NotifyConnected();
    void NotifyDisconnected();
    void NotifyNeedData();
    bool GetIsConnected() const;
    bool GetNeedsData() const;

private:
    Support::CriticalSection m_criticalSection;

    // Borrowed: a sibling member of the connection.
    ConnectionTransactionManager& m_transactionManager;

    std::uint64_t m_numChildStatements;
    std::uint64_t m_numOpenedCursors;
    bool m_isConnected;
    bool m_needsData;
};

}
}

#endif
