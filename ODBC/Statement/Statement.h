// The object behind a statement handle: its DSI statement, current state, attributes,
// diagnostics, four implicit descriptors, data engine and query manager.
#ifndef QUARN_ODBC_STATEMENT_H
#define QUARN_ODBC_STATEMENT_H

#include "Attributes/IStatementAttributesOwner.h"
#include "CatalogFunctions/CatalogFunctionId.h"
#include "Cursor/GetDataArguments.h"
#include "Descriptor/IDescriptorListener.h"
#include "Descriptor/IImplDescriptorOwner.h"
#include "Driver/LogLevelReader.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Statement/IStatementOwner.h"
#include "Support/AsymmetricFence.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/Variant.h"
#include "Support/quarn_wstring.h"
#include "Task/ODBCTaskContainer.h"

#include <sqlext.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
class IMessageSource;
}
namespace DSI {
class IDataEngine;
class IParameterSource;
class IStatement;
}
namespace ODBC {

class AppDescriptor;
class AppDescriptorRecord;
class Connection;
class DescriptorTaskFence;
class ImplicitAppDescriptor;
class ImplParamDescriptor;
class ImplRowDescriptor;
class QueryManager;
class StatementAttributes;
class StatementState;

// Locks, outermost first: the parent connection's lock (taken by the frame unless the driver
// allows more concurrency, and always by SQLPrepareW, SQLMoreResults and SQLSetCursorNameW),
// the connection's statement-list lock (SQLSetCursorNameW only), then the statement lock
// (m_criticalSection, also the lock of the implicit descriptors; SQLFetch, SQLFetchScroll and
// SQLGetData hold it on loan from their call's mark, see ODBCTaskContainer), then the state
// lock (m_stateCriticalSection). Inside a state, the current APD's lock before the IPD's.
// SQLCancel takes none of the serialising locks.
class Statement : public IDescriptorListener,
                  public ODBCTaskContainer,
                  public IQueryManagerOwner,
                  public IImplDescriptorOwner,
                  public IStatementAttributesOwner {
public:
    // in_handle comes from the driver's handle generator; in_owner, the parent connection,
    // outlives the statement.
    Statement(void* in_handle, IStatementOwner* in_owner);

    // Destroys the implicit descriptors before the statement lock they use, and the DSI
    // statement before the diagnostics area it posts to.
    ~Statement() override;

    // ODBC functions: the state operation of the same name inside the statement frame.
    SQLRETURN SQLBindCol(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                         SQLPOINTER in_targetValue, SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd);
    SQLRETURN SQLBindParameter(SQLUSMALLINT in_parameter, SQLSMALLINT in_ioType,
                               SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                               SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits,
                               SQLPOINTER in_value, SQLLEN in_bufferLength, SQLLEN* in_strLenOrInd);
    SQLRETURN SQLCloseCursor();
    SQLRETURN SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                               SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                               SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute);
    SQLRETURN SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name,
                              SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                              SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                              SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable);
    SQLRETURN SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                               SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                               SQLSMALLINT* out_nullable);
    SQLRETURN EndTransaction(SQLSMALLINT in_completionType, bool in_flag);
    SQLRETURN SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength);
    SQLRETURN SQLExecute();
    SQLRETURN SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset, SQLULEN* out_rowCount,
                               SQLUSMALLINT* out_rowStatus);
    SQLRETURN SQLFetch();
    SQLRETURN SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset);
    SQLRETURN SQLFreeStmt(SQLUSMALLINT in_option);
    SQLRETURN SQLGetCursorNameW(SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                SQLSMALLINT* out_nameLength);
    SQLRETURN SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType, SQLPOINTER out_target,
                         SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd);
    // SQLGetData's arguments after the handle, in the order of its signature.
    using GetDataArguments = ODBC::GetDataArguments;
    // SQLGetData's short road, for the common call: SQLGetData's own frame, with the cell read
    // at once instead of through the state. When neither the trace nor the log at TRACE would
    // write the call and the statement stands on a row (asked once the cancellation mark is
    // set), reads the cell, sets out_result and returns true; otherwise returns false having
    // changed nothing, for SQLGetData. Never throws. The arguments come as one record, the
    // export's own: passed one by one, each call would copy them again, twice.
    bool TryGetDataOnRow(const GetDataArguments& in_arguments, SQLRETURN& out_result);
    // Under the statement lock, in a state that is on a row: reads the cell through the query
    // manager's cursor; SQL_NO_DATA once the column was read to its end.
    SQLRETURN GetDataOnRow(SQLUSMALLINT in_column, SQLSMALLINT in_targetType, SQLPOINTER out_target,
                           SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd);
    SQLRETURN SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                              SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
    SQLRETURN SQLMoreResults();
    SQLRETURN SQLNumParams(SQLSMALLINT* out_count);
    SQLRETURN SQLNumResultCols(SQLSMALLINT* out_count);
    SQLRETURN SQLParamData(SQLPOINTER* out_value);
    SQLRETURN SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength);
    SQLRETURN SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd);
    SQLRETURN SQLRowCount(SQLLEN* out_rowCount);
    SQLRETURN SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength);
    SQLRETURN SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation, SQLUSMALLINT in_lockType);
    SQLRETURN SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                              SQLINTEGER in_stringLength);
    SQLRETURN ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                     const std::vector<Support::Variant>& in_arguments);

    // Runs without the frame and from any thread. The export counts it in as a call; it acts
    // on the statement's state only when no other call runs or is counted in (the statement is
    // idle), and otherwise never touches what the running call reports.
    SQLRETURN SQLCancel();

    // The functions whose synchronous calls hold the statement lock on loan from their call's
    // mark (see ODBCTaskContainer). Their frames take no lock that comes before the statement
    // lock, which the definition of each frame checks at compile time.
    static constexpr bool LendsLockTo(SQLUSMALLINT in_functionId)
    {
        return (SQL_API_SQLFETCH == in_functionId) || (SQL_API_SQLFETCHSCROLL == in_functionId) ||
               (SQL_API_SQLGETDATA == in_functionId);
    }

    // What one function's frame takes and does (see RunFrame); defined with the functions.
    struct FrameSpec;

    // Throws OperationCanceledException (HY008) when a cancel arrived while a cancelable
    // function runs; the states call it right before they start a query or a catalog result.
    void CheckAndThrowCanceledOperation();

    // Accessors (no locking).
    // The value the driver's statement map knows this statement by.
    void* GetHandle() const { return m_handle; }
    StatementAttributes* GetAttributes() { return m_attributes.Get(); }
    Support::CriticalSection& GetCriticalSection() override { return m_criticalSection; }
    const Support::quarn_wstring& GetCursorName() const { return m_cursorName; }
    void SetPreparedBySQLPrepare(bool in_isPrepared)
    {
        m_isPreparedBySQLPrepare.store(in_isPrepared, std::memory_order_relaxed);
    }
    bool GetPreparedBySQLPrepare() const
    {
        return m_isPreparedBySQLPrepare.load(std::memory_order_relaxed);
    }
    // During SQLCancel: whether a cancelable function was running when the cancel came, as the
    // cancel saw it once (the mark is set without the state lock, so it is not read again).
    bool IsInCancelableFunction() const { return m_cancelFindsFunctionRunning; }

    // What the dispatcher asks before it puts an asynchronous call on the pool: whether the call
    // would answer without waiting for the server, and so had better run on the caller's thread
    // at once. SQLFetch, or SQLFetchScroll with in_orientation: a refusal, or a rowset whose
    // rows (or the end before them) are held. SQLExecute (in_isDirect false) or SQLExecDirect:
    // a refusal of the state. Each takes the statement lock and the state lock, as a function
    // that cannot be cancelled, and answers false when the question itself fails.
    bool IsFetchAtHand(SQLSMALLINT in_orientation);
    bool IsExecutionRefused(bool in_isDirect);
    // Whether SQLExecDirect refuses the text (a null one, or a length that is no length).
    static bool IsStatementTextRefused(const void* in_text, SQLINTEGER in_textLength)
    {
        return (nullptr == in_text) || ((in_textLength <= 0) && (SQL_NTS != in_textLength));
    }
    Connection* GetParentConnection() override { return m_owner->GetConnection(); }
    IStatementOwner& GetOwner() { return *m_owner; }
    DSI::IStatement* GetDSIStatement() override { return m_dsiStatement.Get(); }
    DiagManager& GetDiagManager() override { return m_diagMgr; }
    Support::ILogger* GetLog() override { return m_log; }
    // GetLog()'s level, for the checks of every call.
    const LogLevelReader& GetLogLevelReader() const { return m_logLevel; }
    AppDescriptor* GetARD() override { return m_ard; }
    AppDescriptor* GetAPD() override { return m_apd; }
    ImplRowDescriptor* GetIRD() override { return m_ird.Get(); }
    ImplParamDescriptor* GetIPD() override { return m_ipd.Get(); }
    QueryManager* GetQueryManager() { return m_queryManager.Get(); }
    AppDescriptor* GetImplicitARD() override;
    AppDescriptor* GetImplicitAPD() override;

    // What the descriptors, query managers and cursor read of their statement.
    DSI::IConnection& GetDSIConnection() override;
    std::uint32_t GetODBCVersion() override;
    bool IsUsingBookmarks() override;
    std::uint64_t GetCursorType() override;
    std::uint64_t GetUseBookmarks() override;
    DSI::ODBCSemantics& GetODBCSemantics() override;
    const std::uint64_t* GetFetchSettingsVersion() override { return &m_fetchSettingsVersion; }
    void OnFetchSettingChanged() override { ++m_fetchSettingsVersion; }

    // What the attribute store reads of the connection and the driver.
    ConnectionAttributes* GetConnectionAttributes() override;
    std::uint64_t GetDefaultQueryTimeout() override;
    const Support::AttributeData* GetConnectionInfo(std::uint16_t in_infoType) override;
    bool IsAutoIPDEnabledByDefault() override;
    AppDescriptor* FindAppDescriptor(void* in_handle) override;
    void SetAsyncEnabledLocked(bool in_enabled) override;

    // State.
    bool HasCursor();
    // The current state, for tests: read only by the thread that runs the statement's calls.
    StatementState* GetCurrentState() { return m_state.Get(); }
    void TransitionState(std::unique_ptr<StatementState> in_nextState);

    // Descriptors.
    void SetARDExplicitDescriptor(AppDescriptor* in_descriptor) override;
    void SetAPDExplicitDescriptor(AppDescriptor* in_descriptor) override;
    bool IsOriginalImplicitARD(AppDescriptor* in_descriptor) const override;
    bool IsOriginalImplicitAPD(AppDescriptor* in_descriptor) const override;
    // Under the statement lock.
    void DropDescriptor(Descriptor* in_descriptor) override;
    // Refused while a call runs or an asynchronous one is pending.
    bool HoldForDescriptorRelease() override;
    void EndDescriptorHold() override;

    // Takes ownership of in_queryManager; with null also releases the data engine.
    void ReplaceQueryManager(QueryManager* in_queryManager);

    // The data engine the states create on first need.
    DSI::IDataEngine* GetDataEngine() { return m_dataEngine.Get(); }
    void SetDataEngine(Support::AutoPtr<DSI::IDataEngine> in_dataEngine);

    void SetCursorName(const Support::quarn_wstring& in_cursorName);

    // A task marks the fences of the allocated descriptors it uses until it is collected, and
    // its worker lets the descriptor functions admitted before it end first.
    void OnTaskStarted() override;
    void OnTaskFinished() override;
    void OnTaskRunning() override;
    // Final and inline: every synchronous call ends here, and the flag is rarely set, so the
    // call's end reads it without a call.
    void OnSynchronousCallFinished() final
    {
        if (m_isCancelForRunningCall.load(std::memory_order_relaxed))
            m_isCancelForRunningCall = false;
    }

    static bool IsSpecialAttrToSetOnStmt(SQLINTEGER in_attribute);

    // Whether the data engine takes the pushed data of this parameter itself.
    bool ShouldTAVHandlePushedParamsFor(DSI::IParameterSource* in_parameter,
                                        const AppDescriptorRecord& in_record) const override;

private:
    friend class NonCancelableStatementSection;

    // The statement frame, in this order: the connection lock where the function asks for it, the
    // statement lock, the cancellation mark (or, for a function that cannot be cancelled, the
    // state lock), then the state, the entry log, the diagnostics, the body and the return
    // code; every exception becomes one record and SQL_ERROR.
    template <typename Body>
    SQLRETURN RunFrame(const FrameSpec& in_spec, Body in_body);

    // The road a frame serves: every call, or only calls that neither the trace nor the log at
    // TRACE would write (a short road, which then has no entry to write).
    enum class FrameRoad
    {
        WHOLE,
        UNWRITTEN,
    };

    // Under the task lock: ends the pending task's marks, all of them, or those of in_only.
    void UnmarkTaskFences(DescriptorTaskFence* in_only = nullptr);

    // The same frame, with in_admit asked right after the mark: when it says no (or, on the
    // UNWRITTEN road, when the call would be written), the frame ends there, having left the
    // diagnostics and the state as they were, and returns false; otherwise it runs the rest,
    // sets out_code and returns true.
    template <FrameRoad in_road, typename Admit, typename Body>
    bool RunFrameIf(const FrameSpec& in_spec, Admit in_admit, Body in_body, SQLRETURN& out_code);

    // The frame's steps inside the locks and the cancellation mark.
    template <FrameRoad in_road, typename Body>
    SQLRETURN RunBody(const FrameSpec& in_spec, Body& in_body);

    // Whether the trace or the log at TRACE would write a call's entry.
    bool IsCallWritten() const;

    // GetDataOnRow's work, inline in SQLGetData's roads.
    SQLRETURN ReadCellOnRow(const GetDataArguments& in_arguments);

    // The state's answer to in_question under the statement lock and the state lock (see
    // IsFetchAtHand); false when it throws.
    template <typename Question>
    bool AskStateAtOnce(Question in_question);

    // The steps a cancelable function runs right after taking the statement lock and right
    // before releasing it. Inline, and without a lock unless a cancel is about: every SQLFetch
    // and SQLGetData passes them. A cancel that comes after the entry's mark is set finds the
    // function running; one that came before it is found at the entry and handled under the
    // lock. At the exit, a cancel that read the mark as set published its pending flag before,
    // so it is seen and waited for under the lock, and the mark it saw is dropped only when it
    // has finished. SQLCancel pays the fence between the mark and the pending flag for both
    // sides.
    [[gnu::always_inline]] void EnterCancelableFunction()
    {
        m_isInCancelableFunction.store(true, std::memory_order_relaxed);
        Support::AsymmetricFence::Light();
        if (m_isCancelPending.load(std::memory_order_relaxed))
            TakeCancelOnEntry();
    }

    [[gnu::always_inline]] void ExitCancelableFunction()
    {
        // Release: a cancel that reads the mark as cleared (acquire) finds the function's work
        // on the statement done.
        m_isInCancelableFunction.store(false, std::memory_order_release);
        Support::AsymmetricFence::Light();
        if (m_isCancelPending.load(std::memory_order_relaxed))
            SettleCancelOnExit();
    }

    // Their steps, under the state lock, when a cancel is pending.
    void TakeCancelOnEntry();
    void SettleCancelOnExit();

    // Calls ExitCancelableFunction when the scope ends.
    class CancelableExit {
    public:
        explicit CancelableExit(Statement& io_statement)
            : m_statement(io_statement)
        {
        }
        [[gnu::always_inline]] ~CancelableExit() { m_statement.ExitCancelableFunction(); }
        CancelableExit(const CancelableExit&) = delete;
        CancelableExit& operator=(const CancelableExit&) = delete;

    private:
        Statement& m_statement;
    };

    // Builds the four implicit descriptors; each is registered under its handle as soon as
    // it exists.
    void InitializeDescriptors(Support::IMessageSource& in_messageSource);

    // Destroys what the statement built, users before what they use; never throws. Shared by
    // the destructor and a failed constructor.
    void TearDown();

    void* m_handle;

    // Never null after construction.
    Support::AutoPtr<StatementState> m_state;

    Support::AutoPtr<DSI::IStatement> m_dsiStatement;

    // Borrowed: the connection owns the statement and outlives it.
    IStatementOwner* m_owner;

    Support::AutoPtr<StatementAttributes> m_attributes;

    DiagManager m_diagMgr;

    // Lent by the DSI statement.
    Support::ILogger* m_log;
    // Made with m_log, for the frame's check of every call.
    LogLevelReader m_logLevel;

    Support::AutoPtr<ImplParamDescriptor> m_ipd;
    Support::AutoPtr<ImplRowDescriptor> m_ird;
    Support::AutoPtr<ImplicitAppDescriptor> m_implicitAPD;
    Support::AutoPtr<ImplicitAppDescriptor> m_implicitARD;

    // Borrowed: the implicit descriptor or an explicit one the connection owns. Changed under
    // the synchronous mark, or under the statement lock and the task lock (DropDescriptor).
    AppDescriptor* m_ard;
    AppDescriptor* m_apd;

    // Under the task lock: the fences of the allocated APD and ARD that the pending task has
    // marked (see DescriptorTaskFence), null where there is none.
    DescriptorTaskFence* m_taskFences[2] = {};

    Support::CriticalSection m_criticalSection;
    Support::CriticalSection m_stateCriticalSection;
    // Both written under m_stateCriticalSection, except that a frame sets the mark without it:
    // the frame publishes the mark before it reads the pending flag, and SQLCancel publishes the
    // flag before it reads the mark, with a Support::AsymmetricFence between on each side, so
    // at least one of the two sees the other (see EnterCancelableFunction).
    std::atomic<bool> m_isCancelPending;
    std::atomic<bool> m_isInCancelableFunction;
    // The mark as the running SQLCancel read it.
    bool m_cancelFindsFunctionRunning;
    // A cancel that arrived while one of the application's calls ran on the statement outside
    // a cancelable frame (an asynchronous task waiting for its worker, or a call still in its
    // prologue): it stays pending, and reaches the call when it enters its frame, instead of
    // being dropped there. Cleared when the call ends.
    std::atomic<bool> m_isCancelForRunningCall;
    // Under the statement lock, for the running function: whether its entry is traced or
    // logged, so that the state's would be too.
    bool m_isCallTraced;
    // Under the statement lock: see GetFetchSettingsVersion.
    std::uint64_t m_fetchSettingsVersion = 0;
    Support::quarn_wstring m_cursorName;
    // Also read without the statement lock, to refuse an attribute while an asynchronous call
    // runs.
    std::atomic<bool> m_isPreparedBySQLPrepare;

    // Null at first.
    Support::AutoPtr<DSI::IDataEngine> m_dataEngine;

    // Null at first.
    Support::AutoPtr<QueryManager> m_queryManager;
};

}
}

#endif
