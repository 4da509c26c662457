#include "Support/InfNanStrings.h"

#include "Support/AsciiWString.h"

namespace Quarn {
namespace Support {

// The texts are ASCII, so they are built without a converter. The narrow ones fit a string's
// own buffer and allocate nothing; the wide ones are made on first use, so that loading the
// library allocates nothing that could fail it.
const std::string POS_INF_STR("INFINITY");
const std::string NEG_INF_STR("-INFINITY");
const std::string NAN_STR("NaN");

const quarn_wstring& POS_INF_WSTR()
{
    static const quarn_wstring s_text(MakeAsciiWString(POS_INF_STR.c_str()));
    return s_text;
}

const quarn_wstring& NEG_INF_WSTR()
{
    static const quarn_wstring s_text(MakeAsciiWString(NEG_INF_STR.c_str()));
    return s_text;
}

const quarn_wstring& NAN_WSTR()
{
    static const quarn_wstring s_text(MakeAsciiWString(NAN_STR.c_str()));
    return s_text;
}

}
}
