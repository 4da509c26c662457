// The converters of application integers and NUMERIC structures other than the plain copies,
// and of singles widened into FLOAT and DOUBLE.
#include "Support/TypedDataWrapper/CToSqlConversion/ExactSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct ExactSourceFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::EXACT_TO_TEXT <= in_algorithm) &&
               (in_algorithm <= CToSqlAlgorithm::NUMERIC_TO_BIT);
    }
};
}

void RegisterExactSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<ExactSourceFamily>(io_table);
}

}
}
