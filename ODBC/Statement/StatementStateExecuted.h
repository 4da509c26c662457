// S4: a statement executed without a cursor (a row count, or no result). The family holds the
// operations on the results and names the cursor-state refusal that the base gives; the leaf
// adds execution and re-preparing.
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
    StatementStateResult SQLMoreResults() override;
    void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength) override;
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

protected:
    // No cursor to fetch from, read or position: invalid cursor state.
    Refusal GetCursorRefusal() const override;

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
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
};

}
}

#endif
