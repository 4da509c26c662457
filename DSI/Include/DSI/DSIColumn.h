// The common column: its SQL type and its attribute record, both owned.
#ifndef QUARN_DSI_DSICOLUMN_H
#define QUARN_DSI_DSICOLUMN_H

#include "DSI/DSIColumnMetadata.h"
#include "DSI/IColumn.h"

namespace Quarn {
namespace DSI {

class DSIColumn : public IColumn {
public:
    // Takes both objects; a column metadata without a collation throws
    // InvalidArgumentException (SI_ERR_INVALID_ARG).
    DSIColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata);

    DSIColumn(const DSIColumn&) = delete;
    DSIColumn& operator=(const DSIColumn&) = delete;

    std::uint64_t GetColumnSize() const override;
    int GetSearchable() const override;
    void GetLabel(Support::quarn_wstring& out_label) const override;
    Support::quarn_wstring GetBaseName() const override;
    void GetName(Support::quarn_wstring& out_name) const override;
    Support::quarn_wstring GetBaseTableName() const override;
    void GetTableName(Support::quarn_wstring& out_tableName) const override;
    void GetCatalogName(Support::quarn_wstring& out_catalogName) const override;
    void GetSchemaName(Support::quarn_wstring& out_schemaName) const override;
    Support::SqlTypeMetadata* GetMetadata() const override;
    DSIColumnMetadata* GetColumnMetadata() const override;
    int GetUpdatable() const override;
    void LogColumn(Support::ILogger* in_log) const override;
    bool IsAutoUnique() const override;
    bool IsCaseSensitive() const override;
    int IsNullable() const override;
    bool IsUnnamed() const override;
    bool IsSortable() const override;
    int GetCollatingCoercibility() const override;
    Support::SharedPtr<ICollation> GetCollation() const override;
    Support::AutoPtr<Support::IHasher> CreateHasher(std::uint32_t in_seed) const override;

protected:
    Support::AutoPtr<Support::SqlTypeMetadata> m_metadata;
    Support::AutoPtr<DSIColumnMetadata> m_dsiColumnMetadata;
};

// A column of a query result.
class DSIResultSetColumn : public DSIColumn {
public:
    DSIResultSetColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata)
        : DSIColumn(in_metadata, in_columnMetadata)
    {
    }
};

// An extra column that a driver adds to a catalog result; its source is asked for cells by
// the tag.
class DSICustomMetadataColumn : public DSIColumn {
public:
    DSICustomMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                            DSIColumnMetadata* in_columnMetadata, std::uint16_t in_columnTag)
        : DSIColumn(in_metadata, in_columnMetadata),
          m_columnTag(in_columnTag)
    {
    }

    std::uint16_t GetCustomMetadataColumnTag() const { return m_columnTag; }

private:
    std::uint16_t m_columnTag;
};

}
}

#endif
