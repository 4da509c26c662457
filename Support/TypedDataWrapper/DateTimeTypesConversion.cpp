/*
 * Turns date, time and timestamp fields into narrow or wide text, either for a fetch buffer with a
 * terminator or for a parameter's SQL value without one. Times and timestamps go through PlanText,
 * which checks the fields and fills a TimeText, then through Compose, which fits the text to the
 * capacity in a local buffer before it is copied or widened. io_length carries the capacity in
 * bytes on entry and the text's length on return, so the capacity must be read first. A null
 * target asks for the length only, and problems are posted to the listener.
 */
#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"

#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/TextCutReport.h"

#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

namespace Quarn {
namespace Support {

namespace {

// Entry n is 10 to the power n. Fractions are in nanoseconds, so entry 9 - p is the weight of the
// last digit kept at precision p: for p = 3 it is 1000000.
constexpr std::uint32_t POWERS_OF_TEN[10] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};

/// The longest text, a negative year with nine fraction digits, and its terminator.
constexpr std::size_t TEXT_SIZE = 32;

/// Writes in_value as exactly in_digits digits, zero padded.
void PutDigits(char* out_text, std::uint32_t in_value, int in_digits)
{
    NumberConverter::WritePaddedDigits(out_text, in_value, in_digits);
}

/// Whether the fields have a text in their fixed widths; other values have none, rather than
/// a text that shows another time.
bool HasTimeText(std::uint16_t in_hour, std::uint16_t in_minute, std::uint16_t in_second,
                 std::uint32_t in_fraction)
{
    // Checks widths, not clock ranges: hour 99 passes and hour 100 does not. The fields are
    // unsigned, so no lower bound is needed.
    return (in_hour < 100) && (in_minute < 100) && (in_second < 100) &&
           (in_fraction < POWERS_OF_TEN[9]);
}

/// Year 0 has no text either, as for a date (TDWDate::Validate): -1 is the year before 1.
bool HasDateText(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
{
    // Again a width check only: month 13 or day 0 passes here, and TDWDate::Validate is the
    // stricter test some callers make first.
    return (0 != in_year) && (in_year >= -9999) && (in_year <= 9999) && (in_month < 100) &&
           (in_day < 100);
}

/// [-]YYYY-MM-DD into out_text; returns its length. The fields have a text (HasDateText), so
/// each is one or two pairs of the digit-pair table. Inline: it is all a fetched date's work.
inline std::size_t DateText(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day,
                            char* out_text)
{
    char* out = out_text;
    if (in_year < 0)
        *out++ = '-';
    // The sign is already written, so the year goes on as a magnitude: -44 gives '-' and then
    // 0044. The negation is done in int, which holds it for any 16-bit year.
    const std::uint32_t year = static_cast<std::uint32_t>((in_year < 0) ? -in_year : in_year);
    DateTimeTypesConversion::WriteCommonDate(year, in_month, in_day, out);
    // out has moved by one only for a negative year, so the sum is 10 or 11. No terminator is
    // written.
    return static_cast<std::size_t>(out - out_text) + DateTimeTypesConversion::COMMON_DATE_LENGTH;
}

/// The length of DateText's text.
std::size_t DateTextLength(std::int16_t in_year)
{
    // Must stay in step with DateText, because ConvertDateToCharChecked checks the room with this
    // value before it writes in place.
    return (in_year < 0) ? 11 : 10;
}

/// A time text after a head (the date and a blank, or nothing).
struct TimeText {
    // Needs at most 12 characters, a negative year's date and the blank. It is not terminated;
    // headLength says how much is valid.
    char head[16];
    std::size_t headLength;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint32_t fraction;
    // Number of fraction digits wanted, already clamped by PlanText. It must stay within 0 to 9,
    // since it leads to indexes into POWERS_OF_TEN.
    int precision;
    bool isFractionShown;

    /// The bytes of the whole text and its terminator.
    std::size_t Size() const
    {
        // The 9 is HH:MM:SS and the terminator; a shown fraction adds its point and digits. A
        // timestamp with a four-digit positive year and precision 3 takes 11 + 9 + 4 = 24 bytes,
        // so its text has 23 characters.
        return headLength + 9 + (isFractionShown ? static_cast<std::size_t>(precision) + 1 : 0);
    }

    /// Writes the text and a terminator into out_text (TEXT_SIZE bytes) for a buffer of
    /// in_capacity characters: fraction digits (and their point) that do not fit are dropped.
    /// A fetched text keeps at least the seconds, and a cut is 01004; a stored one keeps the
    /// point too. With in_warnOfHiddenDigits a non-zero digit not shown is 01004 as well.
    /// Without room for what must be kept posts 22003 and returns false. out_length: the
    /// characters written.
    bool Compose(std::int64_t in_capacity, bool in_warnOfHiddenDigits, TextCutReport in_report,
                 char* out_text, std::size_t& out_length, IConversionListener& in_listener) const
    {
        const bool isFetched = (TextCutReport::AS_FETCHED == in_report);
        // Both size and in_capacity count the terminator, so equal values mean an exact fit.
        const std::int64_t size = static_cast<std::int64_t>(Size());
        int digits = isFractionShown ? precision : 0;
        bool isCut = false;
        if (in_capacity < size)
        {
            // The smallest capacity accepted: head, seconds and terminator, plus one more
            // character for a stored text with a fraction.
            const std::int64_t least = static_cast<std::int64_t>(headLength) + 9 +
                                       ((isFractionShown && !isFetched) ? 1 : 0);
            if (in_capacity < least)
            {
                in_listener.Post(
                    *ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
                return false;
            }
            // Each missing character costs one digit. The time 12:34:56.123 has size 13; capacity
            // 11 leaves one digit, "12:34:56.1". At capacity 9 the difference is 4, one more than
            // the digits there are, hence the floor at 0.
            digits = std::max(0, digits - static_cast<int>(size - in_capacity));
            isCut = true;
        }
        // Looks at the nanoseconds below the last digit written: with fraction 123456789 and 3
        // digits the remainder is 456789, so the warning is due.
        const bool isDigitHidden =
            in_warnOfHiddenDigits && (digits > 0) && (0 != fraction % POWERS_OF_TEN[9 - digits]);
        // A fetched text cut is reported whatever the digits dropped: its length says more
        // than the buffer holds.
        if ((isFetched && isCut) || isDigitHidden)
            in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION());
        std::memcpy(out_text, head, headLength);
        std::size_t at = headLength;
        PutDigits(out_text + at, hour, 2);
        out_text[at + 2] = ':';
        PutDigits(out_text + at + 3, minute, 2);
        out_text[at + 5] = ':';
        PutDigits(out_text + at + 6, second, 2);
        at += 8;
        if (digits > 0)
        {
            // The fraction is always laid out as nine digits and then cut from the right, which
            // keeps its leading zeros and never rounds: 5000000 becomes "005000000", and 3 digits
            // of it give ".005".
            char nanoseconds[9];
            PutDigits(nanoseconds, fraction, 9);
            out_text[at++] = '.';
            std::memcpy(out_text + at, nanoseconds, static_cast<std::size_t>(digits));
            at += static_cast<std::size_t>(digits);
        }
        out_text[at] = '\0';
        // Excludes the terminator, so callers that want it copy length + 1 bytes. The value is set
        // only on success.
        out_length = at;
        return true;
    }
};

void PostNoText(IConversionListener& in_listener)
{
    in_listener.Post(*ConversionResult::MAKE_DATETIME_FIELD_OVERFLOW());
}

/// The text of a time of day, after the date when there is one. False, after posting 22008,
/// when a field has no text in its width.
bool PlanText(const TDWDate* in_date, std::uint16_t in_hour, std::uint16_t in_minute,
              std::uint16_t in_second, std::uint32_t in_fraction, std::int16_t in_precision,
              IConversionListener& in_listener, TimeText& out_text)
{
    // Nothing is written to out_text unless the fields pass, so a caller must not use the plan
    // after false. A null in_date means a plain time and skips the date check.
    if (((nullptr != in_date) && !HasDateText(in_date->m_year, in_date->m_month, in_date->m_day)) ||
        !HasTimeText(in_hour, in_minute, in_second, in_fraction))
    {
        PostNoText(in_listener);
        return false;
    }
    out_text.headLength = 0;
    if (nullptr != in_date)
    {
        // DateText relies on the width check above. The blank is counted into headLength, so
        // Compose can copy the head as one block.
        out_text.headLength =
            DateText(in_date->m_year, in_date->m_month, in_date->m_day, out_text.head);
        out_text.head[out_text.headLength++] = ' ';
    }
    out_text.hour = in_hour;
    out_text.minute = in_minute;
    out_text.second = in_second;
    out_text.fraction = in_fraction;
    out_text.precision = ClampTimePrecision(in_precision);
    // Times and timestamps have separate switches for showing an all-zero fraction. With fraction
    // 0 and precision 3, a time is "12:00:00" when its switch is off and "12:00:00.000" when it is
    // on.
    const bool keepZero = (nullptr != in_date) ? ConversionUtilities::s_keepZeroTimestampFraction
                                               : ConversionUtilities::s_keepZeroTimeFraction;
    // Tests the whole fraction, not the part the precision keeps: 1 nanosecond at precision 3
    // still shows ".000". At precision 0 neither point nor digits appear.
    out_text.isFractionShown = (0 != out_text.precision) && ((0 != in_fraction) || keepZero);
    return true;
}

TDWDate DateOf(std::int16_t in_year, std::uint16_t in_month, std::uint16_t in_day)
{
    TDWDate date;
    date.m_year = in_year;
    date.m_month = in_month;
    date.m_day = in_day;
    return date;
}

/// Widens ASCII text and its terminator into a wide target; 22003 when it does not fit.
void Widen(const char* in_text, std::size_t in_length, unsigned char* in_target,
           std::int64_t in_capacity, EncodingType in_encoding, IConversionListener& in_listener)
{
    // in_capacity is in bytes, not characters, and is clamped because the converter takes an int.
    // The final true asks for the terminator, where PutText passes false.
    if (!Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
            in_text, static_cast<int>(in_length), in_target, ClampToInt(in_capacity), in_encoding,
            true))
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
}

/// A parameter's text into its SQL value: copied, or widened without a terminator. False
/// when the widening fails.
bool PutText(const char* in_text, std::size_t in_length, unsigned char* in_target,
             std::int64_t in_capacity, const EncodingType* in_wideEncoding)
{
    // No room is checked on this narrow path: the caller must already have made sure that
    // in_length bytes fit in the target.
    if (nullptr == in_wideEncoding)
    {
        std::memcpy(in_target, in_text, in_length);
        return true;
    }
    return Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
        in_text, static_cast<int>(in_length), in_target, ClampToInt(in_capacity), *in_wideEncoding,
        false);
}

std::int64_t UnitOf(const EncodingType* in_wideEncoding)
{
    // Bytes per character of the target text. A null encoding stands for narrow text throughout
    // the parameter conversions.
    return (nullptr == in_wideEncoding) ? 1 : EncodingInfo::GetNumBytesInCodeUnit(*in_wideEncoding);
}

TDWDate LocalToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the local struct rather than the C library's shared one, so concurrent calls do not
    // overwrite each other's date.
    localtime_r(&now, &local);
    TDWDate today;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
    today.m_year = static_cast<std::int16_t>(local.tm_year + 1900);
    today.m_month = static_cast<std::uint16_t>(local.tm_mon + 1);
    today.m_day = static_cast<std::uint16_t>(local.tm_mday);
    return today;
}

// Atomic so that one thread may replace the source while another asks for the date. It never holds
// null: it starts as LocalToday, and SetTodaySource puts that back in place of null.
std::atomic<DateTimeTypesConversion::TodaySource> s_todaySource{&LocalToday};

}

void DateTimeTypesConversion::ConvertDateToCharChecked(std::int16_t in_year, std::uint16_t in_month,
                                                       std::uint16_t in_day,
                                                       unsigned char* in_target,
                                                       std::int64_t& io_length,
                                                       IConversionListener& in_listener)
{
    // Must come before io_length is overwritten below, or the capacity would be lost.
    const std::int64_t capacity = NormalizeLength(io_length);
    if (!TDWDate::Validate(in_year, in_month, in_day))
    {
        PostNoText(in_listener);
        return;
    }
    // The length is known before the text: it is written in place once it fits.
    const std::size_t length = DateTextLength(in_year);
    // Set before the room is checked, so a caller whose buffer is too small still learns the
    // length, without the terminator.
    io_length = static_cast<std::int64_t>(length);
    if (nullptr == in_target)
        return;
    // Equality fails too, because the terminator needs a byte: a 10-character date needs a
    // capacity of 11.
    if (capacity <= static_cast<std::int64_t>(length))
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    char* target = reinterpret_cast<char*>(in_target);
    // DateText writes the text first, and the length it returns is where the terminator goes.
    target[DateText(in_year, in_month, in_day, target)] = '\0';
}

void DateTimeTypesConversion::ConvertDateToWChar(std::int16_t in_year, std::uint16_t in_month,
                                                 std::uint16_t in_day, unsigned char* in_target,
                                                 std::int64_t& io_length,
                                                 const EncodingType& in_encoding,
                                                 IConversionListener& in_listener)
{
    const std::int64_t capacity = NormalizeLength(io_length);
    if (!TDWDate::Validate(in_year, in_month, in_day))
    {
        PostNoText(in_listener);
        return;
    }
    // Composed as ASCII first, since the converter widens from a separate narrow source; the
    // narrow variant can write straight into its target.
    char text[TEXT_SIZE];
    const std::size_t length = DateText(in_year, in_month, in_day, text);
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    io_length = static_cast<std::int64_t>(length) * unit;
    if (nullptr == in_target)
        return;
    // Counts bytes, terminator included: with 2-byte units a 10-character date reports 20 but
    // needs 22.
    if (capacity < static_cast<std::int64_t>(length + 1) * unit)
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    Widen(text, length, in_target, capacity, in_encoding, in_listener);
}

void DateTimeTypesConversion::ConvertTimeToChar(
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    const std::uint32_t& in_fraction, std::int16_t in_precision, unsigned char* in_target,
    std::int64_t& io_length, IConversionListener& in_listener)
{
    const std::int64_t capacity = NormalizeLength(io_length);
    TimeText time;
    if (!PlanText(nullptr, in_hour, in_minute, in_second, in_fraction, in_precision, in_listener,
                  time))
        return;
    // The length of the whole text, taken before any cut. If the buffer is short, io_length stays
    // at this value and so exceeds what is written.
    io_length = static_cast<std::int64_t>(time.Size()) - 1;
    if (nullptr == in_target)
        return;
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // Compose keeps length + 1 within the capacity, so the copy with its terminator fits. Passing
    // true also warns about non-zero digits below the precision, which the timestamp conversions
    // do not ask for.
    if (time.Compose(capacity, true, TextCutReport::AS_FETCHED, text, length, in_listener))
        std::memcpy(in_target, text, length + 1);
}

void DateTimeTypesConversion::ConvertTimeToWChar(
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    const std::uint32_t& in_fraction, std::int16_t in_precision, unsigned char* in_target,
    std::int64_t& io_length, const EncodingType& in_encoding, IConversionListener& in_listener)
{
    const std::int64_t capacity = NormalizeLength(io_length);
    TimeText time;
    if (!PlanText(nullptr, in_hour, in_minute, in_second, in_fraction, in_precision, in_listener,
                  time))
        return;
    // From here on lengths reported to the caller are in bytes, while Compose works in characters.
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    io_length = (static_cast<std::int64_t>(time.Size()) - 1) * unit;
    if (nullptr == in_target)
        return;
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // The division drops an incomplete unit: 21 bytes of 2-byte units are room for 10 characters.
    // Widen gets the byte capacity again.
    if (time.Compose(capacity / unit, true, TextCutReport::AS_FETCHED, text, length, in_listener))
        Widen(text, length, in_target, capacity, in_encoding, in_listener);
}

void DateTimeTypesConversion::ConvertTimestampToChar(
    const std::int16_t& in_year, const std::uint16_t& in_month, const std::uint16_t& in_day,
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    const std::uint32_t& in_fraction, std::int16_t in_precision, unsigned char* in_target,
    std::int64_t& io_length, IConversionListener& in_listener)
{
    const std::int64_t capacity = NormalizeLength(io_length);
    // Gathers the date because PlanText takes it by pointer, with null reserved for plain times.
    const TDWDate date = DateOf(in_year, in_month, in_day);
    TimeText timestamp;
    if (!PlanText(&date, in_hour, in_minute, in_second, in_fraction, in_precision, in_listener,
                  timestamp))
        return;
    io_length = static_cast<std::int64_t>(timestamp.Size()) - 1;
    if (nullptr == in_target)
        return;
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // With false, digits hidden by the precision alone pass without a warning; a cut forced by the
    // buffer is still reported, since the text is a fetched one.
    if (timestamp.Compose(capacity, false, TextCutReport::AS_FETCHED, text, length, in_listener))
        std::memcpy(in_target, text, length + 1);
}

void DateTimeTypesConversion::ConvertTimestampToWChar(
    const std::int16_t& in_year, const std::uint16_t& in_month, const std::uint16_t& in_day,
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    const std::uint32_t& in_fraction, std::int16_t in_precision, unsigned char* in_target,
    std::int64_t& io_length, const EncodingType& in_encoding, IConversionListener& in_listener)
{
    const std::int64_t capacity = NormalizeLength(io_length);
    const TDWDate date = DateOf(in_year, in_month, in_day);
    TimeText timestamp;
    if (!PlanText(&date, in_hour, in_minute, in_second, in_fraction, in_precision, in_listener,
                  timestamp))
        return;
    const std::int64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
    // A 23-character timestamp in 2-byte units reports 46 bytes and needs 48 with its terminator.
    io_length = (static_cast<std::int64_t>(timestamp.Size()) - 1) * unit;
    if (nullptr == in_target)
        return;
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // A short buffer costs fraction digits only. If date and seconds do not fit, Compose has
    // already posted the error and nothing is widened.
    if (timestamp.Compose(capacity / unit, false, TextCutReport::AS_FETCHED, text, length,
                          in_listener))
        Widen(text, length, in_target, capacity, in_encoding, in_listener);
}

void DateTimeTypesConversion::ConvertCDateToText(const std::int16_t& in_year,
                                                 const std::uint16_t& in_month,
                                                 const std::uint16_t& in_day,
                                                 unsigned char* in_target, std::int64_t& io_length,
                                                 const EncodingType* in_wideEncoding,
                                                 IConversionListener& in_listener)
{
    if (!TDWDate::Validate(in_year, in_month, in_day))
    {
        PostNoText(in_listener);
        return;
    }
    const std::int64_t capacity = NormalizeLength(io_length);
    char text[TEXT_SIZE];
    const std::size_t length = DateText(in_year, in_month, in_day, text);
    io_length = static_cast<std::int64_t>(length) * UnitOf(in_wideEncoding);
    if (nullptr == in_target)
        return;
    // Room for the text alone is enough, as a parameter value has no terminator: "2024-01-02" fits
    // a capacity of 10, where ConvertDateToCharChecked needs 11. The size test comes first so that
    // PutText runs only when the text fits.
    if ((io_length > capacity) || !PutText(text, length, in_target, capacity, in_wideEncoding))
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
}

void DateTimeTypesConversion::ConvertCTimeToText(
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    std::int16_t in_precision, unsigned char* in_target, std::int64_t& io_length,
    const EncodingType* in_wideEncoding, IConversionListener& in_listener)
{
    TimeText time;
    // A valid time always has a text: the plan cannot fail after the check.
    if (!TDWTime::Validate(in_hour, in_minute, in_second, 0))
    {
        PostNoText(in_listener);
        return;
    }
    // This C time has no fraction, so 0 is passed and fraction digits appear only when
    // s_keepZeroTimeFraction is set and the precision is not 0.
    PlanText(nullptr, in_hour, in_minute, in_second, 0, in_precision, in_listener, time);
    const std::int64_t capacity = NormalizeLength(io_length);
    const std::int64_t unit = UnitOf(in_wideEncoding);
    const std::int64_t whole = static_cast<std::int64_t>(time.Size()) - 1;
    io_length = whole * unit;
    if (nullptr == in_target)
        return;
    // Compose counts a terminator the SQL value does not get.
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // The + 1 makes up for the terminator that Compose counts. If whole is 12 and 10 characters
    // fit, Compose gets 11 and keeps one of three digits, such as "12:34:56.0". The limit of whole
    // also keeps the + 1 from overflowing for a huge capacity.
    if (!time.Compose(std::min(capacity / unit, whole) + 1, true, TextCutReport::AS_STORED, text,
                      length, in_listener))
        return;
    if (!PutText(text, length, in_target, capacity, in_wideEncoding))
    {
        in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
        return;
    }
    // A cut text reports what it kept, so that no unwritten byte is taken as part of it.
    if (static_cast<std::int64_t>(length) < whole)
        io_length = -static_cast<std::int64_t>(length) * unit;
}

void DateTimeTypesConversion::ConvertCTimestampToText(
    const std::int16_t& in_year, const std::uint16_t& in_month, const std::uint16_t& in_day,
    const std::uint16_t& in_hour, const std::uint16_t& in_minute, const std::uint16_t& in_second,
    const std::uint32_t& in_fraction, std::int16_t in_precision, unsigned char* in_target,
    std::int64_t& io_length, const EncodingType* in_wideEncoding, IConversionListener& in_listener)
{
    // Assembled because TDWTimestamp::Validate checks a whole value, unlike the date and time
    // checks, which take single fields.
    TDWTimestamp value;
    value.m_year = in_year;
    value.m_month = in_month;
    value.m_day = in_day;
    value.m_hour = in_hour;
    value.m_minute = in_minute;
    value.m_second = in_second;
    value.m_fraction = in_fraction;
    const TDWDate date = DateOf(in_year, in_month, in_day);
    TimeText timestamp;
    if (!TDWTimestamp::Validate(value))
    {
        PostNoText(in_listener);
        return;
    }
    PlanText(&date, in_hour, in_minute, in_second, in_fraction, in_precision, in_listener,
             timestamp);
    const std::int64_t capacity = NormalizeLength(io_length);
    const std::int64_t whole = static_cast<std::int64_t>(timestamp.Size()) - 1;
    // Unlike a time, a timestamp parameter is never shortened to fit: the whole text fits or the
    // conversion stops here. This test precedes the precision test, so when both would fail the
    // truncation error is the one posted.
    if (whole * UnitOf(in_wideEncoding) > capacity)
    {
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
        return;
    }
    // Also at precision 0: a parameter's fraction digit is never dropped without a word.
    if (HasDigitsBeyond(in_fraction, timestamp.precision))
    {
        in_listener.Post(*ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION());
        return;
    }
    io_length = whole * UnitOf(in_wideEncoding);
    if (nullptr == in_target)
        return;
    char text[TEXT_SIZE];
    std::size_t length = 0;
    // whole + 1 equals Size(), so Compose has nothing to cut and length comes out as whole.
    if (timestamp.Compose(whole + 1, false, TextCutReport::AS_STORED, text, length, in_listener) &&
        !PutText(text, length, in_target, capacity, in_wideEncoding))
        in_listener.Post(*ConversionResult::MAKE_STRING_TRUNCATION_ERR());
}

bool DateTimeTypesConversion::HasDigitsBeyond(std::uint32_t in_fraction, std::int16_t in_precision)
{
    // Precision 3 divides by 1000000, so any remainder is a digit past the third. At precision 9
    // the divisor is 1 and the answer is always false.
    return 0 != in_fraction % POWERS_OF_TEN[9 - ClampTimePrecision(in_precision)];
}

// Cuts towards zero without rounding and tells whether anything was lost: 123456789 at precision 3
// becomes 123000000 and returns true.
bool DateTimeTypesConversion::CutFraction(std::uint32_t& io_fraction, std::int16_t in_precision)
{
    const std::uint32_t unit = POWERS_OF_TEN[9 - ClampTimePrecision(in_precision)];
    const std::uint32_t dropped = io_fraction % unit;
    io_fraction -= dropped;
    return 0 != dropped;
}

DateTimeTypesConversion::TodaySource DateTimeTypesConversion::SetTodaySource(TodaySource in_source)
{
    // Swaps in one atomic step and returns the previous source, so a caller can put it back later.
    // Null selects LocalToday again.
    return s_todaySource.exchange((nullptr == in_source) ? &LocalToday : in_source);
}

TDWDate DateTimeTypesConversion::Today()
{
    // Loads the pointer once and then calls it. The date is not cached, so the source is asked
    // again on each call.
    return s_todaySource.load()();
}

}
}
