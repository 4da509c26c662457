// The column-wise builders of the DATE, TIME and TIMESTAMP sources.
#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/DateTimeSourceAlgorithms.h"

namespace Quarn {
namespace DSI {
namespace Impl {

void RegisterDateTimeBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_TYPE_DATE, Support::TDW_SQL_TYPE_TIMESTAMP>(io_table);
}

}
}
}
