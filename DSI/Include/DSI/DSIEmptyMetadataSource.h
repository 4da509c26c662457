// The source without rows that stands in when a driver has none for a catalog function, so that
// the call still returns a well-formed, empty result.
#ifndef QUARN_DSI_DSIEMPTYMETADATASOURCE_H
#define QUARN_DSI_DSIEMPTYMETADATASOURCE_H

#include "DSI/DSIMetadataSource.h"

namespace Quarn {
namespace DSI {

class DSIEmptyMetadataSource : public DSIMetadataSource {
public:
    explicit DSIEmptyMetadataSource(const DSIMetadataRestrictions& in_restrictions);

    void CloseCursor() override;

    // Marks the buffer NULL.
    bool GetMetadata(DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                     std::int64_t in_offset, std::int64_t in_maxSize) override;

    // Always false.
    bool Move(DSIDirection in_direction, std::int64_t in_offset) override;
};

}
}

#endif
