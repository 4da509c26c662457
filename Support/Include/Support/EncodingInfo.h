// Size properties of each encoding, used to size buffers for conversions. Every function is a
// pure function of its arguments and never fails; values outside the table get fallbacks.
#ifndef QUARN_SUPPORT_ENCODINGINFO_H
#define QUARN_SUPPORT_ENCODINGINFO_H

#include "Support/EncodingType.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {

class EncodingInfo {
public:
    // The ICU converter name (ICUUtils::GetEncoding).
    static const char* GetEncodingName(EncodingType in_encoding);

    // 2 for UTF-16, 4 for UTF-32, 1 otherwise.
    static std::uint8_t GetNumBytesInCodeUnit(EncodingType in_encoding);

    // The most code units one code point can take, escape sequences of stateful encodings
    // included; 2 for values outside the table.
    static std::uint8_t GetMaxCodeUnitsInCodePoint(EncodingType in_encoding);

    // GetNumBytesInCodeUnit times GetMaxCodeUnitsInCodePoint.
    static std::uint8_t GetMaxBytesInCodePoint(EncodingType in_encoding);

    // True when ASCII text has the same bytes in this encoding.
    static bool IsAsciiCompatible(EncodingType in_encoding);

    // The most bytes that in_byteCount source bytes can become in the target encoding, assuming
    // each source code unit becomes one whole target code point; saturates at SIZE_MAX.
    static std::size_t GetMaxBytesAfterConversion(std::size_t in_byteCount, EncodingType in_source,
                                                  EncodingType in_target);

    // The byte length, terminator excluded, of NUL-terminated text: up to the first zero code
    // unit for UTF-16 and UTF-32 (either byte order), up to the first zero byte otherwise.
    static std::size_t GetNullTerminatedStringLength(const void* in_text, EncodingType in_encoding);
};

}  // namespace Support
}  // namespace Quarn

#endif
