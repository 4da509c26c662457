// The key under which the C transcoders know an encoding.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_TRANSCODERKEY_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_TRANSCODERKEY_H

#include "Support/EncodingType.h"
#include "Support/Tools/siconv.h"

namespace Quarn {
namespace Support {
namespace Impl {

// The seven transcoder encodings by value, ibm-5348 as its cp1252 twin, and SICONV_KEYS (no
// transcoder, no size factor) for everything else.
inline unsigned int TranscoderKey(EncodingType in_encoding)
{
    if (ENC_IBM_5348 == in_encoding)
        return SICONV_CP1252;
    if (in_encoding >= ENC_UTF8 && in_encoding <= ENC_US_ASCII)
        return static_cast<unsigned int>(in_encoding);
    return SICONV_KEYS;
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
