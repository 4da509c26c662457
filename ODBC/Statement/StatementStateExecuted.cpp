#include "Statement/StatementStateExecuted.h"

#include "Connection/Connection.h"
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
    m_statement->ReplaceQueryManager(nullptr);
    return std::make_unique<StatementState1>(m_statement);
}

StatementState::Refusal StatementStateExecuted::GetCursorRefusal() const
{
    return {DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState"};
}

StatementStateResult StatementStateExecuted::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT in_field,
                                                              SQLPOINTER, SQLSMALLINT,
                                                              SQLSMALLINT* out_stringLength,
                                                              SQLLEN* out_numericAttribute)
{
    EnterFunction("StatementStateExecuted", "SQLColAttributeW");
    return DoColAttributeWithoutResultSet(in_field, out_stringLength, out_numericAttribute);
}

void StatementStateExecuted::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                             SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
{
    EnterFunction("StatementStateExecuted", "SQLDescribeColW");
    Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
}

StatementStateResult StatementStateExecuted::EndTransaction(SQLSMALLINT in_completionType,
                                                            bool in_flag)
{
    EnterFunction("StatementStateExecuted", "EndTransaction");
    const std::uint16_t behavior = GetCursorBehavior(in_completionType);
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

void StatementStateExecuted::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_stringLength)
{
    EnterFunction("StatementStateExecuted", "SQLSetStmtAttr");
    if (Statement::IsSpecialAttrToSetOnStmt(in_attribute))
        Refuse(DIAG_INVALID_CURSOR_STATE, L"InvalidCursorState");
    StatementState::SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
}

StatementStateResult
StatementStateExecuted::ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                               const std::vector<Variant>& in_arguments)
{
    EnterFunction("StatementStateExecuted", "ExecuteCatalogFunction");
    return ExecuteCatalogFunctionOrReset("StatementStateExecuted", in_functionId, in_arguments);
}

StatementStateResult StatementState4::SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    EnterFunction("StatementState4", "SQLExecDirectW");
    return ExecDirectOrReset("StatementState4", in_text, in_textLength);
}

StatementStateResult StatementState4::SQLExecute()
{
    EnterFunction("StatementState4", "SQLExecute");
    if (!m_statement->GetPreparedBySQLPrepare())
        Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
    const SQLRETURN rc = DoExecute();
    if (SQL_NEED_DATA == rc)
        return {std::make_unique<StatementState8>(m_statement, NEED_DATA_SOURCE_EXECUTE), rc};
    return {nullptr, rc};
}

StatementStateResult StatementState4::SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    EnterFunction("StatementState4", "SQLPrepareW");
    return PrepareOrReset("StatementState4", in_text, in_textLength);
}

}
}
