// S5 to S7: a cursor is open on a result set. S5: nothing fetched yet; S6: positioned by
// SQLFetch or SQLFetchScroll; S7: positioned by SQLExtendedFetch. The family closes the
// cursor, ends transactions, re-executes (only where the DSI connection allows abandoning an
// open cursor), moves to more results and serves SQLGetData.
#ifndef QUARN_ODBC_STATEMENTSTATECURSOR_H
#define QUARN_ODBC_STATEMENTSTATECURSOR_H

#include "Statement/StatementState.h"

namespace Quarn {
namespace ODBC {

class StatementStateCursor : public StatementState {
public:
    explicit StatementStateCursor(Statement* in_statement)
        : StatementState(in_statement),
          m_canGetData(true)
    {
    }

    std::unique_ptr<StatementState> SQLCancel() override;
    std::unique_ptr<StatementState> SQLCloseCursor() override;
    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLExecute() override;
    std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
    StatementStateResult SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                    SQLPOINTER out_target, SQLLEN in_bufferLength,
                                    SQLLEN* out_strLenOrInd) override;
    void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                         SQLINTEGER* out_stringLength) override;
    StatementStateResult SQLMoreResults() override;
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength) override;
    StatementStateResult SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation,
                                   SQLUSMALLINT in_lockType) override;
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;
    bool HasCursor() override;
    bool IsFetchAtHand(SQLSMALLINT in_orientation) override;
    bool RefusesExecution(bool in_isDirect) const override;
    bool CanGetDataOnRow() const override { return m_canGetData; }
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

protected:
    SQLRETURN DoFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset);
    SQLRETURN DoExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset, SQLULEN* out_rowCount,
                              SQLUSMALLINT* out_rowStatus);

    // Closes the cursor, tells the query manager the results are done, reverts the attributes
    // and builds S3 (text from SQLPrepare) or S1.
    std::unique_ptr<StatementState> CloseCursorState();

    // Set when the state is built, cleared at the start of each fetch through this object and
    // set again when the fetch succeeds.
    bool m_canGetData;

private:
    // 24000 unless the DSI connection lets an open cursor be abandoned.
    void CheckCursorAbandonment() const;
    bool MayAbandonCursor() const;
};

// S5: the cursor is open and nothing was fetched.
class StatementState5 : public StatementStateCursor {
public:
    // Creates the query manager's cursor on its current result; none throws "NoAvailableResultSet".
    explicit StatementState5(Statement* in_statement);

    StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                          SQLULEN* out_rowCount,
                                          SQLUSMALLINT* out_rowStatus) override;
    StatementStateResult SQLFetch() override;
    StatementStateResult SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset) override;
    StatementStateResult SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                    SQLPOINTER out_target, SQLLEN in_bufferLength,
                                    SQLLEN* out_strLenOrInd) override;
    // Nothing fetched: SQLGetData is refused here.
    bool CanGetDataOnRow() const override { return false; }
    // Nothing fetched: no current row to tell.
    void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                         SQLINTEGER* out_stringLength) override;
    StatementStateResult SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation,
                                   SQLUSMALLINT in_lockType) override;
};

// S6: positioned by SQLFetch or SQLFetchScroll.
class StatementState6 : public StatementStateCursor {
public:
    explicit StatementState6(Statement* in_statement)
        : StatementStateCursor(in_statement)
    {
    }

    StatementStateResult SQLFetch() override;
    StatementStateResult SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset) override;
};

// S7: positioned by SQLExtendedFetch.
class StatementState7 : public StatementStateCursor {
public:
    explicit StatementState7(Statement* in_statement)
        : StatementStateCursor(in_statement)
    {
    }

    StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                          SQLULEN* out_rowCount,
                                          SQLUSMALLINT* out_rowStatus) override;
    StatementStateResult SQLFetch() override;
    StatementStateResult SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset) override;
    // Both are refused here.
    bool IsFetchAtHand(SQLSMALLINT) override { return true; }
};

}
}

#endif
