// The converters of application text into SQL values other than text.
#include "Support/TypedDataWrapper/CToSqlConversion/CharacterSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

#include <cstring>

namespace Quarn {
namespace Support {

namespace {
// Both ends of the range are included, so the order of the enumerators in CToSqlAlgorithm decides
// what belongs here.
struct CharacterSourceFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::CHAR_TO_INTEGER <= in_algorithm) &&
               (in_algorithm <= CToSqlAlgorithm::CHAR_TO_INTERVAL);
    }
};
}

// Packs only the fields of this kind, starting at offset 0. Day to second puts four fields at 0 to
// 12, the fraction at 16 and the sign at 20, 24 bytes in all; year to month puts its sign at 8 and
// takes 12.
void WriteIntervalHolder(IntervalType in_kind, const IntervalFields::IntervalValue& in_value,
                         void* out_holder)
{
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(in_kind);
    unsigned char* bytes = static_cast<unsigned char*>(out_holder);
    std::size_t offset = 0;
    for (int f = kind.first; f <= kind.last; ++f, offset += 4)
    {
        // Fields are cut to 32 bits without a check, so the caller must have kept them in range.
        const std::uint32_t field = static_cast<std::uint32_t>(in_value.field[f]);
        std::memcpy(bytes + offset, &field, sizeof(field));
    }
    if (kind.HasSeconds())
    {
        std::memcpy(bytes + offset, &in_value.fraction, sizeof(in_value.fraction));
        offset += 4;
    }
    // The sign, and the padding behind it cleared.
    std::memset(bytes + offset, 0, 4);
    bytes[offset] = in_value.isNegative ? 1 : 0;
}

void RegisterCharacterSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<CharacterSourceFamily>(io_table);
}

}
}
