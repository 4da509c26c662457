// The base of the statement states S1 to S10: one operation per statement function, with the
// defaults shared by the states, and the prepare and execute steps the concrete states call.
#ifndef QUARN_ODBC_STATEMENTSTATE_H
#define QUARN_ODBC_STATEMENTSTATE_H

#include "CatalogFunctions/CatalogFunctionId.h"
#include "Statement/StatementStateResult.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Variant.h"

#include <sqltypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Quarn {
namespace DSI {
class IResult;
}
namespace ODBC {

class QueryManager;
class SQLQueryManager;
class Statement;

// Locks: a state runs under the statement lock that the statement function took; it takes the
// current APD's lock before the IPD's around parameter binding and data at execution.
class StatementState {
public:
    explicit StatementState(Statement* in_statement)
        : m_statement(in_statement)
    {
    }

    virtual ~StatementState() {}

    StatementState(const StatementState&) = delete;
    StatementState& operator=(const StatementState&) = delete;

    // Operations returning a state: the next one, for the statement to take over, or null to
    // keep the current one.
    virtual bool IsNeedDataState() const;
    virtual void SQLBindCol(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                            SQLPOINTER in_targetValue, SQLLEN in_bufferLength,
                            SQLLEN* in_strLenOrInd);
    virtual void SQLBindParameter(SQLUSMALLINT in_parameter, SQLSMALLINT in_ioType,
                                  SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                                  SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits,
                                  SQLPOINTER in_value, SQLLEN in_bufferLength,
                                  SQLLEN* in_strLenOrInd);
    virtual std::unique_ptr<StatementState> SQLCancel();
    virtual std::unique_ptr<StatementState> SQLCloseCursor();
    virtual StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                                  SQLPOINTER out_characterAttribute,
                                                  SQLSMALLINT in_bufferLength,
                                                  SQLSMALLINT* out_stringLength,
                                                  SQLLEN* out_numericAttribute) = 0;
    virtual void SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name,
                                 SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                 SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                 SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable);
    virtual void SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                                  SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                                  SQLSMALLINT* out_nullable);
    virtual StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) = 0;
    virtual StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) = 0;
    virtual StatementStateResult SQLExecute() = 0;
    virtual StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                                  SQLULEN* out_rowCount,
                                                  SQLUSMALLINT* out_rowStatus);
    virtual StatementStateResult SQLFetch();
    virtual StatementStateResult SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset);
    virtual std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option);
    virtual void SQLGetCursorNameW(SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                   SQLSMALLINT* out_nameLength);
    virtual StatementStateResult SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                            SQLPOINTER out_target, SQLLEN in_bufferLength,
                                            SQLLEN* out_strLenOrInd);

    // Whether the state serves SQLGetData and is on a row: the statement then reads the cell
    // itself (Statement::GetDataOnRow), as the state would, unless the call is traced.
    virtual bool CanGetDataOnRow() const { return false; }
    virtual void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                                 SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength);
    virtual StatementStateResult SQLMoreResults() = 0;
    virtual void SQLNumParams(SQLSMALLINT* out_count);
    virtual void SQLNumResultCols(SQLSMALLINT* out_count);
    virtual StatementStateResult SQLParamData(SQLPOINTER* out_value);
    virtual StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength);
    virtual StatementStateResult SQLPutData(SQLPOINTER in_data, SQLLEN in_strLenOrInd);
    virtual void SQLRowCount(SQLLEN* out_rowCount);
    virtual void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength);
    virtual StatementStateResult SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation,
                                           SQLUSMALLINT in_lockType);
    virtual void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                 SQLINTEGER in_stringLength);
    virtual bool HasCursor();

    // Whether SQLFetch, or SQLFetchScroll with in_orientation, would answer without waiting
    // for the server: true for a state that refuses the fetch, as the base does; a state that
    // serves it asks its cursor whether the rowset (or the end before it) is held.
    virtual bool IsFetchAtHand(SQLSMALLINT in_orientation);
    // Whether SQLExecute (in_isDirect false) or SQLExecDirect is refused before anything goes
    // to the server; false unless a state refuses it.
    virtual bool RefusesExecution(bool in_isDirect) const;

    virtual StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) = 0;

protected:
    struct Refusal {
        Support::DiagState m_state;
        const wchar_t* m_msgKey;
    };

    // What the state answers to the cursor operations it does not serve (SQLFetch,
    // SQLFetchScroll, SQLExtendedFetch, SQLGetData, SQLSetPos), which the base refuses for
    // every state that does not override them: a function sequence error, unless the state
    // has run its statement and only lacks a cursor.
    virtual Refusal GetCursorRefusal() const;

    // SQLColAttribute of a statement that has no result set: only the column count is
    // answered.
    StatementStateResult DoColAttributeWithoutResultSet(SQLUSMALLINT in_field,
                                                        SQLSMALLINT* out_stringLength,
                                                        SQLLEN* out_numericAttribute);

    // The shared prepare step; the new query manager is owned by the caller.
    SQLQueryManager* InternalPrepare(SQLWCHAR* in_text, SQLINTEGER in_textLength, bool in_isDirect);
    SQLRETURN DoExecDirect(SQLWCHAR* in_text, SQLINTEGER in_textLength);
    SQLRETURN DoExecute();
    SQLRETURN InternalExecute(QueryManager* in_queryManager);
    // Describes the new current result (or none) in the IRD and the diagnostics header.
    void CompleteExecution(QueryManager* in_queryManager, SQLRETURN in_executeResult);
    void DoExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                  const std::vector<Support::Variant>& in_arguments);
    StatementStateResult DoColAttributeAllFields(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                                 SQLPOINTER out_characterAttribute,
                                                 SQLSMALLINT in_bufferLength,
                                                 SQLSMALLINT* out_stringLength,
                                                 SQLLEN* out_numericAttribute);
    StatementStateResult DoColAttributeOnlyCount(SQLUSMALLINT in_field,
                                                 SQLSMALLINT* out_stringLength,
                                                 SQLLEN* out_numericAttribute);

    // Traces and logs the entry of an operation of in_class.
    void EnterFunction(const char* in_class, const char* in_function) const;

    // The state after a successful prepare: S3 with result-set metadata, else S2.
    std::unique_ptr<StatementState> MakePreparedState() const;

    // The state after an execution that returned in_rc: S8 (from in_isDirect: direct or
    // prepared execution) for SQL_NEED_DATA, else S5 for a current result set, else S4.
    std::unique_ptr<StatementState> MakeExecutedState(SQLRETURN in_rc, bool in_isDirect) const;

    // The current result of the query manager, or null when there is none.
    DSI::IResult* GetCurrentResult() const;
    bool IsCurrentResultASet() const;

    // The state the re-execution paths go to after a failure they post themselves: the query
    // manager is dropped and the caught exception in flight is posted; S1 and SQL_ERROR.
    StatementStateResult PostCurrentExceptionAndReset(const char* in_class,
                                                      const char* in_function);

    // The paths of S2, S3 and S4 that replace the statement: any failure is posted and leads
    // to S1 with SQL_ERROR, since the previous query manager is gone by then.
    StatementStateResult ExecDirectOrReset(const char* in_class, SQLWCHAR* in_text,
                                           SQLINTEGER in_textLength);
    StatementStateResult PrepareOrReset(const char* in_class, SQLWCHAR* in_text,
                                        SQLINTEGER in_textLength);
    StatementStateResult
    ExecuteCatalogFunctionOrReset(const char* in_class, CatalogFunctionId in_functionId,
                                  const std::vector<Support::Variant>& in_arguments);

    // SQLMoreResults of the executed (in_hasCursor false) and cursor states: S5 for a next
    // result set; for a next row count S4 (stay in S4); no further result: S3 (S2) when the
    // text came from SQLPrepare, else S1, with SQL_NO_DATA.
    StatementStateResult MoveToNextResult(bool in_hasCursor);

    // A cancel from another thread while a cancelable function runs: the DSI statement and the
    // query manager are told.
    void CancelRunningFunction();

    // The cursor behaviour that a commit or rollback has, read from the connection; any other
    // completion type throws HY000 "InvalidTransType".
    std::uint16_t GetCursorBehavior(SQLSMALLINT in_completionType) const;

    // An ErrorException of component ODBC, row and column -1.
    [[noreturn]] static void Refuse(Support::DiagState in_state, const wchar_t* in_msgKey);

    // Borrowed: the statement owns its current state.
    Statement* m_statement;

private:
    // Traces in_function and throws GetCursorRefusal().
    [[noreturn]] void RefuseCursorOperation(const char* in_function) const;
};

}
}

#endif
