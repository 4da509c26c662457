// The value of a SQL INTERVAL YEAR, MONTH, DAY, HOUR or MINUTE: an unsigned field and a sign
// flag. A plain record of 8 bytes (padding zeroed) held by value in the SQL data buffers.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWSINGLEFIELDINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWSINGLEFIELDINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class TDWSingleFieldInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWSingleFieldInterval()
        : m_value(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_value < LEADING_LIMIT); }

    static bool Validate(uint32_t in_value) { return (in_value < LEADING_LIMIT); }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWSingleFieldInterval, m_padding),
                                       in_seed);
    }

    uint32_t m_value;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(8 == sizeof(TDWSingleFieldInterval), "converters copy the holder as 8 bytes");

}
}

#endif
