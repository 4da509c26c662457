// The converters of application text into SQL values other than text.
#include "Support/TypedDataWrapper/CToSqlConversion/CharacterSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct CharacterSourceFamily
{
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::CHAR_TO_INTEGER <= in_algorithm)
            && (in_algorithm <= CToSqlAlgorithm::CHAR_TO_TIMESTAMP);
    }
};
}

void RegisterCharacterSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<CharacterSourceFamily>(io_table);
}

}
}
