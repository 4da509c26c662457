/*
 * Implements a forward-only result set on top of a few hooks for the derived class: MoveToNextRow,
 * DoBulkFetch and DoCloseCursor. Move and BulkFetch both advance m_currentRow before calling their
 * hook, so the hook finds the zero-based row it has to deliver first. CloseCursor returns to the
 * state before the first fetch.
 */
#include "DSI/DSISimpleResultSet.h"

#include "DSI/DSIExceptionUtilities.h"
#include "DSI/IColumns.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

DSISimpleResultSet::DSISimpleResultSet()
    : m_isFetchStarted(false),
      m_currentRow(0)
{
}

// The first fetch lands on row 0 rather than advancing to 1, which is why a separate flag is
// needed beside the row number.
void DSISimpleResultSet::StartOrAdvance()
{
    if (m_isFetchStarted)
    {
        ++m_currentRow;
    }
    else
    {
        m_isFetchStarted = true;
        m_currentRow = 0;
    }
}

std::uint64_t DSISimpleResultSet::BulkFetch(std::uint64_t in_rowsetSize,
                                            const std::vector<IBulkProcessor*>& in_processors)
{
    // A refused or failed fetch leaves the cursor where it was.
    const bool wasStarted = m_isFetchStarted;
    const std::uint64_t previousRow = m_currentRow;
    StartOrAdvance();
    std::uint64_t fetched = 0;
    try
    {
        // At this point m_currentRow is the first row of the block to fetch.
        fetched = DoBulkFetch(in_rowsetSize, in_processors);
    }
    catch (...)
    {
        m_isFetchStarted = wasStarted;
        m_currentRow = previousRow;
        QUARN_RETHROW();
    }
    // Leaves m_currentRow on the last row fetched: a first fetch of 10 rows starts at 0 and ends
    // at 9, and the next one starts at 10. With nothing fetched, the subtraction would wrap
    // around, so it is skipped.
    if (fetched > 0)
        m_currentRow += fetched - 1;
    return fetched;
}

void DSISimpleResultSet::CloseCursor()
{
    // The position is reset before the hook runs, so it is reset even if DoCloseCursor throws.
    m_isFetchStarted = false;
    m_currentRow = 0;
    DoCloseCursor();
}

void DSISimpleResultSet::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
{
    // Grows to the full column count in one step, with new entries marked as not needed. A column
    // number beyond that count fails the assertion.
    if (in_column >= m_dataNeededColumns.size())
        m_dataNeededColumns.resize(GetSelectColumns()->GetColumnCount(), 0);
    QUARN_ASSERT(m_dataNeededColumns.size() > in_column);
    m_dataNeededColumns[in_column] = in_dataNeeded ? 1 : 0;
}

// A column that was never set, or lies out of range, reports false instead of failing.
bool DSISimpleResultSet::GetDataNeeded(std::uint16_t in_column)
{
    return (in_column < m_dataNeededColumns.size()) && (0 != m_dataNeededColumns[in_column]);
}

void DSISimpleResultSet::MarkCell(std::uint16_t)
{
    QUARN_THROW(DSIException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "CellmarkingNotSupported")
            .Build()));
}

// Forward-only is accepted without storing anything, as it is the only type there is.
void DSISimpleResultSet::SetCursorType(DSICursorType in_cursorType)
{
    if (DSI_FORWARD_ONLY != in_cursorType)
    {
        QUARN_THROW(DSIException(
            Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "CursorTypeNotSupported", 1)
                .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_cursorType))
                .Build()));
    }
}

// Goes one row ahead; the row count argument is not used.
bool DSISimpleResultSet::Move(DSIDirection in_direction, std::int64_t)
{
    if (DSI_DIR_NEXT != in_direction)
    {
        QUARN_THROW(DSIException(
            Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR,
                                                  "ResultSetTraverseDirNotSupported", 1)
                .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_direction))
                .Build()));
    }
    StartOrAdvance();
    return MoveToNextRow();
}

// The default for result sets without bulk support. BulkFetch restores the position when this
// throws.
std::uint64_t DSISimpleResultSet::DoBulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&)
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

}
}
