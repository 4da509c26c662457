// The builders of the SQL-to-SQL table and the registration of a family's cells: each family
// names the class of a cell through SqlToSqlClassOf<family, source, target>::Type, and its
// registration writes SqlToSqlBuilder<class> into every cell the catalogue gives the family.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLREGISTRATION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLREGISTRATION_H

#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlCatalogue.h"

#include <utility>

namespace Quarn {
namespace Support {

/// The class of one cell; specialised by each family for its cells.
template <SqlToSqlFamily F, TDWType S, TDWType T>
struct SqlToSqlClassOf;

/// Ignores the metadata: converters read what they need from the target at Convert time.
template <typename Cvt>
AutoPtr<ISqlToSqlConverter> SqlToSqlBuilder(const SqlTypeMetadata&, const SqlTypeMetadata&)
{
    return AutoPtr<ISqlToSqlConverter>(new Cvt());
}

namespace SqlToSqlRegistration {
template <SqlToSqlFamily F, TDWType S, std::size_t... I>
void RegisterRow(SqlToSqlBuilderTable& io_table, std::index_sequence<I...>)
{
    (
        [&] {
            constexpr TDWType T = static_cast<TDWType>(TDW_SQL_CHAR + I);
            if constexpr (F == SqlToSqlFamilyOf(S, T))
                io_table[S][T] = &SqlToSqlBuilder<typename SqlToSqlClassOf<F, S, T>::Type>;
        }(),
        ...);
}

template <SqlToSqlFamily F, std::size_t... I>
void RegisterRows(SqlToSqlBuilderTable& io_table, std::index_sequence<I...>)
{
    (RegisterRow<F, static_cast<TDWType>(TDW_SQL_CHAR + I)>(
         io_table, std::make_index_sequence<TDW_SQL_GUID - TDW_SQL_CHAR + 1>()),
     ...);
}
}

/// Writes the builder of every cell of the family.
template <SqlToSqlFamily F>
void RegisterSqlToSqlFamily(SqlToSqlBuilderTable& io_table)
{
    SqlToSqlRegistration::RegisterRows<F>(
        io_table, std::make_index_sequence<TDW_SQL_GUID - TDW_SQL_CHAR + 1>());
}

// Each translation unit's registration, called by InitializeSqlToSqlConverterTable.
void RegisterNumberSqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterTextTargetSqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterBitBinarySqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterNumberIntervalSqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterTextSourceSqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterDateTimeSqlToSqlConverters(SqlToSqlBuilderTable& io_table);
void RegisterIntervalSqlToSqlConverters(SqlToSqlBuilderTable& io_table);

}
}

#endif
