// S4: a statement executed without a cursor (a row count, or no result). The family holds the
// operations on the results and names the cursor-state refusal that the base gives; the leaf
// adds execution.
#ifndef QUARN_ODBC_STATEMENTSTATEEXECUTED_H
#define QUARN_ODBC_STATEMENTSTATEEXECUTED_H

#include "Statement/StatementStateNoCursor.h"

namespace Quarn {
namespace ODBC {

class StatementStateExecuted : public StatementStateNoCursor {
public:
    explicit StatementStateExecuted(Statement* in_statement)
        : StatementStateNoCursor(in_statement, "StatementStateExecuted")
    {
    }

    StatementStateResult EndTransaction(SQLSMALLINT in_completionType, bool in_flag) override;
    std::unique_ptr<StatementState> SQLFreeStmt(SQLUSMALLINT in_option) override;
    StatementStateResult SQLMoreResults() override;
    void SQLSetCursorNameW(SQLWCHAR* in_name, SQLSMALLINT in_nameLength) override;

protected:
    // No cursor to fetch from, read, position, describe or name: invalid cursor state; the
    // same for an attribute that only a statement not yet run may change.
    Refusal GetCursorRefusal() const override;
    std::optional<Refusal> GetDescribeColRefusal() const override { return GetCursorRefusal(); }
    Refusal GetSpecialAttributeRefusal() const override { return GetCursorRefusal(); }

    // S2 when the statement was prepared with SQLPrepare; otherwise the query manager is
    // dropped and S1.
    std::unique_ptr<StatementState> MakeResultsDoneState();
};

// S4.
class StatementState4 : public StatementStateExecuted {
public:
    explicit StatementState4(Statement* in_statement)
        : StatementStateExecuted(in_statement)
    {
    }

    StatementStateResult SQLExecute() override;
    bool RefusesExecution(bool in_isDirect) const override;
};

}
}

#endif
