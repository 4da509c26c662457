// The value of a SQL INTERVAL YEAR TO MONTH: unsigned fields and a sign flag. A plain record of
// 12 bytes (padding zeroed) held by value in the SQL data buffers.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWYEARMONTHINTERVAL_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWYEARMONTHINTERVAL_H

#include "Support/TypedDataWrapper/MurmurHashUtility.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class TDWYearMonthInterval {
public:
    /// Leading fields have at most nine digits.
    static constexpr uint32_t LEADING_LIMIT = 1000000000u;

    TDWYearMonthInterval()
        : m_year(0),
          m_month(0),
          m_isNegative(false),
          m_padding{0, 0, 0}
    {
    }

    bool IsValid() const { return (m_year < LEADING_LIMIT) && (m_month < 12); }

    static bool Validate(uint32_t in_year, uint32_t in_month)
    {
        return (in_year < LEADING_LIMIT) && (in_month < 12);
    }

    /// The hash of the fields and the sign flag at in_data (a holder's bytes).
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed)
    {
        return MurmurHashUtility::Hash(in_data, offsetof(TDWYearMonthInterval, m_padding), in_seed);
    }

    /// Parses [+|-]Y-M with a year below 10^in_leadingPrecision (at most 19 counts):
    /// LeadingPrecisionExceeded or InvalidYearMonthIntervalValue with in_throwOnError, else
    /// year and month become 4294967295. Ranges are checked only with in_throwOnError.
    void Set(const char* in_text, unsigned long in_length, unsigned int in_leadingPrecision,
             bool in_throwOnError);
    /// The same with the leading precision 9.
    void Set(const char* in_text, unsigned long in_length, bool in_throwOnError);
    void Set(const std::string& in_text, bool in_throwOnError);

    uint32_t m_year;
    uint32_t m_month;
    bool m_isNegative;
    uint8_t m_padding[3];
};

static_assert(12 == sizeof(TDWYearMonthInterval), "converters copy the holder as 12 bytes");

}
}

#endif
