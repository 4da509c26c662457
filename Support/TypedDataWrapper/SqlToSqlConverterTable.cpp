/*
 * Fills the given table with SQL-to-SQL converter builders by handing it to one registration
 * function per type family in turn; the table itself stays with the caller.
 */
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlRegistration.h"

namespace Quarn {
namespace Support {

void InitializeSqlToSqlConverterTable(SqlToSqlBuilderTable& io_table)
{
    RegisterNumberSqlToSqlConverters(io_table);
    RegisterTextTargetSqlToSqlConverters(io_table);
    RegisterBitBinarySqlToSqlConverters(io_table);
    RegisterNumberIntervalSqlToSqlConverters(io_table);
    RegisterTextSourceSqlToSqlConverters(io_table);
    RegisterDateTimeSqlToSqlConverters(io_table);
    RegisterIntervalSqlToSqlConverters(io_table);
}

}
}
