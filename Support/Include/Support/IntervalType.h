// The kinds of SQL interval, in the codes that interval literals and the interval converters
// share.
#ifndef QUARN_SUPPORT_INTERVALTYPE_H
#define QUARN_SUPPORT_INTERVALTYPE_H

#include <cstdint>

namespace Quarn {
namespace Support {

enum IntervalType : std::int32_t
{
    /// No valid interval (a qualifier such as MONTH TO YEAR, or no literal at all).
    INTERVAL_INVALID = -1,
    INTERVAL_MONTH = 0,
    INTERVAL_YEAR = 1,
    INTERVAL_YEAR_TO_MONTH = 2,
    INTERVAL_DAY = 3,
    INTERVAL_HOUR = 4,
    INTERVAL_MINUTE = 5,
    INTERVAL_SECOND = 6,
    INTERVAL_DAY_TO_HOUR = 7,
    INTERVAL_DAY_TO_MINUTE = 8,
    INTERVAL_DAY_TO_SECOND = 9,
    INTERVAL_HOUR_TO_MINUTE = 10,
    INTERVAL_HOUR_TO_SECOND = 11,
    INTERVAL_MINUTE_TO_SECOND = 12
};

}
}

#endif
