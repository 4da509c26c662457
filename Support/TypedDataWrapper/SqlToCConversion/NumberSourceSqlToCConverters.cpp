// The converters of BIT, NUMERIC and DECIMAL sources (their binary images excepted).
#include "Support/TypedDataWrapper/SqlToCConversion/NumberSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct NumberSourceFamily {
    static constexpr bool Takes(TDWType in_source, SqlToCAlgorithm in_algorithm)
    {
        // The family is a contiguous range of SqlToCAlgorithm, so the order of the enumerators
        // matters: one inserted between BIT_TO_CHAR and REFUSE_MULTI_INTERVAL is taken in for
        // these sources, one placed outside the range is not.
        return ((TDW_SQL_BIT == in_source) || IsExactSqlType(in_source)) &&
               (SqlToCAlgorithm::BIT_TO_CHAR <= in_algorithm) &&
               (in_algorithm <= SqlToCAlgorithm::REFUSE_MULTI_INTERVAL);
    }
};
}

void RegisterNumberSourceSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<NumberSourceFamily>(io_table);
}

}
}
