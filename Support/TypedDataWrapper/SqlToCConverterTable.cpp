#include "Support/TypedDataWrapper/ConverterTables.h"

namespace Quarn {
namespace Support {

void InitializeSqlToCConverterTable(SqlToCBuilderTable&)
{
    // No SQL-to-C converter is registered yet: every pair answers "not supported".
}

}
}
