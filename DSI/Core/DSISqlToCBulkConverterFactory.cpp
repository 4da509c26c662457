#include "DSI/DSISqlToCBulkConverterFactory.h"

#include "Core/SqlToCBulkBuilders.h"

namespace Quarn {
namespace DSI {

void DefaultSqlToCBulkBuilderFuncGenerator::Initialize(SqlToCBulkBuilderTable& io_table)
{
    Impl::RegisterCharacterBulkBuilders(io_table);
    Impl::RegisterIntervalBulkBuilders(io_table);
}

}
}
