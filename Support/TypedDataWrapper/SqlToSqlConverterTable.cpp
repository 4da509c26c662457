#include "Support/TypedDataWrapper/ConverterTables.h"

namespace Quarn {
namespace Support {

void InitializeSqlToSqlConverterTable(SqlToSqlBuilderTable&)
{
    // No SQL-to-SQL converter is registered yet: every pair answers "not supported".
}

}
}
