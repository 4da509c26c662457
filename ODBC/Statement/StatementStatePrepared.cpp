/*
 * Handles a statement that SQLPrepare has made and that is not executing: it describes the
 * parameters, runs the statement and picks the state that follows. Constructing the state marks
 * the statement as prepared and fills the IRD again, so returning here from a closed cursor
 * restores the description. Both leaves execute through ExecutePrepared and differ in whether the
 * prepared statement has result metadata, which S3 has and S2 lacks.
 */
#include "Statement/StatementStatePrepared.h"

#include "DSI/IQueryExecutor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "QueryManager/QueryExecutor.h"
#include "QueryManager/QueryManager.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateAllocated.h"
#include "Statement/StatementStateCursor.h"
#include "Statement/StatementStateExecuted.h"
#include "Statement/StatementStateNeedData.h"
#include "Statement/StatementStateSupport.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "DSI/IConnection.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

StatementStatePrepared::StatementStatePrepared(Statement* in_statement)
    : StatementStateNoCursor(in_statement, "StatementStatePrepared")
{
    // The executed and need-data states read this flag later to decide whether the statement may
    // be executed again and where it returns to.
    m_statement->SetPreparedBySQLPrepare(true);
    // Closing a cursor or reaching the end of the results resets the IRD: the prepared
    // statement is described again, as it was after SQLPrepare.
    QueryManager* queryManager = m_statement->GetQueryManager();
    // Without a query manager there is no metadata to describe, and the IRD is left as it is.
    if (nullptr != queryManager)
        m_statement->GetIRD()->PopulateRecords(queryManager->GetPrepareMetadata());
}

void StatementStatePrepared::SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                                              SQLULEN* out_parameterSize,
                                              SQLSMALLINT* out_decimalDigits,
                                              SQLSMALLINT* out_nullable)
{
    EnterFunction("StatementStatePrepared", "SQLDescribeParam");
    // A counted marker whose value the data source cannot take is refused as executing the
    // statement would refuse it; a number past the count is the IPD's to refuse.
    QueryManager* queryManager = m_statement->GetQueryManager();
    // Number 0 skips the check as well. With two markers, 1 and 2 are checked, while 0 and 3 go
    // straight to the IPD.
    if ((nullptr != queryManager) && (0 != in_parameter) &&
        (in_parameter <= queryManager->GetNumParams()))
    {
        QueryExecutor* executor = queryManager->GetQueryExecutor();
        if ((nullptr != executor) && (nullptr != executor->GetDSIQueryExecutor()))
            executor->GetDSIQueryExecutor()->CheckParametersAccepted();
    }
    ImplParamDescriptor* ipd = m_statement->GetIPD();
    // The type is read into a local even if the caller did not ask for it, because it selects the
    // size and the decimal digits below.
    std::int16_t type = 0;
    ipd->GetField(nullptr, in_parameter, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr, false);
    if (nullptr != out_nullable)
        ipd->GetField(nullptr, in_parameter, SQL_DESC_NULLABLE, out_nullable, 0, nullptr, false);
    if (nullptr != out_dataType)
        *out_dataType = type;

    SqlDataTypeUtilities& types = *m_statement->GetDSIConnection().GetSqlDataTypeUtilities();
    if (nullptr != out_parameterSize)
    {
        // The size of an approximate numeric type is its precision when the setting says so; for
        // the other types, and without the setting, it is the length.
        if (types.IsApproximateNumericType(type) &&
            StatementStateSupport::IsApproximateSizePrecision())
        {
            // The precision field is 16 bits wide and the length field 64, so each is read into a
            // local of its own width before it is converted to SQLULEN.
            std::int16_t precision = 0;
            ipd->GetField(nullptr, in_parameter, SQL_DESC_PRECISION, &precision, 0, nullptr, false);
            *out_parameterSize = static_cast<SQLULEN>(static_cast<SQLLEN>(precision));
        }
        else
        {
            std::uint64_t length = 0;
            ipd->GetField(nullptr, in_parameter, SQL_DESC_LENGTH, &length, 0, nullptr, false);
            *out_parameterSize = length;
        }
    }
    // Zero stands for types without decimal digits. Types with a time part report the precision of
    // their seconds and exact numerics their scale, so DECIMAL(10,2) gives 2 and a character type
    // gives 0.
    if (nullptr != out_decimalDigits)
    {
        *out_decimalDigits = 0;
        if (StatementStateSupport::IsTimeOrTimestamp(type) ||
            StatementStateSupport::HasSecondsField(type))
            ipd->GetField(nullptr, in_parameter, SQL_DESC_PRECISION, out_decimalDigits, 0, nullptr,
                          false);
        else if (types.IsExactNumericType(type))
            ipd->GetField(nullptr, in_parameter, SQL_DESC_SCALE, out_decimalDigits, 0, nullptr,
                          false);
    }
}

StatementStateResult StatementStatePrepared::EndTransaction(SQLSMALLINT in_completionType, bool)
{
    // No cursor is open, so closing cursors changes nothing here; only deletion takes the prepared
    // statement away.
    if (SQL_CB_DELETE == GetCursorBehavior(in_completionType))
        return {std::make_unique<StatementState1>(m_statement), SQL_SUCCESS};
    return {nullptr, SQL_SUCCESS};
}

StatementStateResult StatementStatePrepared::SQLMoreResults()
{
    EnterFunction("StatementStatePrepared", "SQLMoreResults");
    // Nothing has been executed yet, so there is no further result. That is reported as
    // SQL_NO_DATA and not as an error, and the state is kept.
    return {nullptr, SQL_NO_DATA};
}

void StatementStatePrepared::SQLRowCount(SQLLEN*)
{
    EnterFunction("StatementStatePrepared", "SQLRowCount");
    Refuse(DIAG_FUNC_SQNCE_ERR, L"FuncSeqErr");
}

StatementState::Refusal StatementStatePrepared::GetSpecialAttributeRefusal() const
{
    // The executed states refuse the same attributes with an invalid cursor state instead.
    return {DIAG_ATTR_CANNOT_BE_SET_NOW, L"AttrCantBeSetNow"};
}

// The state is chosen from the return code first and, after a success, from the kind of result.
// in_hasMetadata tells whether preparing already showed result columns.
StatementStateResult StatementStatePrepared::ExecutePrepared(bool in_hasMetadata)
{
    const SQLRETURN rc = DoExecute();
    switch (rc)
    {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    {
        // A prepared query whose execution leads with a row count has no cursor to open:
        // opening one would fail after the statement ran.
        const bool isCursor = (in_hasMetadata || StatementStateSupport::IsResultTypeFromExecute())
                                  ? IsCurrentResultASet()
                                  : false;
        // Without metadata, and unless the result type is taken from the execution, the current
        // result is not even examined and the statement goes to S4.
        if (isCursor)
            return {std::make_unique<StatementState5>(m_statement), rc};
        return {std::make_unique<StatementState4>(m_statement), rc};
    }
    // The statement did run, for example an UPDATE that matched no row, so it counts as executed.
    case SQL_NO_DATA:
        return {std::make_unique<StatementState4>(m_statement), rc};
    case SQL_NEED_DATA:
        return {std::make_unique<StatementState8>(m_statement, NEED_DATA_SOURCE_EXECUTE), rc};
    case SQL_ERROR:
        // A failed execution keeps the prepared state, so the statement can be executed again
        // without a new SQLPrepare.
        return {nullptr, rc};
    default:
        // Any other code, such as SQL_STILL_EXECUTING, has no state to lead to.
        quarn_abort(__func__, __FILE__, __LINE__, "Unexpected result %d", static_cast<int>(rc));
    }
}

std::optional<StatementState::Refusal> StatementState2::GetDescribeColRefusal() const
{
    // Having been prepared without result columns, the statement has none to describe until it is
    // executed.
    return Refusal{DIAG_PREPD_STMT_NOT_CURSOR_SPEC, L"PreparedStmtNotCursorSpec"};
}

StatementStateResult StatementState2::SQLExecute()
{
    EnterFunction("StatementState2", "SQLExecute");
    return ExecutePrepared(false);
}

StatementStateResult
StatementState3::SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                  SQLPOINTER out_characterAttribute, SQLSMALLINT in_bufferLength,
                                  SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
{
    // Unlike the shared version, which answers only the column count, this one passes the column
    // number and the character buffer on, since the prepared metadata describes real columns.
    return DoColAttributeAllFields(in_column, in_field, out_characterAttribute, in_bufferLength,
                                   out_stringLength, out_numericAttribute);
}

StatementStateResult StatementState3::SQLExecute()
{
    EnterFunction("StatementState3", "SQLExecute");
    // With metadata present the current result is always examined, so a leading row count still
    // leads to S4.
    return ExecutePrepared(true);
}

}
}
