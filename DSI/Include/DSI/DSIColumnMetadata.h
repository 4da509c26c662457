// The attributes of one column beyond its SQL type; whoever builds a column fills the fields.
#ifndef QUARN_DSI_DSICOLUMNMETADATA_H
#define QUARN_DSI_DSICOLUMNMETADATA_H

#include "DSI/ICollation.h"
#include "Support/SharedPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// Type tags of derived attribute records lie in 0 to this bound.
constexpr int QUARN_RESERVED_TYPE_UPPER = 1024;

class DSIColumnMetadata {
public:
    // An empty handle gives the process-wide default collation.
    explicit DSIColumnMetadata(
        const Support::SharedPtr<ICollation>& in_collation = Support::SharedPtr<ICollation>());

    DSIColumnMetadata(const DSIColumnMetadata& in_other) = default;
    DSIColumnMetadata& operator=(const DSIColumnMetadata&) = delete;

    virtual ~DSIColumnMetadata() {}

    // A new copy owned by the caller.
    virtual DSIColumnMetadata* Clone() const;

    virtual bool operator==(const DSIColumnMetadata& in_metadata) const;

    // 0 for this class.
    virtual int GetType() const { return 0; }

    // The binary collation "BINARY", made on first use and shared for the process.
    static Support::SharedPtr<ICollation> GetDefaultCollation();

    Support::SharedPtr<ICollation> m_collation;
    Support::quarn_wstring m_label;
    Support::quarn_wstring m_baseName;
    Support::quarn_wstring m_name;
    Support::quarn_wstring m_baseTableName;
    Support::quarn_wstring m_tableName;
    Support::quarn_wstring m_schemaName;
    Support::quarn_wstring m_catalogName;
    // SQL_NULLABLE_UNKNOWN.
    int m_nullable;
    // SQL_PRED_SEARCHABLE.
    int m_searchable;
    // SQL_ATTR_READONLY.
    int m_updatable;
    int m_collatingCoercibility;
    // Handed to the type metadata's GetColumnSize.
    std::uint32_t m_columnLength;
    bool m_autoUnique;
    bool m_caseSensitive;
    bool m_unnamed;
    bool m_sortable;
};

}
}

#endif
