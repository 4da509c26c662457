// The value of a SQL INTERVAL DAY TO HOUR: unsigned fields and a sign flag. A plain record of
// 12 bytes (padding zeroed) held by value in the SQL data buffers.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDAYHOURINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDAYHOURINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class TDWDayHourInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWDayHourInterval()
        : m_day(0),
          m_hour(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_day < LEADING_LIMIT) && (m_hour < 24); }

    static bool Validate(uint32_t in_day, uint32_t in_hour)
    {
        return (in_day < LEADING_LIMIT) && (in_hour < 24);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWDayHourInterval, m_padding), in_seed);
    }

    uint32_t m_day;
    uint32_t m_hour;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(12 == sizeof(TDWDayHourInterval), "converters copy the holder as 12 bytes");

}
}

#endif
