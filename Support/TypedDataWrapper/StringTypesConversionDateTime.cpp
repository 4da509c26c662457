// The date, time and timestamp text parsers of StringTypesConversion.
#include "Support/TypedDataWrapper/StringTypesConversion.h"

#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <cstring>

namespace Quarn {
namespace Support {

namespace {

/// Empty text and a refused escape are no date or timestamp literal, fetched or sent.
const ConversionResult& NotALiteral()
{
    return *ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST();
}

// Picks the result for a part that is dropped: a parameter gets the datetime field overflow,
// fetched text the fractional truncation marked as rounded down.
const ConversionResult& LostPart(bool in_isParameter)
{
    return in_isParameter ? *ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW()
                          : *ConversionResult::MAKE_FRACTIONAL_TRUNCATION(FRACTIONAL_ROUNDED_DOWN);
}

bool StartsWith(const char* in_text, std::size_t in_length, const char* in_prefix)
{
    // The length is compared before the bytes, so memcmp does not run past a text shorter than the
    // prefix; in_text needs no terminator.
    const std::size_t length = std::strlen(in_prefix);
    return (in_length >= length) && (0 == std::memcmp(in_text, in_prefix, length));
}

bool EndsWithEscapeClose(const char* in_text, std::size_t in_length)
{
    return (in_length >= 2) && ('\'' == in_text[in_length - 2]) && ('}' == in_text[in_length - 1]);
}

/// Removes an escape whose opening is in_open when the text is at least in_minimum long;
/// false when the text does not have that form.
bool StripEscape(const char*& io_text, std::size_t& io_length, const char* in_open,
                 std::size_t in_minimum)
{
    const std::size_t openLength = std::strlen(in_open);
    // Both variables stay untouched on a refusal, so a caller can try a second opening on the same
    // text.
    if ((io_length < in_minimum) || !StartsWith(io_text, io_length, in_open) ||
        !EndsWithEscapeClose(io_text, io_length))
        return false;
    io_text += openLength;
    // The 2 is the closing quote and brace. {d '2024-01-31'} has 16 characters, less 4 and 2,
    // which leaves the 10 of the date. The minimums passed in (14, 16 and 26) exceed opening plus
    // closing, so the subtraction cannot wrap.
    io_length -= openLength + 2;
    return true;
}

/// Skips leading blanks and drops trailing ones; false when nothing is left.
bool TrimBlanks(const char*& io_text, std::size_t& io_length)
{
    StringTypesConversion::TrimSpaces(io_text, io_length);
    return 0 != io_length;
}

/// Cuts a fraction written with more digits than the precision keeps.
void ApplyFractionRule(const char* in_text, std::size_t in_length, bool in_isParameter,
                       std::int16_t in_precision, std::uint32_t& io_fraction,
                       IConversionListener& in_listener)
{
    // A fraction of zero loses nothing, however many zeros were written.
    if (0 == io_fraction)
        return;
    const void* point = nullptr;
    // Searches from the end for the last point. The text must already be free of its escape, or
    // the closing quote and brace would count as digits.
    for (std::size_t i = in_length; i > 0; --i)
    {
        if ('.' == in_text[i - 1])
        {
            point = in_text + i - 1;
            break;
        }
    }
    const std::size_t digits =
        (nullptr == point)
            ? 0
            : in_length - static_cast<std::size_t>(static_cast<const char*>(point) - in_text) - 1;
    // Precisions outside 0 to 9 keep what 0 or 9 digits keep.
    const std::int16_t precision = (in_precision < 0) ? 0 : ((in_precision > 9) ? 9 : in_precision);
    if (digits <= static_cast<std::size_t>(precision))
        return;
    // The fraction counts billionths, so the divisor is 10^(9 - precision). With precision 3 it is
    // 1000000: 123456789 leaves a remainder of 456789 and becomes 123000000.
    std::uint32_t divisor = 1;
    for (int i = precision; i < 9; ++i)
        divisor *= 10;
    const std::uint32_t remainder = io_fraction % divisor;
    // Surplus digits that are all zero change nothing and are not reported.
    if (0 == remainder)
        return;
    in_listener.Post(LostPart(in_isParameter));
    // For a parameter the loss is only posted and the fraction keeps its value.
    if (!in_isParameter)
        io_fraction -= remainder;
}

}

// Reads a date through the timestamp parser. The three outputs are written only after all checks
// pass; a refused text posts one result and leaves them alone.
void StringTypesConversion::StringToDate(const char* in_text, std::size_t in_length,
                                         bool in_isParameter, std::int16_t& out_year,
                                         std::uint16_t& out_month, std::uint16_t& out_day,
                                         IConversionListener& in_listener)
{
    // Only the very first byte opens an escape; a brace after blanks is parsed as it is.
    const bool braced = (in_length > 0) && ('{' == in_text[0]);
    const char* text = in_text;
    std::size_t length = in_length;
    if (!TrimBlanks(text, length))
    {
        in_listener.Post(NotALiteral());
        return;
    }
    // The second form is tried only when the first is refused, so a timestamp escape also serves
    // as a date.
    if (braced && !StripEscape(text, length, "{d '", 16) && !StripEscape(text, length, "{ts '", 26))
    {
        in_listener.Post(NotALiteral());
        return;
    }
    TDWTimestamp value;
    value.Set(text, static_cast<unsigned long>(length), false);
    // A minus sign before the year shifts the dash that follows its four digits from index 4 to
    // index 5, as in -0044-03-15. Requiring that dash refuses a bare time: 10:20:30 has a 0 at
    // index 4.
    const std::size_t yearStart = ((length > 0) && ('-' == text[0])) ? 1 : 0;
    if (!value.IsValid() || (length <= yearStart + 4) || ('-' != text[yearStart + 4]))
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        return;
    }
    out_year = value.m_year;
    out_month = value.m_month;
    out_day = value.m_day;
    // The date has been delivered by now; a time other than midnight is reported as a lost part.
    if ((0 != value.m_hour) || (0 != value.m_minute) || (0 != value.m_second) ||
        (0 != value.m_fraction))
        in_listener.Post(LostPart(in_isParameter));
}

// Reads a time through the timestamp parser, from a bare text, a time escape or a timestamp
// escape. As in StringToDate, the outputs stay untouched when the text is refused.
void StringTypesConversion::StringToTime(const char* in_text, std::size_t in_length,
                                         bool in_isParameter, std::int16_t in_precision,
                                         std::uint16_t& out_hour, std::uint16_t& out_minute,
                                         std::uint16_t& out_second, std::uint32_t& out_fraction,
                                         IConversionListener& in_listener)
{
    const char* text = in_text;
    std::size_t length = in_length;
    if (!TrimBlanks(text, length))
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        return;
    }
    // The brace is looked for after trimming, so blanks may precede the escape here. TrimBlanks
    // left at least one character, which makes text[0] readable.
    if (('{' == text[0]) && !StripEscape(text, length, "{t '", 14) &&
        !StripEscape(text, length, "{ts '", 26))
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        return;
    }
    TDWTimestamp value;
    value.Set(text, static_cast<unsigned long>(length), false);
    // Tells midnight from a missing time: 00:00:00 and 2024-01-31 both give zero fields, but only
    // the first has a colon.
    const bool hasColon = (nullptr != std::memchr(text, ':', length));
    if (!value.IsValid() ||
        ((0 == value.m_hour) && (0 == value.m_minute) && (0 == value.m_second) && !hasColon))
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        return;
    }
    out_hour = value.m_hour;
    out_minute = value.m_minute;
    out_second = value.m_second;
    out_fraction = value.m_fraction;
    // Runs last because it cuts out_fraction in place, and it gets the stripped text to count the
    // written digits.
    ApplyFractionRule(text, length, in_isParameter, in_precision, out_fraction, in_listener);
}

void StringTypesConversion::StringToTimestamp(const char* in_text, std::size_t in_length,
                                              bool in_isParameter, std::int16_t in_precision,
                                              TDWTimestamp* out_timestamp,
                                              IConversionListener& in_listener)
{
    const bool braced = (in_length > 0) && ('{' == in_text[0]);
    const char* text = in_text;
    std::size_t length = in_length;
    if (!TrimBlanks(text, length))
    {
        in_listener.Post(NotALiteral());
        return;
    }
    // A short brace text is no escape and fails in the parser.
    if (braced && (length >= 26) && !StripEscape(text, length, "{ts '", 26))
    {
        in_listener.Post(NotALiteral());
        return;
    }
    // The caller's object is parsed into directly, so a refused text still reaches it; its content
    // counts only if IsValid holds.
    out_timestamp->Set(text, static_cast<unsigned long>(length), false);
    if (!out_timestamp->IsValid())
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_CHAR_VAL_FOR_CAST());
        return;
    }
    ApplyFractionRule(text, length, in_isParameter, in_precision, out_timestamp->m_fraction,
                      in_listener);
}

}
}
