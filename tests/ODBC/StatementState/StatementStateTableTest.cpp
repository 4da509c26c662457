// The statement state table: from each of S1 to S10, reached through the test DSI driver, one
// statement function gives a return code, a SQLSTATE (or none) and the next state. The reference
// is the ODBC 3.x statement-transition table; rows where this driver differs on purpose say so
// in their note.
#include "StatementStateTestSupport.h"

#include "CatalogFunctions/CatalogFunctionId.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Quarn;
using namespace Quarn::ODBCTest;

namespace {

using Operation = std::function<SQLRETURN(StatementFixture&)>;

// One row of the table. It is an aggregate filled by position in CELLS, so the order of the fields
// is the order of the columns there, and a field added or moved here has to be added or moved in
// the rows too.
struct Cell {
    From m_from;
    // The name of the function in m_run, used both in the generated test name and in the printed
    // form of the row. OP fills the two together so that they cannot drift apart.
    const char* m_operation;
    Operation m_run;
    // A state number as StatementFixture::State() returns it, 1 to 10. It carries no variant:
    // S5Direct and S5Prepared both count as 5.
    int m_next;
    // The exact return code. SQL_NO_DATA and SQL_NEED_DATA are expected outcomes in some rows, and
    // SQL_SUCCESS_WITH_INFO would not pass for SQL_SUCCESS.
    SQLRETURN m_rc;
    // The first SQLSTATE posted; empty: no record at all.
    const char* m_state;
    // Set where this driver differs on purpose from the ODBC 3.x table.
    const char* m_difference;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing parameter with
// it, as in "S5Direct FetchPrior", where it would otherwise dump the bytes of the Cell.
std::ostream& operator<<(std::ostream& io_stream, const Cell& in_cell)
{
    return io_stream << Name(in_cell.m_from) << " " << in_cell.m_operation;
}

// The statement functions of the table, each with fixed arguments.
SQLRETURN PrepareSelect(StatementFixture& f) { return f.Prepare(SELECT_QUERY); }
// The text is scripted with a row count and no rows, so a successful prepare leads to S2, while
// PrepareSelect leads to S3.
SQLRETURN PrepareUpdate(StatementFixture& f) { return f.Prepare(UPDATE_QUERY); }
// The refusal comes in the prepare step. The rows that run it expect HY000 and S1, whether or not
// an earlier prepared statement existed.
SQLRETURN PrepareBad(StatementFixture& f) { return f.Prepare(BAD_PREPARE_QUERY); }
SQLRETURN DirectSelect(StatementFixture& f) { return f.ExecDirect(SELECT_QUERY); }
// Executes without a cursor and so ends in S4 when allowed. From S6 the open cursor blocks it with
// 24000 and the position is kept.
SQLRETURN DirectUpdate(StatementFixture& f) { return f.ExecDirect(UPDATE_QUERY); }
// This text is scripted to fail in execution, not in prepare, which covers the other half of
// SQLExecDirect. The statement ends in S1 from S1, S2 and S4Direct alike.
SQLRETURN DirectBad(StatementFixture& f) { return f.ExecDirect(BAD_EXECUTE_QUERY); }
// Needs a prepared statement: after ExecDirect it gives HY010 even in S4 and S5, where the
// prepared variants give success in S4 and 24000 in S5.
SQLRETURN Execute(StatementFixture& f) { return f.m_statement->SQLExecute(); }
SQLRETURN Fetch(StatementFixture& f) { return f.m_statement->SQLFetch(); }
// The offset argument has no meaning for SQL_FETCH_NEXT, so 0 is passed. Where a state has rows
// for both this and Fetch, the two expect the same result.
SQLRETURN FetchNext(StatementFixture& f)
{
    return f.m_statement->SQLFetchScroll(SQL_FETCH_NEXT, 0);
}
// Asks for a backward move on a forward-only cursor. The row for it expects HY106 with the
// statement still in S5, so a refused fetch must not count as a first fetch.
SQLRETURN FetchPrior(StatementFixture& f)
{
    return f.m_statement->SQLFetchScroll(SQL_FETCH_PRIOR, 0);
}
// Leads from S5 to S7, not S6. From then on the two kinds of fetch exclude each other: SQLFetch in
// S7 and SQLExtendedFetch in S6 both give HY010.
SQLRETURN ExtendedFetch(StatementFixture& f) { return f.ExtendedFetch(); }
// Reads column 1 of the current row, an SQL_INTEGER in SELECT_QUERY. The error depends on how far
// the statement has come: HY010 before execution, 24000 once executed but without a row (S4, S5),
// and success in S6 and S7.
SQLRETURN GetData(StatementFixture& f)
{
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    return f.m_statement->SQLGetData(1, SQL_C_SLONG, &value, sizeof(value), &indicator);
}
// Strict where FreeClose is lenient: with no open cursor it gives 24000, as in S1 to S4, while
// SQL_CLOSE succeeds there.
SQLRETURN CloseCursor(StatementFixture& f) { return f.m_statement->SQLCloseCursor(); }
// Drops the results and goes back to where execution started: S4Direct and S5Direct to S1,
// S4Prepared to S2, S5Prepared to S3. In S1 to S3 it succeeds and changes nothing.
SQLRETURN FreeClose(StatementFixture& f) { return f.m_statement->SQLFreeStmt(SQL_CLOSE); }
// Releases column bindings and leaves results alone, so the state number stays the same in S1, S4
// and S5. While data is needed (S8) it is refused like the other options.
SQLRETURN FreeUnbind(StatementFixture& f) { return f.m_statement->SQLFreeStmt(SQL_UNBIND); }
SQLRETURN FreeResetParams(StatementFixture& f)
{
    return f.m_statement->SQLFreeStmt(SQL_RESET_PARAMS);
}
// 99 is none of the SQLFreeStmt options, so the call is expected to fail with HY092 and leave the
// statement as it was.
SQLRETURN FreeUnknown(StatementFixture& f) { return f.m_statement->SQLFreeStmt(99); }
// With no further result it returns SQL_NO_DATA, posts no record and discards the current result:
// S5Prepared goes to S3 and S4Prepared to S2. S4PreparedRows still has a third result, so there
// the call succeeds and opens a cursor in S5.
SQLRETURN MoreResults(StatementFixture& f) { return f.m_statement->SQLMoreResults(); }
// Succeeds for a statement without a result set as well, for example in S2, because zero columns
// is a valid answer. The count itself is not checked, only the return code and state.
SQLRETURN NumResultCols(StatementFixture& f)
{
    SQLSMALLINT count = -1;
    return f.m_statement->SQLNumResultCols(&count);
}
// Unlike NumResultCols it needs a real column 1. For the update text it gives 07005 in S2 but
// 24000 in S4Direct, so the two states must not be merged into one check.
SQLRETURN DescribeCol(StatementFixture& f)
{
    SQLWCHAR name[32] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    return f.m_statement->SQLDescribeColW(1, name, 32, &length, &type, &size, &digits,
                                          &nullable);
}
// SQL_DESC_COUNT is a header field, so the column number 0 is not looked up as a column. That is
// why this succeeds in S2 and S4Direct, where ColAttributeType fails with 07005.
SQLRETURN ColAttributeCount(StatementFixture& f)
{
    SQLLEN count = -1;
    return f.m_statement->SQLColAttributeW(0, SQL_DESC_COUNT, nullptr, 0, nullptr, &count);
}
// A field of a particular column, so a result set has to be described already: success in S3 and
// S5, 07005 in S2 and S4Direct.
SQLRETURN ColAttributeType(StatementFixture& f)
{
    SQLLEN type = 0;
    return f.m_statement->SQLColAttributeW(1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type);
}
// Needs an execution, not merely a prepare: HY010 in S1 and S2, success in S4 and S5. The value is
// not compared here.
SQLRETURN RowCount(StatementFixture& f)
{
    SQLLEN count = 0;
    return f.m_statement->SQLRowCount(&count);
}
SQLRETURN NumParams(StatementFixture& f)
{
    SQLSMALLINT count = -1;
    return f.m_statement->SQLNumParams(&count);
}
// Used in rows where it must be refused with HY010: nothing prepared (S1), executed directly
// (S4Direct) and data needed (S8Direct).
SQLRETURN DescribeParam(StatementFixture& f)
{
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    return f.m_statement->SQLDescribeParam(1, &type, &size, &digits, &nullable);
}
// Moves on to the next data-at-execution parameter. It is valid in S8 and S10, where it ends in S9
// with SQL_NEED_DATA. In S9 it gives HY010 because no data has been put for the current parameter.
SQLRETURN ParamData(StatementFixture& f) { return f.ParamData(); }
// Sends one three-byte piece. From S9 this leads to S10, and a further piece keeps S10. In S8 it
// is too early, since SQLParamData has not yet selected a parameter.
SQLRETURN PutData(StatementFixture& f) { return f.PutData(); }
// The vector made by W is a temporary that lives until the call has returned, so the pointer is
// valid for the call and no longer.
SQLRETURN SetCursorName(StatementFixture& f)
{
    return f.m_statement->SQLSetCursorNameW(W("C1").data(), SQL_NTS);
}
SQLRETURN GetCursorName(StatementFixture& f)
{
    SQLWCHAR name[32] = {};
    SQLSMALLINT length = 0;
    return f.m_statement->SQLGetCursorNameW(name, 32, &length);
}
// The attribute value travels in the pointer itself. Forward-only is the ODBC default, so success
// changes nothing and the rows test only whether setting is allowed: yes in S1, HY011 once
// prepared (S2, S3), 24000 in S4Direct, S5Direct and S6.
SQLRETURN SetCursorType(StatementFixture& f)
{
    return f.m_statement->SQLSetStmtAttrW(
        SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
}
// The counterpart to SetCursorType: the rowset size may change after prepare and with a cursor
// open, so S2, S4Direct and S5Direct succeed. Only the need-data row expects an error.
SQLRETURN SetRowArraySize(StatementFixture& f)
{
    return f.m_statement->SQLSetStmtAttrW(SQL_ATTR_ROW_ARRAY_SIZE,
                                          reinterpret_cast<SQLPOINTER>(1), 0);
}
// Needs a current row, so it separates S5 from S6: 24000 with the cursor open but nothing fetched,
// success after the first fetch of either kind.
SQLRETURN GetRowNumber(StatementFixture& f)
{
    SQLULEN row = 0;
    return f.m_statement->SQLGetStmtAttrW(SQL_ATTR_ROW_NUMBER, &row, 0, nullptr);
}
// An attribute that depends on no cursor. It succeeds in S1, and its S8 row shows that even a
// plain read is refused while data is needed.
SQLRETURN GetQueryTimeout(StatementFixture& f)
{
    SQLULEN timeout = 0;
    return f.m_statement->SQLGetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr);
}
// In S6 and S7 the sequence is right and the refusal is HY109 from the cursor type. The states
// before a fetch give HY010 (S1, S2) or 24000 (S4, S5) instead.
SQLRETURN SetPos(StatementFixture& f) { return f.m_statement->SQLSetPos(1, SQL_POSITION, 0); }
// Abandons a pending data-at-execution call: S8Direct, S9 and S10 fall back to S1, and S8Prepared
// to S2 because its prepared text survives. In the other states listed it succeeds and leaves the
// state alone.
SQLRETURN Cancel(StatementFixture& f) { return f.m_statement->SQLCancel(); }
// A catalog function opens a cursor without a prepare. It therefore leads to S5 from S1 to S4 and
// replaces any prepared statement, but an open cursor blocks it with 24000.
SQLRETURN Tables(StatementFixture& f) { return f.Tables(); }
// Ends results but keeps the prepared text: S5Direct goes to S1 and S5Prepared to S3, S4Direct to
// S1 and S4Prepared to S2. While data is needed it is refused with HY010.
SQLRETURN Commit(StatementFixture& f) { return f.m_statement->EndTransaction(SQL_COMMIT, false); }
// Binding stores addresses that a later fetch may write through, after this function has returned.
// The targets are static so that those addresses stay valid.
SQLRETURN BindCol(StatementFixture& f)
{
    static SQLINTEGER target = 0;
    static SQLLEN indicator = 0;
    return f.m_statement->SQLBindCol(1, SQL_C_SLONG, &target, sizeof(target), &indicator);
}
// The value address is read at execution, not at binding, hence static storage here as well. The
// null indicator pointer means a plain, non-null value.
SQLRETURN BindParameter(StatementFixture& f)
{
    static SQLINTEGER value = 0;
    return f.m_statement->SQLBindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           &value, 0, nullptr);
}

// Expands to two initialisers, the name as a string and the function itself, which fill
// m_operation and m_run. OP(Fetch) becomes "Fetch", Fetch. It is undefined after the table.
#define OP(function) #function, function

// Note for the Cancel rows of S5Direct and S6, which expect the state to stay at 5 and 6.
const char* const ODBC3_CANCEL =
    "an ODBC 3 application's SQLCancel with no function running keeps the cursor open";
const char* const SETPOS =
    "the forward-only cursor refuses positioned operations";
// Concerns S4PreparedRows. The text's first result is rows, so a first execution from S3 would
// open a cursor in S5, yet a second execution from S4 is expected to report 4.
const char* const S4_REEXECUTE =
    "re-executing in S4 stays in S4 even when the new execution returns rows";
// Note for the PrepareBad rows of S2 and S3. They expect S1, so a caller cannot execute the
// earlier text after a failed re-prepare.
const char* const REPREPARE_FAILURE =
    "a failed re-prepare leaves the prepared states for S1 (the old statement is dropped first)";

// Columns: starting state, operation (two fields through OP), next state number, return code,
// SQLSTATE, note. For example, {From::S5Prepared, OP(CloseCursor), 3, SQL_SUCCESS, "", nullptr}
// prepares and executes the select, closes the cursor and expects S3 with no diagnostic record.
// The rows do not depend on each other, since each test builds its own statement. A row's position
// is part of its test name, so inserting one in the middle renames those after it.
const Cell CELLS[] = {
    // S1: allocated.
    {From::S1, OP(PrepareSelect), 3, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(PrepareUpdate), 2, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(PrepareBad), 1, SQL_ERROR, "HY000", nullptr},
    {From::S1, OP(DirectSelect), 5, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(DirectUpdate), 4, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(DirectBad), 1, SQL_ERROR, "HY000", nullptr},
    {From::S1, OP(Execute), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(Fetch), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(FetchNext), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(ExtendedFetch), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(GetData), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(CloseCursor), 1, SQL_ERROR, "24000", nullptr},
    {From::S1, OP(FreeClose), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(FreeUnbind), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(FreeResetParams), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(FreeUnknown), 1, SQL_ERROR, "HY092", nullptr},
    {From::S1, OP(MoreResults), 1, SQL_NO_DATA, "", nullptr},
    {From::S1, OP(NumResultCols), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(DescribeCol), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(ColAttributeCount), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(RowCount), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(NumParams), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(DescribeParam), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(ParamData), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(PutData), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(SetCursorName), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(GetCursorName), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(SetCursorType), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(GetRowNumber), 1, SQL_ERROR, "24000", nullptr},
    {From::S1, OP(GetQueryTimeout), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(SetPos), 1, SQL_ERROR, "HY010", nullptr},
    {From::S1, OP(Cancel), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(Tables), 5, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(Commit), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(BindCol), 1, SQL_SUCCESS, "", nullptr},
    {From::S1, OP(BindParameter), 1, SQL_SUCCESS, "", nullptr},

    // S2: prepared, no result set.
    {From::S2, OP(PrepareSelect), 3, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(PrepareBad), 1, SQL_ERROR, "HY000", REPREPARE_FAILURE},
    {From::S2, OP(DirectSelect), 5, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(DirectBad), 1, SQL_ERROR, "HY000", nullptr},
    {From::S2, OP(Execute), 4, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(Fetch), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(ExtendedFetch), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(GetData), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(CloseCursor), 2, SQL_ERROR, "24000", nullptr},
    {From::S2, OP(FreeClose), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(MoreResults), 2, SQL_NO_DATA, "", nullptr},
    {From::S2, OP(NumResultCols), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(DescribeCol), 2, SQL_ERROR, "07005", nullptr},
    {From::S2, OP(ColAttributeCount), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(ColAttributeType), 2, SQL_ERROR, "07005", nullptr},
    {From::S2, OP(RowCount), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(NumParams), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(ParamData), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(SetCursorName), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(SetCursorType), 2, SQL_ERROR, "HY011", nullptr},
    {From::S2, OP(SetRowArraySize), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(GetRowNumber), 2, SQL_ERROR, "24000", nullptr},
    {From::S2, OP(SetPos), 2, SQL_ERROR, "HY010", nullptr},
    {From::S2, OP(Cancel), 2, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(Tables), 5, SQL_SUCCESS, "", nullptr},
    {From::S2, OP(Commit), 2, SQL_SUCCESS, "", nullptr},

    // S3: prepared with result-set metadata.
    {From::S3, OP(PrepareUpdate), 2, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(PrepareBad), 1, SQL_ERROR, "HY000", REPREPARE_FAILURE},
    {From::S3, OP(DirectUpdate), 4, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(Execute), 5, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(Fetch), 3, SQL_ERROR, "HY010", nullptr},
    {From::S3, OP(CloseCursor), 3, SQL_ERROR, "24000", nullptr},
    {From::S3, OP(FreeClose), 3, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(MoreResults), 3, SQL_NO_DATA, "", nullptr},
    {From::S3, OP(NumResultCols), 3, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(DescribeCol), 3, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(ColAttributeType), 3, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(SetCursorType), 3, SQL_ERROR, "HY011", nullptr},
    {From::S3, OP(Tables), 5, SQL_SUCCESS, "", nullptr},
    {From::S3, OP(Commit), 3, SQL_SUCCESS, "", nullptr},

    // S4: executed, no cursor.
    {From::S4Direct, OP(PrepareSelect), 3, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(PrepareBad), 1, SQL_ERROR, "HY000", nullptr},
    {From::S4Direct, OP(DirectSelect), 5, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(DirectBad), 1, SQL_ERROR, "HY000", nullptr},
    {From::S4Direct, OP(Execute), 4, SQL_ERROR, "HY010", nullptr},
    {From::S4Direct, OP(Fetch), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(FetchNext), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(ExtendedFetch), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(GetData), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(CloseCursor), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(FreeClose), 1, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(FreeUnbind), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(MoreResults), 1, SQL_NO_DATA, "", nullptr},
    {From::S4Direct, OP(NumResultCols), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(DescribeCol), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(ColAttributeCount), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(ColAttributeType), 4, SQL_ERROR, "07005", nullptr},
    {From::S4Direct, OP(RowCount), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(NumParams), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(DescribeParam), 4, SQL_ERROR, "HY010", nullptr},
    {From::S4Direct, OP(ParamData), 4, SQL_ERROR, "HY010", nullptr},
    {From::S4Direct, OP(SetCursorName), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(SetCursorType), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(SetRowArraySize), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(GetRowNumber), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(SetPos), 4, SQL_ERROR, "24000", nullptr},
    {From::S4Direct, OP(Cancel), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(Tables), 5, SQL_SUCCESS, "", nullptr},
    {From::S4Direct, OP(Commit), 1, SQL_SUCCESS, "", nullptr},
    {From::S4Prepared, OP(Execute), 4, SQL_SUCCESS, "", nullptr},
    {From::S4Prepared, OP(FreeClose), 2, SQL_SUCCESS, "", nullptr},
    {From::S4Prepared, OP(MoreResults), 2, SQL_NO_DATA, "", nullptr},
    {From::S4Prepared, OP(Commit), 2, SQL_SUCCESS, "", nullptr},
    {From::S4PreparedRows, OP(Execute), 4, SQL_SUCCESS, "", S4_REEXECUTE},
    {From::S4PreparedRows, OP(MoreResults), 5, SQL_SUCCESS, "", nullptr},

    // S5: cursor open, nothing fetched.
    {From::S5Direct, OP(Fetch), 6, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(FetchNext), 6, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(FetchPrior), 5, SQL_ERROR, "HY106", nullptr},
    {From::S5Direct, OP(ExtendedFetch), 7, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(GetData), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(CloseCursor), 1, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(FreeClose), 1, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(FreeUnbind), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(MoreResults), 1, SQL_NO_DATA, "", nullptr},
    {From::S5Direct, OP(NumResultCols), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(DescribeCol), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(ColAttributeType), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(RowCount), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(Execute), 5, SQL_ERROR, "HY010", nullptr},
    {From::S5Direct, OP(DirectSelect), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(PrepareSelect), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(Tables), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(ParamData), 5, SQL_ERROR, "HY010", nullptr},
    {From::S5Direct, OP(PutData), 5, SQL_ERROR, "HY010", nullptr},
    {From::S5Direct, OP(SetCursorName), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(GetCursorName), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(SetCursorType), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(SetRowArraySize), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(GetRowNumber), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(SetPos), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Direct, OP(Cancel), 5, SQL_SUCCESS, "", ODBC3_CANCEL},
    {From::S5Direct, OP(Commit), 1, SQL_SUCCESS, "", nullptr},
    {From::S5Direct, OP(BindCol), 5, SQL_SUCCESS, "", nullptr},
    {From::S5Prepared, OP(Execute), 5, SQL_ERROR, "24000", nullptr},
    {From::S5Prepared, OP(CloseCursor), 3, SQL_SUCCESS, "", nullptr},
    {From::S5Prepared, OP(FreeClose), 3, SQL_SUCCESS, "", nullptr},
    {From::S5Prepared, OP(MoreResults), 3, SQL_NO_DATA, "", nullptr},
    {From::S5Prepared, OP(Commit), 3, SQL_SUCCESS, "", nullptr},
    {From::S5Catalog, OP(Fetch), 6, SQL_NO_DATA, "", nullptr},
    {From::S5Catalog, OP(CloseCursor), 1, SQL_SUCCESS, "", nullptr},
    {From::S5Catalog, OP(MoreResults), 1, SQL_NO_DATA, "", nullptr},

    // S6 and S7: positioned.
    {From::S6, OP(Fetch), 6, SQL_SUCCESS, "", nullptr},
    {From::S6, OP(FetchNext), 6, SQL_SUCCESS, "", nullptr},
    {From::S6, OP(ExtendedFetch), 6, SQL_ERROR, "HY010", nullptr},
    {From::S6, OP(GetData), 6, SQL_SUCCESS, "", nullptr},
    {From::S6, OP(GetRowNumber), 6, SQL_SUCCESS, "", nullptr},
    {From::S6, OP(SetPos), 6, SQL_ERROR, "HY109", SETPOS},
    {From::S6, OP(CloseCursor), 1, SQL_SUCCESS, "", nullptr},
    {From::S6, OP(MoreResults), 1, SQL_NO_DATA, "", nullptr},
    {From::S6, OP(SetCursorType), 6, SQL_ERROR, "24000", nullptr},
    {From::S6, OP(DirectUpdate), 6, SQL_ERROR, "24000", nullptr},
    {From::S6, OP(Cancel), 6, SQL_SUCCESS, "", ODBC3_CANCEL},
    {From::S7, OP(ExtendedFetch), 7, SQL_SUCCESS, "", nullptr},
    {From::S7, OP(Fetch), 7, SQL_ERROR, "HY010", nullptr},
    {From::S7, OP(FetchNext), 7, SQL_ERROR, "HY010", nullptr},
    {From::S7, OP(GetData), 7, SQL_SUCCESS, "", nullptr},
    {From::S7, OP(GetRowNumber), 7, SQL_SUCCESS, "", nullptr},
    {From::S7, OP(SetPos), 7, SQL_ERROR, "HY109", SETPOS},
    {From::S7, OP(CloseCursor), 1, SQL_SUCCESS, "", nullptr},

    // S8 to S10: need data.
    {From::S8Direct, OP(ParamData), 9, SQL_NEED_DATA, "", nullptr},
    {From::S8Direct, OP(PutData), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(Cancel), 1, SQL_SUCCESS, "", nullptr},
    {From::S8Direct, OP(GetCursorName), 8, SQL_SUCCESS, "", nullptr},
    {From::S8Direct, OP(BindCol), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(BindParameter), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(CloseCursor), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(ColAttributeCount), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(DescribeCol), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(DescribeParam), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(Execute), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(DirectSelect), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(PrepareSelect), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(Fetch), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(ExtendedFetch), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(FreeClose), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(FreeUnbind), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(GetData), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(GetQueryTimeout), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(SetCursorType), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(SetRowArraySize), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(MoreResults), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(NumParams), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(NumResultCols), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(RowCount), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(SetCursorName), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(SetPos), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(Tables), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Direct, OP(Commit), 8, SQL_ERROR, "HY010", nullptr},
    {From::S8Prepared, OP(Cancel), 2, SQL_SUCCESS, "", nullptr},
    {From::S8Prepared, OP(SetCursorType), 8, SQL_ERROR, "HY011", nullptr},
    {From::S9, OP(ParamData), 9, SQL_ERROR, "HY010", nullptr},
    {From::S9, OP(PutData), 10, SQL_SUCCESS, "", nullptr},
    {From::S9, OP(Cancel), 1, SQL_SUCCESS, "", nullptr},
    {From::S9, OP(GetCursorName), 9, SQL_SUCCESS, "", nullptr},
    {From::S9, OP(FreeClose), 9, SQL_ERROR, "HY010", nullptr},
    {From::S9, OP(Execute), 9, SQL_ERROR, "HY010", nullptr},
    {From::S9, OP(SetCursorType), 9, SQL_ERROR, "HY010", nullptr},
    {From::S10, OP(PutData), 10, SQL_SUCCESS, "", nullptr},
    {From::S10, OP(ParamData), 9, SQL_NEED_DATA, "", nullptr},
    {From::S10, OP(Cancel), 1, SQL_SUCCESS, "", nullptr},
    {From::S10, OP(GetCursorName), 10, SQL_SUCCESS, "", nullptr},
    {From::S10, OP(CloseCursor), 10, SQL_ERROR, "HY010", nullptr},
};

#undef OP

// Joins the fixture with the Cell parameter. The fixture's default arguments apply, so these rows
// run as an ODBC 3 application with the two-byte SQLWCHAR width.
class StatementStateTableTest : public StatementFixture,
                                public ::testing::WithParamInterface<Cell> {
};

// Runs once for each Cell: reach the starting state, make one call, then compare the return code,
// the new state and the diagnostics.
TEST_P(StatementStateTableTest, NextStateCodeAndState)
{
    const Cell& cell = GetParam();
    // The note goes into the test report as a property and has no influence on whether the row
    // passes.
    if (nullptr != cell.m_difference)
        RecordProperty("difference", cell.m_difference);
    // An ASSERT inside Reach returns from Reach alone, not from this test. Without the check that
    // follows, the operation would run from the wrong state and report misleading mismatches.
    Reach(cell.m_from);
    ASSERT_FALSE(HasFatalFailure());

    // The operation runs inside this expectation, so the state and the records have to be read
    // after it. The streamed message is evaluated only on a mismatch, by which time the operation
    // has posted its records.
    EXPECT_EQ(cell.m_rc, cell.m_run(*this)) << FirstMessage();
    // Checked for failures too: most refused calls must leave the state number as it was.
    EXPECT_EQ(cell.m_next, State());
    const std::vector<std::string> states = StatementStates();
    // An empty expectation demands that no record exists. Otherwise the whole list is compared
    // with a single entry, so an extra record after the right SQLSTATE also fails the row.
    if ('\0' == cell.m_state[0])
        EXPECT_TRUE(states.empty()) << FirstMessage();
    else
        EXPECT_EQ(std::vector<std::string>{cell.m_state}, states) << FirstMessage();
}

// GoogleTest wants unique names made of letters, digits and underscores. The index keeps two rows
// with the same state and operation apart; the first row becomes S1_PrepareSelect_0.
std::string CellName(const ::testing::TestParamInfo<Cell>& in_info)
{
    return std::string(Name(in_info.param.m_from)) + "_" + in_info.param.m_operation + "_" +
           std::to_string(in_info.index);
}

// Creates one test for each element of CELLS, so a new row needs no registration of its own.
INSTANTIATE_TEST_SUITE_P(StatementStates, StatementStateTableTest, ::testing::ValuesIn(CELLS),
                         CellName);

}
