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
#include <utility>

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

    std::int64_t GetCapacity() const { return m_capacity; }

private:
    std::int64_t m_capacity;
};

/// The identity copy of a value list into a buffer: the rows that fit are copied in one loop
/// that keeps the row counter to itself, written back before a row that may post (which goes
/// through the functor) and past the last row; anything else converts as every converter does.
template <unsigned char U>
class IdentityTextBulkConverter : public Support::SqlToCBulkConverter<FittingTextCopyFunctor<U>> {
public:
    using Base = Support::SqlToCBulkConverter<FittingTextCopyFunctor<U>>;

    explicit IdentityTextBulkConverter(FittingTextCopyFunctor<U>&& in_functor)
        : Base(std::move(in_functor))
    {
    }

    std::int64_t Convert(const Support::AbstractColumnSegment& in_segment, void* in_target,
                         std::int64_t in_capacity, std::int64_t in_targetStride,
                         std::int64_t* io_lengths, std::int64_t in_lengthStride,
                         Support::IBulkConversionListener& in_listener) override
    {
        FittingTextCopyFunctor<U>& functor = Base::GetFunctor();
        const std::int64_t room = functor.GetCapacity() - static_cast<std::int64_t>(U);
        // Where no text fits, every row takes the functor's road.
        if ((Support::SEGMENT_KIND_VALUE_LIST != in_segment.m_kind) || (nullptr == in_target) ||
            (room < 0))
        {
            return Base::Convert(in_segment, in_target, in_capacity, in_targetStride, io_lengths,
                                 in_lengthStride, in_listener);
        }
        const std::uint64_t fittingLength = static_cast<std::uint64_t>(room);
        const Support::ColumnSegmentEntry* entries =
            static_cast<const Support::ValueListColumnSegment&>(in_segment).m_entries;
        const std::uint64_t rows = in_segment.m_rowCount;
        std::uint64_t& counter = *in_listener.GetRowNumberSource();
        const std::uint64_t first = counter;
        unsigned char* target = static_cast<unsigned char*>(in_target);
        unsigned char* slot = reinterpret_cast<unsigned char*>(io_lengths);
        const unsigned char terminator[U] = {};
        for (std::uint64_t row = 0; row < rows; ++row)
        {
            const void* value = entries[row].m_value;
            const std::int64_t sourceLength = entries[row].m_length;
            // -1 stays for a NULL.
            std::int64_t length = -1;
            // A negative length turns into a larger one than any that fits.
            if (static_cast<std::uint64_t>(sourceLength) <= fittingLength)
            {
                const std::size_t size = static_cast<std::size_t>(sourceLength);
                CopyTextBytes(target, static_cast<const unsigned char*>(value), size);
                std::memcpy(target + size, terminator, U);
                length = sourceLength;
            }
            else if (Support::SEGMENT_NULL_LENGTH != sourceLength)
            {
                counter = first + row;
                std::int64_t converted = in_capacity;
                functor(value, sourceLength, target, converted, in_listener);
                length = (converted < 0) ? -4 : converted;
            }
            std::memcpy(slot, &length, sizeof(length));
            target += in_targetStride;
            slot += in_lengthStride;
        }
        counter = first + rows;
        return static_cast<std::int64_t>(rows);
    }
};

template <unsigned char U>
Support::AutoPtr<Support::ISqlToCBulkConverter>
MakeIdentityTextBulkConverter(const Support::SqlToCBuildContext& in_context)
{
    return Support::AutoPtr<Support::ISqlToCBulkConverter>(
        new IdentityTextBulkConverter<U>(FittingTextCopyFunctor<U>(in_context)));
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
    switch (EncodingInfo::GetNumBytesInCodeUnit(sourceEncoding))
    {
    case 2:
        return MakeIdentityTextBulkConverter<2>(context);
    case 1:
        return MakeIdentityTextBulkConverter<1>(context);
    default:
        return MakeIdentityTextBulkConverter<4>(context);
    }
}

void RegisterCharacterBulkBuilders(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<Support::TDW_SQL_CHAR, Support::TDW_SQL_WLONGVARCHAR>(io_table);
}

}
}
}
