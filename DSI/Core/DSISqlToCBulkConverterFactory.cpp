/*
 * Supports the choice of bulk converters from SQL values to C buffers and fills the default table
 * of bulk builders. One helper works out the fixed byte size of a C type, the other finds out
 * whether the connection offers a custom converter for a pair of types. Both work from type
 * descriptions and the connection's factories, without reading data.
 */
#include "DSI/DSISqlToCBulkConverterFactory.h"

#include "Core/SqlToCBulkBuilders.h"

#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

namespace Quarn {
namespace DSI {

std::int64_t Impl::SqlToCBulkFixedCapacity(IConnection& in_connection,
                                           const Support::SqlCTypeMetadata& in_cType,
                                           Support::TDWType in_target)
{
    using namespace Support;
    const std::int64_t none = SQLTOC_BULK_NO_FIXED_CAPACITY;
    // A concrete C type answers for itself. The default C type has no length of its own, so its
    // size is taken from the type that in_target leads to.
    if (TDW_C_DEFAULT != in_cType.GetTDWType())
    {
        return in_cType.IsFixedLength() ? static_cast<std::int64_t>(in_cType.GetFixedOctetLength())
                                        : none;
    }
    // A temporary description, made only to ask for its length and freed on return.
    const AutoPtr<SqlCTypeMetadata> standsFor =
        in_connection.GetSqlCTypeMetadataFactory()->CreateNewSqlCTypeMetadata(
            TypeConversionInfo::GetSqlTypeForTDWType(in_target));
    return standsFor->IsFixedLength() ? static_cast<std::int64_t>(standsFor->GetFixedOctetLength())
                                      : none;
}

// Finds out by trial: it asks the factory for a converter, tests the result for null and throws
// the converter away. If one of the three factories is missing, the answer is false.
bool Impl::HasCustomSqlToCConverter(IConnection& in_connection,
                                    const Support::SqlTypeMetadata& in_sqlType,
                                    const Support::SqlCTypeMetadata& in_cType)
{
    using namespace Support;
    SqlConverterFactory* converters = in_connection.GetSqlConverterFactory();
    SqlDataFactory* values = in_connection.GetSqlDataFactory();
    SqlCTypeMetadataFactory* cTypes = in_connection.GetSqlCTypeMetadataFactory();
    if ((nullptr == converters) || (nullptr == values) || (nullptr == cTypes))
        return false;
    // The hook reads only the descriptions of the pair; the value is never touched.
    const AutoPtr<SqlData> source =
        values->CreateNewSqlData(const_cast<SqlTypeMetadata*>(&in_sqlType));
    const SqlCData target(*cTypes, in_cType.GetSqlCType());
    return !converters->CreateNewCustomSqlToCConverter(*source, target, nullptr).IsNull();
}

// A new family of builders needs its own call here to become part of the default table.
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
