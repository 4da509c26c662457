// The text of dates, times and timestamps fetched into character buffers, the cut of a
// fraction to a precision, and the date of "today" that a time fetched as a timestamp gets.
// Date:      [-]YYYY-MM-DD
// Time:      hh:mm:ss[.f...]       (the fraction's first p digits, cut, never rounded)
// Timestamp: [-]YYYY-MM-DD hh:mm:ss[.f...]
// A fraction part shows when the precision is not 0 and the fraction is not 0, or the
// matching keep-zero switch is set. Capacities and lengths count bytes.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_DATETIMETYPESCONVERSION_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_DATETIMETYPESCONVERSION_H

#include "Support/EncodingType.h"
#include "Support/NumberConverter.h"
#include "Support/TypedDataWrapper/TDWDate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quarn {
namespace Support {

class IConversionListener;

class DateTimeTypesConversion {
public:
    /// An invalid date posts 22008 and leaves the length; a buffer without room for the whole
    /// text and its terminator posts 22003 and gets nothing. The length is the text's.
    /// Inline: the common date (years 1 to 9999, a day every month has) into a buffer with room
    /// for it is every fetched date's whole work, and the call would cost a fifth of it.
    static void ConvertDateToChar(std::int16_t in_year, std::uint16_t in_month,
                                  std::uint16_t in_day, unsigned char* in_target,
                                  std::int64_t& io_length, IConversionListener& in_listener)
    {
        if ((in_year > 0) && (in_year <= 9999) && (in_month - 1u < 12u) && (in_day - 1u < 28u) &&
            (nullptr != in_target) && (io_length > static_cast<std::int64_t>(COMMON_DATE_LENGTH)))
        {
            WriteCommonDate(static_cast<std::uint32_t>(in_year), in_month, in_day,
                            reinterpret_cast<char*>(in_target));
            in_target[COMMON_DATE_LENGTH] = '\0';
            io_length = static_cast<std::int64_t>(COMMON_DATE_LENGTH);
            return;
        }
        ConvertDateToCharChecked(in_year, in_month, in_day, in_target, io_length, in_listener);
    }
    static void ConvertDateToWChar(std::int16_t in_year, std::uint16_t in_month,
                                   std::uint16_t in_day, unsigned char* in_target,
                                   std::int64_t& io_length, const EncodingType& in_encoding,
                                   IConversionListener& in_listener);

    /// A buffer too small for the whole text keeps as many fraction digits as fit, with 01004
    /// (also when non-zero digits beyond the precision are not shown); without room for the
    /// seconds and a terminator, 22003. The length is the whole text's.
    static void ConvertTimeToChar(const std::uint16_t& in_hour, const std::uint16_t& in_minute,
                                  const std::uint16_t& in_second, const std::uint32_t& in_fraction,
                                  std::int16_t in_precision, unsigned char* in_target,
                                  std::int64_t& io_length, IConversionListener& in_listener);
    static void ConvertTimeToWChar(const std::uint16_t& in_hour, const std::uint16_t& in_minute,
                                   const std::uint16_t& in_second, const std::uint32_t& in_fraction,
                                   std::int16_t in_precision, unsigned char* in_target,
                                   std::int64_t& io_length, const EncodingType& in_encoding,
                                   IConversionListener& in_listener);

    /// As the time, but digits beyond the precision are not shown without a word: the
    /// precision is the column's own.
    static void ConvertTimestampToChar(const std::int16_t& in_year, const std::uint16_t& in_month,
                                       const std::uint16_t& in_day, const std::uint16_t& in_hour,
                                       const std::uint16_t& in_minute,
                                       const std::uint16_t& in_second,
                                       const std::uint32_t& in_fraction, std::int16_t in_precision,
                                       unsigned char* in_target, std::int64_t& io_length,
                                       IConversionListener& in_listener);
    /// The same in code units of in_encoding; the length counts bytes.
    static void ConvertTimestampToWChar(const std::int16_t& in_year, const std::uint16_t& in_month,
                                        const std::uint16_t& in_day, const std::uint16_t& in_hour,
                                        const std::uint16_t& in_minute,
                                        const std::uint16_t& in_second,
                                        const std::uint32_t& in_fraction, std::int16_t in_precision,
                                        unsigned char* in_target, std::int64_t& io_length,
                                        const EncodingType& in_encoding,
                                        IConversionListener& in_listener);

    // Parameters: the same texts written into a SQL text value, without a terminator; with
    // in_wideEncoding each character becomes one code unit of it. io_length: the capacity in
    // bytes in, the bytes of the whole text out. An invalid value posts 22008 first.

    /// A date that does not fit posts 22003 and writes nothing.
    static void ConvertCDateToText(const std::int16_t& in_year, const std::uint16_t& in_month,
                                   const std::uint16_t& in_day, unsigned char* in_target,
                                   std::int64_t& io_length, const EncodingType* in_wideEncoding,
                                   IConversionListener& in_listener);
    /// A time (no fraction of its own) keeps as many fraction digits as fit; without room for
    /// the seconds, 22003. After a cut io_length is minus the bytes kept.
    static void ConvertCTimeToText(const std::uint16_t& in_hour, const std::uint16_t& in_minute,
                                   const std::uint16_t& in_second, std::int16_t in_precision,
                                   unsigned char* in_target, std::int64_t& io_length,
                                   const EncodingType* in_wideEncoding,
                                   IConversionListener& in_listener);
    /// A timestamp is never cut (22001), and a fraction with digits beyond the precision is
    /// refused (22015) rather than shortened.
    static void ConvertCTimestampToText(const std::int16_t& in_year, const std::uint16_t& in_month,
                                        const std::uint16_t& in_day, const std::uint16_t& in_hour,
                                        const std::uint16_t& in_minute,
                                        const std::uint16_t& in_second,
                                        const std::uint32_t& in_fraction, std::int16_t in_precision,
                                        unsigned char* in_target, std::int64_t& io_length,
                                        const EncodingType* in_wideEncoding,
                                        IConversionListener& in_listener);

    /// Whether a nanosecond fraction has digits beyond in_precision (0 to 9).
    static bool HasDigitsBeyond(std::uint32_t in_fraction, std::int16_t in_precision);

    /// Cuts a nanosecond fraction to in_precision digits (0 to 9); true when that dropped
    /// something.
    static bool CutFraction(std::uint32_t& io_fraction, std::int16_t in_precision);

    /// Where today's date comes from; the default reads the system clock in local time.
    using TodaySource = TDWDate (*)();
    /// Replaces the source (null restores the default) and returns the one it replaced.
    static TodaySource SetTodaySource(TodaySource in_source);
    static TDWDate Today();

    /// The length of a date's text of a year from 1 to 9999: YYYY-MM-DD.
    static constexpr std::size_t COMMON_DATE_LENGTH = 10;

    /// YYYY-MM-DD of a year below 10000 and a month and day below 100 into out_text, without a
    /// terminator.
    static void WriteCommonDate(std::uint32_t in_year, std::uint32_t in_month, std::uint32_t in_day,
                                char* out_text)
    {
        std::memcpy(out_text, NumberConverter::s_digitPairs + 2 * (in_year / 100), 2);
        std::memcpy(out_text + 2, NumberConverter::s_digitPairs + 2 * (in_year % 100), 2);
        out_text[4] = '-';
        std::memcpy(out_text + 5, NumberConverter::s_digitPairs + 2 * in_month, 2);
        out_text[7] = '-';
        std::memcpy(out_text + 8, NumberConverter::s_digitPairs + 2 * in_day, 2);
    }

private:
    /// ConvertDateToChar's whole road: every date and buffer.
    static void ConvertDateToCharChecked(std::int16_t in_year, std::uint16_t in_month,
                                         std::uint16_t in_day, unsigned char* in_target,
                                         std::int64_t& io_length, IConversionListener& in_listener);
};

}
}

#endif
