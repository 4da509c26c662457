// One execution result: a row count or a result set the ODBC layer fetches from.
#ifndef QUARN_DSI_IRESULT_H
#define QUARN_DSI_IRESULT_H

#include "DSI/CellValue.h"
#include "DSI/DSIResultTypes.h"
#include "DSI/ExecutedSQLInfo.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Quarn {
namespace Support {
class SqlData;
}
namespace DSI {

class IBulkProcessor;
class IColumns;

class IResult {
public:
    virtual ~IResult() {}

    // The number of rows fetched.
    virtual std::uint64_t BulkFetch(std::uint64_t in_rowCount,
                                    const std::vector<IBulkProcessor*>& in_processors) = 0;
    virtual void CloseCursor() = 0;
    virtual void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) = 0;
    virtual bool GetDataNeeded(std::uint16_t in_column) = 0;
    // Writes the cell into io_data from in_offset, at most in_maxSize bytes (-1 for all);
    // true when more data remains.
    virtual bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                              std::int64_t in_offset, std::int64_t in_maxSize) = 0;
    // The current row's cell in_column (0-based) when it is not NULL and the result lends it
    // whole, as RetrieveData would read it from offset 0 with no limit (which then reports no
    // more data); false, having done nothing, for any other cell, which RetrieveData reads. A
    // shortcut only: a result need not lend any cell.
    // Out of line: a caller that sees this body would guess it as the one it calls, and
    // results that lend cells, the ones asked on every value, would pay for the wrong guess.
    virtual bool PeekCell(std::uint16_t in_column, CellValue& out_cell);
    virtual void MarkCell(std::uint16_t in_column) = 0;
    virtual DSIResultType GetResultType() = 0;
    virtual bool HasRowCount() = 0;

    // Throws InvalidOperationException (SI_ERR_INVALID_OPR) unless a result overrides it.
    virtual std::uint64_t GetRowCount();

    // False when there is no known row count; otherwise stores it and answers true.
    virtual bool GetRowCount(std::uint64_t& out_rowCount);

    virtual IColumns* GetSelectColumns() = 0;
    virtual bool IsBulkFetchSupported(std::set<std::uint32_t>& io_columns) = 0;
    virtual void SetCursorType(DSICursorType in_cursorType) = 0;
    virtual void SetFetchRowsetSize(std::uint64_t in_rowsetSize) = 0;
    // True when a row was found.
    virtual bool Move(DSIDirection in_direction, std::int64_t in_offset) = 0;

    // How many rows after the current one can be moved to without waiting for the server; 0
    // unless a result tells. A hint only: it lets a fetch that needs no more complete at once.
    virtual std::uint64_t GetRowsBufferedAhead() const { return 0; }

    // Whether the next in_rows moves need nothing more from the server: their rows are held, or
    // the end of the result (or its failure) is known to come before them. A hint, as
    // GetRowsBufferedAhead: an asynchronous fetch that needs no wait answers at once.
    virtual bool IsMoveAtHand(std::uint64_t in_rows) { return GetRowsBufferedAhead() >= in_rows; }

    // UNKNOWN_STATEMENT unless a result says what produced it.
    virtual const ExecutedSQLInfo& GetExecutedSQLInfo() const;
};

}
}

#endif
