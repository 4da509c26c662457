// A connection's transaction and autocommit bookkeeping; also the DSI connection's listener
// for transactions that it begins or ends on its own.
#ifndef QUARN_ODBC_CONNECTIONTRANSACTIONMANAGER_H
#define QUARN_ODBC_CONNECTIONTRANSACTIONMANAGER_H

#include "DSI/ITransactionStateListener.h"
#include "Support/CriticalSection.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

class Connection;
class Statement;

// Locks: its own lock guards every member; it comes after the connection's state manager's lock
// and before the statement-list lock, the statements' locks and the environment's transaction
// lock.
class ConnectionTransactionManager : public DSI::ITransactionStateListener {
public:
    explicit ConnectionTransactionManager(Connection& in_connection);
    ~ConnectionTransactionManager() override;

    ConnectionTransactionManager(const ConnectionTransactionManager&) = delete;
    ConnectionTransactionManager& operator=(const ConnectionTransactionManager&) = delete;

    // Begins a transaction when one is needed; in_statement may be null.
    bool BeginTransaction(Statement* in_statement);

    void CommitAllTransactions(bool in_flag);
    void RollbackAllTransactions(bool in_flag);

    // Tells every statement, once, that the last transaction ended.
    void CompleteStatementTransactions();

    bool GetAutoCommitEnabled() const;
    void SetAutoCommitEnabled(bool in_isEnabled);

    bool GetTransactionInProgress() const;
    void SetTransactionInProgress(bool in_isInProgress);

    // Both flags under one lock.
    void GetTransactionAndAutoCommitStatus(bool& out_isInProgress,
                                           bool& out_isAutoCommitEnabled) const;

    void OnSQLEndTranError();
    void OnSQLEndTranSuccess();

    // A transaction is in progress and the last SQLEndTran failed.
    bool IsInSuspendedState() const;

    // DSI::ITransactionStateListener
    void NotifyBegin() override;
    void NotifyCommit(bool in_flag) override;
    void NotifyRollback(bool in_flag) override;

private:
    // The DSI connection's commit or rollback, then its bookkeeping; in_completionType is
    // SQL_COMMIT or SQL_ROLLBACK.
    void EndTransaction(std::int16_t in_completionType, bool in_flag);
    void NotifyEnd(std::int16_t in_completionType, bool in_flag);

    Support::CriticalSection m_criticalSection;

    // Borrowed: the owner.
    Connection& m_connection;

    std::int16_t m_lastCompletionType;
    bool m_autoCommitEnabled;
    bool m_transactionInProgress;
    bool m_statementTransactionsPending;
    bool m_lastCompletionFlag;
    bool m_endTranFailed;
};

}
}

#endif
