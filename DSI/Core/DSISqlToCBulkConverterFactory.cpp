#include "DSI/DSISqlToCBulkConverterFactory.h"

#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

namespace Quarn {
namespace DSI {

std::int64_t Impl::SqlToCBulkFixedCapacity(IConnection& in_connection,
                                           const Support::SqlCTypeMetadata& in_cType,
                                           Support::TDWType in_target)
{
    using namespace Support;
    const std::int64_t none = SQLTOC_BULK_NO_FIXED_CAPACITY;
    if (TDW_C_DEFAULT != in_cType.GetTDWType())
    {
        return in_cType.IsFixedLength() ? static_cast<std::int64_t>(in_cType.GetFixedOctetLength())
                                        : none;
    }
    const AutoPtr<SqlCTypeMetadata> standsFor =
        in_connection.GetSqlCTypeMetadataFactory()->CreateNewSqlCTypeMetadata(
            TypeConversionInfo::GetSqlTypeForTDWType(in_target));
    return standsFor->IsFixedLength() ? static_cast<std::int64_t>(standsFor->GetFixedOctetLength())
                                      : none;
}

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
