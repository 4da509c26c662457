// The client-API sources of SQLTables' four result kinds: the catalog, schema and table lists
// from the server's metadata calls, and the fixed list of table types. Every kind has the custom
// columns TYPE and IS_MUTABLE; only schema rows fill them.
#ifndef QUARN_DSII_DRTABLELISTSOURCES_H
#define QUARN_DSII_DRTABLELISTSOURCES_H

#include "DataEngine/Metadata/DRClientMetadataSource.h"
#include "raziv/MetadataRecords.h"

#include <cstddef>

namespace Quarn {
namespace Orvan {

// Every catalog; TABLE_CAT, REMARKS (the description) and SCHEMA_OWNER (the connect text).
class DRCatalogOnlyMetadataClientAPI : public DRClientMetadataSource<Raziv::meta::CatalogMetadata> {
public:
    DRCatalogOnlyMetadataClientAPI(const DRMetadataContext& in_context,
                                   const DSI::DSIMetadataRestrictions& in_restrictions,
                                   bool in_isMetadataId);
    ~DRCatalogOnlyMetadataClientAPI() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    // NULL for both custom columns.
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

// Every schema; TYPE and IS_MUTABLE carry the server's schema type and mutability.
class DRSchemaOnlyMetadataClientAPI : public DRClientMetadataSource<Raziv::meta::SchemaMetadata> {
public:
    DRSchemaOnlyMetadataClientAPI(const DRMetadataContext& in_context,
                                  const DSI::DSIMetadataRestrictions& in_restrictions,
                                  bool in_isMetadataId);
    ~DRSchemaOnlyMetadataClientAPI() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

// The tables matching the call's catalog, schema and table arguments and its list of types.
// With the metadata-ID flag the names are identifiers and are matched literally.
class DRTableMetadataClientAPI : public DRClientMetadataSource<Raziv::meta::TableMetadata> {
public:
    DRTableMetadataClientAPI(const DRMetadataContext& in_context,
                             const DSI::DSIMetadataRestrictions& in_restrictions,
                             bool in_isMetadataId);
    ~DRTableMetadataClientAPI() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    // NULL for both custom columns.
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

// SYSTEM_TABLE, SYSTEM_VIEW, TABLE and VIEW; asks the server nothing.
class DRTableTypeOnlyMetadataClientAPI : public DSI::DSIMetadataSource {
public:
    DRTableTypeOnlyMetadataClientAPI(const DRMetadataContext& in_context,
                                     const DSI::DSIMetadataRestrictions& in_restrictions,
                                     bool in_isMetadataId);
    ~DRTableTypeOnlyMetadataClientAPI() override;

    // A later Move starts again from the first type.
    void CloseCursor() override;
    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    // NULL for both custom columns.
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
    bool Move(DSI::DSIDirection in_direction, std::int64_t in_offset) override;

private:
    DSI::IStatement* m_statement;
    Support::ILogger* m_log;
    bool m_isStarted;
    std::size_t m_position;
};

}
}

#endif
