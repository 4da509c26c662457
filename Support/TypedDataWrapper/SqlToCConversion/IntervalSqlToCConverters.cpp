// The converters of interval sources (their binary images excepted), and of text read as an
// interval.
#include "Support/TypedDataWrapper/SqlToCConversion/IntervalSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct IntervalFamily {
    static constexpr bool Takes(TDWType, SqlToCAlgorithm in_algorithm)
    {
        return (SqlToCAlgorithm::CHAR_TO_INTERVAL <= in_algorithm) &&
               (in_algorithm <= SqlToCAlgorithm::INTERVAL_TO_NUMERIC);
    }
};
}

void RegisterIntervalSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<IntervalFamily>(io_table);
}

}
}
