// The table of ICU converter names behind EncodingType, and the lookup from an encoding name as a
// user writes it (any letter case, or any alias that ICU knows) back to an EncodingType.
#ifndef QUARN_SUPPORT_ICU_ICUUTILS_H
#define QUARN_SUPPORT_ICU_ICUUTILS_H

#include "Support/EncodingType.h"

#include <map>
#include <string>

namespace Quarn {
namespace Support {

class ICUUtils {
public:
    // The ICU converter name of a valid encoding; aborts for values outside 0 to ENC_MAX.
    static const char* GetEncoding(EncodingType in_encType);

    // The encoding of a name in any letter case, or of the first of ICU's aliases for it that
    // is known; throws ErrorException "EncodingNotRecog" when nothing matches.
    static EncodingType GetEncodingEnum(const std::string& in_name);

    // The direct lookup only (any letter case); ENC_INVALID when the name is unknown.
    static EncodingType GetEncodingEnum_Internal(const std::string& in_name);

    // The character set of the calling thread's current LC_CTYPE (nl_langinfo(CODESET)), read
    // anew on each call; UTF-8 for the C and POSIX locales, whose set is ASCII. Throws
    // "EncodingNotRecog" for a set that no encoding of the table matches.
    static EncodingType GetDefaultAnsiEncoding();

    // Fills the name map; the module's static initialiser calls it at load.
    static void InitializeEncodingMap();

    // Upper-case names (and twelve extra aliases) to encodings.
    static std::map<std::string, EncodingType> s_encodingNameToEnumMap;

    // Converter names indexed by EncodingType.
    static const char* const s_encodings[ENC_MAX + 1];
};

}  // namespace Support
}  // namespace Quarn

#endif
