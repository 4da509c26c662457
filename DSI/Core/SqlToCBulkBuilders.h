// The column-wise builders: which pairs convert column-wise, one builder template that wraps
// the pair's conversion functor (the very one the row-by-row converter holds) in the bulk
// converter, and the registration of a family of source rows.
#ifndef QUARN_DSI_CORE_SQLTOCBULKBUILDERS_H
#define QUARN_DSI_CORE_SQLTOCBULKBUILDERS_H

#include "DSI/DSISqlToCBulkConverterFactory.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

#include <utility>

namespace Quarn {
namespace DSI {
namespace Impl {

/// The pairs that convert column-wise: those that convert row by row, but for C LONG from
/// CHAR, NUMERIC and DECIMAL, which have no column-wise member.
constexpr bool IsSqlToCBulkSupported(Support::TDWType in_source, Support::TDWType in_target)
{
    using namespace Support;
    return IsSqlToCSupported(in_source, in_target) &&
           !((TDW_C_LONG == in_target) &&
             ((TDW_SQL_CHAR == in_source) || IsExactSqlType(in_source)));
}

constexpr bool IsCharToCharPair(Support::TDWType in_source, Support::TDWType in_target)
{
    using namespace Support;
    return IsCharSqlType(in_source) && ((TDW_C_CHAR == in_target) || (TDW_C_WCHAR == in_target));
}

/// The size of the C type in_target when it is of fixed size, whose bound length ODBC ignores,
/// else SQLTOC_BULK_NO_FIXED_CAPACITY. A buffer bound as SQL_C_DEFAULT has the size
/// of the type it stands for, as row by row.
std::int64_t SqlToCBulkFixedCapacity(IConnection& in_connection,
                                     const Support::SqlCTypeMetadata& in_cType,
                                     Support::TDWType in_target);

template <typename F>
Support::AutoPtr<Support::ISqlToCBulkConverter>
MakeSqlToCBulkConverter(const Support::SqlToCBuildContext& in_context,
                        std::int64_t in_fixedCapacity)
{
    return Support::AutoPtr<Support::ISqlToCBulkConverter>(
        new Support::SqlToCBulkConverter<F>(F(in_context), in_fixedCapacity));
}

/// The builder of a pair whose functor is fixed by the pair.
template <Support::TDWType S, Support::TDWType T>
struct SqlToCBulkBuilderFuncGenerator {
    static_assert(Support::SqlToCAlgorithm::NONE != Support::SqlToCAlgorithmOf(S, T),
                  "a column-wise pair needs its row-by-row functor");

    static Support::AutoPtr<Support::ISqlToCBulkConverter>
    Builder(IConnection& in_connection, const Support::SqlTypeMetadata& in_sqlType,
            const Support::SqlCTypeMetadata& in_cType)
    {
        return MakeSqlToCBulkConverter<Support::SqlToCFunctor<S, T>>(
            Support::MakeSqlToCBuildContext(in_sqlType, in_cType),
            SqlToCBulkFixedCapacity(in_connection, in_cType, T));
    }
};

/// The builder of the character-to-character cells: the identity copy when the two encodings
/// match, else the transcoder.
Support::AutoPtr<Support::ISqlToCBulkConverter>
SqlToCBulkCharToCharBuilder(IConnection& in_connection, const Support::SqlTypeMetadata& in_sqlType,
                            const Support::SqlCTypeMetadata& in_cType);

template <Support::TDWType S, std::size_t... I>
void RegisterBulkRow(SqlToCBulkBuilderTable& io_table, std::index_sequence<I...>)
{
    (
        [&] {
            constexpr Support::TDWType T = static_cast<Support::TDWType>(I);
            if constexpr (IsCharToCharPair(S, T))
                io_table[S][T] = &SqlToCBulkCharToCharBuilder;
            else if constexpr (IsSqlToCBulkSupported(S, T))
                io_table[S][T] = &SqlToCBulkBuilderFuncGenerator<S, T>::Builder;
        }(),
        ...);
}

/// Writes the builders of the source rows from FIRST to LAST.
template <Support::TDWType FIRST, Support::TDWType LAST, std::size_t... R>
void RegisterBulkRows(SqlToCBulkBuilderTable& io_table, std::index_sequence<R...>)
{
    (RegisterBulkRow<static_cast<Support::TDWType>(FIRST + R)>(
         io_table, std::make_index_sequence<Support::TDW_C_GUID + 1>()),
     ...);
}

template <Support::TDWType FIRST, Support::TDWType LAST>
void RegisterBulkRows(SqlToCBulkBuilderTable& io_table)
{
    RegisterBulkRows<FIRST, LAST>(io_table, std::make_index_sequence<LAST - FIRST + 1>());
}

// Each source family's rows, in a translation unit of its own.
void RegisterCharacterBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterIntervalBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterBinaryGuidBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterNumberBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterSmallIntegerBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterLargeIntegerBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterApproxBulkBuilders(SqlToCBulkBuilderTable& io_table);
void RegisterDateTimeBulkBuilders(SqlToCBulkBuilderTable& io_table);

}
}
}

#endif
