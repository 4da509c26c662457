// The value of a SQL TIME: SQL_TIME_STRUCT's fields and a fraction in nanoseconds.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWTIME_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWTIME_H

#include <cstdint>

namespace Quarn {
namespace Support {

class TDWTime {
public:
    /// 00:00:00.000000000.
    TDWTime()
        : m_hour(0),
          m_minute(0),
          m_second(0),
          m_padding(0),
          m_fraction(0)
    {
    }

    /// True for hour < 24, minute < 60, second < 62 (two leap seconds) and fraction < 10^9.
    static bool Validate(uint16_t in_hour, uint16_t in_minute, uint16_t in_second,
                         uint32_t in_fraction);

    /// The hash of the hour, minute and second at in_data; the fraction takes no part.
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed);

    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint16_t m_padding;
    uint32_t m_fraction;
};

}
}

#endif
