/*
 * Carries out what a statement that ran without a cursor still allows: closing or moving past its
 * results, ending a transaction and executing again. Whether SQLPrepare made the statement decides
 * where closing leads: a prepared one falls back to S2, a direct one to S1. A null state in a
 * returned result leaves the statement where it is.
 */
#include "Statement/StatementStateExecuted.h"

#include "DSI/IResult.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "QueryManager/QueryManager.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateCursor.h"
#include "Statement/StatementStateNeedData.h"
#include "Statement/StatementStatePrepared.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

std::unique_ptr<StatementState> StatementStateExecuted::MakeResultsDoneState()
{
    if (m_statement->GetPreparedBySQLPrepare())
        return std::make_unique<StatementState2>(m_statement);
    // Only this path drops the query manager. The prepared path keeps it, because building
    // StatementState2 reads the prepare metadata from it.
    m_statement->ReplaceQueryManager(nullptr);
    return std::make_unique<StatementState1>(m_statement);
}

StatementState::Refusal StatementStateExecuted::GetCursorRefusal() const
{
    return {DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState"};
}

StatementStateResult StatementStateExecuted::EndTransaction(SQLSMALLINT in_completionType,
                                                            bool in_flag)
{
    EnterFunction("StatementStateExecuted", "EndTransaction");
    const std::uint16_t behavior = GetCursorBehavior(in_completionType);
    // Deleting loses the prepared statement too, so this leads to S1 without looking at the
    // SQLPrepare flag.
    if (SQL_CB_DELETE == behavior)
        return {std::make_unique<StatementState1>(m_statement), SQL_SUCCESS};
    if ((SQL_CB_CLOSE == behavior) && !in_flag)
    {
        if (m_statement->GetPreparedBySQLPrepare())
            return {std::make_unique<StatementState2>(m_statement), SQL_SUCCESS};
        return {std::make_unique<StatementState1>(m_statement), SQL_SUCCESS};
    }
    return {nullptr, SQL_SUCCESS};
}

std::unique_ptr<StatementState> StatementStateExecuted::SQLFreeStmt(SQLUSMALLINT in_option)
{
    if (SQL_CLOSE != in_option)
        return StatementState::SQLFreeStmt(in_option);
    EnterFunction("StatementStateExecuted", "SQLFreeStmt");
    QueryManager* queryManager = m_statement->GetQueryManager();
    // The query manager is told before MakeResultsDoneState runs, since that call may drop it.
    if (nullptr != queryManager)
        queryManager->NotifyDoneWithResults();
    return MakeResultsDoneState();
}

StatementStateResult StatementStateExecuted::SQLMoreResults()
{
    EnterFunction("StatementStateExecuted", "SQLMoreResults");
    return MoveToNextResult(false);
}

void StatementStateExecuted::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
{
    EnterFunction("StatementStateExecuted", "SQLSetCursorNameW");
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

bool StatementState4::RefusesExecution(bool in_isDirect) const
{
    // Direct text replaces the statement and is accepted; SQLExecute needs one made by SQLPrepare.
    return !in_isDirect && !m_statement->GetPreparedBySQLPrepare();
}

StatementStateResult StatementState4::SQLExecute()
{
    EnterFunction("StatementState4", "SQLExecute");
    if (!m_statement->GetPreparedBySQLPrepare())
        Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
    const SQLRETURN rc = DoExecute();
    // The recorded source makes an abandoned sequence return to S3 or S2, not to S4.
    if (SQL_NEED_DATA == rc)
        return {std::make_unique<StatementState8>(m_statement, NEED_DATA_SOURCE_EXECUTE), rc};
    return {nullptr, rc};
}

}
}
