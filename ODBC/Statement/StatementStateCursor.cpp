/*
 * Carries out ODBC calls on a statement whose cursor is open, working through the query manager
 * held by the statement. A call answers with the state object that follows, or with nullptr to
 * stay in the current one, mostly paired with a return code. Building S5 creates the cursor; the
 * first fetch then leads to S6 or S7, and later fetches stay in that object. Each fetch updates
 * m_canGetData, which decides whether SQLGetData may read the row. Calls that would put another
 * result or statement text in place of the open cursor first ask whether the connection allows
 * abandoning it, and do so before anything is changed.
 */
#include "Statement/StatementStateCursor.h"

#include "Attributes/StatementAttributes.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/QueryManager.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateExecuted.h"
#include "Statement/StatementStateNeedData.h"
#include "Statement/StatementStatePrepared.h"
#include "Statement/StatementStateSupport.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Guards the set of codes a fetch may hand back to the application. Any other code, such as
// SQL_NEED_DATA, trips the assertion.
SQLRETURN CheckFetchCode(SQLRETURN in_rc)
{
    QUARN_ASSERT((SQL_SUCCESS == in_rc) || (SQL_SUCCESS_WITH_INFO == in_rc) ||
                 (SQL_NO_DATA == in_rc) || (SQL_ERROR == in_rc));
    return in_rc;
}

// SQL_NO_DATA does not count as success: a fetch past the last row leaves no row for SQLGetData to
// read.
bool IsSuccess(SQLRETURN in_rc)
{
    return (SQL_SUCCESS == in_rc) || (SQL_SUCCESS_WITH_INFO == in_rc);
}

}

// Shared operations -------------------------------------------------------------------------

bool StatementStateCursor::MayAbandonCursor() const
{
    // The connection has to opt in. A missing property, or a value other than 1, means that an
    // open cursor may not be abandoned.
    const AttributeData* allowed =
        m_statement->GetDSIConnection().GetProperty(DSI::DSI_CONN_ALLOW_CURSOR_ABANDONMENT);
    return (nullptr != allowed) && (1 == StatementStateSupport::ToInt64(*allowed));
}

void StatementStateCursor::CheckCursorAbandonment() const
{
    if (!MayAbandonCursor())
        Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

bool StatementStateCursor::IsFetchAtHand(SQLSMALLINT in_orientation)
{
    // Only the next rowset is told: the other orientations may skip rows first.
    QueryManager* queryManager = m_statement->GetQueryManager();
    if ((SQL_FETCH_NEXT != in_orientation) || (nullptr == queryManager))
        return false;
    AppDescriptor* ard = m_statement->GetARD();
    std::uint64_t rowsetSize = 1;
    {
        // The lock covers only the reading of the array size and is released before the query
        // manager is asked.
        CriticalSectionGuard guard(ard->GetCriticalSection());
        rowsetSize = ard->GetArraySize();
    }
    return queryManager->IsNextRowsetAtHand(rowsetSize);
}

// Tells in advance, without throwing, whether an execution would be refused. For example, after
// SQLExecDirect a call with in_isDirect false gives true whatever the connection allows, because
// there is no text from SQLPrepare; with in_isDirect true only the abandonment setting counts.
// Keep it in step with the checks at the top of SQLExecute and SQLExecDirectW.
bool StatementStateCursor::RefusesExecution(bool in_isDirect) const
{
    // As SQLExecute and SQLExecDirect check before they run.
    return (!in_isDirect && !m_statement->GetPreparedBySQLPrepare()) || !MayAbandonCursor();
}

std::unique_ptr<StatementState> StatementStateCursor::CloseCursorState()
{
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr != queryManager)
    {
        queryManager->CloseCursor();
        queryManager->NotifyDoneWithResults();
    }
    // Prepared text keeps its query manager, so that S3 can execute it again. The path below drops
    // the query manager, because S1 has no statement text to run.
    if (m_statement->GetPreparedBySQLPrepare())
    {
        m_statement->GetAttributes()->RevertToSavedSettings();
        return std::make_unique<StatementState3>(m_statement);
    }
    m_statement->ReplaceQueryManager(nullptr);
    m_statement->GetAttributes()->RevertToSavedSettings();
    return std::make_unique<StatementState1>(m_statement);
}

// Has two meanings. While a function is running, it cancels that function and leaves the state
// alone; with nothing running, it may act as a close of the cursor.
std::unique_ptr<StatementState> StatementStateCursor::SQLCancel()
{
    EnterFunction("StatementStateCursor", "SQLCancel");
    if (m_statement->IsInCancelableFunction())
    {
        CancelRunningFunction();
        return nullptr;
    }
    // Only ODBC 2 applications expect an idle SQLCancel to close the cursor. For the others the
    // call succeeds and changes nothing.
    if (SQL_OV_ODBC2 != m_statement->GetODBCVersion())
        return nullptr;
    m_statement->GetDiagManager().PostWarning(DIAG_CANCEL_TREATED_AS_CLOSE, ODBC_ERROR,
                                              L"CancelTreatedAsCloseWarn", -1, -1);
    return CloseCursorState();
}

std::unique_ptr<StatementState> StatementStateCursor::SQLCloseCursor()
{
    EnterFunction("StatementStateCursor", "SQLCloseCursor");
    return CloseCursorState();
}

std::unique_ptr<StatementState> StatementStateCursor::SQLFreeStmt(SQLUSMALLINT in_option)
{
    // Only SQL_CLOSE concerns the cursor here. Other options, such as SQL_UNBIND, go to the base
    // class.
    if (SQL_CLOSE != in_option)
        return StatementState::SQLFreeStmt(in_option);
    EnterFunction("StatementStateCursor", "SQLFreeStmt");
    return CloseCursorState();
}

StatementStateResult StatementStateCursor::SQLColAttributeW(
    SQLUSMALLINT in_column, SQLUSMALLINT in_field, SQLPOINTER out_characterAttribute,
    SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
{
    EnterFunction("StatementStateCursor", "SQLColAttributeW");
    return DoColAttributeAllFields(in_column, in_field, out_characterAttribute, in_bufferLength,
                                   out_stringLength, out_numericAttribute);
}

StatementStateResult StatementStateCursor::EndTransaction(SQLSMALLINT in_completionType,
                                                          bool in_flag)
{
    EnterFunction("StatementStateCursor", "EndTransaction");
    const std::uint16_t behavior = GetCursorBehavior(in_completionType);
    // Any other behavior, such as SQL_CB_PRESERVE, lets the cursor outlive the transaction, so the
    // state stays as it is.
    if ((SQL_CB_DELETE != behavior) && (SQL_CB_CLOSE != behavior))
        return {nullptr, SQL_SUCCESS};
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr != queryManager)
        queryManager->CloseCursor();
    // This test has to come first: SQL_CB_DELETE leads to S1 even for text from SQLPrepare, while
    // SQL_CB_CLOSE goes on to the tests below.
    if (SQL_CB_DELETE == behavior)
        return {std::make_unique<StatementState1>(m_statement), SQL_SUCCESS};
    // The flag wins over the prepared test, so the statement goes to S4 whether or not its text
    // came from SQLPrepare.
    if (in_flag)
        return {std::make_unique<StatementState4>(m_statement), SQL_SUCCESS};
    if (m_statement->GetPreparedBySQLPrepare())
        return {std::make_unique<StatementState3>(m_statement), SQL_SUCCESS};
    return {std::make_unique<StatementState1>(m_statement), SQL_SUCCESS};
}

// Runs the prepared text again over an open cursor. Both refusals come before the try block, so
// they bypass the reset in the handler and leave the open cursor alone. Once the cursor has been
// closed, each outcome leads to a new state, and the old cursor cannot be brought back.
StatementStateResult StatementStateCursor::SQLExecute()
{
    EnterFunction("StatementStateCursor", "SQLExecute");
    if (!m_statement->GetPreparedBySQLPrepare())
        Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
    CheckCursorAbandonment();
    try
    {
        // The abandoned cursor goes first: the S5 that follows creates the query manager's
        // only cursor.
        m_statement->GetQueryManager()->CloseCursor();
        const SQLRETURN rc = DoExecute();
        switch (rc)
        {
        case SQL_SUCCESS:
        case SQL_SUCCESS_WITH_INFO:
            return {MakeExecutedState(rc, false), rc};
        // The execution succeeded without a result to fetch from, as when an UPDATE touches no
        // row, so the next state has no open cursor.
        case SQL_NO_DATA:
            return {std::make_unique<StatementState4>(m_statement), rc};
        // Parameters sent at execution time are still missing. S8 is told that SQLExecute began
        // the sequence, so that the work can be resumed from there.
        case SQL_NEED_DATA:
            return {std::make_unique<StatementState8>(m_statement, NEED_DATA_SOURCE_EXECUTE), rc};
        case SQL_ERROR:
            // The query manager is dropped together with the failed execution. The statement
            // therefore falls back to S1 and not to S3, and the text has to be prepared again.
            m_statement->ReplaceQueryManager(nullptr);
            return {std::make_unique<StatementState1>(m_statement), rc};
        default:
            // An unlisted code aborts the process, so a new return code of DoExecute needs its own
            // case above.
            quarn_abort(__func__, __FILE__, __LINE__, "Unexpected result %d", static_cast<int>(rc));
        }
    }
    catch (...)
    {
        // Also catches what is thrown while the next state is built, for example by the S5
        // constructor when there is no current result.
        return PostCurrentExceptionAndReset("StatementStateCursor", "SQLExecute");
    }
}

StatementStateResult StatementStateCursor::SQLExecDirectW(SQLWCHAR* in_text,
                                                          SQLINTEGER in_textLength)
{
    EnterFunction("StatementStateCursor", "SQLExecDirectW");
    // Has to stay ahead of the shared step, which may reset the statement: a refusal here leaves
    // the open cursor usable.
    CheckCursorAbandonment();
    return ExecDirectOrReset("StatementStateCursor", in_text, in_textLength);
}

StatementStateResult StatementStateCursor::SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    EnterFunction("StatementStateCursor", "SQLPrepareW");
    CheckCursorAbandonment();
    // The new query manager has no cursor: the statement moves to the prepared states.
    return PrepareOrReset("StatementStateCursor", in_text, in_textLength);
}

StatementStateResult
StatementStateCursor::ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                             const std::vector<Variant>& in_arguments)
{
    EnterFunction("StatementStateCursor", "ExecuteCatalogFunction");
    // The same order as in SQLExecDirectW: the refusal comes before the catalog step, which drops
    // the query manager.
    CheckCursorAbandonment();
    return ExecuteCatalogFunctionOrReset("StatementStateCursor", in_functionId, in_arguments);
}

StatementStateResult StatementStateCursor::SQLGetData(SQLUSMALLINT in_column,
                                                      SQLSMALLINT in_targetType,
                                                      SQLPOINTER out_target, SQLLEN in_bufferLength,
                                                      SQLLEN* out_strLenOrInd)
{
    EnterFunction("StatementStateCursor", "SQLGetData");
    // False after a fetch through this object that gave SQL_NO_DATA or SQL_ERROR, and also after
    // one that threw, since the flag is cleared before the fetch starts.
    if (!m_canGetData)
        Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
    return {nullptr, m_statement->GetDataOnRow(in_column, in_targetType, out_target,
                                               in_bufferLength, out_strLenOrInd)};
}

void StatementStateCursor::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                           SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
{
    EnterFunction("StatementStateCursor", "SQLGetStmtAttrW");
    // Only the row number depends on the cursor. The base class answers for the other attributes.
    if (SQL_ATTR_ROW_NUMBER != in_attribute)
    {
        StatementState::SQLGetStmtAttrW(in_attribute, out_value, in_bufferLength, out_stringLength);
        return;
    }
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr == queryManager)
        QUARN_THROW(ODBCInternalException(L"InvalidQueryMgr"));
    // The number is wrapped as an attribute value so that it is written to the caller's buffer by
    // the same helper that handles attribute data, length included.
    const AttributeData row(queryManager->GetCursorRow(), AttributeData::TypeTag());
    Attributes::ExtractAttrData(&m_statement->GetDiagManager(), row, in_bufferLength, out_value,
                                out_stringLength);
}

StatementStateResult StatementStateCursor::SQLMoreResults()
{
    EnterFunction("StatementStateCursor", "SQLMoreResults");
    return MoveToNextResult(true);
}

void StatementStateCursor::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
{
    EnterFunction("StatementStateCursor", "SQLSetCursorNameW");
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

// Never succeeds: each path ends in an exception. The checks only choose which error the
// application sees.
StatementStateResult StatementStateCursor::SQLSetPos(SQLULEN, SQLUSMALLINT, SQLUSMALLINT)
{
    EnterFunction("StatementStateCursor", "SQLSetPos");
    std::uint64_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    m_statement->GetAttributes()->GetAttribute(SQL_ATTR_CURSOR_TYPE, &cursorType, 0, nullptr);
    // This family works with forward-only cursors, so another type here is an internal error and
    // not a mistake of the application.
    if (SQL_CURSOR_FORWARD_ONLY != cursorType)
        QUARN_THROW(ODBCInternalException(L"InvalidCursorType"));
    // Both refusals carry the same diagnostic code but different texts: on a valid row the
    // operation itself is what a forward-only cursor cannot do, otherwise there is no row to apply
    // it to.
    if (m_statement->GetQueryManager()->IsCursorOnValidRow())
        Refuse(DIAG_INVALID_CURSOR_POS, L"InvalidForwardSetPosOper");
    Refuse(DIAG_INVALID_CURSOR_POS, L"InvalidCursorPos");
}

void StatementStateCursor::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                           SQLINTEGER in_stringLength)
{
    EnterFunction("StatementStateCursor", "SQLSetStmtAttrW");
    // Attributes on the statement's special list may not change under an open cursor. The rest are
    // set as in any other state.
    if (Statement::IsSpecialAttrToSetOnStmt(in_attribute))
        Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
    StatementState::SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
}

bool StatementStateCursor::HasCursor()
{
    return true;
}

// Fetches one rowset for SQLFetch and SQLFetchScroll. The rowset size comes from the ARD, while
// the row status array and the fetched count go to the places registered in the IRD.
SQLRETURN StatementStateCursor::DoFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset)
{
    // Cleared before anything can throw, so that a failed fetch cannot leave SQLGetData open on
    // the row before it.
    m_canGetData = false;
    QueryManager* queryManager = m_statement->GetQueryManager();
    QUARN_ASSERT(queryManager);
    AppDescriptor* ard = m_statement->GetARD();
    ImplRowDescriptor* ird = m_statement->GetIRD();
    void* rowStatus = ird->GetArrayStatusPtr();
    void* rowsFetched = ird->GetRowsProcessedPtr();
    SQLRETURN rc = SQL_ERROR;
    {
        // Held during the whole fetch and not only while the array size is read: code that takes
        // the same lock cannot change the ARD until FetchRowset has returned.
        CriticalSectionGuard guard(ard->GetCriticalSection());
        rc = queryManager->FetchRowset(in_orientation, in_offset, ard->GetArraySize(),
                                       static_cast<std::uint16_t*>(rowStatus),
                                       static_cast<std::uint64_t*>(rowsFetched));
    }
    m_canGetData = IsSuccess(rc);
    return CheckFetchCode(rc);
}

// Differs from DoFetchScroll in where its settings come from: the rowset size is the
// SQL_ROWSET_SIZE attribute and not the ARD array size, and the count and status go to the
// caller's arguments and not to the pointers in the IRD.
SQLRETURN StatementStateCursor::DoExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                                SQLULEN* out_rowCount, SQLUSMALLINT* out_rowStatus)
{
    m_canGetData = false;
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr == queryManager)
        QUARN_THROW(ODBCInternalException(L"InvalidQueryMgr"));
    std::uint64_t rowsetSize = 1;
    m_statement->GetAttributes()->GetAttribute(SQL_ROWSET_SIZE, &rowsetSize, 0, nullptr);
    AppDescriptor* ard = m_statement->GetARD();
    // Counted in a local because the caller may pass a null out_rowCount. When the pointer is
    // given it is written for every return code, so a fetch that finds no rows and leaves the
    // local alone reports 0.
    std::uint64_t rowsFetched = 0;
    SQLRETURN rc = SQL_ERROR;
    {
        CriticalSectionGuard guard(ard->GetCriticalSection());
        rc = queryManager->FetchRowset(static_cast<std::int16_t>(in_orientation), in_offset,
                                       rowsetSize, out_rowStatus, &rowsFetched);
    }
    if (nullptr != out_rowCount)
        *out_rowCount = rowsFetched;
    m_canGetData = IsSuccess(rc);
    return CheckFetchCode(rc);
}

// S5 ---------------------------------------------------------------------------------------

StatementState5::StatementState5(Statement* in_statement)
    : StatementStateCursor(in_statement)
{
    // The query manager must already hold a result when S5 is built. The throw comes from the
    // constructor, so no half-made S5 can become the statement's state.
    QueryManager* queryManager = m_statement->GetQueryManager();
    if ((nullptr == queryManager) || (nullptr == queryManager->GetCurrentResult()))
        QUARN_THROW(ODBCInternalException(L"NoAvailableResultSet"));
    queryManager->InitializeCursor();
}

StatementStateResult StatementState5::SQLExtendedFetch(SQLUSMALLINT in_orientation,
                                                       SQLLEN in_offset, SQLULEN* out_rowCount,
                                                       SQLUSMALLINT* out_rowStatus)
{
    EnterFunction("StatementState5", "SQLExtendedFetch");
    const SQLRETURN rc = DoExtendedFetch(in_orientation, in_offset, out_rowCount, out_rowStatus);
    // S7 follows whatever code the fetch returned, SQL_NO_DATA and SQL_ERROR included. Only an
    // exception keeps it from being built.
    return {std::make_unique<StatementState7>(m_statement), rc};
}

StatementStateResult StatementState5::SQLFetch()
{
    EnterFunction("StatementState5", "SQLFetch");
    // SQLFetch is SQLFetchScroll with SQL_FETCH_NEXT, for which the offset has no meaning, hence
    // the 0.
    const SQLRETURN rc = DoFetchScroll(SQL_FETCH_NEXT, 0);
    return {std::make_unique<StatementState6>(m_statement), rc};
}

StatementStateResult StatementState5::SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset)
{
    EnterFunction("StatementState5", "SQLFetchScroll");
    const SQLRETURN rc = DoFetchScroll(in_orientation, in_offset);
    return {std::make_unique<StatementState6>(m_statement), rc};
}

StatementStateResult StatementState5::SQLGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                                 SQLLEN*)
{
    EnterFunction("StatementState5", "SQLGetData");
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

void StatementState5::SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                      SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength)
{
    // Skips the version in StatementStateCursor on purpose: that one would ask the query manager
    // for the row of a cursor that has not been positioned yet.
    StatementState::SQLGetStmtAttrW(in_attribute, out_value, in_bufferLength, out_stringLength);
}

StatementStateResult StatementState5::SQLSetPos(SQLULEN, SQLUSMALLINT, SQLUSMALLINT)
{
    EnterFunction("StatementState5", "SQLSetPos");
    // Before the first fetch the cursor state itself is wrong, so the error differs from the
    // cursor position errors given by the shared version.
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

// S6 and S7 --------------------------------------------------------------------------------

StatementStateResult StatementState6::SQLFetch()
{
    EnterFunction("StatementState6", "SQLFetch");
    // No new state is built, so the m_canGetData that this fetch sets is the one the next
    // SQLGetData reads.
    return {nullptr, DoFetchScroll(SQL_FETCH_NEXT, 0)};
}

StatementStateResult StatementState6::SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset)
{
    EnterFunction("StatementState6", "SQLFetchScroll");
    return {nullptr, DoFetchScroll(in_orientation, in_offset)};
}

StatementStateResult StatementState7::SQLExtendedFetch(SQLUSMALLINT in_orientation,
                                                       SQLLEN in_offset, SQLULEN* out_rowCount,
                                                       SQLUSMALLINT* out_rowStatus)
{
    EnterFunction("StatementState7", "SQLExtendedFetch");
    // Stays in this object for the same reason as the fetches of S6: the flag set by the fetch has
    // to survive until SQLGetData.
    return {nullptr, DoExtendedFetch(in_orientation, in_offset, out_rowCount, out_rowStatus)};
}

StatementStateResult StatementState7::SQLFetch()
{
    EnterFunction("StatementState7", "SQLFetch");
    // A cursor positioned by SQLExtendedFetch cannot be moved by SQLFetch or SQLFetchScroll. The
    // application has to close it and execute again before it can switch to them.
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementStateResult StatementState7::SQLFetchScroll(SQLSMALLINT, SQLLEN)
{
    EnterFunction("StatementState7", "SQLFetchScroll");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

}
}
