// What an interval literal says: its qualifier's type, the quoted text, the sign and the
// precisions.
#ifndef QUARN_SUPPORT_INTERVALPARSER_INTERVALDATA_H
#define QUARN_SUPPORT_INTERVALPARSER_INTERVALDATA_H

#include "Support/IntervalType.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

struct IntervalData {
    /// INTERVAL_INVALID when the qualifier names no valid interval or nothing was parsed.
    IntervalType m_type = INTERVAL_INVALID;

    /// The bytes between the literal's outer quotes, unchanged (a doubled quote stays doubled).
    std::string m_value;

    /// 1 when a '-' stands before the quoted value.
    std::uint8_t m_sign = 0;

    std::int32_t m_leadingPrecision = 2;
    std::int16_t m_fractionalPrecision = 6;

    /// Whether each precision was written in the literal.
    bool m_isLeadingPrecisionSet = false;
    bool m_isFractionalPrecisionSet = false;
};

}
}

#endif
