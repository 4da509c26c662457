// S4: a statement executed without a cursor (a row count, or no result). The family holds the
// operations on the results and the cursor-state refusals; the leaf adds execution,
// re-preparing and the fetch refusals.
#ifndef QUARN_ODBC_STATEMENTSTATEEXECUTED_H
#define QUARN_ODBC_STATEMENTSTATEEXECUTED_H

#include "Statement/StatementState.h"

namespace Quarn {
namespace ODBC {

class StatementStateExecuted : public StatementState {
public:
    explicit StatementStateExecuted(Statement* in_statement) : StatementState(in_statement) {}

    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    void SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                         SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType,
                         SQLULEN* out_columnSize, SQLSMALLINT* out_decimalDigits,
                         SQLSMALLINT* out_nullable) override;
    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
    StatementStateResult SQLGetData(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                    SQLPOINTER out_target, SQLLEN in_bufferLength,
                                    SQLLEN* out_strLenOrInd) override;
    void SQLGetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER out_value,
                         SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength) override;
    StatementStateResult SQLMoreResults() override;
    void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength) override;
    StatementStateResult SQLSetPos(SQLULEN in_row, SQLUSMALLINT in_operation,
                                   SQLUSMALLINT in_lockType) override;
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

protected:
    // S2 when the statement was prepared with SQLPrepare; otherwise the query manager is
    // dropped and S1.
    std::unique_ptr<StatementState> MakeResultsDoneState();
};

// S4.
class StatementState4 : public StatementStateExecuted {
public:
    explicit StatementState4(Statement* in_statement) : StatementStateExecuted(in_statement) {}

    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLExecute() override;
    StatementStateResult SQLExtendedFetch(SQLUSMALLINT in_orientation, SQLLEN in_offset,
                                          SQLULEN* out_rowCount,
                                          SQLUSMALLINT* out_rowStatus) override;
    StatementStateResult SQLFetch() override;
    StatementStateResult SQLFetchScroll(SQLSMALLINT in_orientation, SQLLEN in_offset) override;
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
};

}
}

#endif
