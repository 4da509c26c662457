/*
 * Turns interval text, either plain ("2-11", "5 10:20:30.5") or a literal that the parser facade
 * recognises, into interval values for a wanted qualifier. ReadInterval is the centre: by
 * qualifier it picks the year-month or the day-second reader, each of which tries the literal
 * parser first and falls back to plain text, then it folds the fields into the qualifier and
 * settles the status. The entry points for kinds with seconds go through SecondsInto and
 * ReadSeconds, which cut the fraction to the caller's precision and fill the holder. A "lost"
 * status still delivers a value, while other failures leave the holder as it was.
 */
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"

#include "Support/IntervalParser/IntervalData.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"

#include <string>

namespace Quarn {
namespace Support {

using namespace IntervalFields;

namespace {

// The smallest number with ten digits. ReadInterval needs it because a folded field no longer has
// the nine-digit bound that ParseIntervalField puts on the text.
constexpr std::uint64_t LEADING_LIMIT = 1000000000u;

// A plain range test accepts the ten ASCII digits whatever the locale, and has no trouble with a
// negative char, for which std::isdigit is undefined.
bool IsIntervalDigit(char in_c)
{
    return ('0' <= in_c) && (in_c <= '9');
}

/// Skips leading blanks and one sign, drops trailing blanks; false when nothing is left.
bool TrimAndSign(const char*& io_cursor, const char*& io_end, bool& out_isNegative)
{
    out_isNegative = false;
    while ((io_cursor < io_end) && (' ' == *io_cursor))
        ++io_cursor;
    // One sign is taken and blanks after it are not skipped. "- 5" leaves " 5" and "--5" leaves
    // "-5", and both are rejected later because no digit comes first.
    if ((io_cursor < io_end) && (('+' == *io_cursor) || ('-' == *io_cursor)))
        out_isNegative = ('-' == *io_cursor++);
    // The cursor bounds this loop, so "+  " shrinks to nothing and is refused instead of being
    // read backwards past the sign.
    while ((io_cursor < io_end) && (' ' == io_end[-1]))
        --io_end;
    return io_cursor < io_end;
}

/// The fields a qualifier requires, as a mask.
std::uint32_t MaskOf(IntervalType in_kind)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    std::uint32_t mask = 0;
    // Both ends count: HOUR to SECOND sets the bits of hour, minute and second. Callers compare
    // the mask for equality, so a missing field and an extra one both show up.
    for (int f = kind.first; f <= kind.last; ++f)
        mask |= 1u << f;
    return mask;
}

ConversionStatus Leading(bool in_isNegative)
{
    return CharToIntervalTypesConversion::BySign(CONVERSION_LEADING_OVERFLOW_POSITIVE,
                                                 in_isNegative);
}

// The status depends on the sign, which is why callers that accept lost digits test for both the
// negative and the positive form.
ConversionStatus Lost(bool in_isNegative)
{
    return CharToIntervalTypesConversion::BySign(CONVERSION_LOST_POSITIVE, in_isNegative);
}

/// Offers the text to the literal parser; true with out_literal filled when it is a literal.
bool ParseLiteral(const char* in_text, std::size_t in_length, IntervalParserFacade& io_facade,
                  IntervalData& out_literal)
{
    const std::string copy(in_text, in_length);
    // A zero byte inside the text would end the string early for the parser and hide what follows.
    // Such text is not taken as a literal, and the plain readers then reject it, as a zero byte is
    // neither digit nor separator.
    if (copy.size() != std::char_traits<char>::length(copy.c_str()))
        return false;
    return io_facade.Parse(copy.c_str(), out_literal) && (INTERVAL_INVALID != out_literal.m_type);
}

}

// Reads a run of digits and leaves the cursor on the first byte after it. out_value is written on
// success alone, so a failed field keeps what it held.
ConversionStatus CharToIntervalTypesConversion::ParseIntervalField(const char*& io_cursor,
                                                                   const char* in_end,
                                                                   bool in_isLeading,
                                                                   bool in_isNegative,
                                                                   std::uint32_t& out_value)
{
    // Nine digits give at most 999999999, which fits in 32 bits, so the accumulation below cannot
    // wrap.
    const int maxDigits = in_isLeading ? 9 : 2;
    std::uint32_t value = 0;
    int digits = 0;
    for (; (io_cursor < in_end) && IsIntervalDigit(*io_cursor); ++io_cursor)
    {
        // Digits are counted, not the value, so leading zeros use up the allowance: "0000000001"
        // as a leading field overflows. A later field that is too long, as in "1-011", is
        // malformed text and not an overflow.
        if (++digits > maxDigits)
            return in_isLeading ? Leading(in_isNegative) : CONVERSION_INVALID_TEXT;
        value = value * 10 + static_cast<std::uint32_t>(*io_cursor - '0');
    }
    if (0 == digits)
        return CONVERSION_INVALID_TEXT;
    out_value = value;
    return CONVERSION_SUCCESS;
}

ConversionStatus
CharToIntervalTypesConversion::CharToYearMonthInterval(const char* in_text, std::size_t in_length,
                                                       YearMonthValueStruct& out_value,
                                                       IntervalType in_wanted)
{
    const char* cursor = in_text;
    const char* end = in_text + in_length;
    if (!TrimAndSign(cursor, end, out_value.isNegative))
        return CONVERSION_INVALID_TEXT;
    const ConversionStatus status =
        ParseIntervalField(cursor, end, true, out_value.isNegative, out_value.year);
    if (CONVERSION_SUCCESS != status)
        return status;
    // A lone number is stored in year even when months are wanted, and the mask tells the two
    // apart. "5" for INTERVAL_MONTH gives year 5 with MONTH_MASK; ReadInterval moves it to the
    // month field.
    if (cursor == end)
    {
        out_value.isSingleField = true;
        out_value.fieldMask = (INTERVAL_MONTH == in_wanted) ? MONTH_MASK : YEAR_MASK;
        return CONVERSION_SUCCESS;
    }
    if ('-' != *cursor++)
        return CONVERSION_INVALID_TEXT;
    // The order of the tests matters, as month is looked at only once its parse has succeeded.
    // "2-11" gives year 2 and month 11; "2-12" is rejected, not carried into a third year; "2-5x"
    // fails on the leftover text.
    if ((CONVERSION_SUCCESS !=
         ParseIntervalField(cursor, end, false, out_value.isNegative, out_value.month)) ||
        (cursor != end) || (out_value.month > 11))
        return CONVERSION_INVALID_TEXT;
    out_value.fieldMask = YEAR_MASK | MONTH_MASK;
    return CONVERSION_SUCCESS;
}

// Finds the field the text starts with, reads rightwards from there, then reassigns short
// ambiguous forms to suit the wanted qualifier. fieldMask and fieldCount are only added to while
// reading, so out_value must arrive with both at zero. Ranges such as minutes below 60 are not
// checked here.
ConversionStatus CharToIntervalTypesConversion::CharToDaySecondInterval(
    const char* in_text, std::size_t in_length, DaySecondValueStruct& out_value,
    IntervalType in_wanted, std::int16_t in_fractionalPrecision)
{
    const char* cursor = in_text;
    const char* end = in_text + in_length;
    if (!TrimAndSign(cursor, end, out_value.isNegative))
        return CONVERSION_INVALID_TEXT;

    // The first field is named by what follows the first run of digits.
    const char* afterDigits = cursor;
    while ((afterDigits < end) && IsIntervalDigit(*afterDigits))
        ++afterDigits;
    // "5" and "5 10" start with days, "5.25" with seconds.
    int field = DAY;
    if ((afterDigits == end) || (' ' == *afterDigits))
        field = DAY;
    else if ('.' == *afterDigits)
        field = SECOND;
    else if (':' == *afterDigits)
    {
        // One colon does not settle it: "5:10" and "5:10:20" start with hours, but "5:10.5" must
        // be minutes and seconds because the fraction belongs to seconds. The second run of digits
        // is skipped to see whether a point follows it.
        const char* next = afterDigits + 1;
        while ((next < end) && IsIntervalDigit(*next))
            ++next;
        field = ((next > afterDigits + 1) && (next < end) && ('.' == *next)) ? MINUTE : HOUR;
    }
    else
        return CONVERSION_INVALID_TEXT;

    // Slots and separators are indexed by the field constants, so both must keep the order day,
    // hour, minute, second. The separator at an index is the one that follows that field.
    std::uint32_t* const slots[] = {&out_value.day, &out_value.hour, &out_value.minute,
                                    &out_value.second};
    static const char SEPARATORS[] = {' ', ':', ':', '.'};
    bool isLeading = true;
    // "5 10:20:30.5" runs as day 5, blank, hour 10, colon, minute 20, colon, second 30, point,
    // fraction. Text may stop after any field, so "5 10" is day and hour. The index cannot pass
    // the arrays, because the SECOND round ends in a break or a return.
    for (;; ++field)
    {
        const ConversionStatus status =
            ParseIntervalField(cursor, end, isLeading, out_value.isNegative, *slots[field]);
        if (CONVERSION_SUCCESS != status)
            return status;
        isLeading = false;
        out_value.fieldMask |= 1u << field;
        ++out_value.fieldCount;
        if (cursor == end)
            break;
        if (SEPARATORS[field] != *cursor++)
            return CONVERSION_INVALID_TEXT;
        if (SECOND == field)
        {
            // The fraction: one to nine digits, then the end.
            std::uint32_t fraction = 0;
            int digits = 0;
            for (; (cursor < end) && IsIntervalDigit(*cursor); ++cursor)
            {
                if (++digits > 9)
                    return CONVERSION_FRACTION_OVERFLOW;
                fraction = fraction * 10 + static_cast<std::uint32_t>(*cursor - '0');
            }
            // Rejects "5." for having no fraction digits and "5.2x" for the text left over.
            if ((0 == digits) || (cursor != end))
                return CONVERSION_INVALID_TEXT;
            const int precision = (in_fractionalPrecision < 0)   ? 0
                                  : (in_fractionalPrecision > 9) ? 9
                                                                 : in_fractionalPrecision;
            bool lost = false;
            // The target is the larger of digits read and precision, so this step widens and does
            // not cut. ".25" becomes 250000 with six digits at precision 6, but stays 25 with two
            // digits at precision 1. Cutting is left to ReadInterval and ReadSeconds, which report
            // the loss.
            out_value.fraction =
                ScaleFraction(fraction, digits, (digits < precision) ? precision : digits, lost);
            out_value.fractionDigits =
                static_cast<std::int16_t>((digits < precision) ? precision : digits);
            break;
        }
    }

    // A single number, or a pair, is read as the wanted qualifier's fields.
    const bool single = (DAY_MASK == out_value.fieldMask);
    const bool pair = ((HOUR_MASK | MINUTE_MASK) == out_value.fieldMask);
    // Replaces the whole mask instead of adding to it, so after two moves the mask of the second
    // one stands.
    auto move = [&out_value](std::uint32_t& io_from, std::uint32_t& io_to, std::uint32_t in_mask) {
        const std::uint32_t value = io_from;
        io_from = 0;
        io_to = value;
        out_value.fieldMask = in_mask;
    };
    // A lone number was read as days and now takes the unit of the wanted qualifier's first field:
    // "5" is 5 hours for HOUR TO MINUTE and 5 minutes for MINUTE TO SECOND. Qualifiers that start
    // with days need no change.
    switch (in_wanted)
    {
    case INTERVAL_HOUR:
    case INTERVAL_HOUR_TO_MINUTE:
    case INTERVAL_HOUR_TO_SECOND:
        if (single)
            move(out_value.day, out_value.hour, HOUR_MASK);
        break;
    case INTERVAL_MINUTE:
    case INTERVAL_MINUTE_TO_SECOND:
        if (single)
            move(out_value.day, out_value.minute, MINUTE_MASK);
        else if (pair && (INTERVAL_MINUTE_TO_SECOND == in_wanted))
        {
            // Minute must move out before hour moves in, or the minutes would be overwritten.
            // "5:10" goes from hour 5, minute 10 to minute 5, second 10.
            move(out_value.minute, out_value.second, SECOND_MASK);
            move(out_value.hour, out_value.minute, MINUTE_MASK | SECOND_MASK);
        }
        break;
    case INTERVAL_SECOND:
        if (single)
            move(out_value.day, out_value.second, SECOND_MASK);
        else if (pair)
        {
            move(out_value.minute, out_value.second, SECOND_MASK);
            move(out_value.hour, out_value.minute, MINUTE_MASK | SECOND_MASK);
        }
        break;
    default:
        break;
    }
    return CONVERSION_SUCCESS;
}

ConversionStatus CharToIntervalTypesConversion::CharIntervalLiteralToYearMonthInterval(
    const char* in_text, std::size_t in_length, YearMonthValueStruct& out_value,
    IntervalType in_wanted, IntervalParserFacade& io_facade)
{
    IntervalData literal;
    // Text that is no literal is read leniently as plain text. The type and field checks further
    // down apply to literals alone.
    if (!ParseLiteral(in_text, in_length, io_facade, literal))
        return CharToYearMonthInterval(in_text, in_length, out_value, in_wanted);
    // The value is read by the literal's own type, so a lone number gets the unit the literal
    // states and not the one the caller wants; a mismatch is caught below.
    const ConversionStatus status = CharToYearMonthInterval(
        literal.m_value.data(), literal.m_value.size(), out_value, literal.m_type);
    // The literal's sign replaces the one found in its value text. These attributes are copied
    // before the status is tested, so they are filled on failure too.
    out_value.isNegative = (0 != literal.m_sign);
    out_value.leadingPrecision = static_cast<std::uint32_t>(literal.m_leadingPrecision);
    out_value.isLeadingPrecisionSet = literal.m_isLeadingPrecisionSet;
    if (CONVERSION_SUCCESS != status)
        return status;
    // A literal must have the wanted type and supply all of its fields: type YEAR TO MONTH with
    // the value "5" has a year alone and is refused.
    if ((literal.m_type != in_wanted) || (MaskOf(in_wanted) != out_value.fieldMask))
        return CONVERSION_INVALID_TEXT;
    return CONVERSION_SUCCESS;
}

ConversionStatus CharToIntervalTypesConversion::CharIntervalLiteralToDaySecondInterval(
    const char* in_text, std::size_t in_length, DaySecondValueStruct& out_value,
    IntervalType in_wanted, IntervalParserFacade& io_facade, std::int16_t in_fractionalPrecision)
{
    IntervalData literal;
    if (!ParseLiteral(in_text, in_length, io_facade, literal))
    {
        return CharToDaySecondInterval(in_text, in_length, out_value, in_wanted,
                                       in_fractionalPrecision);
    }
    // A fractional precision stated in the literal takes the place of the caller's while the value
    // is read. ReadInterval afterwards brings the fraction to the caller's precision.
    const ConversionStatus status = CharToDaySecondInterval(
        literal.m_value.data(), literal.m_value.size(), out_value, literal.m_type,
        literal.m_isFractionalPrecisionSet ? literal.m_fractionalPrecision
                                           : in_fractionalPrecision);
    out_value.isNegative = (0 != literal.m_sign);
    out_value.leadingPrecision = static_cast<std::uint32_t>(literal.m_leadingPrecision);
    out_value.fractionalPrecision = literal.m_fractionalPrecision;
    out_value.isLeadingPrecisionSet = literal.m_isLeadingPrecisionSet;
    out_value.isFractionalPrecisionSet = literal.m_isFractionalPrecisionSet;
    if (CONVERSION_SUCCESS != status)
        return status;
    if ((literal.m_type != in_wanted) || (MaskOf(in_wanted) != out_value.fieldMask))
        return CONVERSION_INVALID_TEXT;
    // A literal's fields after the leading one keep their natural ranges.
    const IntervalDescriptor kind = DescriptorOf(in_wanted);
    // The tests on kind.first exempt the leading field: hour 30 passes for HOUR TO MINUTE and
    // fails for DAY TO SECOND.
    if ((kind.first < HOUR && out_value.hour >= 24) ||
        (kind.first < MINUTE && out_value.minute >= 60) ||
        (kind.first < SECOND && out_value.second >= 60))
        return CONVERSION_INVALID_TEXT;
    return CONVERSION_SUCCESS;
}

ConversionStatus CharToIntervalTypesConversion::ReadInterval(
    const char* in_text, std::size_t in_length, IntervalType in_kind,
    std::int16_t in_fractionalPrecision, IntervalParserFacade& io_facade, IntervalValue& out_value,
    std::int16_t& out_fractionDigits)
{
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    IntervalValue read;
    bool lost = false;
    bool leadingPrecisionSet = false;
    std::uint32_t leadingPrecision = 0;
    std::int16_t fractionDigits = 0;
    if (kind.isYearMonth)
    {
        YearMonthValueStruct text;
        const ConversionStatus status =
            CharIntervalLiteralToYearMonthInterval(in_text, in_length, text, in_kind, io_facade);
        if (CONVERSION_SUCCESS != status)
            return status;
        // Undoes the storage of lone months in year: "14" for MONTH becomes year 0, month 14.
        read.field[YEAR] = (MONTH_MASK == text.fieldMask) ? 0 : text.year;
        read.field[MONTH] = (MONTH_MASK == text.fieldMask) ? text.year : text.month;
        read.isNegative = text.isNegative;
        Fold(DescriptorOf(INTERVAL_YEAR_TO_MONTH), read, kind, out_value);
        // A month written for a YEAR target is lost even when it is 0.
        lost = (INTERVAL_YEAR == in_kind) && (0 != (text.fieldMask & MONTH_MASK));
        leadingPrecisionSet = text.isLeadingPrecisionSet;
        leadingPrecision = text.leadingPrecision;
    }
    else
    {
        DaySecondValueStruct text;
        const ConversionStatus status =
            CharIntervalLiteralToDaySecondInterval(in_text, in_length, text, in_kind, io_facade,
                                                   kind.HasSeconds() ? in_fractionalPrecision : 0);
        if (CONVERSION_SUCCESS != status)
            return status;
        read.field[DAY] = text.day;
        read.field[HOUR] = text.hour;
        read.field[MINUTE] = text.minute;
        read.field[SECOND] = text.second;
        read.fraction = text.fraction;
        read.isNegative = text.isNegative;
        // The source is described as DAY TO SECOND whatever the text began with, because the
        // fields have already been sorted into their own slots.
        lost = Fold(DescriptorOf(INTERVAL_DAY_TO_SECOND), read, kind, out_value);
        leadingPrecisionSet = text.isLeadingPrecisionSet;
        leadingPrecision = text.leadingPrecision;
        fractionDigits = text.fractionDigits;
        if (kind.HasSeconds() && text.isFractionalPrecisionSet)
        {
            // The literal's own fractional precision q: digits beyond it are cut, and a
            // fraction of q digits is scaled up to the caller's precision.
            const int q = (text.fractionalPrecision < 0)   ? 0
                          : (text.fractionalPrecision > 9) ? 9
                                                           : text.fractionalPrecision;
            // With a literal value "5.1234", a stated precision of 2 and a caller's precision of
            // 6, the fraction 1234 is first cut to 12 and then widened to 120000 with six digits.
            bool cut = false;
            if (fractionDigits > q)
            {
                out_value.fraction = ScaleFraction(out_value.fraction, fractionDigits, q, cut);
                fractionDigits = static_cast<std::int16_t>(q);
            }
            if (fractionDigits < in_fractionalPrecision && in_fractionalPrecision <= 9)
            {
                bool unused = false;
                out_value.fraction = ScaleFraction(out_value.fraction, fractionDigits,
                                                   in_fractionalPrecision, unused);
                fractionDigits = in_fractionalPrecision;
            }
            // From here the flag tells of digits beyond the literal's own precision; what Fold
            // reported is replaced.
            lost = cut;
        }
    }
    out_fractionDigits = kind.HasSeconds() ? fractionDigits : 0;
    const std::uint64_t leading = out_value.field[kind.first];
    // Beyond nine digits no interval field holds it (and 32 bits may not either).
    if (leading >= LEADING_LIMIT)
        return Leading(out_value.isNegative);
    // The order of the checks decides which status wins. Without seconds, a loss is reported ahead
    // of a leading value too long for its stated precision. With seconds, the precision check
    // comes first, so a cut fraction cannot hide an overflow.
    if (lost && !kind.HasSeconds())
        return Lost(out_value.isNegative);
    // Applies when a literal states its leading precision: 123 under precision 2 has three digits
    // and overflows.
    if (leadingPrecisionSet && (DigitCount(leading) > static_cast<int>(leadingPrecision)))
        return Leading(out_value.isNegative);
    return lost ? Lost(out_value.isNegative) : CONVERSION_SUCCESS;
}

namespace {

/// ReadInterval for a kind with seconds, the fraction cut to in_precision digits.
ConversionStatus ReadSeconds(const char* in_text, std::size_t in_length, IntervalType in_kind,
                             std::int16_t in_precision, IntervalParserFacade& io_facade,
                             IntervalValue& out_value)
{
    std::int16_t digits = 0;
    ConversionStatus status = CharToIntervalTypesConversion::ReadInterval(
        in_text, in_length, in_kind, in_precision, io_facade, out_value, digits);
    // Lost digits do not stop the work here: the value is filled, and its fraction may still need
    // cutting.
    if ((CONVERSION_SUCCESS != status) && (CONVERSION_LOST_NEGATIVE != status) &&
        (CONVERSION_LOST_POSITIVE != status))
        return status;
    const int precision = (in_precision < 0) ? 0 : ((in_precision > 9) ? 9 : in_precision);
    // Plain text can bring more digits than wanted: "5.25" at precision 1 arrives as 25 with two
    // digits and leaves as 2. A lost status from ReadInterval is kept as it is.
    if (digits > precision)
    {
        bool cut = false;
        out_value.fraction = ScaleFraction(out_value.fraction, digits, precision, cut);
        if (cut && (CONVERSION_SUCCESS == status))
            status = Lost(out_value.isNegative);
    }
    return status;
}

template <typename Holder>
ConversionStatus SecondsInto(const char* in_text, std::size_t in_length, IntervalType in_kind,
                             std::int16_t in_precision, IntervalParserFacade& io_facade,
                             Holder& out_holder, std::uint32_t Holder::*in_day,
                             std::uint32_t Holder::*in_hour, std::uint32_t Holder::*in_minute)
{
    IntervalValue value;
    const ConversionStatus status =
        ReadSeconds(in_text, in_length, in_kind, in_precision, io_facade, value);
    if ((CONVERSION_SUCCESS != status) && (CONVERSION_LOST_NEGATIVE != status) &&
        (CONVERSION_LOST_POSITIVE != status))
        return status;
    // A null member pointer marks a field that the holder type does not have. The leading field
    // fits in 32 bits because ReadInterval has refused values of ten digits or more.
    if (nullptr != in_day)
        out_holder.*in_day = static_cast<std::uint32_t>(value.field[DAY]);
    if (nullptr != in_hour)
        out_holder.*in_hour = static_cast<std::uint32_t>(value.field[HOUR]);
    if (nullptr != in_minute)
        out_holder.*in_minute = static_cast<std::uint32_t>(value.field[MINUTE]);
    out_holder.m_second = static_cast<std::uint32_t>(value.field[SECOND]);
    out_holder.m_fraction = value.fraction;
    out_holder.m_isNegative = value.isNegative;
    return status;
}

}

ConversionStatus CharToIntervalTypesConversion::CharToSecondsInterval(
    const char* in_text, std::size_t in_length, std::int16_t in_fractionalPrecision,
    TDWSecondInterval& out_value, IntervalParserFacade& io_facade)
{
    using H = TDWSecondInterval;
    // H is spelled out because the compiler cannot deduce the holder type of a member pointer from
    // nullptr.
    return SecondsInto<H>(in_text, in_length, INTERVAL_SECOND, in_fractionalPrecision, io_facade,
                          out_value, nullptr, nullptr, nullptr);
}

ConversionStatus CharToIntervalTypesConversion::CharToMinuteToSecondInterval(
    const char* in_text, std::size_t in_length, std::int16_t in_fractionalPrecision,
    TDWMinuteSecondInterval& out_value, IntervalParserFacade& io_facade)
{
    using H = TDWMinuteSecondInterval;
    // A lone "90" means 90 minutes here, not seconds.
    return SecondsInto<H>(in_text, in_length, INTERVAL_MINUTE_TO_SECOND, in_fractionalPrecision,
                          io_facade, out_value, nullptr, nullptr, &H::m_minute);
}

ConversionStatus CharToIntervalTypesConversion::CharToHourToSecondInterval(
    const char* in_text, std::size_t in_length, std::int16_t in_fractionalPrecision,
    TDWHourSecondInterval& out_value, IntervalParserFacade& io_facade)
{
    using H = TDWHourSecondInterval;
    // "5:10" is read as 5 hours and 10 minutes, unlike in the minute-to-second conversion.
    return SecondsInto<H>(in_text, in_length, INTERVAL_HOUR_TO_SECOND, in_fractionalPrecision,
                          io_facade, out_value, nullptr, &H::m_hour, &H::m_minute);
}

ConversionStatus CharToIntervalTypesConversion::CharToDayToSecondInterval(
    const char* in_text, std::size_t in_length, std::int16_t in_fractionalPrecision,
    TDWDaySecondInterval& out_value, IntervalParserFacade& io_facade)
{
    using H = TDWDaySecondInterval;
    // A lone "5" stays 5 days, while "5:10" is again hours and minutes.
    return SecondsInto<H>(in_text, in_length, INTERVAL_DAY_TO_SECOND, in_fractionalPrecision,
                          io_facade, out_value, &H::m_day, &H::m_hour, &H::m_minute);
}

}
}
