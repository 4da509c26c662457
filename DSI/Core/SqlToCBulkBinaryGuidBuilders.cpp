// The column-wise builders of the binary and GUID sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

void RegisterBinaryGuidBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_BINARY, Support::TDW_SQL_LONGVARBINARY>(io_table);
    RegisterBulkRows<Support::TDW_SQL_GUID, Support::TDW_SQL_GUID>(io_table);
}

}
}
}
