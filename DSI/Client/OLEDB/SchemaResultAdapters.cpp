#include "SchemaResultAdapters.h"

namespace Quarn {
namespace DSI {

Support::AutoPtr<IResult> AdaptSchemaResult(DSIMetadataTableID,
                                            const std::vector<Support::Variant>&,
                                            Support::AutoPtr<IResult> in_result)
{
    return in_result;
}

}
}
