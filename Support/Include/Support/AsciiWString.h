// Unicode strings from ASCII literals for constants built while the library loads.
#ifndef QUARN_SUPPORT_ASCIIWSTRING_H
#define QUARN_SUPPORT_ASCIIWSTRING_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

/// The ASCII text as a quarn_wstring. ICU builds it without a converter, so it is safe before
/// the string's own converters and the platform object exist.
quarn_wstring MakeAsciiWString(const char* in_text);

}
}

#endif
