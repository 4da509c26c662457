// The lengths of a catalog result's character columns, some of which the connection decides.
#ifndef QUARN_DSI_CATALOGFUNCTIONHELPER_H
#define QUARN_DSI_CATALOGFUNCTIONHELPER_H

#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIOutputMetadataColumnTag.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class IConnection;

class CatalogFunctionHelper {
public:
    // The connection is borrowed and must outlive the helper.
    explicit CatalogFunctionHelper(IConnection* in_connection);

    virtual ~CatalogFunctionHelper() {}

    // The fixed length of the tag's column, or the connection's maximum name length that it
    // follows (1024 when the connection reports 0), or 0 for a column without a length. The
    // table id does not change it. A tag without a column throws DSIException
    // ("InvalidColumnTag").
    virtual std::uint16_t GetColumnSize(DSIOutputMetadataColumnTag in_columnTag,
                                        DSIMetadataTableID in_metadataTableID) const;

private:
    IConnection* m_connection;
};

}
}

#endif
