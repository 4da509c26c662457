// Builds constant texts while the library loads.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ASCIIWSTRING_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ASCIIWSTRING_H

#include "Support/quarn_wstring.h"

#include <unicode/unistr.h>

#include <cstring>

namespace Quarn {
namespace Support {
namespace Impl {

/// The ASCII text as a quarn_wstring, made by ICU without a converter: the string's own
/// converters may not be ready while the library loads.
inline quarn_wstring MakeAsciiWString(const char* in_text)
{
    quarn_wstring text;
    text.SetImpl(new icu::UnicodeString(in_text, static_cast<int32_t>(std::strlen(in_text)),
                                        icu::UnicodeString::kInvariant));
    return text;
}

}
}
}

#endif
