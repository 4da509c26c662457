// The object behind a connection handle: its DSI connection, settings, attributes and
// diagnostics, its statements and explicit descriptors, and the bookkeeping from which its
// state (C2 to C6) and transactions follow.
#ifndef QUARN_ODBC_CONNECTION_H
#define QUARN_ODBC_CONNECTION_H

#include "Attributes/IConnectionAttributesOwner.h"
#include "CatalogFunctions/CatalogFunctionId.h"
#include "Connection/ConnectionStateManager.h"
#include "Connection/ConnectionTransactionManager.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Statement/IStatementOwner.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/AutoValueMap.h"
#include "Support/AutoVector.h"
#include "Support/ConditionVariable.h"
#include "Support/CriticalSection.h"
#include "Support/EncodingType.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"
#include "Task/ODBCTaskContainer.h"

#include <sqltypes.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {
class ICredentials;
class ILogger;
}
namespace DSI {
class IConnection;
}
namespace ODBC {

class AppDescriptor;
class ConnectionAttributes;
class ConnectionSettings;
class Environment;
class Statement;

// Locks, outermost first: the connection lock (m_connectionLock, after the environment's state
// lock and before any statement's lock), then inside the connection the state manager's lock,
// the transaction manager's, the statement-list lock (m_statementsLock) and the statements' own
// locks, and last the environment's transaction lock. The connection's attribute store is taken
// before a statement's. m_cancelLock is held for the whole of a non-cancelable function;
// m_explicitAppDescriptorsLock, m_infoLock and m_childStatementsLock guard only their own
// members and are never held while another of the connection's locks is taken.
class Connection : public ODBCTaskContainer,
                   public IConnectionAttributesOwner,
                   public IStatementOwner {
public:
    // How the frame of one ODBC function runs it.
    enum FrameFlags : unsigned
    {
        FRAME_CANCELABLE = 1,         // a cancel may reach the DSI connection meanwhile
        FRAME_SKIP_LOCK_IF_CONC = 2,  // no connection lock when more concurrency is allowed
        FRAME_NO_ENTRY_TRACE = 4,     // neither the entry trace nor the entry log
        FRAME_ONLY_ERRORS = 8,        // only ErrorExceptions are turned into records
        // Called on another handle (a statement, a descriptor, or the environment whose
        // SQLEndTran ends this connection's transaction): the connection's records stay as they
        // are, and what escapes passes on to the caller, which reports it on that handle.
        FRAME_ON_OTHER_HANDLE = 16
    };

    // Called only by the environment's allocation of a connection handle. Takes ownership of
    // in_dsiConnection and in_credentials.
    Connection(Environment* in_parentEnvironment, DSI::IConnection* in_dsiConnection,
               Support::AutoPtr<Support::ICredentials> in_credentials);

    // Deletes the remaining statements before the attributes and the DSI connection, which
    // they use; never throws.
    ~Connection() override;

    // ODBC functions. The narrow exports convert their text with GetAppCharEncoding first.
    SQLRETURN SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                             SQLHANDLE* out_outputHandle);
    SQLRETURN SQLBrowseConnectW(SQLWCHAR* in_connStr, SQLSMALLINT in_connStrLength,
                                SQLWCHAR* out_connStr, SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_connStrLength);
    SQLRETURN SQLConnectW(SQLWCHAR* in_serverName, SQLSMALLINT in_serverNameLength,
                          SQLWCHAR* in_userName, SQLSMALLINT in_userNameLength,
                          SQLWCHAR* in_authentication, SQLSMALLINT in_authenticationLength);
    SQLRETURN SQLDisconnect();
    SQLRETURN SQLDriverConnectW(SQLHWND in_windowHandle, SQLWCHAR* in_connStr,
                                SQLSMALLINT in_connStrLength, SQLWCHAR* out_connStr,
                                SQLSMALLINT in_bufferLength, SQLSMALLINT* out_connStrLength,
                                SQLUSMALLINT in_driverCompletion);
    SQLRETURN SQLEndTran(SQLSMALLINT in_handleType, SQLSMALLINT in_completionType);
    SQLRETURN SQLExecute(Statement* in_statement);
    SQLRETURN SQLExecDirectW(Statement* in_statement, SQLWCHAR* in_text, SQLINTEGER in_textLength);
    SQLRETURN SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle);
    SQLRETURN SQLGetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
    SQLRETURN SQLGetInfoW(SQLUSMALLINT in_infoType, SQLPOINTER out_value,
                          SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength);
    SQLRETURN SQLNativeSqlW(SQLWCHAR* in_text, SQLINTEGER in_textLength, SQLWCHAR* out_text,
                            SQLINTEGER in_bufferLength, SQLINTEGER* out_textLength);
    SQLRETURN SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                SQLINTEGER in_stringLength);
    SQLRETURN SQLGetFunctions(SQLUSMALLINT in_functionId, SQLUSMALLINT* out_supported);
    SQLRETURN ExecuteCatalogFunction(Statement* in_statement, CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments);

    // Statements: owned, each list operation under m_statementsLock. Deleting one or all takes
    // each statement's handle off the driver's map before the statement goes, so that no
    // handle leads to a deleted statement.
    void AddStatement(Statement* in_statement);
    // As AddStatement, for a statement made when GetExecutionModeChanges answered
    // in_modeChanges: when SetStatementExecutionMode ran since, too late to find the statement
    // listed, the statement takes the mode now.
    void AddStatement(Statement* in_statement, std::uint64_t in_modeChanges);
    void DeleteStatement(Statement* in_statement);
    void DeleteAllStatements();

    // Before a disconnect or the connection's release deletes the statements: begins the
    // release of every statement (ODBCTaskContainer::BeginRelease), or of none when one runs a
    // call, is being freed or is being allocated (false); from then on no statement is
    // allocated, so that the statements deleted are exactly those whose release began.
    // CancelStatementsRelease ends what a successful BeginStatementsRelease began, and gives
    // back the statements still listed when the disconnect or release failed.
    bool BeginStatementsRelease();
    void CancelStatementsRelease();

    // Clears the diagnostics and posts HY010 for a function refused because a statement of
    // the connection runs a call; logs it and returns SQL_ERROR.
    SQLRETURN RefuseWhileStatementsRun(const char* in_function);
    bool HasStatements() override;
    void CloseOpenCursors();
    bool HasOpenCursors();
    void NotifyCursorOpened() override;
    void NotifyCursorClosed() override;
    void SetCursorNameForStatement(const Support::quarn_wstring& in_name,
                                   Statement* in_statement) override;
    void SetStatementExecutionMode(bool in_isAsyncEnabled);
    // How often SetStatementExecutionMode has run.
    std::uint64_t GetExecutionModeChanges();

    // Explicit application descriptors: owned, under m_explicitAppDescriptorsLock.
    void AddExplicitAppDescriptor(AppDescriptor* in_descriptor);
    void DeleteExplicitAppDescriptor(AppDescriptor* in_descriptor);

    // Transactions and autocommit.
    bool BeginTransaction(Statement* in_statement) override;
    void CommitAllTransactions(bool in_flag);
    void RollbackAllTransactions(bool in_flag);
    void CompleteStatementTransactions();
    bool IsTransactionInProgress();
    void SetAutocommitEnabled(bool in_isEnabled);
    bool IsTransactionsSupported();
    void SetDelayedAutocommitOff(bool in_autocommitSetting);
    void ApplyDelayedAutocommitSetting();

    // Child statement guards, under m_childStatementsLock.
    void OnChildStatementStartAsync() override;
    void OnChildStatementFinishAsync() override;
    void OnChildStatementEnteringNeedData() override;
    void OnChildStatementExitingNeedData() override;

    // Information: the value is lent; null when nobody answers the type.
    const Support::AttributeData* GetInfo(std::uint16_t in_infoType) override;
    void SetDataSourceName();

    // Connecting. A connect fails while a catalog refused before it is noted
    // (NoteCatalogBeforeConnect), with the refusal's state and words when it was noted with them
    // ("CatalogRefusedBeforeConnectBecause"), else with HY024 "CatalogRefusedBeforeConnect"; it
    // clears the note. in_completed, when given, is the settings' output connection string
    // (ConnectionSettings::GetResultConnectionString), which is then not built again.
    void CompleteConnection(ConnectionSettings& in_settings,
                            const Support::quarn_wstring* in_completed = nullptr);

    // unixODBC sets an attribute given before the connect at the connect itself, and drops the
    // driver's refusal of it: a catalog refused then is noted, with the refusal when there is
    // one (in_cause), so that the connect fails with its cause rather than go on silently on
    // the default catalog; one taken clears the note.
    void NoteCatalogBeforeConnect(bool in_isRefused,
                                  const Support::ErrorException* in_cause = nullptr);

    // iODBC sets a wide catalog given before the connect after it, with the length 0 and its
    // own NUL-terminated copy. True once, for a catalog set under iODBC that follows a connect
    // with nothing but other attributes set in between.
    bool TakeCatalogReplay() { return m_isCatalogReplayDue.exchange(false); }
    void SetConnectionLocale();

    // Accessors.
    Environment* GetParentEnvironment() { return m_parentEnvironment; }
    // The driver's, lent through the environment.
    IDriverServices& GetDriverServices() override;
    Connection* GetConnection() override { return this; }
    ConnectionAttributes* GetAttributes() override { return m_attributes.Get(); }
    ConnectionSettings* GetSettings() { return m_settings.Get(); }
    void SetSettings(Support::AutoPtr<ConnectionSettings> in_settings);
    Support::CriticalSection& GetCriticalSection() override { return m_connectionLock; }
    Support::CriticalSection& GetStatementListLock() override { return m_statementsLock; }
    bool IsConnected();

    // Undoes the connect that the calling task has just made, when what the task does after it
    // fails (the narrow copy of the completed string): a connect that answers an error leaves
    // nothing connected. Fails nothing, and leaves the records alone.
    void AbandonConnection() noexcept;
    // The environment's SQL_ATTR_ODBC_VERSION.
    std::uint32_t GetODBCVersion();
    DSI::IConnection* GetDSIConnection() override { return m_dsiConnection.Get(); }
    DiagManager& GetDiagManager() override { return m_diagManager; }
    Support::ILogger* GetLog() override { return m_log; }
    ConnectionStateManager& GetStateManager() { return m_stateManager; }
    ConnectionTransactionManager& GetTransactionManager() { return m_transactionManager; }
    Support::EncodingType GetAppCharEncoding() const { return m_appCharEncoding; }
    std::uint64_t GetDefaultQueryTimeout() const override { return m_defaultQueryTimeout; }
    // What SetStatementExecutionMode stored; new statements copy it.
    bool GetStatementExecutionMode() const override { return m_isAsyncEnabled.load(); }
    bool IsInCancelableFunction() const { return m_isInCancelableFunction; }

private:
    friend class ConnectionTransactionManager;
    friend class NonCancelableConnectionSection;

    // The common frame: locks, cancel mode, entry trace, cleared diagnostics, in_body, the
    // with-info rule, and every escaping exception turned into a record and SQL_ERROR; for a
    // call on another handle (FRAME_ON_OTHER_HANDLE) only the locks, cancel mode and trace.
    // in_stepName: the step messages around the connection lock, or null.
    template <typename TBody>
    SQLRETURN RunFunction(const char* in_function, unsigned in_flags, const char* in_stepName,
                          TBody in_body);

    // SQLDisconnect once the statements' release has begun.
    SQLRETURN Disconnect();

    // SQLAllocHandle once a statement allocation is counted in.
    SQLRETURN AllocateHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                             SQLHANDLE* out_outputHandle);

    // A statement allocation counts itself in from before it reads the connection's state until
    // its statement is listed. While a release of the statements is under way
    // (BeginStatementsRelease) it first waits, holding nothing, for that release to end: after
    // a disconnect the state then refuses it (08003), after a failed one it goes on.
    void BeginStatementAllocation();
    void EndStatementAllocation();

    void SetCancelable(bool in_isCancelable);

    // Removes the statement's handle from the driver's map when it still leads to this
    // statement; under m_statementsLock.
    void UnregisterStatementHandle(Statement* in_statement);

    // Runs a connect function's state (in_connect) and FollowUpConnect: a connect that answers
    // anything but success, or throws, leaves nothing connected.
    template <typename TConnect>
    SQLRETURN RunConnect(bool in_setLocale, TConnect in_connect);

    // After a connect function's state returned: autocommit, data source name, locale and
    // narrow encoding follow the new connection, which then counts as connected.
    void FollowUpConnect(SQLRETURN in_result, bool in_setLocale);

    // Closes the DSI connection that this connect made, when it did, before the handle counts
    // as connected. Fails nothing.
    void AbandonConnect() noexcept;

    // Declared before the state manager, which is built over it.
    ConnectionTransactionManager m_transactionManager;
    ConnectionStateManager m_stateManager;

    Support::AutoPtr<DSI::IConnection> m_dsiConnection;

    DiagManager m_diagManager;

    Support::AutoPtr<ConnectionAttributes> m_attributes;

    // The current connect or browse-connect sequence; may be null.
    Support::AutoPtr<ConnectionSettings> m_settings;

    // Borrowed: the environment owns the connection and outlives it.
    Environment* m_parentEnvironment;

    // Lent by the DSI connection; may be null.
    Support::ILogger* m_log;

    Support::AutoVector<AppDescriptor> m_explicitAppDescriptors;

    Support::CriticalSection m_connectionLock;
    Support::CriticalSection m_explicitAppDescriptorsLock;
    Support::CriticalSection m_cancelLock;
    Support::CriticalSection m_infoLock;
    // Also signals the end of the last release of the statements to waiting allocations.
    Support::ConditionVariable m_statementsLock;

    // In no guaranteed order.
    Support::AutoVector<Statement> m_statements;

    // The information values the ODBC layer answers itself.
    Support::AutoValueMap<std::uint16_t, Support::AttributeData> m_infoMap;

    std::string m_locale;
    std::uint64_t m_defaultQueryTimeout;
    bool m_isInCancelableFunction;
    Support::AutoPtr<Support::ICredentials> m_credentials;
    Support::EncodingType m_appCharEncoding;
    std::int32_t m_isAutocommitOffDelayed;
    Support::CriticalSection m_childStatementsLock;
    std::uint32_t m_numChildStatementsInAsync;
    std::uint32_t m_numChildStatementsInNeedData;

    // Under m_statementsLock: the statement allocations under way, and the releases of the
    // statements (disconnects, the connection's release) that have begun. At most one of the
    // two is non-zero.
    std::uint32_t m_statementAllocations;
    std::uint32_t m_statementReleases;

    // Under m_statementsLock: the runs of SetStatementExecutionMode.
    std::uint64_t m_executionModeChanges;

    // The connection-level SQL_ATTR_ASYNC_ENABLE, copied by new statements. Written under
    // m_statementsLock; read without it by a statement's constructor.
    std::atomic<bool> m_isAsyncEnabled;

    // See NoteCatalogBeforeConnect and TakeCatalogReplay. The refusal is the note's words, under
    // m_catalogRefusalLock.
    std::atomic<bool> m_isCatalogRefused;
    std::mutex m_catalogRefusalLock;
    std::unique_ptr<Support::ErrorException> m_catalogRefusal;
    std::atomic<bool> m_isCatalogReplayDue;

    // The DSI connection is open, made by a connect that has not yet marked the handle
    // connected: a failure from there on must close it.
    bool m_isConnectUnsettled;
};
}
}

#endif
