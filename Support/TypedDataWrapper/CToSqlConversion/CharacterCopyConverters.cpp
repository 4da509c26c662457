/*
 * Builds the converters that carry application text into character columns, choosing by encoding
 * between a plain functor and a converting one. Both take their capacity from the same bound: the
 * bytes the column's length can need, or the source's size if that is smaller. The converting
 * functor hands its stored capacity to the conversion as the size of the target, so the buffer
 * must be at least as large as the last sizing said.
 */
#include "Support/TypedDataWrapper/CToSqlConversion/CharacterCopyFunctors.h"

#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>

namespace Quarn {
namespace Support {

CToSqlTextBound::CToSqlTextBound(const CToSqlBuildContext& in_context)
    : m_maxBytes(
          SaturatingProduct(in_context.target.GetLengthOrIntervalPrecision(),
                            EncodingInfo::GetMaxBytesInCodePoint(in_context.target.GetEncoding()))),
      m_capacity(0)
{
}

std::int64_t CToSqlTextBound::Bound(std::uint64_t in_bytes) const
{
    // A bound of 40 bytes turns 100 into 40 and leaves 25 alone. A bound of 0 means the column
    // states no length, and then the source's size stands.
    return ToSignedLength(((0 != m_maxBytes) && (m_maxBytes < in_bytes)) ? m_maxBytes : in_bytes);
}

template <unsigned char N>
CToSqlIdentEncodingFunctor<N>::CToSqlIdentEncodingFunctor(const CToSqlBuildContext& in_context)
    : CToSqlTextBound(in_context)
{
    m_capacity = Bound(in_context.source.GetOctetLength());
}

CToSqlDiffEncodingFunctor::CToSqlDiffEncodingFunctor(const CToSqlBuildContext& in_context)
    : CToSqlTextBound(in_context),
      m_sourceEncoding(in_context.source.GetEncoding()),
      m_targetEncoding(in_context.target.GetEncoding())
{
    // The octet length is unsigned while SizeFor takes a signed length, so it is capped before the
    // cast.
    SizeFor(static_cast<std::int64_t>(
        std::min<std::uint64_t>(in_context.source.GetOctetLength(), INT64_MAX)));
}

// Stores the new capacity as well as returning it; the next operator() call works with it.
std::int64_t CToSqlDiffEncodingFunctor::SizeFor(std::int64_t in_sourceLength)
{
    m_capacity = Bound(EncodingInfo::GetMaxBytesAfterConversion(
        static_cast<std::size_t>(in_sourceLength), m_sourceEncoding, m_targetEncoding));
    return m_capacity;
}

void CToSqlDiffEncodingFunctor::operator()(const void* in_source, std::int64_t in_sourceLength,
                                           void* in_target, std::int64_t& io_length,
                                           IConversionListener& in_listener)
{
    // The incoming io_length is not read: m_capacity alone limits what is written.
    io_length = m_capacity;
    std::int64_t written = 0;
    std::int64_t needed = 0;
    StringTypesConversion::ConvertCharHelper(in_source, in_sourceLength, m_sourceEncoding,
                                             in_target, m_capacity, m_targetEncoding, &written,
                                             &needed, false, true, m_converter, in_listener);
    // After a refusal nothing counts as written: the SQL value ends empty.
    io_length = needed;
}

AutoPtr<ICToSqlConverter> CToSqlIdentCharCvtBuilder(const SqlCTypeMetadata& in_source,
                                                    const SqlTypeMetadata& in_target)
{
    if (in_source.GetEncoding() != in_target.GetEncoding())
        return MakeCToSqlConverter<CToSqlDiffEncodingFunctor>(in_source, in_target);
    // Encodings are equal from here on, so only the code unit's size matters; any size other than
    // 1 or 2 takes the four-byte functor.
    switch (EncodingInfo::GetNumBytesInCodeUnit(in_target.GetEncoding()))
    {
    case 1:
        return MakeCToSqlConverter<CToSqlIdentEncodingFunctor<1>>(in_source, in_target);
    case 2:
        return MakeCToSqlConverter<CToSqlIdentEncodingFunctor<2>>(in_source, in_target);
    default:
        return MakeCToSqlConverter<CToSqlIdentEncodingFunctor<4>>(in_source, in_target);
    }
}

}
}
