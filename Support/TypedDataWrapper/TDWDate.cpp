/*
 * Checks a day against the length of its month, leap years included, and hashes a date from its
 * six raw bytes.
 */
#include "Support/TypedDataWrapper/TDWDate.h"

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

namespace Quarn {
namespace Support {

static_assert(6 == sizeof(TDWDate), "a date is held as SQL_DATE_STRUCT");

const uint16_t TDWDate::MONTH_DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const uint16_t TDWDate::MONTH_DAYS_LEAP[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The month indexes the tables directly, so it must not exceed 12. Year -1 is tested as 0, which
// gives it a 29-day February.
bool TDWDate::ValidateLateDay(int16_t in_year, uint16_t in_month, uint16_t in_day)
{
    // There is no year 0: year -1 precedes year 1, so it takes year 0's leap rule.
    const int32_t year = (in_year < 0) ? in_year + 1 : in_year;
    const bool isLeap = (0 == year % 4) && ((0 != year % 100) || (0 == year % 400));
    return in_day <= (isLeap ? MONTH_DAYS_LEAP : MONTH_DAYS)[in_month];
}

uint64_t TDWDate::Hash(const unsigned char* in_data, uint32_t in_seed)
{
    return MurmurHashUtility::Hash(in_data, sizeof(TDWDate), in_seed);
}

}
}
