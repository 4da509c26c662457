// The column-wise builders of the BIT, NUMERIC and DECIMAL sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/NumberSourceAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

void RegisterNumberBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_BIT, Support::TDW_SQL_BIT>(io_table);
    RegisterBulkRows<Support::TDW_SQL_NUMERIC, Support::TDW_SQL_DECIMAL>(io_table);
}

}
}
}
