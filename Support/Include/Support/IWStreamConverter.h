// Conversion of text that arrives, or leaves, in pieces: one source buffer and one target buffer
// at a time, with incomplete characters kept between pieces.
#ifndef QUARN_SUPPORT_IWSTREAMCONVERTER_H
#define QUARN_SUPPORT_IWSTREAMCONVERTER_H

#include "Support/EncodingType.h"

namespace Quarn {
namespace Support {

class IWStreamConverter {
public:
    virtual ~IWStreamConverter() {}

    // The next piece of source bytes; -3 measures up to the first zero code unit. The caller
    // keeps the buffer alive and unchanged while it is converted.
    virtual void SetSource(const unsigned char* in_sourceBuffer, long long in_sourceLength) = 0;

    // The next target buffer and its capacity in bytes; output held back from the previous
    // target goes into it first.
    virtual void SetTarget(unsigned char* in_targetBuffer, long long in_targetLength) = 0;

    // True when the converter converts from in_source to in_target.
    virtual bool CanConvert(EncodingType in_source, EncodingType in_target) const = 0;

    // Converts as much as the target takes. Returns the bytes written into the current target
    // since SetTarget, or -1 when the source is used up and more is needed. in_flush marks the
    // last piece of the text.
    virtual int Convert(bool in_flush) = 0;

    // True while further Convert calls can still produce output.
    virtual bool HasTargetDataLeft() const = 0;

    // Drops all state so that the next SetSource starts a new text.
    virtual void ReInitialize() = 0;

    // The characters of the text so far that the target encoding could not hold and that were
    // replaced by its substitution character. Converters whose targets hold every character
    // (the Unicode encodings) replace nothing.
    virtual long long GetReplacedCount() const { return 0; }
};

}  // namespace Support
}  // namespace Quarn

#endif
