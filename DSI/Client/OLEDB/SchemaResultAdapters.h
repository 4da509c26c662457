// Chooses the schema result adapter that presents a catalog result to an OLE DB host.
#ifndef QUARN_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTERS_H
#define QUARN_DSI_CLIENT_OLEDB_SCHEMARESULTADAPTERS_H

#include "DSI/DSIMetadataTableID.h"
#include "DSI/IResult.h"
#include "Support/AutoPtr.h"
#include "Support/Variant.h"

#include <vector>

namespace Quarn {
namespace DSI {

/// The adapter of the catalog result, owning in_result, or in_result itself when its table id
/// has no adapter. in_arguments are the caller's own.
Support::AutoPtr<IResult> AdaptSchemaResult(DSIMetadataTableID in_tableId,
                                            const std::vector<Support::Variant>& in_arguments,
                                            Support::AutoPtr<IResult> in_result);

}
}

#endif
