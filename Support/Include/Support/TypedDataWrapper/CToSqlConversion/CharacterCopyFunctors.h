// Application text into SQL text: copied when both sides share an encoding, else transcoded.
// The SQL length bounds the value by bytes: its characters times the most bytes one character
// takes in the column's encoding. Text beyond that bound is refused (22001), never cut.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CHARACTERCOPYFUNCTORS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CHARACTERCOPYFUNCTORS_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/IWStreamConverter.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"

#include <cstdint>

namespace Quarn {
namespace Support {

/// The byte bound of a text column and the capacity of the current value.
class CToSqlTextBound {
public:
    explicit CToSqlTextBound(const CToSqlBuildContext& in_context);

protected:
    /// in_bytes cut to the column's bound (0: unbounded) and to the signed range.
    std::int64_t Bound(std::uint64_t in_bytes) const;

    std::uint64_t m_maxBytes;
    std::int64_t m_capacity;
};

/// Copies text whose encoding both sides share; N is the code-unit size.
template <unsigned char N>
class CToSqlIdentEncodingFunctor : public CToSqlTextBound {
public:
    explicit CToSqlIdentEncodingFunctor(const CToSqlBuildContext& in_context);

    std::int64_t SizeFor(std::int64_t in_sourceLength)
    {
        m_capacity = Bound(static_cast<std::uint64_t>(in_sourceLength));
        return m_capacity;
    }

    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_capacity;
        StringTypesConversion::CharIdenticalHelper<N>(
            in_source, in_sourceLength, in_target, io_length, m_capacity, in_listener, false, true);
    }
};

/// Transcodes text into the column's encoding; keeps its stream converter between values.
class CToSqlDiffEncodingFunctor : public CToSqlTextBound {
public:
    explicit CToSqlDiffEncodingFunctor(const CToSqlBuildContext& in_context);

    /// The most bytes the value can take once transcoded, within the bound.
    std::int64_t SizeFor(std::int64_t in_sourceLength);

    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener);

    const IWStreamConverter* GetStreamConverter() const { return m_converter.Get(); }

private:
    EncodingType m_sourceEncoding;
    EncodingType m_targetEncoding;
    AutoPtr<IWStreamConverter> m_converter;
};

/// The converter of a text-to-text cell: the copy when both sides share an encoding, else the
/// transcoder.
AutoPtr<ICToSqlConverter> CToSqlIdentCharCvtBuilder(const SqlCTypeMetadata& in_source,
                                                    const SqlTypeMetadata& in_target);

}
}

#endif
