// A column of a catalog result: the tag says which catalog column it is, the derived id
// whether its cells come from the metadata source or are always NULL.
#ifndef QUARN_DSI_DSIOUTPUTMETADATACOLUMN_H
#define QUARN_DSI_DSIOUTPUTMETADATACOLUMN_H

#include "DSI/DSIColumn.h"
#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumnTag.h"

namespace Quarn {
namespace DSI {

class DSIOutputMetadataColumn : public DSIColumn {
public:
    // Takes both objects.
    DSIOutputMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                            DSIColumnMetadata* in_columnMetadata,
                            DSIOutputMetadataColumnTag in_columnTag,
                            DSIDerivedMetadataColumnID in_derivedColumnID);

    ~DSIOutputMetadataColumn() override;

    DSIOutputMetadataColumnTag GetColumnTag() const { return m_columnTag; }
    DSIDerivedMetadataColumnID GetDerivedColumnID() const { return m_derivedColumnID; }

    // Installs each object a holder carries and hands the replaced one back to that holder,
    // which destroys it; an empty holder leaves its part alone. A column metadata without a
    // collation is refused (InvalidArgumentException) before anything changes.
    void ReplaceMetadata(Support::AutoPtr<Support::SqlTypeMetadata> in_metadata,
                         Support::AutoPtr<DSIColumnMetadata> in_columnMetadata);

private:
    DSIOutputMetadataColumnTag m_columnTag;
    DSIDerivedMetadataColumnID m_derivedColumnID;
};

}
}

#endif
