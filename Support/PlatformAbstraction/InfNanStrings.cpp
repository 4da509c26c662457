#include "Support/InfNanStrings.h"

#include "Support/AsciiWString.h"
#include "Support/NeverDestroyed.h"

namespace Quarn {
namespace Support {

// The texts are ASCII, so they are built without a converter. The narrow ones fit a string's
// own buffer and allocate nothing; the wide ones are made on first use, so that loading the
// library allocates nothing that could fail it. None is ever destroyed: a conversion made at
// process exit, in an application's exit handler or static destructor, still finds them.
namespace {
const NeverDestroyed<std::string> s_posInfText("INFINITY");
const NeverDestroyed<std::string> s_negInfText("-INFINITY");
const NeverDestroyed<std::string> s_nanText("NaN");
}

const std::string& POS_INF_STR = s_posInfText.Get();
const std::string& NEG_INF_STR = s_negInfText.Get();
const std::string& NAN_STR = s_nanText.Get();

const quarn_wstring& POS_INF_WSTR()
{
    static const NeverDestroyed<quarn_wstring> s_text(MakeAsciiWString(POS_INF_STR.c_str()));
    return s_text.Get();
}

const quarn_wstring& NEG_INF_WSTR()
{
    static const NeverDestroyed<quarn_wstring> s_text(MakeAsciiWString(NEG_INF_STR.c_str()));
    return s_text.Get();
}

const quarn_wstring& NAN_WSTR()
{
    static const NeverDestroyed<quarn_wstring> s_text(MakeAsciiWString(NAN_STR.c_str()));
    return s_text.Get();
}

}
}
