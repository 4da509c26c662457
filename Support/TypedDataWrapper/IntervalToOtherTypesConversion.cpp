#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/NumberConversionExceptions.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "TypedDataWrapper/ConversionHelpers.h"

#include <cstring>

namespace Quarn {
namespace Support {

using namespace IntervalFields;

namespace {

/// The index of a field in the structure's union: year 0, month 1; day 0 ... second 3.
std::size_t StructIndex(int in_field)
{
    return static_cast<std::size_t>(in_field);
}

constexpr std::size_t FRACTION_INDEX = 4;

/// The leading area: room for in_leadingPrecision + 1 characters; a precision past any
/// 32-bit field's digits gets no larger area than zero padding can use.
constexpr std::uint64_t MAX_LEADING_AREA = 100;

}

IntervalValue IntervalToOtherTypesConversion::ReadHolder(IntervalType in_kind,
                                                         const void* in_holder)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    const unsigned char* bytes = static_cast<const unsigned char*>(in_holder);
    IntervalValue value;
    std::size_t offset = 0;
    for (int f = kind.first; f <= kind.last; ++f, offset += 4)
    {
        std::uint32_t field = 0;
        std::memcpy(&field, bytes + offset, sizeof(field));
        value.field[f] = field;
    }
    if (kind.HasSeconds())
    {
        std::memcpy(&value.fraction, bytes + offset, sizeof(value.fraction));
        offset += 4;
    }
    value.isNegative = (0 != bytes[offset]);
    return value;
}

void IntervalToOtherTypesConversion::WriteCInterval(IntervalType in_kind,
                                                    const IntervalValue& in_value, void* out_target)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    SqlIntervalStruct::Start(out_target, static_cast<std::uint32_t>(CodeOf(in_kind)),
                             in_value.isNegative);
    for (int f = kind.first; f <= kind.last; ++f)
    {
        SqlIntervalStruct::SetField(out_target, StructIndex(f),
                                    static_cast<std::uint32_t>(in_value.field[f]));
    }
    if (kind.HasSeconds())
        SqlIntervalStruct::SetField(out_target, FRACTION_INDEX, in_value.fraction);
}

std::string IntervalToOtherTypesConversion::FormatInterval(IntervalType in_kind,
                                                           const IntervalValue& in_value,
                                                           std::uint64_t in_leadingPrecision,
                                                           std::int16_t in_fractionalPrecision)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    const std::uint64_t leading = in_value.field[kind.first];
    if (leading > UINT32_MAX)
        ThrowFieldTooLong();
    const std::uint64_t area =
        ((in_leadingPrecision < MAX_LEADING_AREA) ? in_leadingPrecision : MAX_LEADING_AREA) + 2;
    char leadingText[MAX_LEADING_AREA + 2];
    std::string text = ConversionUtilities::GetLeadingIntervalField(
        static_cast<std::uint32_t>(leading), in_value.isNegative, in_leadingPrecision, leadingText,
        static_cast<std::uint16_t>(area));
    for (int f = kind.first + 1; f <= kind.last; ++f)
    {
        const std::uint64_t field = in_value.field[f];
        if (field >= 100)
            ThrowFieldTooLong();
        text += kind.isYearMonth ? '-' : ((HOUR == f) ? ' ' : ':');
        text += static_cast<char>('0' + field / 10);
        text += static_cast<char>('0' + field % 10);
    }
    if (kind.HasSeconds() && (in_fractionalPrecision > 0))
    {
        const int digits = (in_fractionalPrecision > 9) ? 9 : in_fractionalPrecision;
        if (in_value.fraction >= PowerOfTen(digits))
            ThrowFieldTooLong();
        text += '.';
        std::uint32_t fraction = in_value.fraction;
        const std::size_t start = text.size();
        text.append(static_cast<std::size_t>(digits), '0');
        for (std::size_t i = text.size(); i > start; fraction /= 10)
            text[--i] = static_cast<char>('0' + fraction % 10);
    }
    return text;
}

namespace {

/// Whether a precision describes a fraction this code can write.
bool FractionalPrecisionUsable(const IntervalDescriptor& in_kind, std::int16_t in_precision,
                               IConversionListener& in_listener)
{
    if (!in_kind.HasSeconds() || ((0 <= in_precision) && (in_precision <= 9)))
        return true;
    in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
    return false;
}

/// How many characters of in_text may be written into in_units code units with a terminator,
/// or -1 when the text is refused. Only fraction digits may be cut (a cut that would end at
/// the point takes the point too): every other digit is whole or refused.
std::int64_t CharactersToWrite(const std::string& in_text, std::int64_t in_units)
{
    const std::int64_t length = static_cast<std::int64_t>(in_text.size());
    if (length < in_units)
        return length;
    const std::string::size_type point = in_text.find('.');
    if ((std::string::npos == point) || (static_cast<std::int64_t>(point) >= in_units))
        return -1;
    const std::int64_t count = in_units - 1;
    return ('.' == in_text[static_cast<std::size_t>(count - 1)]) ? count - 1 : count;
}

/// Formats the text and decides how much of it goes into io_length bytes of in_unit-byte
/// code units: the count of characters to write before a terminator, or -1 when the text is
/// refused (22003). Posts the outcome and sets io_length to the bytes of the whole text, also
/// when it was cut, so that the application sees that it was.
std::int64_t FitText(IntervalType in_kind, const IntervalValue& in_value,
                     std::uint64_t in_leadingPrecision, std::int16_t in_fractionalPrecision,
                     std::int64_t in_unit, std::string& out_text, std::int64_t& io_length,
                     IConversionListener& in_listener)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    if (!FractionalPrecisionUsable(kind, in_fractionalPrecision, in_listener))
        return -1;
    // The text is never longer than a few dozen characters, whatever the buffer's size.
    out_text = IntervalToOtherTypesConversion::FormatInterval(
        in_kind, in_value, in_leadingPrecision, in_fractionalPrecision);
    const std::int64_t length = static_cast<std::int64_t>(out_text.size());
    const std::int64_t count = CharactersToWrite(out_text, io_length / in_unit);
    io_length = length * in_unit;
    if (count < 0)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return -1;
    }
    if (count < length)
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
    return count;
}

}

void IntervalToOtherTypesConversion::ConvertToChar(IntervalType in_kind,
                                                   const IntervalValue& in_value,
                                                   std::uint64_t in_leadingPrecision,
                                                   std::int16_t in_fractionalPrecision,
                                                   void* in_target, std::int64_t& io_length,
                                                   IConversionListener& in_listener)
{
    std::string text;
    const std::int64_t count = FitText(in_kind, in_value, in_leadingPrecision,
                                       in_fractionalPrecision, 1, text, io_length, in_listener);
    if ((count < 0) || (nullptr == in_target))
        return;
    std::memcpy(in_target, text.data(), static_cast<std::size_t>(count));
    static_cast<char*>(in_target)[count] = '\0';
}

void IntervalToOtherTypesConversion::ConvertToWChar(
    IntervalType in_kind, const IntervalValue& in_value, std::uint64_t in_leadingPrecision,
    std::int16_t in_fractionalPrecision, EncodingType in_encoding, void* in_target,
    std::int64_t& io_length, IConversionListener& in_listener)
{
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    std::string text;
    const std::int64_t count = FitText(in_kind, in_value, in_leadingPrecision,
                                       in_fractionalPrecision, unit, text, io_length, in_listener);
    if ((count < 0) || (nullptr == in_target))
        return;
    Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
        text.data(), static_cast<int>(count), in_target, ClampToInt((count + 1) * unit),
        in_encoding, true);
}

}
}
