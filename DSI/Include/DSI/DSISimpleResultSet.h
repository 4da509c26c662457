// The base of forward-only result sets: it keeps the cursor rules and the row number, and a
// subclass produces the rows.
#ifndef QUARN_DSI_DSISIMPLERESULTSET_H
#define QUARN_DSI_DSISIMPLERESULTSET_H

#include "DSI/IResult.h"

namespace Quarn {
namespace DSI {

class DSISimpleResultSet : public IResult {
public:
    DSISimpleResultSet();

    // Starts or advances, then asks the subclass for that many rows; the row number ends on
    // the last row fetched.
    std::uint64_t BulkFetch(std::uint64_t in_rowsetSize,
                            const std::vector<IBulkProcessor*>& in_processors) override;
    // Back to before the first row, then DoCloseCursor.
    void CloseCursor() override;
    // The flags grow to the column count on first need; a column past it is a caller's bug.
    void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
    // False for a column never set.
    bool GetDataNeeded(std::uint16_t in_column) override;
    // DSIException ("CellmarkingNotSupported").
    void MarkCell(std::uint16_t in_column) override;
    DSIResultType GetResultType() override { return RESULT_SET; }
    bool IsBulkFetchSupported(std::set<std::uint32_t>&) override { return false; }
    // Only DSI_FORWARD_ONLY: any other throws DSIException ("CursorTypeNotSupported").
    void SetCursorType(DSICursorType in_cursorType) override;
    void SetFetchRowsetSize(std::uint64_t) override {}
    // Only DSI_DIR_NEXT (the offset is ignored): any other throws DSIException
    // ("ResultSetTraverseDirNotSupported").
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;

protected:
    // Releases whatever the rows hold.
    virtual void DoCloseCursor() = 0;

    // The number of rows fetched from the current one on. The base throws DSIException
    // ("FuncNotSupported").
    virtual std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize,
                                      const std::vector<IBulkProcessor*>& in_processors);

    // Makes the next row current; false past the last row.
    virtual bool MoveToNextRow() = 0;

    // 0-based: the row the cursor stands on.
    std::uint64_t GetCurrentRow() const { return m_currentRow; }

private:
    void StartOrAdvance();

    bool m_isFetchStarted;
    std::uint64_t m_currentRow;
    std::vector<unsigned char> m_dataNeededColumns;
};

}
}

#endif
