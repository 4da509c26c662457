/*
 * Runs ODBC statement calls as transitions between state objects: a call hands back the next
 * state, or null to stay in the current one, often with a return code. Query text goes through
 * InternalPrepare, which builds a query manager, then InternalExecute, which runs its executor and
 * lets CompleteExecution refresh the IRD. The helpers ending in OrReset wrap these steps and turn
 * an exception into a posted diagnostic and a return to StatementState1. The states share the
 * Statement, which holds the query manager, the descriptors and the flag that tells SQLPrepare
 * from direct execution. A query manager must be installed before execution or before
 * MakePreparedState.
 */
#include "Statement/StatementState.h"

#include "Attributes/StatementAttributes.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IDriver.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/HandleRecordTarget.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "QueryManager/CatalogQueryManager.h"
#include "QueryManager/QueryExecutor.h"
#include "QueryManager/SQLQueryManager.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateCursor.h"
#include "Statement/StatementStateExecuted.h"
#include "Statement/StatementStateNeedData.h"
#include "Statement/StatementStatePrepared.h"
#include "Statement/StatementStateSupport.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/ILogger.h"
#include "Support/IODBCStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <cstdint>
#include <limits>
#include <new>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// The value a DSI driver property holds, or in_default when the driver has none.
std::int64_t GetDriverProperty(DSI::DSIDriverPropertyKey in_key, std::int64_t in_default)
{
    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetDSIDriver();
    // Without a driver singleton the default applies, so callers need no check of their own.
    if (nullptr == driver)
        return in_default;
    AttributeData* value = nullptr;
    try
    {
        value = driver->GetProperty(in_key);
    }
    catch (const ErrorException&)
    {
        // A driver that answers with an ErrorException counts as one that lacks the property.
        // Other exception types pass through to the caller.
        return in_default;
    }
    // The conversion stands outside the try block, so a property of a non-integer type throws from
    // ToInt64 instead of quietly becoming the default.
    return (nullptr == value) ? in_default : StatementStateSupport::ToInt64(*value);
}

// Locks the current APD and then the IPD, releasing them in reverse order.
class ParameterDescriptorsGuard {
public:
    explicit ParameterDescriptorsGuard(Statement& in_statement)
        : m_apdGuard(in_statement.GetAPD()->GetCriticalSection()),
          m_ipdGuard(in_statement.GetIPD()->GetCriticalSection())
    {
    }

private:
    // Members are built in declaration order and destroyed in reverse, so the order of these two
    // lines fixes the lock order. Swapping them would take the IPD first and could deadlock with
    // code that locks the APD first.
    CriticalSectionGuard m_apdGuard;
    CriticalSectionGuard m_ipdGuard;
};

}

// StatementStateSupport ---------------------------------------------------------------------

std::int64_t StatementStateSupport::ToInt64(const AttributeData& in_value)
{
    // Integer attributes of every width handled here widen to one signed 64-bit type, so callers
    // can compare them without knowing how the value was stored. Any other type, such as a string,
    // throws.
    switch (in_value.GetType())
    {
    case ATTR_INT16:
        return in_value.GetInt16Value();
    case ATTR_UINT16:
        return in_value.GetUInt16Value();
    case ATTR_INT32:
        return in_value.GetInt32Value();
    case ATTR_UINT32:
        return in_value.GetUInt32Value();
    case ATTR_INT_NATIVE:
        return in_value.GetIntNativeValue();
    case ATTR_UINT_NATIVE:
        return static_cast<std::int64_t>(in_value.GetUIntNativeValue());
    default:
        QUARN_THROW(ODBCInternalException(L"InvalidAttrType"));
    }
}

// Tests the lowest bit alone, so a property value of 3 gives true and 2 gives false. A driver
// without the property gives false.
bool StatementStateSupport::IsResultTypeFromExecute()
{
    return 0 != (GetDriverProperty(DSI::DSI_DRIVER_RESULT_TYPE_FROM_EXECUTE, 0) & 1);
}

// Needs the exact value 1, unlike the bit test above. The default is also 1, so a driver that does
// not say gives true.
bool StatementStateSupport::IsApproximateSizePrecision()
{
    return 1 == GetDriverProperty(DSI::DSI_DRIVER_APPROX_NUMERIC_SIZE_IS_PRECISION, 1);
}

// Accepts both the ODBC 2 codes (SQL_TIME 10, SQL_TIMESTAMP 11) and the ODBC 3 codes (92 and 93),
// since a type may arrive in either form. Pure date types give false.
bool StatementStateSupport::IsTimeOrTimestamp(std::int16_t in_sqlType)
{
    return (SQL_TIME == in_sqlType) || (SQL_TIMESTAMP == in_sqlType) ||
           (SQL_TYPE_TIME == in_sqlType) || (SQL_TYPE_TIMESTAMP == in_sqlType);
}

// Matches the four interval types whose last field is seconds. An interval such as day to minute
// gives false.
bool StatementStateSupport::HasSecondsField(std::int16_t in_sqlType)
{
    return (SQL_INTERVAL_SECOND == in_sqlType) || (SQL_INTERVAL_DAY_TO_SECOND == in_sqlType) ||
           (SQL_INTERVAL_HOUR_TO_SECOND == in_sqlType) ||
           (SQL_INTERVAL_MINUTE_TO_SECOND == in_sqlType);
}

// Must be called from inside a catch block, because the exception is not a parameter but the one
// being handled at that moment.
void StatementStateSupport::PostCurrentException(Statement& in_statement, const char* in_class,
                                                 const char* in_function)
{
    // A failure to report passes on to the statement's frame, which reports that instead.
    HandleRecordTarget target(in_statement.GetDiagManager(), in_statement.GetLog(), in_class,
                              in_function, POST_RECORD, PASS_ON_REPORT_FAILURE);
    // The namespace qualifier is needed: inside this member the bare name would find the member
    // itself, not the free function.
    ODBC::PostCurrentException(target, ExceptionReportOptions());
}

// StatementState: helpers ------------------------------------------------------------------

void StatementState::EnterFunction(const char* in_class, const char* in_function) const
{
    QUARN_TRACE(4, "%s", "Entering function");
    // The trace line above and the statement's own log are separate outputs. The level is asked
    // first, so the log call is skipped when trace lines are not written.
    if (m_statement->GetLogLevelReader().Writes(LOG_TRACE))
        m_statement->GetLog()->LogFunctionEntrance("Quarn::ODBC", in_class, in_function);
}

// Leaves by exception on every call. Functions with a return value, such as SQLCloseCursor, end on
// it without a return statement, so it must never be changed to come back.
void StatementState::Refuse(DiagState in_state, const wchar_t* in_msgKey)
{
    QUARN_THROW(ErrorException(in_state, ODBC_ERROR, in_msgKey));
}

DSI::IResult* StatementState::GetCurrentResult() const
{
    QueryManager* queryManager = m_statement->GetQueryManager();
    // Null can mean either that there is no query manager or that the manager has no current
    // result; callers treat both alike.
    return (nullptr == queryManager) ? nullptr : queryManager->GetCurrentResult();
}

bool StatementState::IsCurrentResultASet() const
{
    DSI::IResult* result = GetCurrentResult();
    // No result at all gives false, as does a result that is just a row count.
    return (nullptr != result) && (DSI::RESULT_SET == result->GetResultType());
}

// Picks the state after a successful prepare: StatementState3 when the query manager already has
// metadata for the prepared text, otherwise StatementState2. The query manager must be installed
// first, which is why PrepareOrReset calls this after SQLPrepareW.
std::unique_ptr<StatementState> StatementState::MakePreparedState() const
{
    QueryManager* queryManager = m_statement->GetQueryManager();
    QUARN_ASSERT(queryManager);
    if (nullptr != queryManager->GetPrepareMetadata())
        return std::make_unique<StatementState3>(m_statement);
    return std::make_unique<StatementState2>(m_statement);
}

// Callers must deal with SQL_ERROR beforehand, because this method does not look for it and would
// choose a state as if the execution had worked.
std::unique_ptr<StatementState> StatementState::MakeExecutedState(SQLRETURN in_rc,
                                                                  bool in_isDirect) const
{
    // Tested before the result type, since an execution still waiting for parameter data has not
    // finished. The source value records whether direct execution or SQLExecute started it.
    if (SQL_NEED_DATA == in_rc)
    {
        return std::make_unique<StatementState8>(
            m_statement, in_isDirect ? NEED_DATA_SOURCE_EXEC_DIRECT : NEED_DATA_SOURCE_EXECUTE);
    }
    if (IsCurrentResultASet())
        return std::make_unique<StatementState5>(m_statement);
    // Reached by row counts and by executions that left no result, including SQL_NO_DATA without a
    // result set.
    return std::make_unique<StatementState4>(m_statement);
}

// Call this from a catch block only, since the posting step reads the exception in flight. The
// query manager goes first, so the statement already matches StatementState1, which has nothing
// prepared, even if posting the diagnostic throws.
StatementStateResult StatementState::PostCurrentExceptionAndReset(const char* in_class,
                                                                  const char* in_function)
{
    m_statement->ReplaceQueryManager(nullptr);
    StatementStateSupport::PostCurrentException(*m_statement, in_class, in_function);
    return {std::make_unique<StatementState1>(m_statement), SQL_ERROR};
}

StatementStateResult StatementState::ExecDirectOrReset(const char* in_class, SQLWCHAR* in_text,
                                                       SQLINTEGER in_textLength)
{
    try
    {
        const SQLRETURN rc = DoExecDirect(in_text, in_textLength);
        // An error code, unlike an exception, gets no diagnostic posted here. DoExecDirect has
        // already dropped the query manager by then, so only the state needs resetting.
        if (SQL_ERROR == rc)
            return {std::make_unique<StatementState1>(m_statement), SQL_ERROR};
        return {MakeExecutedState(rc, true), rc};
    }
    catch (...)
    {
        return PostCurrentExceptionAndReset(in_class, "SQLExecDirectW");
    }
}

StatementStateResult StatementState::PrepareOrReset(const char* in_class, SQLWCHAR* in_text,
                                                    SQLINTEGER in_textLength)
{
    try
    {
        // The qualified name runs the base version. An unqualified call could dispatch to a
        // derived state's override, and an override that calls this helper would then recurse.
        StatementStateResult result = StatementState::SQLPrepareW(in_text, in_textLength);
        // SQL_ERROR here means the transaction could not begin. The old query manager is untouched
        // and the result carries a null state, so the statement stays as it was.
        if (SQL_ERROR == result.m_returnCode)
            return result;
        return {MakePreparedState(), result.m_returnCode};
    }
    catch (...)
    {
        return PostCurrentExceptionAndReset(in_class, "SQLPrepareW");
    }
}

StatementStateResult
StatementState::ExecuteCatalogFunctionOrReset(const char* in_class, CatalogFunctionId in_functionId,
                                              const std::vector<Variant>& in_arguments)
{
    try
    {
        // This call returns no code and reports failure by exception, so reaching the next line
        // means success. A catalog function yields a result set, hence StatementState5 without a
        // check of the result type.
        DoExecuteCatalogFunction(in_functionId, in_arguments);
        return {std::make_unique<StatementState5>(m_statement), SQL_SUCCESS};
    }
    catch (...)
    {
        return PostCurrentExceptionAndReset(in_class, "ExecuteCatalogFunction");
    }
}

// The flag in_hasCursor tells whether the calling state has an open cursor, and it affects both
// the state after the last result and the handling of row counts.
StatementStateResult StatementState::MoveToNextResult(bool in_hasCursor)
{
    if (!m_statement->GetOwner().BeginTransaction(m_statement))
        return {nullptr, SQL_ERROR};
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr == queryManager)
        QUARN_THROW(ODBCInternalException(L"InvalidQueryMgr"));
    if (!queryManager->MoveToNextResult())
    {
        m_statement->GetDiagManager().OnNoResult();
        // With no result left, the statement goes back to where it stood before execution.
        // Directly executed text has nothing to return to, so it goes to StatementState1. Prepared
        // text goes to StatementState3 if there was a cursor, else to StatementState2.
        if (!m_statement->GetPreparedBySQLPrepare())
            return {std::make_unique<StatementState1>(m_statement), SQL_NO_DATA};
        if (in_hasCursor)
            return {std::make_unique<StatementState3>(m_statement), SQL_NO_DATA};
        return {std::make_unique<StatementState2>(m_statement), SQL_NO_DATA};
    }
    DSI::IResult* result = queryManager->GetCurrentResult();
    if (nullptr == result)
        QUARN_THROW(ODBCInternalException(L"InvalidStmtResultType"));
    // The IRD is refilled before the next state is built, so column calls made in that state
    // describe the new result and not the previous one.
    m_statement->GetIRD()->PopulateRecords(result->GetSelectColumns());
    m_statement->GetDiagManager().OnNewResult(result);
    switch (result->GetResultType())
    {
    case DSI::RESULT_SET:
        return {std::make_unique<StatementState5>(m_statement), SQL_SUCCESS};
    case DSI::ROW_COUNT:
        // A caller without a cursor is already in the state for row counts, so null keeps it
        // there. A caller with a cursor has to move out of its cursor state.
        return {in_hasCursor ? std::make_unique<StatementState4>(m_statement) : nullptr,
                SQL_SUCCESS};
    default:
        QUARN_THROW(ODBCInternalException(L"InvalidStmtResultType"));
    }
}

std::uint16_t StatementState::GetCursorBehavior(SQLSMALLINT in_completionType) const
{
    std::uint16_t infoType = 0;
    if (SQL_COMMIT == in_completionType)
        infoType = SQL_CURSOR_COMMIT_BEHAVIOR;
    else if (SQL_ROLLBACK == in_completionType)
        infoType = SQL_CURSOR_ROLLBACK_BEHAVIOR;
    else
        Refuse(DIAG_GENERAL_ERROR, L"InvalidTransType");
    const AttributeData* behavior = m_statement->GetConnectionInfo(infoType);
    // A connection that does not say keeps its cursors, the behaviour that loses nothing.
    if (nullptr == behavior)
        return SQL_CB_PRESERVE;
    return static_cast<std::uint16_t>(StatementStateSupport::ToInt64(*behavior));
}

// StatementState: defaults -----------------------------------------------------------------

bool StatementState::IsNeedDataState() const
{
    return false;
}

bool StatementState::HasCursor()
{
    return false;
}

bool StatementState::IsFetchAtHand(SQLSMALLINT)
{
    return true;
}

bool StatementState::RefusesExecution(bool) const
{
    return false;
}

// Tells the DSI statement first and then the query manager, if one exists. A cancel can arrive
// while a prepare has not yet installed its query manager, so the null check is needed.
void StatementState::CancelRunningFunction()
{
    m_statement->GetDSIStatement()->OnCancel();
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr != queryManager)
        queryManager->CancelOperation(true);
}

std::unique_ptr<StatementState> StatementState::SQLCancel()
{
    EnterFunction("StatementState", "SQLCancel");
    // With no cancelable function running, the call does nothing and still succeeds. Either way
    // the null result leaves the state unchanged.
    if (m_statement->IsInCancelableFunction())
        CancelRunningFunction();
    return nullptr;
}

std::unique_ptr<StatementState> StatementState::SQLCloseCursor()
{
    EnterFunction("StatementState", "SQLCloseCursor");
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

void StatementState::SQLDescribeParam(SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                      SQLSMALLINT*)
{
    EnterFunction("StatementState", "SQLDescribeParam");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

// The five cursor functions below take their diagnostic from here through RefuseCursorOperation,
// so the SQLSTATE and message are chosen in one place. SQLParamData and SQLPutData do not use it
// and report a function sequence error directly.
StatementState::Refusal StatementState::GetCursorRefusal() const
{
    return {DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr"};
}

void StatementState::RefuseCursorOperation(const char* in_function) const
{
    EnterFunction("StatementState", in_function);
    const Refusal refusal = GetCursorRefusal();
    Refuse(refusal.m_state, refusal.m_msgKey);
}

StatementStateResult StatementState::SQLExtendedFetch(SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*)
{
    RefuseCursorOperation("SQLExtendedFetch");
}

StatementStateResult StatementState::SQLFetch()
{
    RefuseCursorOperation("SQLFetch");
}

StatementStateResult StatementState::SQLFetchScroll(SQLSMALLINT, SQLLEN)
{
    RefuseCursorOperation("SQLFetchScroll");
}

StatementStateResult StatementState::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                                SQLLEN*)
{
    RefuseCursorOperation("SQLGetData");
}

StatementStateResult StatementState::SQLSetPos(SQLULEN, SQLUSMALLINT, SQLUSMALLINT)
{
    RefuseCursorOperation("SQLSetPos");
}

StatementStateResult StatementState::SQLParamData(SQLPOINTER*)
{
    EnterFunction("StatementState", "SQLParamData");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementStateResult StatementState::SQLPutData(SQLPOINTER, SQLLEN)
{
    EnterFunction("StatementState", "SQLPutData");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

std::unique_ptr<StatementState> StatementState::SQLFreeStmt(SQLUSMALLINT in_option)
{
    EnterFunction("StatementState", "SQLFreeStmt");
    // SQL_DESC_COUNT is a 16-bit field and is passed by address. Setting it to 0 removes all bound
    // records: column bindings when applied to the ARD, parameter bindings when applied to the
    // APD.
    std::int16_t noRecords = 0;
    switch (in_option)
    {
    case SQL_CLOSE:
        // There is no cursor to close in this default, and ODBC lets SQL_CLOSE succeed in that
        // case, unlike SQLCloseCursor above, which refuses.
        return nullptr;
    case SQL_UNBIND:
        m_statement->GetARD()->SetHeaderField(SQL_DESC_COUNT, &noRecords);
        return nullptr;
    case SQL_RESET_PARAMS:
        m_statement->GetAPD()->SetHeaderField(SQL_DESC_COUNT, &noRecords);
        return nullptr;
    case SQL_DROP:
        // Ends the process instead of returning an error, because reaching this point means the
        // layer above broke its contract.
        quarn_abort(__func__, __FILE__, __LINE__, "%s",
                    "SQLFreeStmt(SQL_DROP) should have been mapped to SQLFreeHandle by DM or "
                    "CInterface");
    default:
        Refuse(DIAG_INVALID_ATTR_OPT_IDENT, L"InvalidFreeStmtOptionIdent");
    }
}

void StatementState::SQLGetCursorNameW(SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                       SQLSMALLINT* out_nameLength)
{
    EnterFunction("StatementState", "SQLGetCursorNameW");
    const quarn_wstring name = m_statement->GetCursorName();
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(
        name, true, out_name, static_cast<std::int16_t>(in_bufferLength), out_nameLength,
        &m_statement->GetDiagManager());
}

void StatementState::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                     SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
{
    EnterFunction("StatementState", "SQLGetStmtAttrW");
    // Only a state with a cursor has a current row.
    if (SQL_ATTR_ROW_NUMBER == in_attribute)
        Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
    m_statement->GetAttributes()->GetAttribute(in_attribute, out_value, in_bufferLength,
                                               out_stringLength);
}

void StatementState::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                     SQLINTEGER in_stringLength)
{
    EnterFunction("StatementState", "SQLSetStmtAttrW");
    m_statement->GetAttributes()->SetAttribute(in_attribute, in_value, in_stringLength);
}

void StatementState::SQLNumParams(SQLSMALLINT* out_count)
{
    EnterFunction("StatementState", "SQLNumParams");
    // A null output pointer is accepted and ends the call without an error, as in the two
    // functions after this one.
    if (nullptr == out_count)
        return;
    QueryManager* queryManager = m_statement->GetQueryManager();
    // A statement left without a query manager has nothing to count.
    *out_count =
        (nullptr == queryManager) ? 0 : static_cast<SQLSMALLINT>(queryManager->GetNumParams());
}

void StatementState::SQLNumResultCols(SQLSMALLINT* out_count)
{
    EnterFunction("StatementState", "SQLNumResultCols");
    if (nullptr == out_count)
        return;
    std::int16_t count = 0;
    try
    {
        // Only NoDataException is turned into zero columns; any other failure passes on to the
        // caller.
        m_statement->GetIRD()->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
    }
    catch (const NoDataException&)
    {
        // An IRD that describes no result has no columns.
        count = 0;
    }
    *out_count = count;
}

void StatementState::SQLRowCount(SQLLEN* out_rowCount)
{
    EnterFunction("StatementState", "SQLRowCount");
    if (nullptr == out_rowCount)
        return;
    QueryManager* queryManager = m_statement->GetQueryManager();
    // Unlike SQLNumParams, a missing query manager or result is an internal error here, since a
    // row count makes sense only after an execution.
    if (nullptr == queryManager)
        QUARN_THROW(ODBCInternalException(L"InvalidQueryMgr"));
    DSI::IResult* result = queryManager->GetCurrentResult();
    if (nullptr == result)
        QUARN_THROW(ODBCInternalException(L"InvalidExecResults"));
    std::uint64_t count = 0;
    // A false return means the count is not known, which is reported as -1.
    if (!result->GetRowCount(count))
    {
        *out_rowCount = -1;
        return;
    }
    // The DSI count is unsigned but SQLLEN is signed. A count of 9223372036854775808, one above
    // the signed 64-bit maximum, would turn negative in the cast, so it is reported as -1 with a
    // warning that carries the real number.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    {
        QUARN_TRACE(1,
                    "Rowcount returned from DSII (%llu) was truncated. Returning "
                    "ROW_COUNT_UNKNOWN instead.",
                    static_cast<unsigned long long>(count));
        const std::vector<quarn_wstring> parameters(
            1, NumberConverter::ConvertToWString<unsigned long long>(count));
        // The warning is posted and not thrown, so the call still completes and sets the output
        // value.
        m_statement->GetDiagManager().PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR,
                                                  L"SQLRowcountTruncation", parameters, -1, -1);
        *out_rowCount = -1;
        return;
    }
    *out_rowCount = static_cast<SQLLEN>(count);
}

void StatementState::SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength)
{
    EnterFunction("StatementState", "SQLSetCursorNameW");
    quarn_wstring name;
    Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
        reinterpret_cast<const unsigned char*>(in_name), in_nameLength, false, name);
    // The name is passed to the owner together with the statement and is not set on the statement
    // directly here.
    m_statement->GetOwner().SetCursorNameForStatement(name, m_statement);
}

// StatementState: prepare, execute, catalog ----------------------------------------------

StatementStateResult StatementState::SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    EnterFunction("StatementState", "SQLPrepareW");
    // Nothing has been changed yet at this point, so a refused transaction leaves an earlier
    // prepared query usable.
    if (!m_statement->GetOwner().BeginTransaction(m_statement))
        return {nullptr, SQL_ERROR};
    // The old query manager is released before the new one is built, so the two do not exist side
    // by side. If InternalPrepare then throws, the statement has none, which fits the reset done
    // by PrepareOrReset.
    m_statement->ReplaceQueryManager(nullptr);
    m_statement->ReplaceQueryManager(InternalPrepare(in_text, in_textLength, false));
    // Set after the prepare has succeeded. MoveToNextResult reads it to decide which state follows
    // the last result.
    m_statement->SetPreparedBySQLPrepare(true);
    return {nullptr, SQL_SUCCESS};
}

// Returns a newly allocated query manager that the caller must pass straight to
// ReplaceQueryManager. The caller must also have removed the previous one.
SQLQueryManager* StatementState::InternalPrepare(SQLWCHAR* in_text, SQLINTEGER in_textLength,
                                                 bool in_isDirect)
{
    quarn_wstring text;
    Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
        reinterpret_cast<const unsigned char*>(in_text), in_textLength, false, text);

    // Mode 4 is also the default, so the query text is logged unless the driver sets another mode.
    // The UTF-8 conversion is done only when this test passes.
    if (4 == GetDriverProperty(DSI::DSI_DRIVER_QUERY_LOG_MODE, 4))
    {
        const std::string utf8 = text.GetAsUTF8();
        QUARN_TRACE(3, "Preparing query: %s", utf8.c_str());
        ILogger* log = m_statement->GetLog();
        if ((nullptr != log) && (LOG_INFO <= log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "StatementState", "InternalPrepare", "Preparing query: %s",
                         utf8.c_str());
    }

    DSI::IStatement* dsiStatement = m_statement->GetDSIStatement();
    // Off by default. It comes after the logging above, so the log shows the text as the
    // application gave it and not the native form.
    if (1 == GetDriverProperty(DSI::DSI_DRIVER_CALL_TO_NATIVE_SQL, 0))
    {
        quarn_wstring nativeText;
        dsiStatement->GetParentConnection()->ToNativeSQL(text, nativeText);
        text = nativeText;
    }

    try
    {
        // The data engine is created on first use and then kept on the statement, so later
        // prepares reuse it.
        if (nullptr == m_statement->GetDataEngine())
            m_statement->SetDataEngine(dsiStatement->CreateDataEngine());

        QueryExecutor::Mode mode = QueryExecutor::MODE_EXECUTE_DIRECT;
        if (!in_isDirect)
        {
            // Wide enough for the SQLULEN this attribute holds, and starting at 0 so that no stray
            // bytes can affect the comparison with 1. Direct execution skips the lookup and keeps
            // its own mode.
            std::uint64_t autoIPD = 0;
            m_statement->GetAttributes()->GetAttribute(SQL_ATTR_ENABLE_AUTO_IPD, &autoIPD, 0,
                                                       nullptr);
            mode = (1 == autoIPD) ? QueryExecutor::MODE_PREPARE_POPULATE_IPD
                                  : QueryExecutor::MODE_PREPARE;
        }
        return new SQLQueryManager(mode, *m_statement->GetDataEngine(), text, m_statement);
    }
    catch (const std::bad_alloc&)
    {
        // Covers both the data engine and the query manager. Running out of memory becomes an ODBC
        // error with its own SQLSTATE; other exceptions pass through unchanged.
        QUARN_THROW(ErrorException(DIAG_MEM_ALLOC_ERR, ODBC_ERROR, L"MemAllocErr"));
    }
}

SQLRETURN StatementState::DoExecDirect(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    // Cleared before anything can fail, so a statement that was prepared earlier is no longer
    // treated as prepared once its query manager is gone.
    m_statement->SetPreparedBySQLPrepare(false);
    m_statement->ReplaceQueryManager(nullptr);
    // Stands outside the try block: if InternalPrepare throws, no query manager has been installed
    // and there is nothing to clean up.
    m_statement->ReplaceQueryManager(InternalPrepare(in_text, in_textLength, true));
    try
    {
        const SQLRETURN rc = InternalExecute(m_statement->GetQueryManager());
        // Direct execution has no prepared text worth keeping, so a failure drops the query
        // manager. SQL_NEED_DATA keeps it, because the execution still has to be completed.
        if (SQL_ERROR == rc)
            m_statement->ReplaceQueryManager(nullptr);
        return rc;
    }
    catch (...)
    {
        ILogger* log = m_statement->GetLog();
        if (nullptr != log)
            ErrorException::LogCurrentException(*log, "Quarn::ODBC", "StatementState",
                                                "DoExecDirect");
        m_statement->ReplaceQueryManager(nullptr);
        // The exception is logged here but not posted; ExecDirectOrReset does the posting once it
        // arrives there.
        QUARN_RETHROW();
    }
}

// Reuses the query manager left by the prepare and, unlike DoExecDirect, does not drop it on
// failure.
SQLRETURN StatementState::DoExecute()
{
    return InternalExecute(m_statement->GetQueryManager());
}

SQLRETURN StatementState::InternalExecute(QueryManager* in_queryManager)
{
    // A statement whose prepared text was lost has nothing to execute.
    if (nullptr == in_queryManager)
        Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
    // Held until this function returns, so the parameter descriptors stay locked through the
    // execution and the completion step that follows it.
    ParameterDescriptorsGuard guard(*m_statement);
    QueryExecutor* executor = in_queryManager->GetQueryExecutor();
    if (nullptr == executor)
        quarn_abort(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "queryExec");
    executor->ResetAndCheckExecuteErrors();

    AppDescriptor* apd = m_statement->GetAPD();
    void* bindOffsetPtr = apd->GetBindOffsetPtr();
    // The pointer is read at each execution, so an application can move to another set of
    // parameter buffers without binding again. If it points to 64, the offset is 64; a null
    // pointer gives 0.
    apd->SetBindOffset((nullptr == bindOffsetPtr) ? 0 : *static_cast<SQLLEN*>(bindOffsetPtr));

    // Last check before the driver starts work: a cancel that has already been recorded throws
    // here, and the query does not run.
    m_statement->CheckAndThrowCanceledOperation();
    const SQLRETURN rc = executor->Execute();
    CompleteExecution(in_queryManager, rc);
    return rc;
}

void StatementState::CompleteExecution(QueryManager* in_queryManager, SQLRETURN in_executeResult)
{
    switch (in_executeResult)
    {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    {
        DSI::IResult* result = in_queryManager->GetCurrentResult();
        if (nullptr != result)
        {
            // The diagnostic manager and the IRD are both updated from the same result, so the row
            // counts and columns an application asks for next belong to this execution.
            m_statement->GetDiagManager().OnNewResult(result);
            m_statement->GetIRD()->PopulateRecords(result->GetSelectColumns());
        }
        else
        {
            // Success without a result still updates the IRD, so columns from an earlier execution
            // do not remain visible.
            m_statement->GetIRD()->PopulateRecords(nullptr);
        }
        return;
    }
    case SQL_NO_DATA:
        m_statement->GetIRD()->PopulateRecords(nullptr);
        return;
    // Neither case has produced a result, so the IRD is left alone.
    case SQL_NEED_DATA:
    case SQL_ERROR:
        return;
    default:
        // An unknown code ends the process, so a new return value from the executor must be given
        // a case here first.
        quarn_abort(__func__, __FILE__, __LINE__, "Unexpected return value %d",
                    static_cast<int>(in_executeResult));
    }
}

// Returns no code, so a failure has to leave as an exception; ExecuteCatalogFunctionOrReset
// depends on this.
void StatementState::DoExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                              const std::vector<Variant>& in_arguments)
{
    EnterFunction("StatementState", "ExecuteCatalogFunction");
    StatementStateSupport::ExecuteCatalogFunction(*m_statement, in_functionId, in_arguments);
}

}
}
