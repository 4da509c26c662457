// What the catalog road shares about its arguments and the environment it reads.
#ifndef QUARN_DSI_CLIENT_METADATAARGUMENTS_H
#define QUARN_DSI_CLIENT_METADATAARGUMENTS_H

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/DSIMetadataTableID.h"

namespace Quarn {
namespace DSI {

// The kind of API in use (0 through ODBC, 3 for an OLE DB host); set by the layer that makes the
// environment, so it has no attribute of its own.
const DSIEnvPropertyKey DSI_ENV_API_KIND = static_cast<DSIEnvPropertyKey>(4);

const int DSI_API_KIND_OLEDB = 3;

/// Throws "InvalidMetadataTableID" for an id outside the catalog results.
void CheckMetadataTableID(DSIMetadataTableID in_tableId);

}
}

#endif
