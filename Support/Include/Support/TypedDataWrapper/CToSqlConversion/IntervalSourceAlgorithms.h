// Application intervals (SQL_INTERVAL_STRUCT) into text: the body of an interval literal, the
// fetch side's text, written whole or not at all and without a terminator. The bound C type
// alone decides which fields are read; the structure's own type is not looked at.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_INTERVALSOURCEALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_INTERVALSOURCEALGORITHMS_H

#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

namespace Quarn {
namespace Support {

class IConversionListener;

/// The fields of an application interval of kind in_kind; negative only with sign 1.
IntervalFields::IntervalValue ReadCInterval(IntervalType in_kind, const void* in_source);

/// The text of an application interval of kind in_kind, with leading precision in_leading and
/// fractional precision in_fraction (the application's), into a narrow target, or a wide one
/// of in_wideEncoding. io_length: the capacity in bytes in, the bytes written out. A field
/// beyond its limits, a leading field with more digits than in_leading or a precision
/// outside 0 to 9 posts 22015 and writes nothing; a fraction with more digits than
/// in_fraction posts 22015 and is written as zeros; a text that does not fit posts 22001.
void ConvertCIntervalToText(IntervalType in_kind, const void* in_source,
                            std::uint64_t in_leading, std::int16_t in_fraction, void* in_target,
                            std::int64_t& io_length, const EncodingType* in_wideEncoding,
                            IConversionListener& in_listener);

template <TDWType C, TDWType S>
class CToSqlAlgorithmImpl<CToSqlAlgorithm::INTERVAL_TO_TEXT, C, S>
    : public CToSqlEncodedTextTarget<C>
{
public:
    explicit CToSqlAlgorithmImpl(const CToSqlBuildContext& in_context) :
        CToSqlEncodedTextTarget<C>(in_context),
        m_leading(in_context.source.GetLengthOrIntervalPrecision()),
        m_fraction(in_context.source.GetPrecision())
    {
    }

    void operator()(const void* in_source, std::int64_t, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = this->m_capacity;
        ConvertCIntervalToText(IntervalFields::KindOfCType(C), in_source, m_leading, m_fraction,
                               in_target, io_length,
                               IsWideCharSqlType(S) ? &this->m_encoding : nullptr, in_listener);
    }

private:
    std::uint64_t m_leading;
    std::int16_t m_fraction;
};

}
}

#endif
