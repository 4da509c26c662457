// The exports on statement handles. Functions that may run asynchronously, or that convert
// their text in a task, go through DoTask; the others call the statement directly, refused at
// once while an asynchronous call is pending, except SQLCancel, which is meant for one.
#include "CInterface/DescriptionTasks.h"
#include "CInterface/ExecutionTasks.h"
#include "CInterface/ExportFrame.h"
#include "CInterface/HandleRelease.h"
#include "CInterface/NarrowBuffers.h"
#include "CInterface/ResultSetTasks.h"

using namespace Quarn::ODBC;

namespace {

// A statement operation on the direct road, which the state tables refuse while an
// asynchronous call is pending.
template <typename TBody, typename TOnInvalid = NoOutputsOnInvalidHandle>
SQLRETURN OnStatement(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHSTMT in_handle,
                      TBody&& in_body, TOnInvalid&& in_onInvalidHandle = TOnInvalid())
{
    // No refusal is passed, so MarkedExport applies its own default to a pending call. The
    // callables are only borrowed: the lambdas live in the caller's full expression, so nothing
    // may keep them after this returns.
    return MarkedExport<Statement>(in_functionName, in_functionId, in_handle, in_body,
                                   in_onInvalidHandle);
}

// What the cursor-name getters write on a handle that maps to no statement.
struct ClearNameLength {
    // The application's pointer, which may be null.
    SQLSMALLINT* m_nameLength;

    void operator()() const
    {
        // Null means the application does not want the length. The name buffer itself is left
        // untouched.
        if (m_nameLength)
            *m_nameLength = 0;
    }
};

// Narrow output is converted with the encoding of the connection the statement belongs to, asked
// anew at each call.
Quarn::Support::EncodingType AppEncoding(Statement& in_statement)
{
    return in_statement.GetParentConnection()->GetAppCharEncoding();
}

}

// Binding.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                               SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                                               SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    // In ODBC the bound buffers are deferred: later fetches write to TargetValue and
    // StrLen_or_Ind, so both must stay valid after this call returns. The lambda's captures by
    // reference, by contrast, need only last for the call.
    return OnStatement("SQLBindCol", SQL_API_SQLBINDCOL, StatementHandle,
                       [&](Statement& io_statement) {
                           return io_statement.SQLBindCol(ColumnNumber, TargetType, TargetValue,
                                                          BufferLength, StrLen_or_Ind);
                       });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLBindParameter(
    SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT InputOutputType,
    SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN ColumnSize, SQLSMALLINT DecimalDigits,
    SQLPOINTER ParameterValuePtr, SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr)
{
    // Parameter buffers are deferred too: ODBC reads them at execution, not here, so a value
    // changed between this call and SQLExecute is the one sent.
    return OnStatement("SQLBindParameter", SQL_API_SQLBINDPARAMETER, StatementHandle,
                       [&](Statement& io_statement) {
                           // ValueType is the C type and ParameterType the SQL type. Both are
                           // SQLSMALLINT, so swapping them would still compile.
                           return io_statement.SQLBindParameter(
                               ParameterNumber, InputOutputType, ValueType, ParameterType,
                               ColumnSize, DecimalDigits, ParameterValuePtr, BufferLength,
                               StrLen_or_IndPtr);
                       });
}

// Prepare and execute.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                               SQLINTEGER TextLength)
{
    // The template argument picks the text form: false takes SQLCHAR text that needs conversion,
    // true takes SQLWCHAR text. It must match the type of StatementText and the name passed for
    // the call.
    return TaskExport<SQLPrepareTask<false>>("SQLPrepare", StatementHandle, StatementText,
                                             TextLength);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                                SQLINTEGER TextLength)
{
    return TaskExport<SQLPrepareTask<true>>("SQLPrepareW", StatementHandle, StatementText,
                                            TextLength);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    return TaskExport<SQLExecuteTask>("SQLExecute", StatementHandle);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                                  SQLINTEGER TextLength)
{
    return TaskExport<SQLExecDirectTask<false>>("SQLExecDirect", StatementHandle, StatementText,
                                                TextLength);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle,
                                                   SQLWCHAR* StatementText, SQLINTEGER TextLength)
{
    return TaskExport<SQLExecDirectTask<true>>("SQLExecDirectW", StatementHandle, StatementText,
                                               TextLength);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle)
{
    return TaskExport<SQLMoreResultsTask>("SQLMoreResults", StatementHandle);
}

// Fetch and scroll.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    // Rows land in the buffers bound by SQLBindCol, which is why no output pointer is passed.
    return TaskExport<SQLFetchTask>("SQLFetch", StatementHandle);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle,
                                                   SQLSMALLINT FetchOrientation, SQLLEN FetchOffset)
{
    // The meaning of FetchOffset depends on FetchOrientation: SQL_FETCH_RELATIVE with -1, for
    // example, moves the start of the rowset back by one row. A negative offset is therefore
    // legitimate.
    return TaskExport<SQLFetchScrollTask>("SQLFetchScroll", StatementHandle, FetchOrientation,
                                          FetchOffset);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle,
                                                     SQLUSMALLINT FetchOrientation,
                                                     SQLLEN FetchOffset, SQLULEN* RowCountPtr,
                                                     SQLUSMALLINT* RowStatusArray)
{
    // Unlike SQLFetch and SQLFetchScroll, this one takes the direct road, so it is refused while
    // another call is pending. It also has outputs to reset on an invalid handle, hence the second
    // lambda.
    return OnStatement(
        "SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH, StatementHandle,
        [&](Statement& io_statement) {
            return io_statement.SQLExtendedFetch(FetchOrientation, FetchOffset, RowCountPtr,
                                                 RowStatusArray);
        },
        [&] {
            // With an invalid handle there is no statement to fill the outputs, so they are reset
            // here; either pointer may be null.
            if (RowCountPtr)
                *RowCountPtr = 0;
            // Only the first entry is written: the rowset size is an attribute of the statement,
            // and without a statement the length of the array is unknown. One entry is the least a
            // non-null array can hold.
            if (RowStatusArray)
                RowStatusArray[0] = 0;
        });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                               SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                                               SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr)
{
    // ODBC lets a long value be read in parts by repeated calls on the same column. If the call
    // runs asynchronously, TargetValue and StrLen_or_IndPtr must stay valid until it has finished,
    // not merely until this returns.
    return TaskExport<SQLGetDataTask>("SQLGetData", StatementHandle, ColumnNumber, TargetType,
                                      TargetValue, BufferLength, StrLen_or_IndPtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT StatementHandle, SQLSETPOSIROW RowNumber,
                                              SQLUSMALLINT Operation, SQLUSMALLINT LockType)
{
    // In ODBC, RowNumber counts from 1 within the rowset and 0 means every row of it, so 0 must
    // not be turned away as out of range.
    return TaskExport<SQLSetPosTask>("SQLSetPos", StatementHandle, RowNumber, Operation, LockType);
}

// Data in parts.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value)
{
    // Works in turn with SQLPutData for values supplied at execution: SQL_NEED_DATA asks for a
    // value, and Value receives the marker the application gave when it bound the parameter, so it
    // can tell which one is meant.
    return TaskExport<SQLParamDataTask>("SQLParamData", StatementHandle, Value);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data,
                                               SQLLEN StrLen_or_Ind)
{
    // StrLen_or_Ind is either the length of this part or an indicator such as SQL_NULL_DATA, so a
    // negative number is not by itself an error.
    return TaskExport<SQLPutDataTask>("SQLPutData", StatementHandle, Data, StrLen_or_Ind);
}

// Cursor names.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                                     SQLSMALLINT BufferLength,
                                                     SQLSMALLINT* NameLengthPtr)
{
    return OnStatement(
        "SQLGetCursorName", SQL_API_SQLGETCURSORNAME, StatementHandle,
        [&](Statement& io_statement) {
            // Lengths here are characters in 16-bit integers, whereas SQLGetStmtAttr counts bytes
            // in 32-bit ones. The unit and the limit have to match what SQLGetCursorNameW works
            // with, or the returned length would be wrong.
            return CallWithNarrowOutput(
                io_statement.GetDiagManager(), AppEncoding(io_statement), CursorName, BufferLength,
                NameLengthPtr, WIDE_LENGTH_IN_CHARACTERS, MAX_WIDE_LENGTH_16,
                [&](SQLWCHAR* out_wide, SQLSMALLINT in_wideLength, SQLSMALLINT* out_length) {
                    // Writes to the wide buffer the helper supplies, not to CursorName, which
                    // holds narrow text.
                    return io_statement.SQLGetCursorNameW(out_wide, in_wideLength, out_length);
                });
        },
        ClearNameLength{NameLengthPtr});
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle,
                                                      SQLWCHAR* CursorName,
                                                      SQLSMALLINT BufferLength,
                                                      SQLSMALLINT* NameLengthPtr)
{
    // The wide form has no function id of its own in ODBC, so both forms share one.
    return OnStatement(
        "SQLGetCursorNameW", SQL_API_SQLGETCURSORNAME, StatementHandle,
        [&](Statement& io_statement) {
            return io_statement.SQLGetCursorNameW(CursorName, BufferLength, NameLengthPtr);
        },
        ClearNameLength{NameLengthPtr});
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                                     SQLSMALLINT NameLength)
{
    return OnStatement("SQLSetCursorName", SQL_API_SQLSETCURSORNAME, StatementHandle,
                       [&](Statement& io_statement) {
                           // NameLength counts the narrow text and may be SQL_NTS for a name that
                           // ends in a NUL.
                           NarrowTextInput name(CursorName, NameLength, WIDE_LENGTH_IN_CHARACTERS,
                                                MAX_WIDE_LENGTH_16);
                           // The length is taken from the converted text, because one character
                           // may need several narrow bytes: "é" in UTF-8 is two bytes but one wide
                           // unit. The 16-bit limit above goes with this cast.
                           return io_statement.SQLSetCursorNameW(
                               name.GetWideText(), static_cast<SQLSMALLINT>(name.GetWideLength()));
                       });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle,
                                                      SQLWCHAR* CursorName, SQLSMALLINT NameLength)
{
    return OnStatement("SQLSetCursorNameW", SQL_API_SQLSETCURSORNAME, StatementHandle,
                       [&](Statement& io_statement) {
                           return io_statement.SQLSetCursorNameW(CursorName, NameLength);
                       });
}

// Describing columns and parameters.

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                SQLPOINTER CharacterAttributePtr, SQLSMALLINT BufferLength,
                SQLSMALLINT* StringLengthPtr, SQLLEN* NumericAttributePtr)
{
    // FieldIdentifier decides which output is used: text fields go to CharacterAttributePtr and
    // StringLengthPtr, numeric ones to NumericAttributePtr. ODBC counts BufferLength in bytes, in
    // the wide form as well.
    return TaskExport<SQLColAttributeTask<false>>(
        "SQLColAttribute", StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttributePtr,
        BufferLength, StringLengthPtr, NumericAttributePtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                 SQLPOINTER CharacterAttributePtr, SQLSMALLINT BufferLength,
                 SQLSMALLINT* StringLengthPtr, SQLLEN* NumericAttributePtr)
{
    return TaskExport<SQLColAttributeTask<true>>(
        "SQLColAttributeW", StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttributePtr,
        BufferLength, StringLengthPtr, NumericAttributePtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
               SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr, SQLSMALLINT* DataTypePtr,
               SQLULEN* ColumnSizePtr, SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr)
{
    // Here ODBC counts BufferLength and NameLengthPtr in characters, in contrast to
    // SQLColAttribute.
    return TaskExport<SQLDescribeColTask<false>>(
        "SQLDescribeCol", StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLengthPtr,
        DataTypePtr, ColumnSizePtr, DecimalDigitsPtr, NullablePtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr, SQLSMALLINT* DataTypePtr,
                SQLULEN* ColumnSizePtr, SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr)
{
    return TaskExport<SQLDescribeColTask<true>>(
        "SQLDescribeColW", StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLengthPtr,
        DataTypePtr, ColumnSizePtr, DecimalDigitsPtr, NullablePtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API
SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT* DataTypePtr,
                 SQLULEN* ParameterSizePtr, SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr)
{
    // There is no wide form because no text goes in or out.
    return TaskExport<SQLDescribeParamTask>("SQLDescribeParam", StatementHandle, ParameterNumber,
                                            DataTypePtr, ParameterSizePtr, DecimalDigitsPtr,
                                            NullablePtr);
}

// Counts.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle,
                                                     SQLSMALLINT* ColumnCountPtr)
{
    return TaskExport<SQLNumResultColsTask>("SQLNumResultCols", StatementHandle, ColumnCountPtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle,
                                                 SQLSMALLINT* ParameterCountPtr)
{
    return TaskExport<SQLNumParamsTask>("SQLNumParams", StatementHandle, ParameterCountPtr);
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCountPtr)
{
    return OnStatement(
        "SQLRowCount", SQL_API_SQLROWCOUNT, StatementHandle,
        [&](Statement& io_statement) { return io_statement.SQLRowCount(RowCountPtr); },
        [&] {
            // ODBC uses -1 for a row count that is not available; 0 would read as a statement that
            // touched no rows.
            if (RowCountPtr)
                *RowCountPtr = -1;
        });
}

// Cancel, close and free.

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    // Not marked: it runs beside the call it cancels.
    return DirectExport<Statement>(
        "SQLCancel", SQL_API_SQLCANCEL, StatementHandle,
        [&](Statement& io_statement) { return io_statement.SQLCancel(); });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    // In ODBC this is an error when no cursor is open, whereas SQLFreeStmt with SQL_CLOSE accepts
    // that, so the two are not interchangeable.
    return OnStatement("SQLCloseCursor", SQL_API_SQLCLOSECURSOR, StatementHandle,
                       [&](Statement& io_statement) { return io_statement.SQLCloseCursor(); });
}

QUARN_ODBC_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    // The statement layer must never see a drop: it is the statement's release.
    if (SQL_DROP == Option)
        return SQLFreeHandle_IMPL(SQL_HANDLE_STMT, StatementHandle);
    // The options meant to arrive here, such as SQL_CLOSE and SQL_UNBIND, leave the handle valid
    // for further calls.
    return OnStatement("SQLFreeStmt", SQL_API_SQLFREESTMT, StatementHandle,
                       [&](Statement& io_statement) { return io_statement.SQLFreeStmt(Option); });
}
