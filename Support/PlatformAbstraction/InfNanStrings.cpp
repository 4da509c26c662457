#include "Support/InfNanStrings.h"

#include "Support/AsciiWString.h"

namespace Quarn {
namespace Support {

// The texts are ASCII, so they are built without a converter: the string's own converters
// may not be ready while the library loads.
const std::string POS_INF_STR("INFINITY");
const std::string NEG_INF_STR("-INFINITY");
const std::string NAN_STR("NaN");

const quarn_wstring POS_INF_WSTR(MakeAsciiWString(POS_INF_STR.c_str()));
const quarn_wstring NEG_INF_WSTR(MakeAsciiWString(NEG_INF_STR.c_str()));
const quarn_wstring NAN_WSTR(MakeAsciiWString(NAN_STR.c_str()));

}
}
