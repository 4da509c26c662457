// A wrapped result's columns with some positions replaced. The wrapped list is borrowed from
// the wrapped result, which its adapter deletes after this list.
#ifndef QUARN_DSI_CLIENT_OLEDB_COLUMNSMETADATAADAPTER_H
#define QUARN_DSI_CLIENT_OLEDB_COLUMNSMETADATAADAPTER_H

#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "Support/AutoPtr.h"
#include "Support/AutoValueMap.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class ColumnsMetadataAdapter : public IColumns {
public:
    explicit ColumnsMetadataAdapter(IColumns* in_columns);
    ~ColumnsMetadataAdapter() override;

    /// The replacement at the position if there is one, else the wrapped column.
    IColumn* GetColumn(std::uint16_t in_index) const override;

    /// The wrapped count; replacements never add positions.
    std::uint16_t GetColumnCount() const override;

    /// Logs the replacement columns in position order.
    void LogColumns(Support::ILogger* in_log) const override;

    /// Takes the column; one stored at the position before is deleted.
    virtual void AddMappedColumn(std::uint16_t in_index, Support::AutoPtr<IColumn> in_column);

private:
    IColumns* m_columns;
    Support::AutoValueMap<std::uint16_t, IColumn> m_mappedColumns;
};

}
}

#endif
