// The column-wise builders of the 8- and 16-bit integer sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

void RegisterSmallIntegerBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_STINYINT, Support::TDW_SQL_USMALLINT>(io_table);
}

}
}
}
