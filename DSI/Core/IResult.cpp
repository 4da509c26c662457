/*
 * Provides fallbacks for IResult: cells cannot be peeked, the executed statement is unknown, and
 * the throwing row count gets a variant that reports absence by returning false.
 */
#include "DSI/IResult.h"

#include "DSI/DSIExceptionUtilities.h"

namespace Quarn {
namespace DSI {

std::uint64_t IResult::GetRowCount()
{
    DSIExceptionUtilities::ThrowInvalidOperation("GetRowCount()", __FILE__, __LINE__);
}

bool IResult::GetRowCount(std::uint64_t& out_rowCount)
{
    // Asked first because the base GetRowCount() throws. out_rowCount is written only when the
    // method returns true.
    if (!HasRowCount())
        return false;
    const std::uint64_t count = GetRowCount();
    if (ROW_COUNT_UNKNOWN == count)
        return false;
    out_rowCount = count;
    return true;
}

bool IResult::PeekCell(std::uint16_t in_column, CellValue& out_cell)
{
    static_cast<void>(in_column);
    static_cast<void>(out_cell);
    return false;
}

const ExecutedSQLInfo& IResult::GetExecutedSQLInfo() const
{
    return ExecutedSQLInfo::UNKNOWN_STATEMENT();
}

}
}
