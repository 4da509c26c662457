// The statement's ODBC functions: each is its state's operation of the same name inside one
// frame of locks, cancellation mark, diagnostics and return code.
#include "Statement/Statement.h"

#include "DSI/IStatement.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/QueryManager.h"
#include "Statement/NonCancelableStatementSection.h"
#include "Statement/StatementLogNames.h"
#include "Statement/StatementState.h"
#include "Support/AsymmetricFence.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/StepUtilities.h"

#include <sqlext.h>

#include <string>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

const char LOG_NAMESPACE[] = "Quarn::ODBC";
const char LOG_CLASS[] = "Statement";

enum FrameFlag : unsigned
{
    FRAME_CANCELABLE = 1u << 0,
    // Takes the connection lock unless the driver allows more statement concurrency.
    FRAME_CONNECTION_LOCK = 1u << 1,
    // Takes the connection lock whatever the driver allows: these functions wait for the
    // connection's transaction manager or statement list while holding the statement lock,
    // and those are held by callers that then take every statement's lock.
    FRAME_ALWAYS_CONNECTION_LOCK = 1u << 2,
    // Adds to the records already there instead of clearing them.
    FRAME_KEEP_DIAGNOSTICS = 1u << 3,
    // The "FreeConnectionLock_" step only when nothing failed.
    FRAME_FREE_STEP_ON_SUCCESS = 1u << 4,
    // Takes the connection's statement-list lock after the connection lock and before the
    // statement lock: the function walks the other statements, as a disconnect does.
    FRAME_STATEMENT_LIST_LOCK = 1u << 5
};

void SendStep(const char* in_prefix, const char* in_name)
{
    if (StepUtilities::IsEnabled())
        StepUtilities::SendStepMessage((std::string(in_prefix) + in_name).c_str());
}

// Call inside a catch block: one record for the exception in flight.
void ReportCurrentException(DiagManager& io_diag, ILogger* in_log, const char* in_function,
                            RecordPosting in_posting = POST_RECORD)
{
    HandleRecordTarget target(io_diag, in_log, LOG_CLASS, in_function, in_posting);
    PostCurrentException(target, ExceptionReportOptions());
}

class OptionalLock {
public:
    explicit OptionalLock(CriticalSection* in_lock)
        : m_lock(in_lock)
    {
        if (nullptr != m_lock)
            m_lock->Lock();
    }
    ~OptionalLock()
    {
        if (nullptr != m_lock)
            m_lock->Unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    CriticalSection* m_lock;
};

// A statement text reaches the state only with a text and a usable length.
void CheckStatementText(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    if (nullptr == in_text)
        QUARN_THROW(ErrorException(DIAG_INVALID_NULL_PTR, ODBC_ERROR,
                                   quarn_wstring(L"InvalidArgumentValue")));
    if (Statement::IsStatementTextRefused(in_text, in_textLength))
        QUARN_THROW(ErrorException(DIAG_INVALID_STR_OR_BUFFER_LENGTH, ODBC_ERROR,
                                   quarn_wstring(L"InvalidStrOrBuffLen")));
}

}

struct Statement::FrameSpec {
    const char* m_name;
    unsigned m_flags;
    // The name in the connection-lock step messages; null: none sent.
    const char* m_lockStepName;
    // The "SetCancelable_" step message; null: none sent.
    const char* m_cancelableStep;
};

namespace {

// The frame of a function whose synchronous calls hold the statement lock on loan: such a call
// must not take the connection lock, which comes before the statement lock, or it could wait
// for it while every other taker of the statement lock waits for the loan to end. A frame that
// would is a compile-time error where it is defined.
constexpr Statement::FrameSpec LendingFrame(SQLUSMALLINT in_functionId, const char* in_name,
                                            unsigned in_flags)
{
    if (!Statement::LendsLockTo(in_functionId) ||
        (0 != (in_flags &
               (FRAME_CONNECTION_LOCK | FRAME_ALWAYS_CONNECTION_LOCK | FRAME_STATEMENT_LIST_LOCK))))
        throw "a lending frame takes only the statement lock";
    return {in_name, in_flags, nullptr, nullptr};
}

constexpr Statement::FrameSpec FETCH_FRAME =
    LendingFrame(SQL_API_SQLFETCH, "SQLFetch", FRAME_CANCELABLE);
constexpr Statement::FrameSpec FETCH_SCROLL_FRAME =
    LendingFrame(SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", FRAME_CANCELABLE);
constexpr Statement::FrameSpec GET_DATA_FRAME =
    LendingFrame(SQL_API_SQLGETDATA, "SQLGetData", FRAME_CANCELABLE);

// Admits every call: RunFrame's RunFrameIf.
struct AdmitEveryCall {
    constexpr bool operator()() const { return true; }
};

}

void Statement::TakeCancelOnEntry()
{
    CriticalSectionGuard guard(m_stateCriticalSection);
    // A cancel that found this frame's mark set is this call's, not one left from before.
    if (m_isCancelPending && !m_isCancelForRunningCall && !m_cancelFindsFunctionRunning)
    {
        m_dsiStatement->ClearCancel();
        m_isCancelPending = false;
    }
    if (m_isCancelPending)
    {
        // The running call's cancel, which came before this frame: delivered now, as it would
        // have been inside the frame.
        m_dsiStatement->OnCancel();
        if (QueryManager* queryManager = GetQueryManager())
            queryManager->CancelOperation(true);
    }
}

void Statement::SettleCancelOnExit()
{
    CriticalSectionGuard guard(m_stateCriticalSection);
    m_cancelFindsFunctionRunning = false;
}

template <typename Body>
SQLRETURN Statement::RunFrame(const FrameSpec& in_spec, Body in_body)
{
    SQLRETURN code = SQL_ERROR;
    RunFrameIf<FrameRoad::WHOLE>(in_spec, AdmitEveryCall(), in_body, code);
    return code;
}

// Inline in the frames: the short roads ask it on every call.
[[gnu::always_inline]] inline bool Statement::IsCallWritten() const
{
    return (0 != quarn_trace_mode) || m_logLevel.Writes(LOG_TRACE);
}

template <Statement::FrameRoad in_road, typename Admit, typename Body>
bool Statement::RunFrameIf(const FrameSpec& in_spec, Admit in_admit, Body in_body,
                           SQLRETURN& out_code)
{
    if constexpr (FrameRoad::UNWRITTEN == in_road)
    {
        if (IsCallWritten())
            return false;
    }
    const bool takeConnectionLock =
        (0 != (in_spec.m_flags & FRAME_ALWAYS_CONNECTION_LOCK)) ||
        ((0 != (in_spec.m_flags & FRAME_CONNECTION_LOCK)) &&
         !m_owner->GetDriverServices().AllowsIncreasedStmtConcurrency());
    OptionalLock connectionLock(takeConnectionLock ? &m_owner->GetCriticalSection() : nullptr);
    if (nullptr != in_spec.m_lockStepName)
        SendStep("GetConnectionLock_", in_spec.m_lockStepName);
    OptionalLock listLock((0 != (in_spec.m_flags & FRAME_STATEMENT_LIST_LOCK))
                              ? &m_owner->GetStatementListLock()
                              : nullptr);
    CriticalSectionGuard statementLock(m_criticalSection);

    if (0 == (in_spec.m_flags & FRAME_CANCELABLE))
    {
        AutoPtr<NonCancelableStatementSection> section;
        try
        {
            section.Attach(new NonCancelableStatementSection(*this));
        }
        catch (...)
        {
            // The pending cancel stays for the next function; this one fails with one record.
            m_diagMgr.Clear();
            ReportCurrentException(m_diagMgr, m_log, in_spec.m_name);
            out_code = SQL_ERROR;
            return true;
        }
        if (!in_admit())
            return false;
        out_code = RunBody<in_road>(in_spec, in_body);
        return true;
    }

    // The mark before the state: a cancel that comes after it finds the function running and
    // leaves the state alone; one that came before it has either moved the state already or
    // found this call counted in and left it for the mark to take.
    try
    {
        EnterCancelableFunction();
    }
    catch (...)
    {
        m_diagMgr.Clear();
        ReportCurrentException(m_diagMgr, m_log, in_spec.m_name);
        out_code = SQL_ERROR;
        return true;
    }
    CancelableExit exit(*this);
    if (!in_admit())
        return false;
    if (nullptr != in_spec.m_cancelableStep)
        SendStep("SetCancelable_", in_spec.m_cancelableStep);
    out_code = RunBody<in_road>(in_spec, in_body);
    return true;
}

// Inlined into its one caller: on the short road the call itself costs as much as the steps.
template <Statement::FrameRoad in_road, typename Body>
[[gnu::always_inline]] inline SQLRETURN Statement::RunBody(const FrameSpec& in_spec, Body& in_body)
{
    SQLRETURN code = SQL_ERROR;
    bool failed = false;
    try
    {
        if constexpr (FrameRoad::UNWRITTEN == in_road)
        {
            m_isCallTraced = false;
        }
        else
        {
            QUARN_TRACE(4, "%s: Entering function", in_spec.m_name);
            m_isCallTraced = (nullptr != m_log) && (m_log->GetLogLevel() >= LOG_TRACE);
            if (m_isCallTraced)
                m_log->LogFunctionEntrance(LOG_NAMESPACE, LOG_CLASS, in_spec.m_name);
            m_isCallTraced = m_isCallTraced || (0 != quarn_trace_mode);
        }
        if (0 == (in_spec.m_flags & FRAME_KEEP_DIAGNOSTICS))
            m_diagMgr.Clear();
        code = in_body();
        if ((SQL_SUCCESS == code) && m_diagMgr.HasWarningBeenPosted())
            code = SQL_SUCCESS_WITH_INFO;
    }
    catch (...)
    {
        ReportCurrentException(m_diagMgr, m_log, in_spec.m_name);
        code = SQL_ERROR;
        failed = true;
    }
    if ((nullptr != in_spec.m_lockStepName) &&
        (!failed || (0 == (in_spec.m_flags & FRAME_FREE_STEP_ON_SUCCESS))))
        SendStep("FreeConnectionLock_", in_spec.m_lockStepName);
    return code;
}

#define QUARN_STATE_RESULT(call)                                                                   \
    [&]() -> SQLRETURN {                                                                           \
        StatementStateResult result = m_state->call;                                               \
        TransitionState(std::move(result.m_nextState));                                            \
        return result.m_returnCode;                                                                \
    }
#define QUARN_STATE_NEXT(call)                                                                     \
    [&]() -> SQLRETURN {                                                                           \
        TransitionState(m_state->call);                                                            \
        return SQL_SUCCESS;                                                                        \
    }
#define QUARN_STATE_VOID(call)                                                                     \
    [&]() -> SQLRETURN {                                                                           \
        m_state->call;                                                                             \
        return SQL_SUCCESS;                                                                        \
    }

SQLRETURN Statement::SQLBindCol(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                SQLPOINTER in_targetValue, SQLLEN in_bufferLength,
                                SQLLEN* in_strLenOrInd)
{
    static const FrameSpec SPEC = {"SQLBindCol", 0, nullptr, nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        try
        {
            m_state->SQLBindCol(in_column, in_targetType, in_targetValue, in_bufferLength,
                                in_strLenOrInd);
        }
        catch (InvalidCTypeException& e)
        {
            // The same component, key and parameters, as an invalid application buffer type.
            QUARN_THROW(ErrorException(DIAG_INVALID_APP_BUFFER_TYPE, e.GetDiagnostic()));
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN Statement::SQLBindParameter(SQLUSMALLINT in_parameter, SQLSMALLINT in_ioType,
                                      SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                                      SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits,
                                      SQLPOINTER in_value, SQLLEN in_bufferLength,
                                      SQLLEN* in_strLenOrInd)
{
    static const FrameSpec SPEC = {"SQLBindParameter", 0, nullptr, nullptr};
    return RunFrame(
        SPEC, QUARN_STATE_VOID(SQLBindParameter(in_parameter, in_ioType, in_valueType,
                                                in_parameterType, in_columnSize, in_decimalDigits,
                                                in_value, in_bufferLength, in_strLenOrInd)));
}

SQLRETURN Statement::SQLCloseCursor()
{
    static const FrameSpec SPEC = {"SQLCloseCursor",
                                   FRAME_CONNECTION_LOCK | FRAME_FREE_STEP_ON_SUCCESS,
                                   "SQLCloseCursor", nullptr};
    return RunFrame(SPEC, QUARN_STATE_NEXT(SQLCloseCursor()));
}

SQLRETURN Statement::SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                      SQLPOINTER out_characterAttribute,
                                      SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength,
                                      SQLLEN* out_numericAttribute)
{
    static const FrameSpec SPEC = {"SQLColAttributeW", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        const char* name = GetColAttrName(in_field);
        QUARN_TRACE(3, "FieldIdentifier: %s (%u)", name, static_cast<unsigned>(in_field));
        if ((nullptr != m_log) && (m_log->GetLogLevel() >= LOG_INFO))
            m_log->LogInfo(LOG_NAMESPACE, LOG_CLASS, "SQLColAttributeW", "FieldIdentifier: %s (%u)",
                           name, static_cast<unsigned>(in_field));
        return QUARN_STATE_RESULT(SQLColAttributeW(in_column, in_field, out_characterAttribute,
                                                   in_bufferLength, out_stringLength,
                                                   out_numericAttribute))();
    });
}

SQLRETURN Statement::SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name,
                                     SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                     SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                     SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable)
{
    static const FrameSpec SPEC = {"SQLDescribeColW", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_VOID(SQLDescribeColW(
                              in_column, out_name, in_bufferLength, out_nameLength, out_dataType,
                              out_columnSize, out_decimalDigits, out_nullable)));
}

SQLRETURN Statement::SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                                      SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                                      SQLSMALLINT* out_nullable)
{
    static const FrameSpec SPEC = {"SQLDescribeParam", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        m_state->SQLDescribeParam(in_parameter, out_dataType, out_parameterSize, out_decimalDigits,
                                  out_nullable);
        DSI::ODBCSemantics& semantics = GetODBCSemantics();
        if ((nullptr != out_parameterSize) && (0 == *out_parameterSize))
            semantics.OnSqlDescribeParamReturnsZeroSize(*m_dsiStatement);
        const SqlTypeMetadata* metadata = m_ipd->GetRecordOrDefault(in_parameter).GetMetadata();
        if (nullptr != metadata)
            semantics.SQLDescribeParamPostHook(*m_dsiStatement, in_parameter, out_dataType,
                                               reinterpret_cast<std::uint64_t*>(out_parameterSize),
                                               out_decimalDigits, out_nullable, *metadata);
        return SQL_SUCCESS;
    });
}

SQLRETURN Statement::EndTransaction(SQLSMALLINT in_completionType, bool in_flag)
{
    static const FrameSpec SPEC = {"EndTransaction", FRAME_KEEP_DIAGNOSTICS, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(EndTransaction(in_completionType, in_flag)));
}

SQLRETURN Statement::SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    static const FrameSpec SPEC = {"SQLExecDirectW", FRAME_CANCELABLE, nullptr, "SQLExecDirect"};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        CheckStatementText(in_text, in_textLength);
        return QUARN_STATE_RESULT(SQLExecDirectW(in_text, in_textLength))();
    });
}

SQLRETURN Statement::SQLExecute()
{
    static const FrameSpec SPEC = {"SQLExecute", FRAME_CANCELABLE, nullptr, "SQLExecute"};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLExecute()));
}

SQLRETURN Statement::SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                      SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatus)
{
    static const FrameSpec SPEC = {"SQLExtendedFetch", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLExtendedFetch(in_orientation, in_offset,
                                                              out_rowCount, out_rowStatus)));
}

template <typename Question>
bool Statement::AskStateAtOnce(Question in_question)
{
    try
    {
        CriticalSectionGuard statementLock(m_criticalSection);
        CriticalSectionGuard stateLock(m_stateCriticalSection);
        return in_question(*m_state);
    }
    catch (...)
    {
        // The call then goes to the pool, which reports whatever it meets.
        return false;
    }
}

bool Statement::IsFetchAtHand(SQLSMALLINT in_orientation)
{
    return AskStateAtOnce(
        [&](StatementState& io_state) { return io_state.IsFetchAtHand(in_orientation); });
}

bool Statement::IsExecutionRefused(bool in_isDirect)
{
    return AskStateAtOnce(
        [&](StatementState& io_state) { return io_state.RefusesExecution(in_isDirect); });
}

SQLRETURN Statement::SQLFetch()
{
    return RunFrame(FETCH_FRAME, QUARN_STATE_RESULT(SQLFetch()));
}

SQLRETURN Statement::SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset)
{
    return RunFrame(FETCH_SCROLL_FRAME,
                    QUARN_STATE_RESULT(SQLFetchScroll(in_orientation, in_offset)));
}

SQLRETURN Statement::SQLFreeStmt(SQLUSMALLINT in_option)
{
    static const FrameSpec SPEC = {
        "SQLFreeStmt", FRAME_CONNECTION_LOCK | FRAME_FREE_STEP_ON_SUCCESS, "SQLFreeStmt", nullptr};
    return RunFrame(SPEC, QUARN_STATE_NEXT(SQLFreeStmt(in_option)));
}

SQLRETURN Statement::SQLGetCursorNameW(SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                       SQLSMALLINT* out_nameLength)
{
    static const FrameSpec SPEC = {"SQLGetCursorNameW", 0, nullptr, nullptr};
    return RunFrame(SPEC,
                    QUARN_STATE_VOID(SQLGetCursorNameW(out_name, in_bufferLength, out_nameLength)));
}

// Inlined into SQLGetData's two roads: the call per cell costs as much as the forwarding.
[[gnu::always_inline]] inline SQLRETURN
Statement::ReadCellOnRow(const GetDataArguments& in_arguments)
{
    try
    {
        m_queryManager->GetData(in_arguments, *m_ard);
    }
    catch (const NoDataException&)
    {
        // The column's value was already read to its end.
        return SQL_NO_DATA;
    }
    return SQL_SUCCESS;
}

SQLRETURN Statement::SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                SQLPOINTER out_target, SQLLEN in_bufferLength,
                                SQLLEN* out_strLenOrInd)
{
    return RunFrame(GET_DATA_FRAME, [&]() -> SQLRETURN {
        // Called once per cell: on a row, with no entry to trace (the state traces and logs
        // its entry when this call does), the state would only pass the call on, and it never
        // moves the state machine.
        if (!m_isCallTraced && m_state->CanGetDataOnRow())
            return ReadCellOnRow(GetDataArguments{in_column, in_targetType, out_target,
                                                  in_bufferLength, out_strLenOrInd});
        return QUARN_STATE_RESULT(
            SQLGetData(in_column, in_targetType, out_target, in_bufferLength, out_strLenOrInd))();
    });
}

bool Statement::TryGetDataOnRow(const GetDataArguments& in_arguments, SQLRETURN& out_result)
{
    try
    {
        return RunFrameIf<FrameRoad::UNWRITTEN>(
            GET_DATA_FRAME, [this] { return m_state->CanGetDataOnRow(); },
            [&]() -> SQLRETURN { return ReadCellOnRow(in_arguments); }, out_result);
    }
    catch (...)
    {
        // The lock could not be taken: SQLGetData's frame reports that.
        return false;
    }
}

SQLRETURN Statement::GetDataOnRow(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                  SQLPOINTER out_target, SQLLEN in_bufferLength,
                                  SQLLEN* out_strLenOrInd)
{
    return ReadCellOnRow(
        GetDataArguments{in_column, in_targetType, out_target, in_bufferLength, out_strLenOrInd});
}

SQLRETURN Statement::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                     SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
{
    static const FrameSpec SPEC = {"SQLGetStmtAttrW", 0, nullptr, nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        const char* name = GetStmtAttrName(in_attribute);
        QUARN_TRACE(3, "Attribute: %s (%d)", name, static_cast<int>(in_attribute));
        if ((nullptr != m_log) && (m_log->GetLogLevel() >= LOG_INFO))
            m_log->LogInfo(LOG_NAMESPACE, LOG_CLASS, "SQLGetStmtAttrW", "Attribute: %s (%d)", name,
                           static_cast<int>(in_attribute));
        m_state->SQLGetStmtAttrW(in_attribute, out_value, in_bufferLength, out_stringLength);
        return SQL_SUCCESS;
    });
}

SQLRETURN Statement::SQLMoreResults()
{
    static const FrameSpec SPEC = {"SQLMoreResults",
                                   FRAME_CANCELABLE | FRAME_ALWAYS_CONNECTION_LOCK,
                                   "SQLMoreResults", nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLMoreResults()));
}

SQLRETURN Statement::SQLNumParams(SQLSMALLINT* out_count)
{
    static const FrameSpec SPEC = {"SQLNumParams", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_VOID(SQLNumParams(out_count)));
}

SQLRETURN Statement::SQLNumResultCols(SQLSMALLINT* out_count)
{
    static const FrameSpec SPEC = {"SQLNumResultCols", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_VOID(SQLNumResultCols(out_count)));
}

SQLRETURN Statement::SQLParamData(SQLPOINTER* out_value)
{
    static const FrameSpec SPEC = {"SQLParamData", FRAME_CANCELABLE | FRAME_CONNECTION_LOCK,
                                   nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLParamData(out_value)));
}

SQLRETURN Statement::SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    static const FrameSpec SPEC = {"SQLPrepareW", FRAME_CANCELABLE | FRAME_ALWAYS_CONNECTION_LOCK,
                                   "SQLPrepare", nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        CheckStatementText(in_text, in_textLength);
        return QUARN_STATE_RESULT(SQLPrepareW(in_text, in_textLength))();
    });
}

SQLRETURN Statement::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
{
    static const FrameSpec SPEC = {"SQLPutData", FRAME_CANCELABLE | FRAME_CONNECTION_LOCK, nullptr,
                                   nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLPutData(in_data, in_strLenOrInd)));
}

SQLRETURN Statement::SQLRowCount(SQLLEN* out_rowCount)
{
    static const FrameSpec SPEC = {"SQLRowCount", 0, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_VOID(SQLRowCount(out_rowCount)));
}

SQLRETURN Statement::SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength)
{
    static const FrameSpec SPEC = {"SQLSetCursorNameW",
                                   FRAME_ALWAYS_CONNECTION_LOCK | FRAME_STATEMENT_LIST_LOCK,
                                   nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_VOID(SQLSetCursorNameW(in_name, in_nameLength)));
}

SQLRETURN Statement::SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation, SQLUSMALLINT in_lockType)
{
    static const FrameSpec SPEC = {"SQLSetPos", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(SQLSetPos(in_row, in_operation, in_lockType)));
}

SQLRETURN Statement::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                     SQLINTEGER in_stringLength)
{
    static const FrameSpec SPEC = {"SQLSetStmtAttrW", 0, nullptr, nullptr};
    return RunFrame(SPEC, [&]() -> SQLRETURN {
        const char* name = GetStmtAttrName(in_attribute);
        QUARN_TRACE(3, "Attribute: %s (%d)", name, static_cast<int>(in_attribute));
        if ((nullptr != m_log) && (m_log->GetLogLevel() >= LOG_INFO))
            m_log->LogInfo(LOG_NAMESPACE, LOG_CLASS, "SQLSetStmtAttrW", "Attribute: %s (%d)", name,
                           static_cast<int>(in_attribute));
        m_state->SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
        return SQL_SUCCESS;
    });
}

SQLRETURN Statement::ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                            const std::vector<Variant>& in_arguments)
{
    static const FrameSpec SPEC = {"ExecuteCatalogFunction", FRAME_CANCELABLE, nullptr, nullptr};
    return RunFrame(SPEC, QUARN_STATE_RESULT(ExecuteCatalogFunction(in_functionId, in_arguments)));
}

#undef QUARN_STATE_RESULT
#undef QUARN_STATE_NEXT
#undef QUARN_STATE_VOID

SQLRETURN Statement::SQLCancel()
{
    CriticalSectionGuard stateLock(m_stateCriticalSection);
    // Published before the mark is read: a frame starting meanwhile then finds the cancel.
    m_isCancelPending.store(true, std::memory_order_relaxed);
    AsymmetricFence::Heavy();
    m_cancelFindsFunctionRunning = m_isInCancelableFunction.load(std::memory_order_acquire);
    QUARN_TRACE(4, "%s", "Entering function");
    try
    {
        if ((nullptr != m_log) && (m_log->GetLogLevel() >= LOG_TRACE))
            m_log->LogFunctionEntrance(LOG_NAMESPACE, LOG_CLASS, "SQLCancel");
        if (m_cancelFindsFunctionRunning)
        {
            // The running function is cancelled; its state and records stay its own.
            m_state->SQLCancel();
            return SQL_SUCCESS;
        }

        bool isAsync = false;
        {
            TaskLock taskLock(*this);
            isAsync = IsAsyncEnabled();
            switch (ReachForCancel())
            {
            case CANCEL_RUNNING:
                // A call not yet inside its function's frame (or past it) would otherwise
                // drop the cancel when its frame starts, and run its query to the end.
                m_isCancelForRunningCall = true;
                return SQL_SUCCESS;
            case CANCEL_COUNTED:
                // A call about to be marked: it runs as if the cancel had come first; the
                // next frame drops the pending flag.
                return SQL_SUCCESS;
            case CANCEL_IDLE:
                break;
            }
        }
        // This call now holds the synchronous mark: no other call can start on the statement
        // until it ends, and no function that cannot be cancelled runs (each holds the state
        // lock).
        struct IdleMark {
            Statement& m_statement;
            ~IdleMark() { m_statement.LeaveSynchronousCall(); }
        } idleMark{*this};
        if (!isAsync)
            m_diagMgr.Clear();
        TransitionState(m_state->SQLCancel());
        return m_diagMgr.HasWarningBeenPosted() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    catch (...)
    {
        // A failed cancel says why, also beside a running function's records (the one area
        // the application reads after it): SQL_ERROR with no record would tell it nothing.
        ReportCurrentException(m_diagMgr, m_log, "SQLCancel");
        return SQL_ERROR;
    }
}

void Statement::CheckAndThrowCanceledOperation()
{
    {
        CriticalSectionGuard guard(m_stateCriticalSection);
        if (!(m_isInCancelableFunction && m_isCancelPending))
            return;
    }
    QUARN_THROW(DSI::OperationCanceledException(ODBC_ERROR, quarn_wstring(L"OperationCanceled")));
}

}
}
