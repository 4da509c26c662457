// The forward-only cursor: rowsets in order, other fetch orientations emulated by skipping
// forward, a row limit, truncation warnings gathered per rowset, and column-wise fetch where
// the result offers it.
#ifndef QUARN_ODBC_FORWARDONLYCURSOR_H
#define QUARN_ODBC_FORWARDONLYCURSOR_H

#include "Cursor/Cursor.h"
#include "DSI/IBulkProcessor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/AutoVector.h"

#include <exception>
#include <vector>

namespace Quarn {
namespace ODBC {

class SqlToCBulkConverterWrapper;

class ForwardOnlyCursor : public Cursor {
public:
    ForwardOnlyCursor(ICursorOwner& in_statement, DSI::IResult* in_result, DiagManager* in_diagMgr,
                      bool in_useVariableBookmarks, bool in_retrieveOnlyNeededColumns);

    ~ForwardOnlyCursor() override;

    std::uint64_t GetCurrentRow() override;

    // Under the row limit, the rowset needs only the rows the limit leaves; a failure held for
    // the next fetch is at hand.
    bool IsNextRowsetAtHand(std::uint64_t in_rowsetSize) override;

protected:
    // Cuts io_rowsetSize to the rows SQL_ATTR_MAX_ROWS leaves; false once the limit is reached.
    bool LimitRowset(std::uint64_t& io_rowsetSize) const;

    std::int16_t DoFetchRowset(std::int16_t in_orientation, std::int64_t in_offset,
                               std::uint64_t in_rowsetSize, AppDescriptor& in_ard,
                               std::uint16_t* out_rowStatus,
                               std::uint64_t* out_rowsFetched) override;
    void OnTruncation(std::uint64_t in_row, std::uint16_t in_column) override;
    void FlushTruncationWarnings() override;

private:
    static inline constexpr std::uint64_t MAX_TRUNCATED_CELLS = 100;

    void PositionForEmulatedFetchOrientation(std::int16_t in_orientation, std::int64_t in_offset);

    // The next row of the row-by-row road; false past the last. A failure met after the
    // rowset's first row is held for the next fetch (m_deferredFailure), and false returned.
    bool MoveOrDefer(bool in_isFirstRow);

    // Column-wise fetch of one rowset; false: fetch it row by row. When true, out_result holds
    // the fetch's return code.
    bool FetchBulk(AppDescriptor& in_ard, std::uint64_t in_rowsetSize, std::uint16_t* out_rowStatus,
                   std::uint64_t* out_rowsFetched, std::int16_t& out_result);

    // Makes or re-aims one wrapper per bound column for the rowset's arrays.
    void PrepareBulkProcessors();

    DiagManager::CellCoordinate m_truncatedCells[MAX_TRUNCATED_CELLS];
    std::uint64_t m_truncatedCellCount;

    // One column-wise converter per bound column.
    Support::AutoVector<DSI::IBulkProcessor> m_bulkProcessors;

    std::uint64_t m_rowsetStartRow;
    std::uint64_t m_maxRows;
    std::uint64_t m_rowsInRowset;
    bool m_isBulkFetchSupported;
    bool m_bindingsChanged;
    bool m_rowLimitFromSemantics;
    bool m_strictForwardOnly;

    // A binding changed since the row converters were last made (a column-wise fetch may
    // have taken the rowsets in between).
    bool m_rowConvertersStale;

    // The failure of the whole result met after rows of a rowset: the rowset delivers those
    // rows, and this fetch and every one after it answer the failure.
    std::exception_ptr m_deferredFailure;

    // Kept across fetches so that a rowset allocates nothing once they have grown.
    std::vector<std::uint16_t> m_bulkRowStatus;
    std::vector<DiagManager::CellCoordinate> m_bulkTruncatedCells;
};

}
}

#endif
