// The column-wise builders of the character sources.
#include "Core/SqlToCBulkBuilders.h"

#include "DSI/DSIConnPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/IntervalSourceAlgorithms.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <cstring>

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

/// Copies in_count bytes; the texts of a column are mostly short, and two overlapping words
/// copy 8 to 16 of them without a call.
inline void CopyTextBytes(unsigned char* out_target, const unsigned char* in_source,
                          std::size_t in_count)
{
    if (in_count - 8 <= 8)
    {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, in_source, 8);
        std::memcpy(&tail, in_source + in_count - 8, 8);
        std::memcpy(out_target, &head, 8);
        std::memcpy(out_target + in_count - 8, &tail, 8);
        return;
    }
    std::memcpy(out_target, in_source, in_count);
}

/// The identity copy of the column-wise road: a text that fits with its terminator is copied
/// here, in line; any other (a cut, no buffer, a negative length) goes through the copy of the
/// row-by-row road, which posts what it posts.
template <unsigned char U>
class FittingTextCopyFunctor {
public:
    explicit FittingTextCopyFunctor(const Support::SqlToCBuildContext& in_context)
        : m_capacity(in_context.capacity)
    {
    }
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, Support::IConversionListener& in_listener)
    {
        if ((nullptr != in_target) && (0 <= in_sourceLength) &&
            (in_sourceLength <= m_capacity - static_cast<std::int64_t>(U)))
        {
            unsigned char* target = static_cast<unsigned char*>(in_target);
            const std::size_t length = static_cast<std::size_t>(in_sourceLength);
            CopyTextBytes(target, static_cast<const unsigned char*>(in_source), length);
            const unsigned char terminator[U] = {};
            std::memcpy(target + length, terminator, U);
            io_length = in_sourceLength;
            return;
        }
        Support::StringTypesConversion::CharIdenticalHelper<U>(
            in_source, in_sourceLength, in_target, io_length, m_capacity, in_listener, true, false);
    }

private:
    std::int64_t m_capacity;
};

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
        return MakeSqlToCBulkConverter<FittingTextCopyFunctor<2>>(context, noFixedCapacity);
    case 1:
        return MakeSqlToCBulkConverter<FittingTextCopyFunctor<1>>(context, noFixedCapacity);
    default:
        return MakeSqlToCBulkConverter<FittingTextCopyFunctor<4>>(context, noFixedCapacity);
    }
}

void RegisterCharacterBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_CHAR, Support::TDW_SQL_WLONGVARCHAR>(io_table);
}

}
}
}
