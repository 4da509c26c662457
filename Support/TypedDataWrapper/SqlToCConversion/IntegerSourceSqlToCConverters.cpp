// The converters of the integer sources (their binary images excepted).
#include "Support/TypedDataWrapper/SqlToCConversion/IntegerSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct IntegerSourceFamily {
    static constexpr bool Takes(TDWType in_source, SqlToCAlgorithm in_algorithm)
    {
        // REFUSE_MULTI_INTERVAL lies outside the INT_ range test and is shared with the
        // approximate sources, so it is named separately and the source type decides which family
        // takes it. New integer algorithms must sit between the two range ends.
        return IsIntegerSqlType(in_source) &&
               (((SqlToCAlgorithm::INT_TO_CHAR <= in_algorithm) &&
                 (in_algorithm <= SqlToCAlgorithm::INT_TO_SINGLE_INTERVAL)) ||
                (SqlToCAlgorithm::REFUSE_MULTI_INTERVAL == in_algorithm));
    }
};
}

void RegisterIntegerSourceSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<IntegerSourceFamily>(io_table);
}

}
}
