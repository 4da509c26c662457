// The value of a SQL INTERVAL MINUTE TO SECOND: unsigned fields and a sign flag. A plain record of
// 16 bytes (padding zeroed) held by value in the SQL data buffers.
// The fraction counts units of 10^-p, p being the type's fractional precision.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWMINUTESECONDINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWMINUTESECONDINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class TDWMinuteSecondInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWMinuteSecondInterval()
        : m_minute(0),
          m_second(0),
          m_fraction(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_minute < LEADING_LIMIT) && (m_second < 60); }

    static bool Validate(uint32_t in_minute, uint32_t in_second, uint32_t in_fraction)
    {
        return (in_minute < LEADING_LIMIT) && (in_second < 60) && (in_fraction < LEADING_LIMIT);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWMinuteSecondInterval, m_padding),
                                       in_seed);
    }

    uint32_t m_minute;
    uint32_t m_second;
    uint32_t m_fraction;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(16 == sizeof(TDWMinuteSecondInterval), "converters copy the holder as 16 bytes");

}
}

#endif
