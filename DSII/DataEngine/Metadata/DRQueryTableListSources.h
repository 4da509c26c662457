// SQLTables' catalog, schema and table lists from INFORMATION_SCHEMA, for servers without
// metadata calls or when the settings IncludedSchemas or ExcludedSchemas narrow the schemas.
// Each list has the custom columns TYPE and IS_MUTABLE; only schema rows fill them.
#ifndef QUARN_DSII_DRQUERYTABLELISTSOURCES_H
#define QUARN_DSII_DRQUERYTABLELISTSOURCES_H

#include "DataEngine/Metadata/DRQueryMetadataSource.h"

namespace Quarn {
namespace Orvan {

// Every catalog; the call's arguments are left to the DSI layer.
class DRCatalogOnlyMetadataSource : public DRQueryMetadataSource {
public:
    DRCatalogOnlyMetadataSource(const DRMetadataContext& in_context,
                                const DSI::DSIMetadataRestrictions& in_restrictions);
    ~DRCatalogOnlyMetadataSource() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    // NULL for both custom columns.
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

// Every schema the schema settings let through; TYPE and IS_MUTABLE as the server stores them.
class DRSchemaOnlyMetadataSource : public DRQueryMetadataSource {
public:
    DRSchemaOnlyMetadataSource(const DRMetadataContext& in_context,
                               const DSI::DSIMetadataRestrictions& in_restrictions,
                               bool in_isMetadataId);
    ~DRSchemaOnlyMetadataSource() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

// The tables matching the call's arguments, its list of types and the schema settings. Views
// are listed with the type TABLE.
class DRTablesMetadataSource : public DRQueryMetadataSource {
public:
    DRTablesMetadataSource(const DRMetadataContext& in_context,
                           const DSI::DSIMetadataRestrictions& in_restrictions,
                           bool in_isMetadataId);
    ~DRTablesMetadataSource() override;

    void GetCustomColumns(std::vector<DSI::DSICustomMetadataColumn*>& io_columns) override;
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;
    // NULL for both custom columns.
    bool GetCustomMetadata(std::uint16_t in_columnTag, Support::SqlData* io_data,
                           std::int64_t in_offset, std::int64_t in_maxSize) override;
};

}
}

#endif
