// The column-wise builders of the character sources.
#include "Core/SqlToCBulkBuilders.h"

#include "DSI/DSIConnPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntervalSourceAlgorithms.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DSI {
namespace Impl {

namespace {

/// The encoding the application's buffer holds. A buffer bound as SQL_C_DEFAULT describes
/// itself in the driver manager's wide encoding whatever the column; it receives the text of
/// the column's default C type, as row by row: the application's narrow encoding for
/// SQL_C_CHAR, the driver manager's for SQL_C_WCHAR.
Support::EncodingType TargetEncoding(IConnection& in_connection,
                                     const Support::SqlTypeMetadata& in_sqlType,
                                     const Support::SqlCTypeMetadata& in_cType)
{
    using namespace Support;
    if (TDW_C_DEFAULT != in_cType.GetTDWType())
        return in_cType.GetEncoding();
    if (TDW_C_CHAR ==
        in_connection.GetTypeConversionInfo()->GetCDefaultType(in_sqlType.GetTDWType()))
    {
        return static_cast<EncodingType>(
            in_connection.GetProperty(DSI_CONN_APP_CHAR_ENCODING)->GetInt16Value());
    }
    return quarn_wstring::s_driverManagerEncoding;
}

}

Support::AutoPtr<Support::ISqlToCBulkConverter>
SqlToCBulkCharToCharBuilder(IConnection& in_connection, const Support::SqlTypeMetadata& in_sqlType,
                            const Support::SqlCTypeMetadata& in_cType)
{
    using namespace Support;
    const SqlToCBuildContext context = MakeSqlToCBuildContext(in_sqlType, in_cType);
    const EncodingType sourceEncoding = in_sqlType.GetEncoding();
    const EncodingType targetEncoding = TargetEncoding(in_connection, in_sqlType, in_cType);
    if (sourceEncoding != targetEncoding)
    {
        return AutoPtr<ISqlToCBulkConverter>(new SqlToCBulkConverter<CharToFromWCharCvtFunctor>(
            CharToFromWCharCvtFunctor(sourceEncoding, targetEncoding)));
    }
    // Text has no fixed size: each row's room is what Convert is given.
    const std::int64_t noFixedCapacity = SQLTOC_BULK_NO_FIXED_CAPACITY;
    switch (EncodingInfo::GetNumBytesInCodeUnit(sourceEncoding))
    {
    case 2:
        return MakeSqlToCBulkConverter<CharToCharIdentEncCvtFunctor<2>>(context, noFixedCapacity);
    case 1:
        return MakeSqlToCBulkConverter<CharToCharIdentEncCvtFunctor<1>>(context, noFixedCapacity);
    default:
        return MakeSqlToCBulkConverter<CharToCharIdentEncCvtFunctor<4>>(context, noFixedCapacity);
    }
}

void RegisterCharacterBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_CHAR, Support::TDW_SQL_WLONGVARCHAR>(io_table);
}

}
}
}
