/*
 * Holds the operations that prepared and executed statements share as long as no cursor is open.
 * Each one logs its entry under the family name given to the constructor, then either hands the
 * work to a helper of the base state or refuses it. Where the families differ, a virtual function
 * supplies the refusal, so a new family changes the answer without repeating the operation.
 */
#include "Statement/StatementStateNoCursor.h"

#include "Statement/Statement.h"

namespace Quarn {
namespace ODBC {

StatementStateResult StatementStateNoCursor::SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT in_field,
                                                              SQLPOINTER, SQLSMALLINT,
                                                              SQLSMALLINT* out_stringLength,
                                                              SQLLEN* out_numericAttribute)
{
    EnterFunction(m_className, "SQLColAttributeW");
    // The column number is not passed on, because there is no result set whose columns it could
    // select.
    return DoColAttributeWithoutResultSet(in_field, out_stringLength, out_numericAttribute);
}

void StatementStateNoCursor::SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name,
                                             SQLSMALLINT in_bufferLength,
                                             SQLSMALLINT* out_nameLength, SQLSMALLINT* out_dataType,
                                             SQLULEN* out_columnSize,
                                             SQLSMALLINT* out_decimalDigits,
                                             SQLSMALLINT* out_nullable)
{
    // An empty optional means that the state can describe its columns, and the base does the work.
    const std::optional<Refusal> refusal = GetDescribeColRefusal();
    if (!refusal)
    {
        // The qualified name calls the base version directly; an unqualified call would be
        // dispatched back to this override and recurse.
        StatementState::SQLDescribeColW(in_column, out_name, in_bufferLength, out_nameLength,
                                        out_dataType, out_columnSize, out_decimalDigits,
                                        out_nullable);
        return;
    }
    EnterFunction(m_className, "SQLDescribeColW");
    Refuse(refusal->m_state, refusal->m_msgKey);
}

StatementStateResult StatementStateNoCursor::SQLExecDirectW(SQLWCHAR* in_text,
                                                            SQLINTEGER in_textLength)
{
    EnterFunction(m_className, "SQLExecDirectW");
    // The helper replaces the current statement, so a failure cannot restore it and ends in S1.
    return ExecDirectOrReset(m_className, in_text, in_textLength);
}

StatementStateResult StatementStateNoCursor::SQLPrepareW(SQLWCHAR* in_text,
                                                         SQLINTEGER in_textLength)
{
    EnterFunction(m_className, "SQLPrepareW");
    return PrepareOrReset(m_className, in_text, in_textLength);
}

void StatementStateNoCursor::SQLSetStmtAttrW(SQLINTEGER in_attribute, SQLPOINTER in_value,
                                             SQLINTEGER in_stringLength)
{
    EnterFunction(m_className, "SQLSetStmtAttrW");
    if (Statement::IsSpecialAttrToSetOnStmt(in_attribute))
    {
        const Refusal refusal = GetSpecialAttributeRefusal();
        // Refuse does not return, so the base call below is reached only for attributes that may
        // still change after preparing or executing.
        Refuse(refusal.m_state, refusal.m_msgKey);
    }
    StatementState::SQLSetStmtAttrW(in_attribute, in_value, in_stringLength);
}

StatementStateResult
StatementStateNoCursor::ExecuteCatalogFunction(CatalogFunctionId in_functionId,
                                               const std::vector<Support::Variant>& in_arguments)
{
    EnterFunction(m_className, "ExecuteCatalogFunction");
    return ExecuteCatalogFunctionOrReset(m_className, in_functionId, in_arguments);
}

}
}
