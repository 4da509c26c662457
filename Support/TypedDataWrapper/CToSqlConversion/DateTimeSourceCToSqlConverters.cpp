// The converters of application dates, times and timestamps other than the plain date copy.
#include "Support/TypedDataWrapper/CToSqlConversion/DateTimeSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"

namespace Quarn {
namespace Support {

namespace {
struct DateTimeSourceFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::DATETIME_TO_TEXT == in_algorithm) ||
               (CToSqlAlgorithm::DATETIME_TO_DATETIME == in_algorithm);
    }
};
}

void RegisterDateTimeSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<DateTimeSourceFamily>(io_table);
}

}
}
