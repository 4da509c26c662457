// The table of ICU converter names behind EncodingType, and the lookup from an encoding name as a
// user writes it (any letter case, or any alias that ICU knows) back to an EncodingType.
#ifndef QUARN_SUPPORT_ICU_ICUUTILS_H
#define QUARN_SUPPORT_ICU_ICUUTILS_H

#include "Support/EncodingType.h"

#include <cstdint>
#include <map>
#include <string>

namespace Quarn {
namespace Support {

// Outside the table: the character sets of locales that the table lacks and ICU (or, for a few,
// the C library alone) converts,
// numbered as the process meets them (ICUUtils::GetDefaultAnsiEncoding). A number keeps its
// set for the life of the process.
const EncodingType ENC_LOCALE_FIRST = static_cast<EncodingType>(1000);
const EncodingType ENC_LOCALE_LAST = static_cast<EncodingType>(1007);

class ICUUtils {
public:
    // The ICU converter name of a valid encoding, a locale's set among them; aborts for values
    // outside 0 to ENC_MAX that name no locale's set.
    static const char* GetEncoding(EncodingType in_encType);

    // Whether the value is one of a locale's sets outside the table (ENC_LOCALE_FIRST onward).
    static bool IsLocaleEncoding(EncodingType in_encType);

    // Whether the value is a locale's set that ICU has no converter for, whose text the C
    // library's iconv alone converts (TCVN5712-1, PT154, ARMSCII-8 and others).
    static bool IsCLibraryOnlySet(EncodingType in_encType);

    // The most bytes of one character in a locale's set outside the table; 0 for other values.
    static std::uint8_t GetLocaleEncodingMaxBytes(EncodingType in_encType);

    // The encoding of a name in any letter case, or of the first of ICU's aliases for it that
    // is known; throws ErrorException "EncodingNotRecog" when nothing matches.
    static EncodingType GetEncodingEnum(const std::string& in_name);

    // The direct lookup only (any letter case); ENC_INVALID when the name is unknown.
    static EncodingType GetEncodingEnum_Internal(const std::string& in_name);

    // GetEncodingEnum, but ENC_INVALID instead of the exception.
    static EncodingType FindEncodingOrAlias(const std::string& in_name);

    // The encoding of a set named by a setting: FindEncodingOrAlias, else, for a set that the
    // table lacks, a number of its own as a locale's set gets (GB18030, PT154). ENC_INVALID
    // when nothing converts it, with the reason in out_reason.
    static EncodingType FindNamedSet(const std::string& in_name, std::string& out_reason);

    // The character set of the calling thread's current LC_CTYPE (nl_langinfo(CODESET)), read
    // anew on each call; UTF-8 for the C and POSIX locales, whose set is ASCII. A set that the
    // table lacks but ICU or the C library converts gets a number of its own (ENC_LOCALE_FIRST
    // onward); a set that neither converts gives UTF-8, and out_fallbackReason (when given) then
    // says why; it is left empty otherwise. Never throws for the locale's set.
    static EncodingType GetDefaultAnsiEncoding(std::string* out_fallbackReason = nullptr);

    // Why the last quarn_wstring::InitializeAppCharEncoding took UTF-8 against the locale's
    // set; empty when it did not. The driver reports it when it starts.
    static std::string GetAppCharEncodingFallbackReason();
    static void SetAppCharEncodingFallbackReason(const std::string& in_reason);

    // Upper-case names (and twelve extra aliases) to encodings, made on first use (a failed
    // attempt throws and is tried again).
    static const std::map<std::string, EncodingType>& EncodingNameMap();

    // Converter names indexed by EncodingType.
    static const char* const s_encodings[ENC_MAX + 1];
};

}  // namespace Support
}  // namespace Quarn

#endif
