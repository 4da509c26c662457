// The exceptions of the text converters. Each function only builds the exception; the throw
// site throws it through QUARN_THROW so that the trace names it.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_TEXTCONVERSIONERRORS_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_TEXTCONVERSIONERRORS_H

#include "Support/EncodingType.h"
#include "Support/Exceptions/ErrorException.h"

#include <unicode/utypes.h>

#include <cstddef>
#include <string>

namespace Quarn {
namespace Support {
namespace Impl {

// A general support error with a key and no parameters ("ICUBadInputLength", "ICUConvErr",
// "StrByteAlignErr", "InvalidNullParam", "InvalidStrBufLen", "InvalidBuffPos",
// "InvalidNumCodePtInBuffer").
ErrorException SupportKeyError(const wchar_t* in_key);

// "ICUEncodingError": ICU found invalid, truncated or illegal input in a stream conversion.
ErrorException ICUEncodingError(UErrorCode in_status, EncodingType in_source,
                                EncodingType in_target, const unsigned char* in_bytes,
                                std::size_t in_available);

// "ICUBadInputErr": a transcoder rejected the input at the given bytes.
ErrorException ICUBadInputError(EncodingType in_source, const unsigned char* in_bytes,
                                std::size_t in_available);

// The first byte, or the first two when at least two are available, as upper-case hex text.
std::string HexOfLeadingBytes(const unsigned char* in_bytes, std::size_t in_available);

// Narrows a 64-bit byte count to int; a value that does not fit throws the number-cast error.
int CheckedIntLength(long long in_value, const char* in_function, const char* in_file, int in_line);

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
