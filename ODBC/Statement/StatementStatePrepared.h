// S2 and S3: a statement prepared with SQLPrepare and not executed, S3 when the prepared
// statement has result-set metadata. The leaves differ in column description and in the state
// that SQLExecute enters.
#ifndef QUARN_ODBC_STATEMENTSTATEPREPARED_H
#define QUARN_ODBC_STATEMENTSTATEPREPARED_H

#include "Statement/StatementStateNoCursor.h"

namespace Quarn {
namespace ODBC {

class StatementStatePrepared : public StatementStateNoCursor {
public:
    // Sets the prepared-by-SQLPrepare flag.
    explicit StatementStatePrepared(Statement* in_statement);

    void SQLDescribeParam(SQLUSMALLINT in_parameter, SQLSMALLINT* out_dataType,
                          SQLULEN* out_parameterSize, SQLSMALLINT* out_decimalDigits,
                          SQLSMALLINT* out_nullable) override;
    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    StatementStateResult SQLMoreResults() override;
    void SQLRowCount(SQLLEN* out_rowCount) override;

protected:
    // The statement is prepared: the attribute can no longer be set.
    Refusal GetSpecialAttributeRefusal() const override;

    // SQLExecute of both leaves; in_hasMetadata: S3.
    StatementStateResult ExecutePrepared(bool in_hasMetadata);
};

// S2: the prepared statement yields no result set.
class StatementState2 : public StatementStatePrepared {
public:
    explicit StatementState2(Statement* in_statement)
        : StatementStatePrepared(in_statement)
    {
    }

    StatementStateResult SQLExecute() override;

protected:
    // The prepared statement is no cursor specification.
    std::optional<Refusal> GetDescribeColRefusal() const override;
};

// S3: the prepared statement has result-set metadata.
class StatementState3 : public StatementStatePrepared {
public:
    explicit StatementState3(Statement* in_statement)
        : StatementStatePrepared(in_statement)
    {
    }

    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;
    StatementStateResult SQLExecute() override;

protected:
    // None: the prepared metadata is described.
    std::optional<Refusal> GetDescribeColRefusal() const override { return std::nullopt; }
};

}
}

#endif
