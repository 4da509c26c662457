// The column-wise builders of the interval sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntervalSourceAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

// Adds the rows to the caller's table through the reference and returns nothing.
void RegisterIntervalBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    // Both interval types are template arguments, so the sources covered are fixed at compile
    // time.
    RegisterBulkRows<Support::TDW_SQL_INTERVAL_DAY, Support::TDW_SQL_INTERVAL_YEAR_TO_MONTH>(
        io_table);
}

}
}
}
