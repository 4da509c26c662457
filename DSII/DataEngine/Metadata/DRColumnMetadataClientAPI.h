// SQLColumns from the server's column metadata call: the names as the server gives them, the
// type columns computed from the server's type name, the record's numeric fields and the
// settings StringColumnLength and DefaultDecimalScale.
#ifndef QUARN_DSII_DRCOLUMNMETADATACLIENTAPI_H
#define QUARN_DSII_DRCOLUMNMETADATACLIENTAPI_H

#include "DataEngine/Metadata/DRClientMetadataSource.h"
#include "raziv/MetadataRecords.h"

namespace Quarn {
namespace Orvan {

class DRColumnMetadataClientAPI : public DRClientMetadataSource<Raziv::meta::ColumnMetadata> {
public:
    // The catalog argument is matched literally; the others too with the metadata-ID flag.
    // in_isODBC3 chooses the date and time codes 91 to 93 over 9 to 11.
    DRColumnMetadataClientAPI(const DRMetadataContext& in_context,
                              const DSI::DSIMetadataRestrictions& in_restrictions,
                              bool in_isMetadataId, bool in_isODBC3);
    ~DRColumnMetadataClientAPI() override;

    // Every type-dependent cell is computed from the current row's own type.
    bool GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;

private:
    std::int16_t SqlType(const Raziv::meta::ColumnMetadata& in_record) const;

    bool m_isODBC3;
};

}
}

#endif
