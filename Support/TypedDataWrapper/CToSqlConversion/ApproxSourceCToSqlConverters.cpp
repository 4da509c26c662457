// The converters of application floats and doubles into values other than text.
#include "Support/TypedDataWrapper/CToSqlConversion/ApproxSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

namespace Quarn {
namespace Support {

namespace {
// Takes the algorithms from APPROX_TO_TEXT through APPROX_TO_INTERVAL. The choice rests on the
// order of CToSqlAlgorithm: an enumerator added between the two joins this family without a change
// here.
struct ApproxSourceCToSqlFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::APPROX_TO_TEXT <= in_algorithm) &&
               (in_algorithm <= CToSqlAlgorithm::APPROX_TO_INTERVAL);
    }
};
}

void RegisterApproxSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<ApproxSourceCToSqlFamily>(io_table);
}

}
}
