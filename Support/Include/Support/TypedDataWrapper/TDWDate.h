// The value of a SQL DATE, laid out as SQL_DATE_STRUCT.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDATE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDATE_H

#include <cstdint>

namespace Quarn {
namespace Support {

class TDWDate {
public:
    /// Days of months 1 to 12; entry 0 is 0.
    static const uint16_t MONTH_DAYS[13];
    static const uint16_t MONTH_DAYS_LEAP[13];

    /// 1900-01-01.
    TDWDate()
        : m_year(1900),
          m_month(1),
          m_day(1)
    {
    }

    /// True for a Gregorian date of years 1 to 9999 or -9999 to -1; a negative year counts as
    /// the year after it for leap years (year -1 is leap).
    static bool Validate(int16_t in_year, uint16_t in_month, uint16_t in_day);

    /// Validate for a valid year and month and a day past 28.
    static bool ValidateLateDay(int16_t in_year, uint16_t in_month, uint16_t in_day);

    /// The hash of the year, month and day at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed);

    int16_t m_year;
    uint16_t m_month;
    uint16_t m_day;
};

// Inline: every date fetched as text is checked first.
inline bool TDWDate::Validate(int16_t in_year, uint16_t in_month, uint16_t in_day)
{
    if ((0 == in_year) || (in_year > 9999) || (in_year < -9999) || (in_month < 1) ||
        (in_month > 12) || (0 == in_day))
    {
        return false;
    }
    // Every month has 28 days; only later days depend on the month and the year.
    return (in_day <= 28) || ValidateLateDay(in_year, in_month, in_day);
}
}
}

#endif
