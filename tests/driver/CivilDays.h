// Milliseconds since 1970-01-01 of a proleptic Gregorian date, counted forward from the date
// (the client splits days into dates the other way), for the tests that send dates.
#ifndef QUARN_TESTS_DRIVER_CIVILDAYS_H
#define QUARN_TESTS_DRIVER_CIVILDAYS_H

#include <cstdint>

namespace Quarn {
namespace DriverTest {

inline int64_t DaysFromCivil(int64_t in_year, unsigned in_month, unsigned in_day)
{
    const int64_t year = in_year - ((in_month <= 2) ? 1 : 0);
    const int64_t era = ((year >= 0) ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * ((in_month > 2) ? in_month - 3 : in_month + 9) + 2) / 5 +
                              in_day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

inline int64_t MillisOf(int64_t in_year, unsigned in_month, unsigned in_day)
{
    return DaysFromCivil(in_year, in_month, in_day) * 86400000;
}

}
}

#endif
