// Removes trailing spaces and tabs from encoded text of any encoding, so that character values
// that differ only in trailing blanks compare and hash alike.
#ifndef QUARN_SUPPORT_RIGHTTRIMMER_H
#define QUARN_SUPPORT_RIGHTTRIMMER_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class RightTrimmer {
public:
    // The trimmed bytes: a view of the caller's data, or of the trimmer's own buffer (valid
    // until its next call or its destruction).
    struct View {
        const unsigned char* m_data;
        std::uint32_t m_length;
    };

    virtual ~RightTrimmer() {}

    virtual View RightTrim(const unsigned char* in_data, unsigned int in_length) = 0;

    // Single-byte ASCII-compatible encodings and UTF-16/UTF-32 are trimmed in place; every
    // other encoding is decoded, trimmed and encoded again.
    static AutoPtr<RightTrimmer> CreateRightTrimmer(EncodingType in_encoding);
};

}  // namespace Support
}  // namespace Quarn

#endif
