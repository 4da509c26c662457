#include "DSI/DSISqlToCBulkConverterFactory.h"

#include "Core/SqlToCBulkBuilders.h"

namespace Quarn {
namespace DSI {

void DefaultSqlToCBulkBuilderFuncGenerator::Initialize(SqlToCBulkBuilderTable& io_table)
{
    Impl::RegisterCharacterBulkBuilders(io_table);
    Impl::RegisterIntervalBulkBuilders(io_table);
    Impl::RegisterBinaryGuidBulkBuilders(io_table);
    Impl::RegisterNumberBulkBuilders(io_table);
    Impl::RegisterSmallIntegerBulkBuilders(io_table);
    Impl::RegisterLargeIntegerBulkBuilders(io_table);
    Impl::RegisterApproxBulkBuilders(io_table);
    Impl::RegisterDateTimeBulkBuilders(io_table);
}

}
}
