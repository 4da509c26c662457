// The converters of the REAL, FLOAT and DOUBLE sources (their binary images excepted).
#include "Support/TypedDataWrapper/SqlToCConversion/ApproxSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct ApproxSourceFamily {
    static constexpr bool Takes(TDWType in_source, SqlToCAlgorithm in_algorithm)
    {
        // The source test matters because the integer family also claims REFUSE_MULTI_INTERVAL; it
        // keeps the two apart. The range test relies on the enumerators from APPROX_TO_CHAR to
        // APPROX_TO_SINGLE_INTERVAL staying together, so a new one belongs between them.
        return IsApproxSqlType(in_source) &&
               (((SqlToCAlgorithm::APPROX_TO_CHAR <= in_algorithm) &&
                 (in_algorithm <= SqlToCAlgorithm::APPROX_TO_SINGLE_INTERVAL)) ||
                (SqlToCAlgorithm::REFUSE_MULTI_INTERVAL == in_algorithm));
    }
};
}

void RegisterApproxSourceSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<ApproxSourceFamily>(io_table);
}

}
}
