// The value of a SQL INTERVAL SECOND: unsigned fields and a sign flag. A plain record of
// 12 bytes (padding zeroed) held by value in the SQL data buffers.
// The fraction counts units of 10^-p, p being the type's fractional precision.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWSECONDINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWSECONDINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class TDWSecondInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWSecondInterval()
        : m_second(0),
          m_fraction(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_second < LEADING_LIMIT); }

    static bool Validate(uint32_t in_second, uint32_t in_fraction)
    {
        return (in_second < LEADING_LIMIT) && (in_fraction < LEADING_LIMIT);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWSecondInterval, m_padding), in_seed);
    }

    uint32_t m_second;
    uint32_t m_fraction;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(12 == sizeof(TDWSecondInterval), "converters copy the holder as 12 bytes");

}
}

#endif
