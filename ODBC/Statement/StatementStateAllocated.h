// S1: a statement with nothing prepared. The family carries all of S1's behaviour but
// preparing, which the leaf adds.
#ifndef QUARN_ODBC_STATEMENTSTATEALLOCATED_H
#define QUARN_ODBC_STATEMENTSTATEALLOCATED_H

#include "Statement/StatementState.h"

namespace Quarn {
namespace ODBC {

class StatementStateAllocated : public StatementState {
public:
    // Clears the prepared-by-SQLPrepare flag and drops the query manager, so that the state
    // left behind keeps no prepared statement or result alive.
    explicit StatementStateAllocated(Statement* in_statement);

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
    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLExecute() override;
    StatementStateResult SQLMoreResults() override;
    // Nothing prepared: SQLExecute.
    bool RefusesExecution(bool in_isDirect) const override { return !in_isDirect; }
    void SQLNumParams(SQLSMALLINT* out_count) override;
    void SQLNumResultCols(SQLSMALLINT* out_count) override;
    void SQLRowCount(SQLLEN* out_rowCount) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;
};

// S1.
class StatementState1 : public StatementStateAllocated {
public:
    explicit StatementState1(Statement* in_statement)
        : StatementStateAllocated(in_statement)
    {
    }

    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
};

}
}

#endif
