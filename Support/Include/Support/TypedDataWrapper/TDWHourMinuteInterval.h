// The value of a SQL INTERVAL HOUR TO MINUTE: unsigned fields and a sign flag. A plain record of
// 12 bytes (padding zeroed) held by value in the SQL data buffers.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWHOURMINUTEINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWHOURMINUTEINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class TDWHourMinuteInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWHourMinuteInterval()
        : m_hour(0),
          m_minute(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_hour < LEADING_LIMIT) && (m_minute < 60); }

    static bool Validate(uint32_t in_hour, uint32_t in_minute)
    {
        return (in_hour < LEADING_LIMIT) && (in_minute < 60);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWHourMinuteInterval, m_padding),
                                       in_seed);
    }

    uint32_t m_hour;
    uint32_t m_minute;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(12 == sizeof(TDWHourMinuteInterval), "converters copy the holder as 12 bytes");

}
}

#endif
