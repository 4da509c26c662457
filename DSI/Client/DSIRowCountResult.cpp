/*
 * Represents a result that has a row count but no rows. DSIRowCountResult refuses the cursor and
 * data retrieval calls with exceptions, and DSISimpleRowCountResult adds a stored count with a
 * flag telling whether it is known.
 */
#include "DSI/DSIRowCountResult.h"

#include "DSI/DSIExceptionUtilities.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

namespace {

// Shared by the cursor calls so that they report the same error. Being noreturn, it lets the bool
// functions below end without a return statement.
[[noreturn]] void ThrowNoCursor()
{
    QUARN_THROW(DSIException(
        Support::LocalizableDiagnosticBuilder(
            Support::DSI_ERROR, "CannotPerformCursorOrDataRetrievalOperationOnRowCountResult")
            .Build()));
}

}

std::uint64_t DSIRowCountResult::BulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&)
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

void DSIRowCountResult::CloseCursor()
{
    ThrowNoCursor();
}

void DSIRowCountResult::SetDataNeeded(std::uint16_t, bool)
{
    ThrowNoCursor();
}

bool DSIRowCountResult::GetDataNeeded(std::uint16_t)
{
    ThrowNoCursor();
}

bool DSIRowCountResult::RetrieveData(std::uint16_t, Support::SqlData*, std::int64_t, std::int64_t)
{
    ThrowNoCursor();
}

void DSIRowCountResult::SetCursorType(DSICursorType)
{
    ThrowNoCursor();
}

void DSIRowCountResult::SetFetchRowsetSize(std::uint64_t)
{
    ThrowNoCursor();
}

bool DSIRowCountResult::Move(DSIDirection, std::int64_t)
{
    ThrowNoCursor();
}

void DSIRowCountResult::MarkCell(std::uint16_t)
{
    QUARN_THROW(DSIException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "CellmarkingNotSupported")
            .Build()));
}

// ROW_COUNT_UNKNOWN is the marker for a missing count, so passing it clears the flag.
DSISimpleRowCountResult::DSISimpleRowCountResult(std::uint64_t in_rowCount)
    : m_rowCount(in_rowCount),
      m_isRowCountKnown(ROW_COUNT_UNKNOWN != in_rowCount)
{
}

// When the count is unknown, out_rowCount is left untouched, so callers must test the return value
// first.
bool DSISimpleRowCountResult::GetRowCount(std::uint64_t& out_rowCount)
{
    if (!m_isRowCountKnown)
        return false;
    out_rowCount = m_rowCount;
    return true;
}

void DSISimpleRowCountResult::SetRowCount(std::uint64_t in_rowCount)
{
    SetRowCount(in_rowCount, ROW_COUNT_UNKNOWN != in_rowCount);
}

// The flag is taken as given and not derived from the number: SetRowCount(5, false) stores 5, yet
// GetRowCount returns false.
void DSISimpleRowCountResult::SetRowCount(std::uint64_t in_rowCount, bool in_isKnown)
{
    m_rowCount = in_rowCount;
    m_isRowCountKnown = in_isKnown;
}

}
}
