// The column-wise builders of the 32- and 64-bit integer sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

void RegisterLargeIntegerBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_SINTEGER, Support::TDW_SQL_UBIGINT>(io_table);
}

}
}
}
