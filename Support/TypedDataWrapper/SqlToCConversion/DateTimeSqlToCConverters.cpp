// The converters of the DATE, TIME and TIMESTAMP sources (their binary images excepted).
#include "Support/TypedDataWrapper/SqlToCConversion/DateTimeSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct DateTimeFamily {
    static constexpr bool Takes(TDWType, SqlToCAlgorithm in_algorithm)
    {
        return (SqlToCAlgorithm::DATETIME_TO_CHAR <= in_algorithm) &&
               (in_algorithm <= SqlToCAlgorithm::DATETIME_TO_TIMESTAMP);
    }
};
}

void RegisterDateTimeSqlToCConverters(SqlToCBuilderTable& io_table)
{
    RegisterSqlToCFamily<DateTimeFamily>(io_table);
}

}
}
