// The converters of binary and GUID sources, and of every value into a binary buffer.
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct BinaryAndGuidFamily {
    static constexpr bool Takes(TDWType, SqlToCAlgorithm in_algorithm)
    {
        return (SqlToCAlgorithm::BYTES_TO_BINARY <= in_algorithm) &&
               (in_algorithm <= SqlToCAlgorithm::IMAGE_TO_BINARY);
    }
};
}

void RegisterBinaryAndGuidSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<BinaryAndGuidFamily>(io_table);
}

}
}
