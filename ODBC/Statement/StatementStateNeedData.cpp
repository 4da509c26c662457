/*
 * Drives the exchange in which an application supplies parameter values after the execution has
 * started. SQLParamData asks the query executor for the next waiting parameter and leads to S9,
 * SQLPutData passes a piece on and leads to S10, and SQLParamData from there names another
 * parameter or finishes the work. Each new state of the sequence receives the same
 * m_needDataSource, which decides where the statement goes when the sequence ends early. The data
 * steps run through RunDataStep, so an exception in one ends the sequence in a single way.
 * SQLCancel is the other way out, and the remaining calls implemented here for the family are
 * refused.
 */
#include "Statement/StatementStateNeedData.h"

#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "QueryManager/QueryExecutor.h"
#include "QueryManager/QueryManager.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateCursor.h"
#include "Statement/StatementStateExecuted.h"
#include "Statement/StatementStatePrepared.h"
#include "Statement/StatementStateSupport.h"
#include "Support/CriticalSection.h"
#include "Support/QuarnAbort.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Being noreturn lets a switch in a function with a return value end in this call without a return
// after it.
[[noreturn]] void AbortInvalidSource(NeedDataSource in_source)
{
    quarn_abort(__func__, __FILE__, __LINE__, "Invalid need data source %d",
                static_cast<int>(in_source));
}

}

// Family ------------------------------------------------------------------------------------

bool StatementStateNeedData::IsNeedDataState() const
{
    return true;
}

// Only builds the state; cancelling the execution is left to the caller and has to come first
// where it is needed.
std::unique_ptr<StatementState> StatementStateNeedData::MakeNewLeaveNeedDataState()
{
    switch (m_needDataSource)
    {
    // A direct execution has no prepared statement to go back to.
    case NEED_DATA_SOURCE_EXEC_DIRECT:
        return std::make_unique<StatementState1>(m_statement);
    case NEED_DATA_SOURCE_EXECUTE:
    {
        QueryManager* queryManager = m_statement->GetQueryManager();
        // Prepare metadata tells the two prepared states apart: with it the statement returns to
        // S3, and without it, or without a query manager, to S2.
        if ((nullptr != queryManager) && (nullptr != queryManager->GetPrepareMetadata()))
            return std::make_unique<StatementState3>(m_statement);
        return std::make_unique<StatementState2>(m_statement);
    }
    // A sequence begun from a cursor returns to the cursor state it came from, so the cursor stays
    // open: source 3, for example, gives StatementState5.
    case NEED_DATA_SOURCE_SETPOS_S7:
        return std::make_unique<StatementState7>(m_statement);
    case NEED_DATA_SOURCE_SETPOS_S5:
        return std::make_unique<StatementState5>(m_statement);
    case NEED_DATA_SOURCE_SETPOS_S6:
        return std::make_unique<StatementState6>(m_statement);
    default:
        AbortInvalidSource(m_needDataSource);
    }
}

// The template is defined here and not in the header, so only code in this source file can
// instantiate it. The step returns its own result on success; the lines after the handler are
// reached only when it threw.
template <typename TStep>
StatementStateResult StatementStateNeedData::RunDataStep(const char* in_class,
                                                         const char* in_function, TStep in_step)
{
    try
    {
        return in_step();
    }
    catch (...)
    {
        // This has to stay inside the handler, because the exception being posted is current only
        // here.
        StatementStateSupport::PostCurrentException(*m_statement, in_class, in_function);
    }
    QueryManager* queryManager = m_statement->GetQueryManager();
    if (nullptr != queryManager)
        queryManager->GetQueryExecutor()->CancelExecute(false);
    // The exception does not travel further: the caller gets SQL_ERROR together with the state to
    // fall back to. For a direct execution that is S1, so the text has to be sent again.
    return {MakeNewLeaveNeedDataState(), SQL_ERROR};
}

StatementStateResult StatementStateNeedData::AskForNextParameter(SQLPOINTER* out_value,
                                                                 bool* out_isDone)
{
    // The executor overwrites this flag through a reference. False means that every parameter has
    // its data, and the pointer returned with it is not used.
    bool needMoreData = true;
    void* dataPtr =
        m_statement->GetQueryManager()->GetQueryExecutor()->GetNextNeedDataPtr(needMoreData);
    *out_isDone = !needMoreData;
    // The caller's out_value is left untouched here, since no parameter is being named.
    if (!needMoreData)
        return {nullptr, SQL_SUCCESS};
    if (nullptr != out_value)
        *out_value = dataPtr;
    // A fresh S9 is made for each named parameter, also when the call came from S10, so that the
    // new parameter again needs a piece of its own.
    return {std::make_unique<StatementState9>(m_statement, m_needDataSource), SQL_NEED_DATA};
}

std::unique_ptr<StatementState> StatementStateNeedData::SQLCancel()
{
    EnterFunction("StatementStateNeedData", "SQLCancel");
    // While a cancelable function is in progress the request is only passed on to the data
    // source's statement. The null state keeps the sequence in place, so that this call does not
    // change the state under the running function.
    if (m_statement->IsInCancelableFunction())
    {
        m_statement->GetDSIStatement()->OnCancel();
        return nullptr;
    }
    QueryManager* queryManager = m_statement->GetQueryManager();
    // With nothing running, the pending execution itself is cancelled before the state is left. A
    // statement waiting in S9 after SQLExecute, for example, goes back to S3 if it has prepare
    // metadata.
    if (nullptr != queryManager)
        queryManager->CancelOperation(false);
    return MakeNewLeaveNeedDataState();
}

void StatementStateNeedData::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER, SQLINTEGER)
{
    EnterFunction("StatementStateNeedData", "SQLSetStmtAttrW");
    // No attribute can be set here; the test only picks the diagnostic. Refuse does not return, so
    // the second refusal is reached only when this condition is false.
    if (Statement::IsSpecialAttrToSetOnStmt(in_attribute) && m_statement->GetPreparedBySQLPrepare())
        Refuse(DIAG_ATTR_CANNOT_BE_SET_NOW, L"AttrCantBeSetNow");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

void StatementStateNeedData::SQLGetStmtAttrW(SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)
{
    EnterFunction("StatementStateNeedData", "SQLGetStmtAttrW");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

// The refusals while data is pending.
#define QUARN_NEED_DATA_REFUSAL(function)                                                          \
    EnterFunction("StatementStateNeedData", #function);                                            \
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr")

void StatementStateNeedData::SQLBindCol(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
{
    // The macro expands to two statements, so it needs a braced body like this one and cannot
    // follow an unbraced if.
    QUARN_NEED_DATA_REFUSAL(SQLBindCol);
}

void StatementStateNeedData::SQLBindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                              SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
{
    QUARN_NEED_DATA_REFUSAL(SQLBindParameter);
}

std::unique_ptr<StatementState> StatementStateNeedData::SQLCloseCursor()
{
    // Refuse does not return, which is why the functions with a result have no return statement
    // after the macro.
    QUARN_NEED_DATA_REFUSAL(SQLCloseCursor);
}

StatementStateResult StatementStateNeedData::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT,
                                                              SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                                              SQLLEN*)
{
    QUARN_NEED_DATA_REFUSAL(SQLColAttributeW);
}

void StatementStateNeedData::SQLDescribeColW(SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                             SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)
{
    QUARN_NEED_DATA_REFUSAL(SQLDescribeColW);
}

StatementStateResult StatementStateNeedData::EndTransaction(SQLSMALLINT, bool)
{
    QUARN_NEED_DATA_REFUSAL(EndTransaction);
}

StatementStateResult StatementStateNeedData::SQLExecDirectW(SQLWCHAR*, SQLINTEGER)
{
    QUARN_NEED_DATA_REFUSAL(SQLExecDirectW);
}

StatementStateResult StatementStateNeedData::SQLExecute()
{
    QUARN_NEED_DATA_REFUSAL(SQLExecute);
}

// The option is not looked at, so even SQL_CLOSE is refused; SQLCancel is the call that abandons
// the sequence.
std::unique_ptr<StatementState> StatementStateNeedData::SQLFreeStmt(SQLUSMALLINT)
{
    QUARN_NEED_DATA_REFUSAL(SQLFreeStmt);
}

StatementStateResult StatementStateNeedData::SQLMoreResults()
{
    QUARN_NEED_DATA_REFUSAL(SQLMoreResults);
}

void StatementStateNeedData::SQLNumParams(SQLSMALLINT*)
{
    QUARN_NEED_DATA_REFUSAL(SQLNumParams);
}

void StatementStateNeedData::SQLNumResultCols(SQLSMALLINT*)
{
    QUARN_NEED_DATA_REFUSAL(SQLNumResultCols);
}

StatementStateResult StatementStateNeedData::SQLPrepareW(SQLWCHAR*, SQLINTEGER)
{
    QUARN_NEED_DATA_REFUSAL(SQLPrepareW);
}

void StatementStateNeedData::SQLRowCount(SQLLEN*)
{
    QUARN_NEED_DATA_REFUSAL(SQLRowCount);
}

void StatementStateNeedData::SQLSetCursorNameW(SQLWCHAR*, SQLSMALLINT)
{
    QUARN_NEED_DATA_REFUSAL(SQLSetCursorNameW);
}

StatementStateResult StatementStateNeedData::ExecuteCatalogFunction(CatalogFunctionId,
                                                                    const std::vector<Variant>&)
{
    QUARN_NEED_DATA_REFUSAL(ExecuteCatalogFunction);
}

#undef QUARN_NEED_DATA_REFUSAL

// Leaves ------------------------------------------------------------------------------------

StatementStateResult StatementState8::SQLParamData(SQLPOINTER* out_value)
{
    EnterFunction("StatementState8", "SQLParamData");
    return RunDataStep("StatementState8", "SQLParamData", [&]() {
        bool isDone = false;
        StatementStateResult result = AskForNextParameter(out_value, &isDone);
        // An execution that returned SQL_NEED_DATA always has a parameter waiting.
        QUARN_ASSERT(!isDone);
        return result;
    });
}

StatementStateResult StatementState9::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
{
    EnterFunction("StatementState9", "SQLPutData");
    return RunDataStep("StatementState9", "SQLPutData", [&]() {
        m_statement->GetQueryManager()->GetQueryExecutor()->PutData(in_data, in_strLenOrInd);
        // The first piece moves the statement to S10, where SQLParamData may go on to the next
        // parameter. A value sent in three pieces makes this move once, and the other two pieces
        // are handled by S10.
        return StatementStateResult(
            std::make_unique<StatementState10>(m_statement, m_needDataSource), SQL_SUCCESS);
    });
}

StatementStateResult StatementState10::SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd)
{
    EnterFunction("StatementState10", "SQLPutData");
    return RunDataStep("StatementState10", "SQLPutData", [&]() {
        m_statement->GetQueryManager()->GetQueryExecutor()->PutData(in_data, in_strLenOrInd);
        // The null state keeps S10, so the number of pieces is not limited here.
        return StatementStateResult(nullptr, SQL_SUCCESS);
    });
}

StatementStateResult StatementState10::SQLParamData(SQLPOINTER* out_value)
{
    EnterFunction("StatementState10", "SQLParamData");
    return RunDataStep("StatementState10", "SQLParamData", [&]() {
        // Both descriptors stay locked until the step ends, which covers asking for the next
        // parameter as well as completing the execution. The APD is locked before the IPD; code
        // that takes both must keep this order or risk a deadlock. If the step throws, the guards
        // are released before RunDataStep cancels the execution.
        CriticalSectionGuard apdGuard(m_statement->GetAPD()->GetCriticalSection());
        CriticalSectionGuard ipdGuard(m_statement->GetIPD()->GetCriticalSection());
        bool isDone = false;
        StatementStateResult result = AskForNextParameter(out_value, &isDone);
        if (!isDone)
            return result;
        // All data has arrived. Only the two execution sources go on to the completion below; the
        // others return to their cursor state at once.
        switch (m_needDataSource)
        {
        case NEED_DATA_SOURCE_EXEC_DIRECT:
        case NEED_DATA_SOURCE_EXECUTE:
            break;
        case NEED_DATA_SOURCE_SETPOS_S7:
            return StatementStateResult(std::make_unique<StatementState7>(m_statement),
                                        SQL_SUCCESS);
        case NEED_DATA_SOURCE_SETPOS_S5:
            return StatementStateResult(std::make_unique<StatementState5>(m_statement),
                                        SQL_SUCCESS);
        case NEED_DATA_SOURCE_SETPOS_S6:
            return StatementStateResult(std::make_unique<StatementState6>(m_statement),
                                        SQL_SUCCESS);
        default:
            AbortInvalidSource(m_needDataSource);
        }
        // Cleared before the completion, so that the records it posts are not mixed with those of
        // earlier steps.
        m_statement->GetDiagManager().Clear();
        QueryManager* queryManager = m_statement->GetQueryManager();
        const SQLRETURN rc = queryManager->GetQueryExecutor()->CompleteExecution();
        // An error that is returned and not thrown does not reach the handler in RunDataStep, so
        // the same cancelling and fallback are repeated here.
        if (SQL_ERROR == rc)
        {
            queryManager->GetQueryExecutor()->CancelExecute(false);
            return StatementStateResult(MakeNewLeaveNeedDataState(), SQL_ERROR);
        }
        // The IRD is filled from the result that the execution produced, before the next state is
        // chosen. Without a result it receives null columns.
        DSI::IResult* resultSet = queryManager->GetCurrentResult();
        m_statement->GetIRD()->PopulateRecords(
            (nullptr == resultSet) ? nullptr : resultSet->GetSelectColumns());
        // Only a real result set opens a cursor. A query leads to S5, while a row count or no
        // result leads to S4; rc is passed on unchanged, so SQL_SUCCESS_WITH_INFO reaches the
        // caller.
        if ((nullptr != resultSet) && (DSI::RESULT_SET == resultSet->GetResultType()))
            return StatementStateResult(std::make_unique<StatementState5>(m_statement), rc);
        return StatementStateResult(std::make_unique<StatementState4>(m_statement), rc);
    });
}

}
}
