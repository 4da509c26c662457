// The per-value SQL-to-C converter around one functor, the builder of a pair's converter, and
// the registration of a family's pairs into the builder table.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_TAVSQLTOCCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_TAVSQLTOCCONVERTER_H

#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"

#include <utility>

namespace Quarn {
namespace Support {

template <typename F>
class TavSqlToCConverter : public ISqlToCConverter {
public:
    TavSqlToCConverter(F&& in_functor, std::int64_t in_capacity)
        : m_functor(std::move(in_functor)),
          m_capacity(in_capacity)
    {
        m_convertBytes = &ConvertBytesOf;
    }

    /// NULL marks the target NULL; otherwise the functor converts the value, the target gets
    /// the reported length, and the last posted outcome is returned to the caller.
    AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) override
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return AutoPtr<ConversionResult>();
        }
        return ConvertValue(in_source.GetBuffer(), static_cast<std::int64_t>(in_source.GetLength()),
                            io_target);
    }

    F& GetFunctor() { return m_functor; }
    std::int64_t GetCapacity() const { return m_capacity; }

private:
    static bool ConvertBytesOf(ISqlToCConverter& io_converter, const unsigned char* in_bytes,
                               std::int64_t in_length, SqlCData& io_target,
                               AutoPtr<ConversionResult>& out_result)
    {
        SingleRowConversionListener listener;
        static_cast<TavSqlToCConverter&>(io_converter)
            .ConvertInto(in_bytes, in_length, io_target, listener);
        // Handed over in place: a move of the holder is a call of its own where the functor
        // is large, and every value pays it.
        out_result.Attach(listener.TakeResult().Detach());
        return true;
    }

    AutoPtr<ConversionResult> ConvertValue(const unsigned char* in_bytes, std::int64_t in_length,
                                           SqlCData& io_target)
    {
        SingleRowConversionListener listener;
        ConvertInto(in_bytes, in_length, io_target, listener);
        return listener.TakeResult();
    }

    // The functor's conversion of the bytes into io_target; what it posted stays in
    // io_listener.
    void ConvertInto(const unsigned char* in_bytes, std::int64_t in_length, SqlCData& io_target,
                     SingleRowConversionListener& io_listener)
    {
        io_target.SetNull(false);
        std::int64_t targetLength = m_capacity;
        unsigned char* data = io_target.GetData();
        void* target = (nullptr == data) ? nullptr : data + io_target.GetOffset();
        m_functor(in_bytes, in_length, target, targetLength, io_listener);
        io_target.SetConvertedLength(targetLength);
    }

    F m_functor;
    std::int64_t m_capacity;
};

/// The capacity a converter fixes when it is built.
std::int64_t SqlToCCapacity(const SqlCTypeMetadata& in_target);

/// The context a builder hands the functor.
SqlToCBuildContext MakeSqlToCBuildContext(const SqlTypeMetadata& in_source,
                                          const SqlCTypeMetadata& in_target);

template <typename F>
AutoPtr<ISqlToCConverter> MakeSqlToCConverter(const SqlToCBuildContext& in_context)
{
    return AutoPtr<ISqlToCConverter>(new TavSqlToCConverter<F>(F(in_context), in_context.capacity));
}

template <TDWType S, TDWType T>
struct TavSqlToCDefaultBuilder {
    static AutoPtr<ISqlToCConverter> Builder(const SqlTypeMetadata& in_source,
                                             const SqlCTypeMetadata& in_target)
    {
        return MakeSqlToCConverter<SqlToCFunctor<S, T>>(
            MakeSqlToCBuildContext(in_source, in_target));
    }
};

namespace SqlToCRegistration {
template <TDWType S, typename Filter, std::size_t... I>
void RegisterRow(SqlToCBuilderTable& io_table, std::index_sequence<I...>)
{
    (
        [&] {
            constexpr TDWType T = static_cast<TDWType>(I);
            if constexpr (Filter::Takes(S, SqlToCAlgorithmOf(S, T)))
                io_table[S][T] = &TavSqlToCDefaultBuilder<S, T>::Builder;
        }(),
        ...);
}

template <typename Filter, std::size_t... I>
void RegisterRows(SqlToCBuilderTable& io_table, std::index_sequence<I...>)
{
    (RegisterRow<static_cast<TDWType>(TDW_SQL_CHAR + I), Filter>(
         io_table, std::make_index_sequence<TDW_C_GUID + 1>()),
     ...);
}
}

/// Writes the builder of every catalogued pair that the filter takes
/// (constexpr Filter::Takes(TDWType source, SqlToCAlgorithm)). A family registers its own algorithms, so that
/// no cell is written twice.
template <typename Filter>
void RegisterSqlToCFamily(SqlToCBuilderTable& io_table)
{
    SqlToCRegistration::RegisterRows<Filter>(
        io_table, std::make_index_sequence<TDW_SQL_GUID - TDW_SQL_CHAR + 1>());
}

// Each family's registration, called by InitializeSqlToCConverterTable.
void RegisterBinaryAndGuidSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterCharacterSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterNumberSourceSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterIntegerSourceSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterDateTimeSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterApproxSourceSqlToCConverters(SqlToCBuilderTable& io_table);
void RegisterIntervalSqlToCConverters(SqlToCBuilderTable& io_table);

}
}

#endif
