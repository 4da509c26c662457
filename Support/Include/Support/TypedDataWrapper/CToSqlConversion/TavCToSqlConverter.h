// The per-value C-to-SQL converter around one functor, the builder of a pair's converter, and
// the registration of a family's pairs into the builder table.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_TAVCTOSQLCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_TAVCTOSQLCONVERTER_H

#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"

#include <utility>

namespace Quarn {
namespace Support {

template <typename F>
class TavCToSqlConverter : public ICToSqlConverter {
public:
    explicit TavCToSqlConverter(const CToSqlBuildContext& in_context)
        : m_functor(in_context)
    {
    }

    /// NULL stays NULL. Otherwise the SQL value is sized for the value, the functor converts
    /// it, the converted length records what the value takes (or needs), a variable-length
    /// value shrinks to it, and the last posted outcome is returned to the caller.
    AutoPtr<ConversionResult> Convert(SqlCData& in_source, SqlData& io_target) override
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return AutoPtr<ConversionResult>();
        }
        io_target.SetNull(false);
        // A negative length is never a count of bytes to read past the value.
        const std::int64_t sourceLength = NormalizeLength(in_source.GetLength());
        const std::uint32_t size = ClampToSqlLength(m_functor.SizeFor(sourceLength));
        io_target.SetLength(size);
        std::int64_t targetLength = io_target.GetLength();
        SingleRowConversionListener listener;
        unsigned char* data = in_source.GetData();
        const void* source = (nullptr == data) ? nullptr : data + in_source.GetOffset();
        m_functor(source, sourceLength, io_target.GetBuffer(), targetLength, listener);
        const std::int64_t produced = NormalizeLength(targetLength);
        io_target.SetConvertedLength(static_cast<std::uint64_t>(produced));
        if (produced < static_cast<std::int64_t>(size))
            io_target.SetLength(static_cast<std::uint32_t>(produced));
        return listener.TakeResult();
    }

    F& GetFunctor() { return m_functor; }

private:
    F m_functor;
};

template <typename F>
AutoPtr<ICToSqlConverter> MakeCToSqlConverter(const SqlCTypeMetadata& in_source,
                                              const SqlTypeMetadata& in_target)
{
    return AutoPtr<ICToSqlConverter>(
        new TavCToSqlConverter<F>(CToSqlBuildContext{in_source, in_target}));
}

template <TDWType C, TDWType S>
struct TavCToSqlDefaultBuilder {
    static AutoPtr<ICToSqlConverter> Builder(const SqlCTypeMetadata& in_source,
                                             const SqlTypeMetadata& in_target)
    {
        return MakeCToSqlConverter<CToSqlFunctor<C, S>>(in_source, in_target);
    }
};

namespace CToSqlRegistration {
template <TDWType C, typename Filter, std::size_t... I>
void RegisterRow(CToSqlBuilderTable& io_table, std::index_sequence<I...>)
{
    (
        [&] {
            constexpr TDWType S = static_cast<TDWType>(TDW_SQL_CHAR + I);
            if constexpr (Filter::Takes(C, CToSqlAlgorithmOf(C, S)))
                io_table[C][S] = &TavCToSqlDefaultBuilder<C, S>::Builder;
        }(),
        ...);
}

template <typename Filter, std::size_t... I>
void RegisterRows(CToSqlBuilderTable& io_table, std::index_sequence<I...>)
{
    (RegisterRow<static_cast<TDWType>(I), Filter>(
         io_table, std::make_index_sequence<TDW_SQL_GUID - TDW_SQL_CHAR + 1>()),
     ...);
}
}

/// Writes the builder of every catalogued pair that the filter takes
/// (constexpr Filter::Takes(TDWType source, CToSqlAlgorithm)). A family registers its own
/// algorithms, so that no cell is written twice.
template <typename Filter>
void RegisterCToSqlFamily(CToSqlBuilderTable& io_table)
{
    CToSqlRegistration::RegisterRows<Filter>(io_table, std::make_index_sequence<TDW_C_GUID + 1>());
}

// Each family's registration, called by InitializeCToSqlConverterTable.
void RegisterCharacterSourceCToSqlConverters(CToSqlBuilderTable& io_table);
void RegisterBytesBitGuidCToSqlConverters(CToSqlBuilderTable& io_table);
void RegisterApproxSourceCToSqlConverters(CToSqlBuilderTable& io_table);
void RegisterDateTimeSourceCToSqlConverters(CToSqlBuilderTable& io_table);
void RegisterExactSourceCToSqlConverters(CToSqlBuilderTable& io_table);
void RegisterIntervalSourceCToSqlConverters(CToSqlBuilderTable& io_table);

}
}

#endif
