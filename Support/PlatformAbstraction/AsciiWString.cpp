#include "Support/AsciiWString.h"

#include <unicode/unistr.h>

namespace Quarn {
namespace Support {

quarn_wstring MakeAsciiWString(const char* in_text)
{
    quarn_wstring text;
    text.SetImpl(new icu::UnicodeString(in_text, -1, icu::UnicodeString::kInvariant));
    return text;
}

}
}
