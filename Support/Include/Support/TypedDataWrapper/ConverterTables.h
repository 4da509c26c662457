// The builder tables of the converter registry: one cell per (source, target) TDWType pair,
// holding the function that makes the converter of that pair, or null when there is none.
// Each converter family fills its own table through its initialiser.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERTERTABLES_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CONVERTERTABLES_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/TDWType.h"

namespace Quarn {
namespace Support {

class SqlCTypeMetadata;
class SqlTypeMetadata;

typedef AutoPtr<ISqlToCConverter> (*SqlToCConverterBuilder)(const SqlTypeMetadata& in_source,
                                                            const SqlCTypeMetadata& in_target);
typedef AutoPtr<ISqlToSqlConverter> (*SqlToSqlConverterBuilder)(const SqlTypeMetadata& in_source,
                                                                const SqlTypeMetadata& in_target);
typedef AutoPtr<ICToSqlConverter> (*CToSqlConverterBuilder)(const SqlCTypeMetadata& in_source,
                                                            const SqlTypeMetadata& in_target);

/// Row = source TDWType, column = target TDWType.
typedef SqlToCConverterBuilder SqlToCBuilderTable[TDW_TYPE_COUNT][TDW_TYPE_COUNT];
typedef SqlToSqlConverterBuilder SqlToSqlBuilderTable[TDW_TYPE_COUNT][TDW_TYPE_COUNT];
typedef CToSqlConverterBuilder CToSqlBuilderTable[TDW_TYPE_COUNT][TDW_TYPE_COUNT];

/// Each writes the builder of every pair its converters support into a table that is all null
/// on entry, and touches no other cell.
void InitializeSqlToCConverterTable(SqlToCBuilderTable& io_table);
void InitializeSqlToSqlConverterTable(SqlToSqlBuilderTable& io_table);
void InitializeCToSqlConverterTable(CToSqlBuilderTable& io_table);

}
}

#endif
