// What the catalog road shares about its arguments and the environment it reads.
#ifndef QUARN_DSI_CLIENT_METADATAARGUMENTS_H
#define QUARN_DSI_CLIENT_METADATAARGUMENTS_H

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/DSIMetadataTableID.h"

namespace Quarn {
namespace DSI {

// DSI_ENV_API_KIND for an OLE DB host.
const int DSI_API_KIND_OLEDB = 3;

/// Throws "InvalidMetadataTableID" for an id outside the catalog results.
void CheckMetadataTableID(DSIMetadataTableID in_tableId);

}
}

#endif
