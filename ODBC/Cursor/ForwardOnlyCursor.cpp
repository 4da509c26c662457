/*
 * Serves rowset fetches over a result that is only ever moved forward. DoFetchRowset is the main
 * path: it answers a held failure first, skips rows for relative or absolute fetches, trims the
 * rowset to the row limit, then tries the column-wise fetch and falls back to a loop over
 * MoveOrDefer and FetchRow. The skip, the limit and both fetch roads share m_rowsetStartRow and
 * m_rowsInRowset, whose sum is the number of the next unread row while rows remain, so the two
 * must change together. Truncations reported through OnTruncation are gathered in a fixed array
 * and posted in batches.
 */
#include "Cursor/ForwardOnlyCursor.h"

#include "DSI/DSIResultTypes.h"
#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "DSI/ODBCSemantics.h"
#include "DataProcessing/ApplicationSlot.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace ODBC {

namespace {

Support::ErrorException FetchTypeError()
{
    return Support::ErrorException(Support::DIAG_FETCH_TYPE_OUT_OF_RANGE, Support::ODBC_ERROR,
                                   Support::quarn_wstring("FetchTypeNotSupported"), -1, -1);
}

// Fills entries in_first .. in_last (1-based) of the status array, when there is one.
void FillStatus(std::uint16_t* out_rowStatus, std::uint64_t in_first, std::uint64_t in_last,
                std::uint16_t in_status)
{
    if (nullptr == out_rowStatus)
        return;
    for (std::uint64_t i = in_first; i <= in_last; ++i)
        StoreSlot(out_rowStatus + (i - 1), in_status);
}

}

// A start of 0 with a length of 1 stands for the position before the first row: the next row is 0
// + 1 = 1, so the first fetch needs no special case. Both change flags start true, which makes the
// first fetch build its converters.
ForwardOnlyCursor::ForwardOnlyCursor(ICursorOwner& in_statement, DSI::IResult* in_result,
                                     DiagManager* in_diagMgr, bool in_useVariableBookmarks,
                                     bool in_retrieveOnlyNeededColumns)
    : Cursor(in_statement, in_result, in_diagMgr, in_useVariableBookmarks,
             in_retrieveOnlyNeededColumns),
      m_truncatedCells(),
      m_truncatedCellCount(0),
      m_rowsetStartRow(0),
      m_maxRows(0),
      m_rowsInRowset(1),
      m_isBulkFetchSupported(false),
      m_bindingsChanged(true),
      m_rowLimitFromSemantics(false),
      m_strictForwardOnly(true),
      m_rowConvertersStale(true)
{
    DSI::ODBCSemantics& semantics = m_statement.GetODBCSemantics();
    m_strictForwardOnly = semantics.StrictFowardOnlyCursorOrientation(*m_connection);
    m_result->SetCursorType(DSI::DSI_FORWARD_ONLY);

    DSI::IStatement* statement = m_statement.GetDSIStatement();
    if (nullptr == statement)
        return;
    const Support::AttributeData* maxRowsValue = statement->GetProperty(DSI::DSI_STMT_MAX_ROWS);
    const std::uint64_t maxRows =
        (nullptr == maxRowsValue) ? 0 : maxRowsValue->GetUIntNativeValue();
    const std::uint64_t limit = semantics.GetRowLimit(*statement);
    // The smaller nonzero limit wins, and 0 means no limit. With a maximum of 100, a semantics
    // limit of 50 gives 50 and sets the flag; a limit of 0, 100 or 500 leaves 100 and the flag
    // false, so OnRowLimitReached is not called.
    if ((0 != limit) && ((0 == maxRows) || (limit < maxRows)))
    {
        m_maxRows = limit;
        m_rowLimitFromSemantics = true;
    }
    else
    {
        m_maxRows = maxRows;
    }
}

ForwardOnlyCursor::~ForwardOnlyCursor()
{
    m_bulkProcessors.DeleteClear();
}

std::uint64_t ForwardOnlyCursor::GetCurrentRow()
{
    // The row number is that of the rowset's first row, counted from 1, and has a meaning only
    // while the cursor stands on a row.
    if (ON_ROW != m_location)
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_CURSOR_STATE, Support::ODBC_ERROR,
                                            Support::quarn_wstring("InvalidCursorPos"), -1, -1));
    return m_rowsetStartRow;
}

void ForwardOnlyCursor::OnTruncation(std::uint64_t in_row, std::uint16_t in_column)
{
    // A full array is posted before the new cell is stored: the 101st truncation sends the first
    // 100 and then takes index 0.
    if (MAX_TRUNCATED_CELLS == m_truncatedCellCount)
        FlushTruncationWarnings();
    m_truncatedCells[m_truncatedCellCount].m_row = static_cast<std::int64_t>(in_row);
    m_truncatedCells[m_truncatedCellCount].m_column = in_column;
    ++m_truncatedCellCount;
}

void ForwardOnlyCursor::FlushTruncationWarnings()
{
    if (0 == m_truncatedCellCount)
        return;
    const std::uint64_t count = m_truncatedCellCount;
    // Zeroed before the post, so that a throw from it does not leave the same cells to be posted
    // again.
    m_truncatedCellCount = 0;
    m_diagMgr->PostTruncationWarnings(m_truncatedCells, count);
}

bool ForwardOnlyCursor::MoveOrDefer(bool in_isFirstRow)
{
    try
    {
        return m_result->Move(DSI::DSI_DIR_NEXT, 0);
    }
    catch (...)
    {
        // Without a delivered row there is nothing to protect, so the failure goes straight to the
        // caller. Later in the rowset it is held, and callers must test m_deferredFailure to tell
        // this false from the end of the result.
        if (in_isFirstRow)
            QUARN_RETHROW();
        m_deferredFailure = std::current_exception();
        return false;
    }
}

// Moves the result to just before the requested rowset, so that the ordinary fetch can go on from
// there. Targets inside or before the current rowset are refused, since those rows have already
// been read.
void ForwardOnlyCursor::PositionForEmulatedFetchOrientation(std::int16_t in_orientation,
                                                            std::int64_t in_offset)
{
    if (m_strictForwardOnly)
        QUARN_THROW(FetchTypeError());
    const std::uint64_t n = m_rowsInRowset;
    const std::uint64_t s = m_rowsetStartRow;
    std::uint64_t toSkip = 0;
    const std::uint64_t k = (in_offset > 0) ? static_cast<std::uint64_t>(in_offset) : 0;
    if ((SQL_FETCH_RELATIVE == in_orientation) && (k >= 1) && (k >= n))
    {
        // The target starts at s + k and the next unread row is s + n. With s = 1, n = 10 and k =
        // 15, rows 11 to 15 are skipped and the new rowset starts at row 16.
        toSkip = k - n;
    }
    else if ((SQL_FETCH_ABSOLUTE == in_orientation) && (k >= 1) && (k > s + n - 1))
    {
        toSkip = k - s - n;
    }
    else
    {
        QUARN_THROW(FetchTypeError());
    }
    if ((0 == toSkip) || (AFTER_RESULT_SET == m_location))
        return;
    bool found = m_result->Move(DSI::DSI_DIR_NEXT, 0);
    // The skipped row becomes a rowset of one. In the example above the start goes to 11, then to
    // 15 after four more moves, and the fetch adds the length of 1 to reach 16.
    m_rowsetStartRow += m_rowsInRowset;
    m_rowsInRowset = 1;
    std::uint64_t skipped = 1;
    while (found && (skipped < toSkip))
    {
        found = m_result->Move(DSI::DSI_DIR_NEXT, 0);
        ++m_rowsetStartRow;
        ++skipped;
    }
    m_location = found ? ON_ROW : AFTER_RESULT_SET;
}

bool ForwardOnlyCursor::LimitRowset(std::uint64_t& io_rowsetSize) const
{
    if (0 == m_maxRows)
        return true;
    std::uint64_t remaining = m_maxRows;
    if (BEFORE_FIRST_ROW != m_location)
    {
        // Number of the last row passed so far, skipped rows included. With a limit of 25 and a
        // rowset of rows 11 to 20, this is 20 and the next rowset gets at most 5 rows.
        const std::uint64_t rowsSoFar = m_rowsetStartRow + m_rowsInRowset - 1;
        if (m_maxRows <= rowsSoFar)
            return false;
        remaining = m_maxRows - rowsSoFar;
    }
    io_rowsetSize = std::min(io_rowsetSize, remaining);
    return true;
}

bool ForwardOnlyCursor::IsNextRowsetAtHand(std::uint64_t in_rowsetSize)
{
    // The rowset as DoFetchRowset limits it: past the limit, the fetch answers SQL_NO_DATA.
    if (m_deferredFailure)
        return true;
    std::uint64_t rows = in_rowsetSize;
    return !LimitRowset(rows) || Cursor::IsNextRowsetAtHand(rows);
}

std::int16_t ForwardOnlyCursor::DoFetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                                              std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                                              std::uint16_t* out_rowStatus,
                                              std::uint64_t* out_rowsFetched)
{
    // Comes before everything else because the result has already failed and must not be moved
    // again. The exception is kept, so later fetches answer it too.
    if (m_deferredFailure)
    {
        QUARN_TRACE(2, "%s", "Answering the failure met during the previous rowset");
        std::rethrow_exception(m_deferredFailure);
    }
    if (SQL_FETCH_NEXT != in_orientation)
        PositionForEmulatedFetchOrientation(in_orientation, in_offset);

    if (AFTER_RESULT_SET == m_location)
    {
        StoreSlot<std::uint64_t>(out_rowsFetched, 0);
        FillStatus(out_rowStatus, 1, in_rowsetSize, SQL_ROW_NOROW);
        return SQL_NO_DATA;
    }

    // Two flags, because the two roads rebuild their converters separately: a rowset taken
    // column-wise clears m_bindingsChanged while the row converters stay out of date.
    if (CheckBoundColumns(in_ard))
    {
        m_bindingsChanged = true;
        m_rowConvertersStale = true;
    }

    std::uint64_t rowsetSize = in_rowsetSize;
    if (!LimitRowset(rowsetSize))
    {
        // Later fetches stop at the AFTER_RESULT_SET test above, so the hook below runs once per
        // cursor at most.
        m_location = AFTER_RESULT_SET;
        DSI::IStatement* statement = m_statement.GetDSIStatement();
        if (m_rowLimitFromSemantics && (nullptr != statement))
            m_statement.GetODBCSemantics().OnRowLimitReached(*statement);
        return SQL_NO_DATA;
    }

    if (rowsetSize != m_rowsInRowset)
        m_result->SetFetchRowsetSize(rowsetSize);

    PositionBoundRecords(in_ard);

    // Entries the row limit cut off the rowset hold no row, rather than an earlier rowset's
    // statuses.
    FillStatus(out_rowStatus, rowsetSize + 1, in_rowsetSize, SQL_ROW_NOROW);

    // With SQL_RD_OFF the rows are passed over: bound buffers and indicators keep what they
    // held.
    std::int16_t bulkResult = -1;
    // FetchBulk updates the position, statuses and row count itself when it returns true, so
    // nothing below may run for that rowset.
    if (m_retrieveData && FetchBulk(in_ard, rowsetSize, out_rowStatus, out_rowsFetched, bulkResult))
        return bulkResult;

    if (m_rowConvertersStale)
    {
        CreateConverters();
        m_rowConvertersStale = false;
    }

    // Drops cells left by a rowset that ended in an exception before its flush.
    m_truncatedCellCount = 0;
    std::uint64_t noRows = 0;
    std::uint64_t errors = 0;
    bool warning = false;
    for (std::uint64_t i = 1; i <= rowsetSize; ++i)
    {
        if (!MoveOrDefer(1 == i))
        {
            // After a held failure the cursor stays on the rows it delivered; only a real end of
            // data closes it.
            if (!m_deferredFailure)
                m_location = AFTER_RESULT_SET;
            FlushTruncationWarnings();
            if (1 == i)
            {
                StoreSlot<std::uint64_t>(out_rowsFetched, 0);
                return SQL_NO_DATA;
            }
            // If a rowset of 10 finds no row at i = 8, entries 8 to 10 are marked empty, noRows is
            // 3 and 7 rows are reported.
            FillStatus(out_rowStatus, i, rowsetSize, SQL_ROW_NOROW);
            noRows = rowsetSize - i + 1;
            break;
        }
        // Nothing bound (the road of SQLGetData) or nothing retrieved: the row needs no call.
        const std::uint16_t status =
            (m_retrieveData && (0 != m_highestBoundRecord)) ? FetchRow(i) : SQL_ROW_SUCCESS;
        if (SQL_ROW_SUCCESS_WITH_INFO == status)
            warning = true;
        else if (SQL_ROW_ERROR == status)
            ++errors;
        else if (SQL_ROW_SUCCESS != status)
            QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidRowStatus")));
        FillStatus(out_rowStatus, i, i, status);
    }
    FlushTruncationWarnings();
    StoreSlot<std::uint64_t>(out_rowsFetched, rowsetSize - noRows);

    if (AFTER_RESULT_SET != m_location)
        m_location = ON_ROW;
    // The start advances by the previous rowset's length, so this must come before that length is
    // replaced.
    m_rowsetStartRow += m_rowsInRowset;
    m_rowsInRowset = rowsetSize - noRows;

    if (0 == errors)
        return warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    // SQL_ERROR is kept for a rowset whose delivered rows all failed: with 7 rows delivered out of
    // 10, 7 errors give SQL_ERROR and 3 give SQL_SUCCESS_WITH_INFO.
    return (rowsetSize == noRows + errors) ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
}

}
}
