// S2 to S4: a statement prepared with SQLPrepare, or executed without a cursor. A new text or a
// catalog function replaces its statement, and it has no result set to describe (S3 describes
// its prepared metadata instead). The operations are written once here; what the states answer
// differently, the families give as refusals.
#ifndef QUARN_ODBC_STATEMENTSTATENOCURSOR_H
#define QUARN_ODBC_STATEMENTSTATENOCURSOR_H

#include "Statement/StatementState.h"

#include <optional>

namespace Quarn {
namespace ODBC {

class StatementStateNoCursor : public StatementState {
public:
    // The statement is replaced; any failure leads to S1, since the previous one is gone.
    StatementStateResult SQLExecDirectW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult SQLPrepareW(SQLWCHAR* in_text, SQLINTEGER in_textLength) override;
    StatementStateResult
    ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                           const std::vector<Support::Variant>& in_arguments) override;

    // Refused with GetDescribeColRefusal(), if the state gives one.
    void SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                         SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType,
                         SQLULEN* out_columnSize, SQLSMALLINT* out_decimalDigits,
                         SQLSMALLINT* out_nullable) override;

    // An attribute that only a statement not yet run may change is refused with
    // GetSpecialAttributeRefusal().
    void SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                         SQLINTEGER in_stringLength) override;

    // Only the column count is answered.
    StatementStateResult SQLColAttributeW(SQLUSMALLINT in_column, SQLUSMALLINT in_field,
                                          SQLPOINTER out_characterAttribute,
                                          SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_stringLength,
                                          SQLLEN* out_numericAttribute) override;

protected:
    // in_className names the family in the entry logs; a literal.
    StatementStateNoCursor(Statement* in_statement, const char* in_className)
        : StatementState(in_statement),
          m_className(in_className)
    {
    }

    // None where the state describes its prepared metadata (S3).
    virtual std::optional<Refusal> GetDescribeColRefusal() const = 0;
    virtual Refusal GetSpecialAttributeRefusal() const = 0;

    const char* m_className;
};

}
}

#endif
