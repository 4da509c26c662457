// The converters of same-representation pairs and of binary, bit and GUID values.
#include "Support/TypedDataWrapper/CToSqlConversion/BytesBitGuidAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

namespace Quarn {
namespace Support {

namespace {
// COPY is tested on its own beside the range from BINARY_TO_BYTES to GUID_TO_WCHAR, both ends
// included. The C type is ignored, so the algorithm alone decides whether this family takes a
// pair.
struct BytesBitGuidFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::COPY == in_algorithm) ||
               ((CToSqlAlgorithm::BINARY_TO_BYTES <= in_algorithm) &&
                (in_algorithm <= CToSqlAlgorithm::GUID_TO_WCHAR));
    }
};
}

void RegisterBytesBitGuidCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<BytesBitGuidFamily>(io_table);
}

}
}
