// The converters of character sources into numbers, bits, GUIDs, dates and times.
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct CharacterFamily {
    static constexpr bool Takes(TDWType, SqlToCAlgorithm in_algorithm)
    {
        return (SqlToCAlgorithm::CHAR_TO_INTEGER <= in_algorithm) &&
               (in_algorithm <= SqlToCAlgorithm::CHAR_TO_TIMESTAMP);
    }
};
}

void RegisterCharacterSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<CharacterFamily>(io_table);
}

}
}
