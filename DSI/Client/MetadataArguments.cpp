#include "MetadataArguments.h"

#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

void CheckMetadataTableID(DSIMetadataTableID in_tableId)
{
    // Negative ids are refused as well: every table of the road is indexed by the id.
    if ((in_tableId < DSI_TABLES_METADATA) || (in_tableId > DSI_PSEUDO_COLUMNS_JDBC41_METADATA))
    {
        QUARN_THROW(DSIException(
            Support::DIAG_GENERAL_ERROR, L"InvalidMetadataTableID",
            {Support::NumberConverter::ConvertInt32ToWString(static_cast<int>(in_tableId))}));
    }
}

}
}
