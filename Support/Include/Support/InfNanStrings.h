// The texts of the special floating-point values, as approximate numbers are written and read.
#ifndef QUARN_SUPPORT_INFNANSTRINGS_H
#define QUARN_SUPPORT_INFNANSTRINGS_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {

// "INFINITY", "-INFINITY" and "NaN"; readers compare with them ignoring ASCII case.
extern const std::string& POS_INF_STR;
extern const std::string& NEG_INF_STR;
extern const std::string& NAN_STR;

// The same three texts as Unicode strings, each made on its first use.
const quarn_wstring& POS_INF_WSTR();
const quarn_wstring& NEG_INF_WSTR();
const quarn_wstring& NAN_WSTR();

}
}

#endif
