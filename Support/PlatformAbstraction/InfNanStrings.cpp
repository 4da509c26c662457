#include "Support/InfNanStrings.h"

#include <unicode/unistr.h>

namespace Quarn {
namespace Support {

namespace {

// The texts are ASCII, so ICU builds them without a converter; the string's own converters
// may not be ready while the library loads.
quarn_wstring MakeAsciiWString(const std::string& in_text)
{
    quarn_wstring text;
    text.SetImpl(new icu::UnicodeString(in_text.c_str(), static_cast<int32_t>(in_text.size()),
                                        icu::UnicodeString::kInvariant));
    return text;
}

}

const std::string POS_INF_STR("INFINITY");
const std::string NEG_INF_STR("-INFINITY");
const std::string NAN_STR("NaN");

const quarn_wstring POS_INF_WSTR(MakeAsciiWString(POS_INF_STR));
const quarn_wstring NEG_INF_WSTR(MakeAsciiWString(NEG_INF_STR));
const quarn_wstring NAN_WSTR(MakeAsciiWString(NAN_STR));

}
}
