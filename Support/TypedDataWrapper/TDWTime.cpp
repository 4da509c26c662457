/*
 * Checks the ranges of a time of day and hashes the time holder.
 */
#include "Support/TypedDataWrapper/TDWTime.h"

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>

namespace Quarn {
namespace Support {

static_assert(12 == sizeof(TDWTime), "converters copy the holder as 12 bytes");

bool TDWTime::Validate(uint16_t in_hour, uint16_t in_minute, uint16_t in_second,
                       uint32_t in_fraction)
{
    // Seconds 60 and 61 pass, to allow for leap seconds; the fraction counts nanoseconds.
    return (in_hour < 24) && (in_minute < 60) && (in_second < 62) && (in_fraction < 1000000000u);
}

uint64_t TDWTime::Hash(const unsigned char* in_data, uint32_t in_seed)
{
    // Ends where m_padding begins, so its bytes cannot change the hash.
    return MurmurHashUtility::Hash(in_data, offsetof(TDWTime, m_padding), in_seed);
}

}
}
