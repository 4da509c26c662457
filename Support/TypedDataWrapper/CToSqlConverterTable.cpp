#include "Support/TypedDataWrapper/ConverterTables.h"

namespace Quarn {
namespace Support {

void InitializeCToSqlConverterTable(CToSqlBuilderTable&)
{
    // No C-to-SQL converter is registered yet: every pair answers "not supported".
}

}
}
