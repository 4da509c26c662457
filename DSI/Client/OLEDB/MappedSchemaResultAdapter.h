// The schema result adapters that keep the wrapped cursor and compute some cells from wrapped
// ones: each is a layout (replacement columns and computed cells) over one algorithm.
#ifndef QUARN_DSI_CLIENT_OLEDB_MAPPEDSCHEMARESULTADAPTER_H
#define QUARN_DSI_CLIENT_OLEDB_MAPPEDSCHEMARESULTADAPTER_H

#include "AdaptedValues.h"
#include "ColumnsMetadataAdapter.h"
#include "SchemaResultAdapter.h"
#include "Support/AutoValueMap.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {
class SqlData;
class SqlTypeMetadata;
}

namespace DSI {

// How a computed cell is made from the wrapped value at its position.
enum AdaptedCellRule
{
    // The wrapped integer, in the width of the replacement column's type.
    CELL_INTEGER,
    // One byte: 1 when the wrapped text is "YES" (a wrapped boolean is taken as it is).
    CELL_YES_TEST,
    // The OLE DB type code of the wrapped SQL type, signed unless the second position says so.
    CELL_DBTYPE,
    // The name of a referential rule code, or NULL.
    CELL_RULE_NAME,
    // The wrapped integer plus one (ODBC procedure types to OLE DB ones).
    CELL_PLUS_ONE
};

struct AdaptedCell {
    std::uint16_t m_position;
    AdaptedCellRule m_rule;
    std::uint16_t m_secondPosition;  // CELL_DBTYPE: the unsigned attribute
};

struct AdapterLayout {
    const AdaptedColumn* m_columns;
    std::size_t m_columnCount;
    const AdaptedCell* m_cells;
    std::size_t m_cellCount;
    bool m_hasColumnsAdapter;
};

class MappedSchemaResultAdapter : public SchemaResultAdapter {
public:
    ~MappedSchemaResultAdapter() override;

    void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
    bool RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override;
    IColumns* GetSelectColumns() override;
    void TakeResult(Support::AutoPtr<IResult> in_result) override;

protected:
    explicit MappedSchemaResultAdapter(const AdapterLayout& in_layout);

private:
    const AdaptedCell* FindCell(std::uint16_t in_position) const;
    // The wrapped value at the position, read whole into its scratch value.
    Support::SqlData& ReadScratch(std::uint16_t in_position);

    const AdapterLayout& m_layout;
    Support::AutoValueMap<std::uint16_t, Support::SqlData> m_scratch;
    Support::AutoPtr<ColumnsMetadataAdapter> m_columns;
};

#define QUARN_DSI_MAPPED_ADAPTER(name)                                                             \
    class name : public MappedSchemaResultAdapter {                                                \
    public:                                                                                        \
        name();                                                                                    \
    }

QUARN_DSI_MAPPED_ADAPTER(TablePrivilegesResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(ColumnsSchemaResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(ColumnPrivilegesResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(ForeignKeysResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(PrimaryKeysResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(ProceduresResultAdapter);
QUARN_DSI_MAPPED_ADAPTER(ProcedureColumnsResultAdapter);

#undef QUARN_DSI_MAPPED_ADAPTER

}
}

#endif
