#include "Support/InfNanStrings.h"

#include "PlatformAbstraction/AsciiWString.h"

namespace Quarn {
namespace Support {

const std::string POS_INF_STR("INFINITY");
const std::string NEG_INF_STR("-INFINITY");
const std::string NAN_STR("NaN");

const quarn_wstring POS_INF_WSTR(Impl::MakeAsciiWString("INFINITY"));
const quarn_wstring NEG_INF_WSTR(Impl::MakeAsciiWString("-INFINITY"));
const quarn_wstring NAN_WSTR(Impl::MakeAsciiWString("NaN"));

}
}
