// The converters of application intervals.
#include "Support/TypedDataWrapper/CToSqlConversion/IntervalSourceAlgorithms.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CharacterSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

namespace {
// A contiguous range again, INTERVAL_TO_TEXT through INTERVAL_TO_EXACT, which depends on the
// enumerators' order.
struct IntervalSourceFamily {
    static constexpr bool Takes(TDWType, CToSqlAlgorithm in_algorithm)
    {
        return (CToSqlAlgorithm::INTERVAL_TO_TEXT <= in_algorithm) &&
               (in_algorithm <= CToSqlAlgorithm::INTERVAL_TO_EXACT);
    }
};

/// The limit of a field that is not the leading one.
std::uint64_t LaterFieldLimit(bool in_isYearMonth, int in_field)
{
    // In a year-month interval the only later field is the month, which runs from 0 to 11.
    if (in_isYearMonth)
        return 12;
    return (IntervalFields::HOUR == in_field) ? 24 : 60;
}

void PostFieldOverflow(IConversionListener& in_listener)
{
    in_listener.Post(*ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNSPECIFIED));
}

/// The fraction counts units of the application's precision: outside 0 to 9 there is no such
/// unit, and a count of 10^p or more is no fraction of a second.
bool IsCFractionValid(std::uint32_t in_fraction, std::int16_t in_precision)
{
    return (0 <= in_precision) && (in_precision <= 9) &&
           (in_fraction < IntervalFields::PowerOfTen(in_precision));
}
}

// Moves a C interval into the fields of the column's interval type. The holder is filled even when
// the value is refused, so refusal shows only in what is posted to the listener.
void ConvertCIntervalToSqlInterval(IntervalType in_from, IntervalType in_to, const void* in_source,
                                   std::int16_t in_cFraction, std::int16_t in_fraction,
                                   std::uint64_t in_leading, void* in_target,
                                   IConversionListener& in_listener)
{
    using namespace IntervalFields;
    const IntervalDescriptor from = DescriptorOf(in_from);
    const IntervalDescriptor to = DescriptorOf(in_to);
    const IntervalValue source = ReadCInterval(in_from, in_source);
    IntervalValue value;
    bool invalid = Fold(from, source, to, value);
    if (from.HasSeconds() && to.HasSeconds())
    {
        // Never rounded: digits the column cannot hold refuse the value.
        bool lost = !IsCFractionValid(source.fraction, in_cFraction);
        // The fraction is validated first and scaled only if it is valid. ScaleFraction can still
        // raise lost, which is why the flag is tested once more afterwards.
        value.fraction = lost ? 0 : ScaleFraction(source.fraction, in_cFraction, in_fraction, lost);
        if (lost)
            value.fraction = 0;
        invalid = invalid || lost;
    }
    // A reference into value: clearing it below also changes what WriteIntervalHolder writes.
    std::uint64_t& leading = value.field[to.first];
    bool isTooLong = false;
    // The holder has 32 bits for a field. A larger number would be cut to an unrelated one, so
    // zero is stored and the value refused.
    if (leading > UINT32_MAX)
    {
        leading = 0;
        invalid = true;
    }
    else
    {
        // A leading field of 100 has three digits and is too long for a leading precision of 2.
        // Unlike the case above, the field is still written as it is.
        isTooLong = static_cast<std::uint64_t>(DigitCount(leading)) > in_leading;
    }
    WriteIntervalHolder(in_to, value, in_target);
    if (invalid)
        PostFieldOverflow(in_listener);
    if (isTooLong)
        in_listener.Post(
            *ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OverflowBySign(!value.isNegative)));
}

// Converts an interval to an exact number from its first field, plus the fraction for
// INTERVAL_SECOND. On each refusal the target stays unwritten.
void ConvertCIntervalToSqlExact(IntervalType in_kind, const void* in_source,
                                std::int16_t in_cFraction, std::int16_t in_precision,
                                std::int16_t in_scale, void* in_target,
                                IConversionListener& in_listener)
{
    using namespace IntervalFields;
    const IntervalValue value = ReadCInterval(in_kind, in_source);
    const std::uint64_t whole = value.field[DescriptorOf(in_kind).first];
    const bool isSecond = (INTERVAL_SECOND == in_kind);
    if (isSecond && !IsCFractionValid(value.fraction, in_cFraction))
    {
        PostFieldOverflow(in_listener);
        return;
    }
    // The decimal places the fraction stands for, its trailing zeros aside.
    std::uint64_t fraction = isSecond ? value.fraction : 0;
    // Finds how many decimals really matter. For 5.25 s at precision 6 the fraction is 250000;
    // dropping four zeros leaves 25 and takes places from 6 to 2.
    int places = (0 == fraction) ? 0 : in_cFraction;
    for (; (0 != fraction) && (0 == fraction % 10); fraction /= 10)
        --places;
    // Zero needs no whole digit: 0.5 s fits a column of precision 1 and scale 1.
    const int wholeDigits = (in_precision > in_scale) ? (in_precision - in_scale) : 0;
    // Both sides of the decimal point must fit. With precision 3 and scale 2, 5.25 has one whole
    // digit of one allowed and two places of two, so it passes. As places is never below 0, a
    // negative scale is refused.
    if (((0 != whole) && (DigitCount(whole) > wholeDigits)) || (places > in_scale))
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    const int scale = isSecond ? in_cFraction : 0;
    // The number is built at the application's scale: 5.25 s at precision 6 is 5 * 1000000 +
    // 250000 = 5250000 with scale 6. A 32-bit field times at most 10^9, plus the fraction, stays
    // within 64 bits.
    TDWExactNumericType number(static_cast<unsigned long long>(whole * PowerOfTen(scale) +
                                                               (isSecond ? value.fraction : 0)),
                               scale, value.isNegative ? -1 : 1);
    if (isSecond && (in_scale != scale))
    {
        // Only trailing zeros go; a scale the number cannot take is no value.
        bool overflow = false;
        // The places test above has made sure that no nonzero decimal is dropped: 5250000 at scale
        // 6 becomes 525 at scale 2.
        number.SetScale(in_scale, overflow);
        if (overflow)
        {
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
    }
    WriteValue(in_target, number);
}

// Reads the application's interval structure, where a field's place follows from its number f and
// not from where the kind begins. This differs from the packed layout of WriteIntervalHolder, so
// the two cannot be exchanged. Copying bytes puts no alignment demand on the source.
IntervalFields::IntervalValue ReadCInterval(IntervalType in_kind, const void* in_source)
{
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(in_kind);
    const unsigned char* bytes = static_cast<const unsigned char*>(in_source);
    IntervalFields::IntervalValue value;
    std::int16_t sign = 0;
    std::memcpy(&sign, bytes + SqlIntervalStruct::SIGN_OFFSET, sizeof(sign));
    // Only a sign of exactly 1 means negative; any other value reads as positive.
    value.isNegative = (1 == sign);
    for (int f = kind.first; f <= kind.last; ++f)
    {
        std::uint32_t field = 0;
        std::memcpy(&field, bytes + SqlIntervalStruct::FIELDS_OFFSET + 4 * f, sizeof(field));
        value.field[f] = field;
    }
    // The fraction lies behind four slots of 4 bytes, whatever fields the kind has.
    if (kind.HasSeconds())
        std::memcpy(&value.fraction, bytes + SqlIntervalStruct::FIELDS_OFFSET + 16,
                    sizeof(value.fraction));
    return value;
}

// Writes the interval as text without a terminator, in single bytes or, given in_wideEncoding, in
// that encoding. io_length brings the capacity in bytes and changes only after the whole text has
// been written.
void ConvertCIntervalToText(IntervalType in_kind, const void* in_source, std::uint64_t in_leading,
                            std::int16_t in_fraction, void* in_target, std::int64_t& io_length,
                            const EncodingType* in_wideEncoding, IConversionListener& in_listener)
{
    const IntervalFields::IntervalDescriptor kind = IntervalFields::DescriptorOf(in_kind);
    IntervalFields::IntervalValue value = ReadCInterval(in_kind, in_source);
    // The fraction is first held below a full second in nanoseconds, whatever the precision; the
    // test against the stated precision comes later and posts a different result.
    bool isValid = (value.field[kind.first] < TDWSingleFieldInterval::LEADING_LIMIT) &&
                   (!kind.HasSeconds() || (value.fraction < 1000000000u));
    // The leading field is left out because it has its own limit. An hour of 24 behind a day, or a
    // month of 12 behind a year, is refused.
    for (int f = kind.first + 1; f <= kind.last; ++f)
        isValid = isValid && (value.field[f] < LaterFieldLimit(kind.isYearMonth, f));
    if (!isValid)
    {
        PostFieldOverflow(in_listener);
        return;
    }
    if (static_cast<std::uint64_t>(IntervalFields::DigitCount(value.field[kind.first])) >
        in_leading)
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
            // At precision 0 the text has no place for a fraction, so it is dropped and nothing is
            // posted.
            value.fraction = 0;
        }
        else if (value.fraction >= IntervalFields::PowerOfTen(in_fraction))
        {
            // Never rounded or cut: the digits stay zeros and the value is refused.
            in_listener.Post(*ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
            // There is no return here: the text is still built and written, with a zero fraction,
            // beside the posted result. At precision 3 this happens from a fraction of 1000 on.
            value.fraction = 0;
        }
    }
    std::string text;
    try
    {
        text =
            IntervalToOtherTypesConversion::FormatInterval(in_kind, value, in_leading, in_fraction);
    }
    catch (const ErrorException&)
    {
        // A formatting error becomes a posted result, so the listener hears of it as of the other
        // refusals.
        PostFieldOverflow(in_listener);
        return;
    }
    const std::int64_t unit =
        (nullptr == in_wideEncoding) ? 1 : EncodingInfo::GetNumBytesInCodeUnit(*in_wideEncoding);
    // Each ASCII character takes one code unit, so 10 characters in a two-byte encoding need 20
    // bytes.
    const std::int64_t bytes = static_cast<std::int64_t>(text.size()) * unit;
    const std::int64_t capacity = NormalizeLength(io_length);
    // The text is never cut to fit: it goes in whole or not at all. A null target stops here too,
    // with io_length unchanged.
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
    // Set last, so that none of the early returns above reports a length for text that was not
    // written.
    io_length = bytes;
}

void RegisterIntervalSourceCToSqlConverters(CToSqlBuilderTable& io_table)
{
    RegisterCToSqlFamily<IntervalSourceFamily>(io_table);
}

}
}
