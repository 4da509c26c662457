// Results that carry only the number of rows a statement touched: every cursor or data
// operation on them is refused.
#ifndef QUARN_DSI_DSIROWCOUNTRESULT_H
#define QUARN_DSI_DSIROWCOUNTRESULT_H

#include "DSI/IResult.h"

namespace Quarn {
namespace DSI {

class DSIRowCountResult : public IResult {
public:
    // DSIException ("FuncNotSupported").
    std::uint64_t BulkFetch(std::uint64_t in_rowCount,
                            const std::vector<IBulkProcessor*>& in_processors) override;
    // These throw DSIException ("CannotPerformCursorOrDataRetrievalOperationOnRowCountResult").
    void CloseCursor() override;
    void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
    bool GetDataNeeded(std::uint16_t in_column) override;
    bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override;
    void SetCursorType(DSICursorType in_cursorType) override;
    void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;
    // DSIException ("CellmarkingNotSupported").
    void MarkCell(std::uint16_t in_column) override;

    DSIResultType GetResultType() override { return ROW_COUNT; }
    IColumns* GetSelectColumns() override { return nullptr; }
    bool IsBulkFetchSupported(std::set<std::uint32_t>&) override { return false; }
};

// A row count given by its producer; the all-ones value means the count is unknown.
class DSISimpleRowCountResult : public DSIRowCountResult {
public:
    explicit DSISimpleRowCountResult(std::uint64_t in_rowCount);

    using IResult::GetRowCount;
    bool GetRowCount(std::uint64_t& out_rowCount) override;
    bool HasRowCount() override { return m_isRowCountKnown; }

    // Known unless it is the all-ones value.
    virtual void SetRowCount(std::uint64_t in_rowCount);
    virtual void SetRowCount(std::uint64_t in_rowCount, bool in_isKnown);

private:
    std::uint64_t m_rowCount;
    bool m_isRowCountKnown;
};

}
}

#endif
