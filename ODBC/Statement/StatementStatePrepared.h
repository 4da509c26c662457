// S2 and S3: a statement prepared with SQLPrepare and not executed, S3 when the prepared
// statement has result-set metadata. The leaves differ in column description and in the state
// that SQLExecute enters.
#ifndef QUARN_ODBC_STATEMENTSTATEPREPARED_H
#define QUARN_ODBC_STATEMENTSTATEPREPARED_H

#include "Statement/StatementState.h"

namespace Quarn {
namespace ODBC {

class StatementStatePrepared : public StatementState {
public:
    // Sets the prepared-by-SQLPrepare flag.
    explicit StatementStatePrepared(Statement* in_statement);

    void SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                          SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                          SQLSMALLINT* out_nullable) override;
    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLMoreResults() override;
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    void SQLRowCount(SQLLEN* out_rowCount) override;
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

protected:
    // SQLExecute of both leaves; in_hasMetadata: S3.
    StatementStateResult ExecutePrepared(bool in_hasMetadata);
};

// S2: the prepared statement yields no result set.
class StatementState2 : public StatementStatePrepared {
public:
    explicit StatementState2(Statement* in_statement) : StatementStatePrepared(in_statement) {}

    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    void SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                         SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType,
                         SQLULEN* out_columnSize, SQLSMALLINT* out_decimalDigits,
                         SQLSMALLINT* out_nullable) override;
    StatementStateResult SQLExecute() override;
};

// S3: the prepared statement has result-set metadata.
class StatementState3 : public StatementStatePrepared {
public:
    explicit StatementState3(Statement* in_statement) : StatementStatePrepared(in_statement) {}

    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    StatementStateResult SQLExecute() override;
};

}
}

#endif
