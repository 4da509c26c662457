// Resolves one setting across its sources in the order a DSConnectionSettingProperties sets,
// with aliases and an alternative key, and names the settings blurred in logs.
#ifndef QUARN_DRIVERSUPPORT_DSCONNECTIONUTILS_H
#define QUARN_DRIVERSUPPORT_DSCONNECTIONUTILS_H

#include "DriverSupport/DSConnectionSettingProperties.h"
#include "DriverSupport/DSSettingsMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace DriverSupport {

class DSConnectionUtils {
public:
    // The key, then (when given, not NULL) the alternative key. A required setting that no
    // source holds throws DSIException "DSIReqSettingNotFound" naming in_key.
    static bool ReadSetting(const Support::quarn_wstring& in_key, const DSSettingsMap& in_settings,
                            Support::quarn_wstring& out_value, Support::ILogger* in_log,
                            bool in_isRequired, const DSConnectionSettingProperties& in_properties,
                            Support::quarn_wstring in_alternativeKey);

    // Found: out_value is the value read by ReadYesNo, which refuses a value it does not know.
    // Not found: unchanged.
    static bool ReadBooleanSetting(const Support::quarn_wstring& in_key,
                                   const DSSettingsMap& in_settings, bool& out_value,
                                   bool in_isRequired, Support::ILogger* in_log,
                                   const DSConnectionSettingProperties& in_properties,
                                   Support::quarn_wstring in_alternativeKey);

    // The value of a yes/no setting, read as Support::ParseYesNo reads it. Any other text throws
    // ErrorException "DSInvalidYesNoValue" naming the setting (in_what: "the key UseLogPrefix"),
    // so that no misspelling of a security switch is taken for either answer.
    static bool ReadYesNo(const Support::quarn_wstring& in_what, const std::string& in_text);

    // The whole number in_text writes in decimal (blanks around it ignored, an optional sign),
    // from in_min to in_max. Any other text, and a number out of that range, throws
    // ErrorException "DSInvalidNumberValue" naming the setting (in_what: "the key Port") and the
    // value: a number is never wrapped or cut to fit.
    static std::int64_t ReadWholeNumber(const Support::quarn_wstring& in_what,
                                        const std::string& in_text, std::int64_t in_min,
                                        std::int64_t in_max);

    // The index in in_words of the word in_text spells, blanks around it and ASCII letter case
    // ignored (whatever the locale); -1 when it spells none.
    static int FindWord(const std::string& in_text, const std::vector<const char*>& in_words);

    // FindWord, where a text that spells no word throws ErrorException "DSInvalidWordValue"
    // naming the setting (in_what: "the key LogLevel"), the value and the words.
    static std::size_t ReadWord(const Support::quarn_wstring& in_what, const std::string& in_text,
                                const std::vector<const char*>& in_words);

    // in_text without the blanks around it (" \t\n\v\f\r").
    static std::string Trimmed(const std::string& in_text);

    // One key across the sources.
    static bool ReadSettingInternal(const Support::quarn_wstring& in_key,
                                    const DSSettingsMap& in_settings,
                                    Support::quarn_wstring& out_value, Support::ILogger* in_log,
                                    bool in_isRequired,
                                    const DSConnectionSettingProperties& in_properties);

    static bool ReadConnectionSetting(const Support::quarn_wstring& in_key,
                                      const DSSettingsMap& in_settings,
                                      Support::quarn_wstring& out_value, Support::ILogger* in_log);

    static bool ReadConnectionSetting(const Support::quarn_wstring& in_key,
                                      const DSSettingsMap& in_settings,
                                      Support::quarn_wstring& out_value,
                                      const DSSettingAliasMap& in_aliases,
                                      Support::ILogger* in_log);

    static bool ReadDriverWideSetting(const Support::quarn_wstring& in_key,
                                      Support::quarn_wstring& out_value,
                                      const DSSettingAliasMap& in_aliases,
                                      Support::ILogger* in_log);

    // A new list the caller owns: "PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD",
    // "KerberosPassword".
    static std::vector<std::string>* GetSettingsToBlur();

private:
    DSConnectionUtils() = delete;
};

}
}

#endif
