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
#include "Support/TypedDataWrapper/TDWDate.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IConversionListener;

class DateTimeTypesConversion
{
public:
    /// An invalid date posts 22008 and leaves the length; a buffer without room for the whole
    /// text and its terminator posts 22003 and gets nothing. The length is the text's.
    static void ConvertDateToChar(const std::int16_t& in_year, const std::uint16_t& in_month,
                                  const std::uint16_t& in_day, unsigned char* in_target,
                                  std::int64_t& io_length, IConversionListener& in_listener);
    static void ConvertDateToWChar(const std::int16_t& in_year, const std::uint16_t& in_month,
                                   const std::uint16_t& in_day, unsigned char* in_target,
                                   std::int64_t& io_length, const EncodingType& in_encoding,
                                   IConversionListener& in_listener);

    /// A buffer too small for the whole text keeps as many fraction digits as fit (01004 when
    /// a non-zero digit is lost, by the precision or by the buffer); without room for the
    /// seconds and a terminator, 22003. The length is the whole text's.
    static void ConvertTimeToChar(const std::uint16_t& in_hour, const std::uint16_t& in_minute,
                                  const std::uint16_t& in_second, const std::uint32_t& in_fraction,
                                  std::int16_t in_precision, unsigned char* in_target,
                                  std::int64_t& io_length, IConversionListener& in_listener);
    static void ConvertTimeToWChar(const std::uint16_t& in_hour, const std::uint16_t& in_minute,
                                   const std::uint16_t& in_second,
                                   const std::uint32_t& in_fraction, std::int16_t in_precision,
                                   unsigned char* in_target, std::int64_t& io_length,
                                   const EncodingType& in_encoding,
                                   IConversionListener& in_listener);

    /// As the time, but fraction digits are dropped without a word.
    static void ConvertTimestampToChar(const std::int16_t& in_year, const std::uint16_t& in_month,
                                       const std::uint16_t& in_day, const std::uint16_t& in_hour,
                                       const std::uint16_t& in_minute,
                                       const std::uint16_t& in_second,
                                       const std::uint32_t& in_fraction,
                                       std::int16_t in_precision, unsigned char* in_target,
                                       std::int64_t& io_length, IConversionListener& in_listener);
    /// A wide timestamp is never cut: without room for all of it and a terminator, 22003 and
    /// the length reports the bytes needed, terminator included.
    static void ConvertTimestampToWChar(const std::int16_t& in_year,
                                        const std::uint16_t& in_month,
                                        const std::uint16_t& in_day,
                                        const std::uint16_t& in_hour,
                                        const std::uint16_t& in_minute,
                                        const std::uint16_t& in_second,
                                        const std::uint32_t& in_fraction,
                                        std::int16_t in_precision, unsigned char* in_target,
                                        std::int64_t& io_length, const EncodingType& in_encoding,
                                        IConversionListener& in_listener);

    /// Cuts a nanosecond fraction to in_precision digits (0 to 9); true when that dropped
    /// something.
    static bool CutFraction(std::uint32_t& io_fraction, std::int16_t in_precision);

    /// Where today's date comes from; the default reads the system clock in local time.
    using TodaySource = TDWDate (*)();
    /// Replaces the source (null restores the default) and returns the one it replaced.
    static TodaySource SetTodaySource(TodaySource in_source);
    static TDWDate Today();
};

}
}

#endif
