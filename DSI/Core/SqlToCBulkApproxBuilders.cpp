// The column-wise builders of the approximate sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/ApproxSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

// Fills the table rows from REAL to DOUBLE. The range runs over enumerator values, so any source
// type numbered between the two is included.
void RegisterApproxBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_REAL, Support::TDW_SQL_DOUBLE>(io_table);
}

}
}
}
