// The statement attribute exports. Only attributes whose value is text differ between the narrow
// and the wide forms; this driver's statements declare none, but custom ones may.
#include "CInterface/AttributeKinds.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/NarrowBuffers.h"

using namespace Quarn::ODBC;
using Quarn::Support::ATTR_WSTRING;

namespace {

// While an asynchronous call is pending, attributes are neither read nor set (HY010); setting
// one of the attributes that shape a prepared statement's cursor is refused as such (HY011).
struct RefuseSetWhileTaskPending {
    SQLINTEGER m_attribute;

    TaskPendingRefusal operator()(Statement& in_statement) const
    {
        // Both conditions must hold. A special attribute on a statement that SQLPrepare did not
        // prepare, or an ordinary one on a prepared statement, gets the default refusal below.
        if (Statement::IsSpecialAttrToSetOnStmt(m_attribute) &&
            in_statement.GetPreparedBySQLPrepare())
            return {Quarn::Support::DIAG_ATTR_CANNOT_BE_SET_NOW, L"AttrCantBeSetNow"};
        return TaskPendingRefusal();
    }
};

// Runs in_body on the statement behind in_handle. A caller that passes no in_refusal gets the
// function sequence error, because TRefusal then falls back to its default type; the setters pass
// RefuseSetWhileTaskPending to choose the diagnostic.
template <typename TBody, typename TRefusal = RefuseWithFunctionSequenceError<Statement>>
SQLRETURN OnStatementAttr(const char* in_functionName, SQLUSMALLINT in_functionId,
                          SQLHSTMT in_handle, TBody&& in_body, TRefusal&& in_refusal = TRefusal())
{
    return MarkedExport<Statement>(in_functionName, in_functionId, in_handle, in_body,
                                   NoOutputsOnInvalidHandle(), in_refusal);
}

// The narrow set forms: a text value, in_textLength bytes long, is converted; every other value
// passes unchanged with in_otherLength.
SQLRETURN SetNarrowAttribute(Statement& io_statement, SQLINTEGER in_attribute, SQLPOINTER in_value,
                             SQLINTEGER in_otherLength, SQLINTEGER in_textLength)
{
    // For a value that is not text, in_value may be an integer cast to a pointer, so it must not
    // be read before the kind is known.
    if (ATTR_WSTRING != GetStatementAttributeKind(io_statement, in_attribute))
        return io_statement.SQLSetStmtAttrW(in_attribute, in_value, in_otherLength);
    // SQLSetStmtAttrW counts text in bytes although the text is wide, hence WIDE_LENGTH_IN_BYTES.
    // in_textLength may be SQL_NTS, as SQLSetStmtOption passes it.
    NarrowTextInput value(in_value, in_textLength, WIDE_LENGTH_IN_BYTES, MAX_WIDE_LENGTH_32);
    // The length passed is that of the converted text, not in_textLength: with two-byte units,
    // "abc" comes in as 3 and goes on as 6.
    return io_statement.SQLSetStmtAttrW(in_attribute, value.GetWideText(),
                                        static_cast<SQLINTEGER>(value.GetWideLength()));
}

}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                                   SQLPOINTER Value, SQLINTEGER BufferLength,
                                                   SQLINTEGER* StringLength)
{
    return OnStatementAttr(
        "SQLGetStmtAttr", SQL_API_SQLGETSTMTATTR, StatementHandle, [&](Statement& io_statement) {
            if (ATTR_WSTRING != GetStatementAttributeKind(io_statement, Attribute))
                return io_statement.SQLGetStmtAttrW(Attribute, Value, BufferLength, StringLength);
            // Only a text buffer is checked. For other attributes ODBC lets the length be a
            // negative type code such as SQL_IS_INTEGER, so this test must stay behind the kind
            // test above.
            if (BufferLength < 0)
                ThrowInvalidBufferLength();
            return CallWithNarrowOutput(
                io_statement.GetDiagManager(),
                io_statement.GetParentConnection()->GetAppCharEncoding(), Value, BufferLength,
                StringLength, WIDE_LENGTH_IN_BYTES, MAX_WIDE_LENGTH_32,
                [&](SQLWCHAR* out_wide, SQLINTEGER in_wideLength, SQLINTEGER* out_length) {
                    return io_statement.SQLGetStmtAttrW(Attribute, out_wide, in_wideLength,
                                                        out_length);
                });
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                                    SQLPOINTER Value, SQLINTEGER BufferLength,
                                                    SQLINTEGER* StringLength)
{
    // ODBC has one function id for both forms, so only the name string tells this call from the
    // narrow one.
    return OnStatementAttr(
        "SQLGetStmtAttrW", SQL_API_SQLGETSTMTATTR, StatementHandle, [&](Statement& io_statement) {
            return io_statement.SQLGetStmtAttrW(Attribute, Value, BufferLength, StringLength);
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                                   SQLPOINTER Value, SQLINTEGER StringLength)
{
    return OnStatementAttr(
        "SQLSetStmtAttr", SQL_API_SQLSETSTMTATTR, StatementHandle,
        [&](Statement& io_statement) {
            // The same length serves both roles, because only the attribute's kind tells whether
            // it measures text or is passed on as it is.
            return SetNarrowAttribute(io_statement, Attribute, Value, StringLength, StringLength);
        },
        RefuseSetWhileTaskPending{Attribute});
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute,
                                                    SQLPOINTER Value, SQLINTEGER StringLength)
{
    return OnStatementAttr(
        "SQLSetStmtAttrW", SQL_API_SQLSETSTMTATTR, StatementHandle,
        [&](Statement& io_statement) {
            return io_statement.SQLSetStmtAttrW(Attribute, Value, StringLength);
        },
        RefuseSetWhileTaskPending{Attribute});
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option,
                                                     SQLULEN Value)
{
    // The option number is the attribute id; a text value is NUL-terminated.
    return OnStatementAttr(
        "SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION, StatementHandle,
        [&](Statement& io_statement) {
            // This older call has no length argument, so other values go in with length 0. Value
            // carries either a number or a pointer in one integer, which is why it is cast.
            return SetNarrowAttribute(io_statement, Option, reinterpret_cast<SQLPOINTER>(Value), 0,
                                      SQL_NTS);
        },
        RefuseSetWhileTaskPending{Option});
}
