// The converters of application intervals.
#include "Support/TypedDataWrapper/CToSqlConversion/IntervalSourceAlgorithms.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

namespace {
struct IntervalSourceFamily
{
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return CToSqlAlgorithm::INTERVAL_TO_TEXT == in_algorithm;
    }
};

/// The limit of a field that is not the leading one.
std::uint64_t LaterFieldLimit(bool in_isYearMonth, int in_field)
{
    if (in_isYearMonth)
        return 12;
    return (IntervalFields::HOUR == in_field) ? 24 : 60;
}

void PostFieldOverflow(IConversionListener& in_listener)
{
    in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
}
}

IntervalFields::IntervalValue ReadCInterval(IntervalType in_kind, const void* in_source)
{
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(in_kind);
    const unsigned char* bytes = static_cast<const unsigned char*>(in_source);
    IntervalFields::IntervalValue value;
    std::int16_t sign = 0;
    std::memcpy(&sign, bytes + SqlIntervalStruct::SIGN_OFFSET, sizeof(sign));
    value.isNegative = (1 == sign);
    for (int f = kind.first; f <= kind.last; ++f)
    {
        std::uint32_t field = 0;
        std::memcpy(&field, bytes + SqlIntervalStruct::FIELDS_OFFSET + 4 * f, sizeof(field));
        value.field[f] = field;
    }
    if (kind.HasSeconds())
        std::memcpy(&value.fraction, bytes + SqlIntervalStruct::FIELDS_OFFSET + 16,
                    sizeof(value.fraction));
    return value;
}

void ConvertCIntervalToText(IntervalType in_kind, const void* in_source,
                            std::uint64_t in_leading, std::int16_t in_fraction, void* in_target,
                            std::int64_t& io_length, const EncodingType* in_wideEncoding,
                            IConversionListener& in_listener)
{
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(in_kind);
    IntervalFields::IntervalValue value = ReadCInterval(in_kind, in_source);
    bool isValid = (value.field[kind.first] < TDWSingleFieldInterval::LEADING_LIMIT)
        && (!kind.HasSeconds() || (value.fraction < 1000000000u));
    for (int f = kind.first + 1; f <= kind.last; ++f)
        isValid = isValid && (value.field[f] < LaterFieldLimit(kind.isYearMonth, f));
    if (!isValid)
    {
        PostFieldOverflow(in_listener);
        return;
    }
    if (static_cast<std::uint64_t>(IntervalFields::DigitCount(value.field[kind.first]))
        > in_leading)
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_LEADING_PRECISION());
        return;
    }
    if (kind.HasSeconds())
    {
        // The fraction counts units of the application's precision: outside 0 to 9 there is
        // no such unit.
        if ((in_fraction < 0) || (in_fraction > 9))
        {
            in_listener.Post(*ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
            return;
        }
        if (0 == in_fraction)
        {
            value.fraction = 0;
        }
        else if (value.fraction >= IntervalFields::PowerOfTen(in_fraction))
        {
            // Never rounded or cut: the digits stay zeros and the value is refused.
            in_listener.Post(*ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
            value.fraction = 0;
        }
    }
    std::string text;
    try
    {
        text = IntervalToOtherTypesConversion::FormatInterval(in_kind, value, in_leading,
                                                              in_fraction);
    }
    catch (const ErrorException&)
    {
        PostFieldOverflow(in_listener);
        return;
    }
    const std::int64_t unit = (nullptr == in_wideEncoding)
        ? 1
        : EncodingInfo::GetNumBytesInCodeUnit(*in_wideEncoding);
    const std::int64_t bytes = static_cast<std::int64_t>(text.size()) * unit;
    const std::int64_t capacity = NormalizeLength(io_length);
    if ((bytes > capacity) || (nullptr == in_target))
    {
        if (bytes > capacity)
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
        return;
    }
    if (nullptr == in_wideEncoding)
        std::memcpy(in_target, text.data(), text.size());
    else if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
                 text.data(), static_cast<int>(text.size()), in_target, ClampToInt(bytes),
                 *in_wideEncoding, false))
    {
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
        return;
    }
    io_length = bytes;
}

void RegisterIntervalSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<IntervalSourceFamily>(io_table);
}

}
}
