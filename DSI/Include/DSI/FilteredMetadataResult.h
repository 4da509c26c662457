// A catalog result over a driver's metadata source: the standard catalog columns, then the
// source's own, with rows that fail a catalog-argument filter skipped when the DSI layer filters
// (driver property 22 is 1) and passed through as the source gives them otherwise.
#ifndef QUARN_DSI_FILTEREDMETADATARESULT_H
#define QUARN_DSI_FILTEREDMETADATARESULT_H

#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/IResult.h"
#include "Support/AutoPtr.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace DSI {

class DSICustomMetadataColumn;
class DSIMetadataColumns;
class DSIMetadataSource;
class DSIOutputMetadataColumn;

class FilteredMetadataResult : public IResult {
public:
    /// Takes the source, the columns and the filters (both vectors are left empty). A null
    /// source throws "MetadataSourceNotFound" and leaves the vectors alone. With
    /// in_isFilteringRows the source first sees the filters through PassdownFilters.
    FilteredMetadataResult(DSIMetadataSource* in_source,
                           std::vector<DSIOutputMetadataColumn*>& io_columns,
                           DSIMetadataFilterList& io_filters, Support::ILogger* in_log,
                           bool in_isFilteringRows);
    ~FilteredMetadataResult() override;

    std::uint64_t BulkFetch(std::uint64_t in_rowCount,
                            const std::vector<IBulkProcessor*>& in_processors) override;
    void CloseCursor() override;
    void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
    bool GetDataNeeded(std::uint16_t in_column) override;
    bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override;
    void MarkCell(std::uint16_t in_column) override;
    DSIResultType GetResultType() override;
    bool HasRowCount() override;
    using IResult::GetRowCount;
    bool GetRowCount(std::uint64_t& out_rowCount) override;
    IColumns* GetSelectColumns() override;
    bool IsBulkFetchSupported(std::set<std::uint32_t>& io_columns) override;
    void SetCursorType(DSICursorType in_cursorType) override;
    void SetFetchRowsetSize(std::uint64_t in_rowsetSize) override;
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;

    /// NULL for DSI_DERIVED_NULL; any other id throws "InvalidDerivedColumnID".
    virtual bool GetDerivedMetadata(DSIDerivedMetadataColumnID in_id, Support::SqlData* io_data,
                                    std::int64_t in_offset, std::int64_t in_maxSize);

private:
    FilteredMetadataResult(const FilteredMetadataResult&) = delete;
    FilteredMetadataResult& operator=(const FilteredMetadataResult&) = delete;

    bool RowPasses();

    DSIMetadataSource* m_rawData;
    std::vector<DSIOutputMetadataColumn*> m_outputColumns;
    std::vector<DSICustomMetadataColumn*> m_customColumns;
    DSIMetadataFilterList m_filters;
    std::vector<unsigned char> m_dataNeeded;
    DSIMetadataColumns* m_selectColumns;
    bool m_isFilteringRows;
};

}
}

#endif
