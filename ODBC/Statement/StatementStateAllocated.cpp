#include "Statement/StatementStateAllocated.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateCursor.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

StatementStateAllocated::StatementStateAllocated(Statement* in_statement)
    : StatementState(in_statement)
{
    m_statement->SetPreparedBySQLPrepare(false);
    m_statement->ReplaceQueryManager(nullptr);
}

StatementStateResult StatementStateAllocated::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT,
                                                               SQLPOINTER, SQLSMALLINT,
                                                               SQLSMALLINT*, SQLLEN*)
{
    EnterFunction("StatementStateAllocated", "SQLColAttributeW");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

void StatementStateAllocated::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                              SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
{
    EnterFunction("StatementStateAllocated", "SQLDescribeColW");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementStateResult StatementStateAllocated::EndTransaction(SQLSMALLINT, bool)
{
    EnterFunction("StatementStateAllocated", "EndTransaction");
    return {nullptr, SQL_SUCCESS};
}

StatementStateResult StatementStateAllocated::SQLExecDirectW(SQLWCHAR* in_text,
                                                             SQLINTEGER in_textLength)
{
    EnterFunction("StatementStateAllocated", "SQLExecDirectW");
    try
    {
        const SQLRETURN rc = DoExecDirect(in_text, in_textLength);
        if (SQL_ERROR == rc)
            return {nullptr, SQL_ERROR};
        return {MakeExecutedState(rc, true), rc};
    }
    catch (...)
    {
        ILogger* log = m_statement->GetLog();
        if (nullptr != log)
            ErrorException::LogCurrentException(*log, "Quarn::ODBC", "StatementStateAllocated",
                                                "SQLExecDirectW");
        m_statement->ReplaceQueryManager(nullptr);
        QUARN_RETHROW();
    }
}

StatementStateResult StatementStateAllocated::SQLExecute()
{
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementStateResult StatementStateAllocated::SQLMoreResults()
{
    EnterFunction("StatementStateAllocated", "SQLMoreResults");
    return {nullptr, SQL_NO_DATA};
}

void StatementStateAllocated::SQLNumParams(SQLSMALLINT*)
{
    EnterFunction("StatementStateAllocated", "SQLNumParams");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

void StatementStateAllocated::SQLNumResultCols(SQLSMALLINT*)
{
    EnterFunction("StatementStateAllocated", "SQLNumResultCols");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

void StatementStateAllocated::SQLRowCount(SQLLEN*)
{
    EnterFunction("StatementStateAllocated", "SQLRowCount");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementStateResult
StatementStateAllocated::ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                                const std::vector<Variant>& in_arguments)
{
    EnterFunction("StatementStateAllocated", "ExecuteCatalogFunction");
    DoExecuteCatalogFunction(in_functionId, in_arguments);
    return {std::make_unique<StatementState5>(m_statement), SQL_SUCCESS};
}

StatementStateResult StatementState1::SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength)
{
    EnterFunction("StatementState1", "SQLPrepareW");
    StatementStateResult result = StatementState::SQLPrepareW(in_text, in_textLength);
    if (SQL_ERROR == result.m_returnCode)
        return result;
    return {MakePreparedState(), result.m_returnCode};
}

}
}
