// Opens ICU's converter of an encoding for the string and stream converters, with a substitute
// for what the encoding cannot hold that a reader of the bytes can both decode and see.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ENCODINGCONVERTEROPENER_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_ENCODINGCONVERTEROPENER_H

#include "Support/EncodingType.h"

#include <unicode/ucnv.h>

namespace Quarn {
namespace Support {
namespace Impl {

// The converter of in_encoding, owned by the caller (ucnv_close). Throws
// "ICUCreateUConverterErr" with the encoding's name when ICU cannot open it. Its substitute
// is '?' where ICU's own is a control character (0x1A in most single-byte sets, which
// terminals and pages do not show) or bytes that the C library's conversion of the set
// refuses (EUC-JP's F4 FE); ICU's own otherwise, for every character the set lacks (a default-
// ignorable one too). The substitute comes from the from-Unicode callback, which a caller that
// installs its own must call on.
UConverter* OpenEncodingConverter(EncodingType in_encoding);

// The name under which the C library's iconv converts the set ICU calls in_name: that name or
// one of ICU's aliases for it. False when it knows the set under none of them; throws
// std::bad_alloc when it cannot tell for want of memory, since callers keep the answer.
bool FindCLibraryName(const char* in_name, char (&out_name)[64]);

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
