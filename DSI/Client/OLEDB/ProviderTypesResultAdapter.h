// The schema result adapter of the type-information result: it reads every row when it gets the
// result, converts the codes OLE DB expects, picks the best match of every OLE DB type code, and
// serves the rows from memory, sorted by code with the best match first, restricted by an
// optional code and an optional best-match value.
#ifndef QUARN_DSI_CLIENT_OLEDB_PROVIDERTYPESRESULTADAPTER_H
#define QUARN_DSI_CLIENT_OLEDB_PROVIDERTYPESRESULTADAPTER_H

#include "ColumnsMetadataAdapter.h"
#include "SchemaResultAdapter.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Quarn {
namespace DSI {

class ProviderTypesResultAdapter : public SchemaResultAdapter {
public:
    ProviderTypesResultAdapter(bool in_hasDataType, std::uint16_t in_dataType, bool in_hasBestMatch,
                               bool in_bestMatch);
    ~ProviderTypesResultAdapter() override;

    /// Moves to the end; the wrapped result is not called.
    void CloseCursor() override;
    void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
    bool GetDataNeeded(std::uint16_t in_column) override;
    bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override;
    /// Stops the process: no caller marks cells here.
    void MarkCell(std::uint16_t in_column) override;
    DSIResultType GetResultType() override;
    bool HasRowCount() override;
    using SchemaResultAdapter::GetRowCount;
    bool GetRowCount(std::uint64_t& out_rowCount) override;
    IColumns* GetSelectColumns() override;
    /// Forward-only only (else the process stops); starts over at the range start.
    void SetCursorType(DSICursorType in_cursorType) override;
    void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
    /// Next row only (else the process stops).
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;

    /// Reads the whole result; fewer than 20 columns are refused.
    void TakeResult(Support::AutoPtr<IResult> in_result) override;

private:
    struct Cell {
        bool m_isNull = true;
        std::vector<unsigned char> m_bytes;
    };
    typedef std::vector<Cell> Row;
    // The DBTYPE code and "not the best match".
    typedef std::pair<std::uint16_t, bool> Key;
    typedef std::multimap<Key, Row> RowStore;

    void InitializeColumnsAdapter();
    void LoadResultData();
    void SelectRange();
    bool Passes(RowStore::const_iterator in_row) const;

    RowStore m_rows;
    RowStore::const_iterator m_rangeStart;
    RowStore::const_iterator m_rangeEnd;
    RowStore::const_iterator m_current;
    std::vector<bool> m_dataNeeded;
    bool m_isStarted;
    bool m_hasDataType;
    std::uint16_t m_dataType;
    bool m_hasBestMatch;
    bool m_bestMatch;
    Support::AutoPtr<ColumnsMetadataAdapter> m_columns;
};

}
}

#endif
