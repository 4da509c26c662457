// The value of a SQL INTERVAL DAY TO SECOND: unsigned fields and a sign flag. A plain record of
// 24 bytes (padding zeroed) held by value in the SQL data buffers.
// The fraction counts units of 10^-p, p being the type's fractional precision.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDAYSECONDINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWDAYSECONDINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class TDWDaySecondInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWDaySecondInterval()
        : m_day(0),
          m_hour(0),
          m_minute(0),
          m_second(0),
          m_fraction(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const
    {
        return (m_day < LEADING_LIMIT) && (m_hour < 24) && (m_minute < 60) && (m_second < 60);
    }

    static bool Validate(uint32_t in_day, uint32_t in_hour, uint32_t in_minute, uint32_t in_second,
                         uint32_t in_fraction)
    {
        return (in_day < LEADING_LIMIT) && (in_hour < 24) && (in_minute < 60) && (in_second < 60) &&
               (in_fraction < LEADING_LIMIT);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWDaySecondInterval, m_padding), in_seed);
    }

    /// Parses [+|-]D H:M:S.F (decimal digit runs of any width; the fraction is read as it is
    /// written, unscaled). A failure throws InvalidDaySecondIntervalValue with
    /// in_throwOnError, else it sets all five fields to 4294967295. Ranges are checked only
    /// with in_throwOnError.
    void Set(const char* in_text, unsigned long in_length, bool in_throwOnError);
    void Set(const std::string& in_text, bool in_throwOnError);

    uint32_t m_day;
    uint32_t m_hour;
    uint32_t m_minute;
    uint32_t m_second;
    uint32_t m_fraction;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(24 == sizeof(TDWDaySecondInterval), "converters copy the holder as 24 bytes");

}
}

#endif
