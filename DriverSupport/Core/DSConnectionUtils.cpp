/*
 * Looks up connection settings by key and turns their text into yes/no values, whole numbers or
 * positions in a word list. ReadSetting works through ReadSettingInternal, which consults the
 * driver ID value, the settings map and the driver-wide configurations; the last two share
 * ReadWithAliases, so aliases behave alike in both. A lookup that misses leaves its output
 * argument as it was, and the layering of sources depends on this. A missing setting gives false
 * unless it is required, while text that ReadYesNo, ReadWholeNumber or ReadWord rejects throws an
 * ErrorException.
 */
#include "DriverSupport/DSConnectionUtils.h"

#include "DSI/DSIExceptionUtilities.h"
#include "DSShared.h"
#include "DriverSupport/DSODBCSemantics.h"
#include "DriverSupport/DSErrors.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/FormatText.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/AsciiCase.h"
#include "Support/YesNo.h"

#include <cstdarg>
#include <new>
#include <functional>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

namespace {

const char* const UTILS_CLASS = "DSConnectionUtils";

// Whether a DEBUG line is written or traced: the texts of one are made only then.
bool IsDebugLogged(Support::ILogger* in_log)
{
    // A null logger still counts as logged while quarn_trace_mode is on, which is why LogDebug
    // tests the pointer again before using it.
    return ((nullptr != in_log) && (Support::LOG_DEBUG <= in_log->GetLogLevel())) ||
           quarn_trace_mode;
}

// One DEBUG line, also traced.
__attribute__((format(printf, 3, 4))) void
LogDebug(Support::ILogger* in_log, const char* in_function, const char* in_format, ...)
{
    if (!IsDebugLogged(in_log))
        return;
    std::string text;
    QUARN_FORMAT_ARGS(text, in_format);
    // The finished text is passed through "%s", so a percent sign inside a key name is not taken
    // as a format directive.
    if (nullptr != in_log)
        in_log->LogDebug(DS_LOG_NAMESPACE, UTILS_CLASS, in_function, "%s", text.c_str());
    QUARN_TRACE(3, "%s", text.c_str());
}

// Where a setting was looked for, as the messages of the alias search name it.
const char* const CONNECTION_SOURCE = "connection string/DSN";
const char* const DRIVER_WIDE_SOURCE = "driver-wide configurations";

// Returns true and sets its second argument on a hit, and returns false with that argument
// untouched on a miss. ReadSettingInternal needs the second half: a value found earlier must
// survive a later miss.
typedef std::function<bool(const quarn_wstring&, quarn_wstring&)> Lookup;

// The key, then its aliases in order, in one source.
bool ReadWithAliases(const quarn_wstring& in_key, quarn_wstring& out_value,
                     const DSSettingAliasMap& in_aliases, Support::ILogger* in_log,
                     const char* in_function, const char* in_source, const Lookup& in_lookup)
{
    // Tested once, ahead of the UTF-8 conversions that each message needs. The messages carry key
    // names and the source, not the value, which may be a password.
    const bool isLogged = IsDebugLogged(in_log);
    if (in_lookup(in_key, out_value))
    {
        if (isLogged)
            LogDebug(in_log, in_function, "Successfully read %s from %s.",
                     in_key.GetAsUTF8().c_str(), in_source);
        return true;
    }
    if (isLogged)
        LogDebug(in_log, in_function, "%s not available from %s. Trying the aliases if any.",
                 in_key.GetAsUTF8().c_str(), in_source);
    // Aliases are listed under the primary key and tried in list order, the first hit winning.
    // Only one level is followed: an alias with its own entry in the map is not expanded.
    DSSettingAliasMap::const_iterator aliases = in_aliases.find(in_key);
    if (in_aliases.end() == aliases)
    {
        if (isLogged)
            LogDebug(in_log, in_function, "No alias available for %s.", in_key.GetAsUTF8().c_str());
        return false;
    }
    for (const quarn_wstring& alias : aliases->second)
    {
        if (isLogged)
            LogDebug(in_log, in_function, "Attempting to read alias %s of %s from %s.",
                     alias.GetAsUTF8().c_str(), in_key.GetAsUTF8().c_str(), in_source);
        if (in_lookup(alias, out_value))
        {
            if (isLogged)
                LogDebug(in_log, in_function, "Successfully read alias %s of %s from %s.",
                         alias.GetAsUTF8().c_str(), in_key.GetAsUTF8().c_str(), in_source);
            return true;
        }
    }
    return false;
}

// The flag can only switch the configurations on. When it is false the driver ID value still
// decides, so false is no veto.
bool IsUseDriverWideConfigurations(bool in_useDriverWideConfigurations)
{
    if (in_useDriverWideConfigurations)
        return true;
    // Exactly "1": "true" does not switch it on.
    return quarn_wstring("1") ==
           DSProductHelper::GetDriverIDValue(quarn_wstring("UseDriverWideConfigurations"));
}

std::vector<std::string>* InitSettingsBlurInLog()
{
    return new std::vector<std::string>{"PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD",
                                        "KerberosPassword"};
}

}

// The primary key is tried with its aliases in both sources before the alternative key, so even an
// alias of the primary key in the second source beats the alternative. If nothing is found for an
// optional setting, out_value stays unchanged.
bool DSConnectionUtils::ReadSetting(const quarn_wstring& in_key, const DSSettingsMap& in_settings,
                                    quarn_wstring& out_value, Support::ILogger* in_log,
                                    bool in_isRequired,
                                    const DSConnectionSettingProperties& in_properties,
                                    quarn_wstring in_alternativeKey)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadSetting");
    const bool hasAlternative = !in_alternativeKey.IsNull();
    // With an alternative key the first pass must not throw, or the alternative would never be
    // tried.
    if (ReadSettingInternal(in_key, in_settings, out_value, in_log,
                            in_isRequired && !hasAlternative, in_properties))
        return true;
    if (!hasAlternative)
        return false;
    if (ReadSettingInternal(in_alternativeKey, in_settings, out_value, in_log, false,
                            in_properties))
        return true;
    if (!in_isRequired)
        return false;
    // Throws, naming the primary key.
    return ReadSettingInternal(in_key, in_settings, out_value, in_log, true, in_properties);
}

// False means only that the setting was not found, and out_value is then left alone, so a preset
// default survives. Text that is neither yes nor no throws from ReadYesNo, even for an optional
// setting.
bool DSConnectionUtils::ReadBooleanSetting(const quarn_wstring& in_key,
                                           const DSSettingsMap& in_settings, bool& out_value,
                                           bool in_isRequired, Support::ILogger* in_log,
                                           const DSConnectionSettingProperties& in_properties,
                                           quarn_wstring in_alternativeKey)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadBooleanSetting");
    quarn_wstring text;
    if (!ReadSetting(in_key, in_settings, text, in_log, in_isRequired, in_properties,
                     in_alternativeKey))
        return false;
    out_value = ReadYesNo(quarn_wstring("the key ") + in_key, text.GetAsUTF8());
    return true;
}

bool DSConnectionUtils::ReadYesNo(const quarn_wstring& in_what, const std::string& in_text)
{
    bool value = false;
    if (!Support::ParseYesNo(in_text, value))
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_GENERAL_ERROR, DS_ERROR, quarn_wstring("DSInvalidYesNoValue"),
            {in_what,
             quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.c_str()),
                           static_cast<int>(in_text.size()), Support::ENC_UTF8),
             quarn_wstring(Support::YesSpellings()), quarn_wstring(Support::NoSpellings())}));
    }
    return value;
}

// Accepts outer blanks, one optional sign and decimal digits, with both bounds inclusive. For a
// range of 1 to 10, " +7 " gives 7, while "7.5", "1e1" and an empty text throw.
std::int64_t DSConnectionUtils::ReadWholeNumber(const quarn_wstring& in_what,
                                                const std::string& in_text, std::int64_t in_min,
                                                std::int64_t in_max)
{
    const std::string text = Trimmed(in_text);
    std::size_t at = 0;
    // The sign selects the limit: for -10 to 5, a minus allows magnitudes up to 10, anything else
    // up to 5. Casting in_min to unsigned before negating it also covers the lowest 64-bit value,
    // which has no positive signed counterpart.
    const bool isNegative = !text.empty() && ('-' == text[0]);
    if (!text.empty() && (('+' == text[0]) || isNegative))
        ++at;
    // Accumulated as a magnitude that stops growing past the range, so that no text wraps.
    const std::uint64_t limit =
        isNegative ? (0 - static_cast<std::uint64_t>(in_min)) : static_cast<std::uint64_t>(in_max);
    std::uint64_t magnitude = 0;
    // At least one character must follow the sign, so "+" fails. A minus is refused when the range
    // has no negative numbers, so "-0" fails for 0 to 10.
    bool isValid = (at < text.size()) && (!isNegative || (in_min < 0));
    for (; isValid && (at < text.size()); ++at)
    {
        const char c = text[at];
        isValid = ('0' <= c) && (c <= '9');
        if (isValid)
        {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
            isValid = magnitude <= limit;
        }
    }
    // Negated as unsigned for the same reason as in_min above. The result means nothing when
    // isValid is false, and the next check discards it.
    const std::int64_t value = isNegative ? static_cast<std::int64_t>(0 - magnitude)
                                          : static_cast<std::int64_t>(magnitude);
    // The loop compares only with the limit on the side of the sign. For 5 to 10, "3" passes the
    // loop and is caught here by in_min.
    if (!isValid || (value < in_min) || (value > in_max))
    {
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_GENERAL_ERROR, DS_ERROR, quarn_wstring("DSInvalidNumberValue"),
            {in_what,
             quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.c_str()),
                           static_cast<int>(in_text.size()), Support::ENC_UTF8),
             quarn_wstring(std::to_string(in_min)), quarn_wstring(std::to_string(in_max))}));
    }
    return value;
}

// Gives the position of the first match, or -1 instead of throwing. Only in_text is trimmed, so
// the entries of in_words must have no blanks around them.
int DSConnectionUtils::FindWord(const std::string& in_text,
                                const std::vector<const char*>& in_words)
{
    const std::string text = Trimmed(in_text);
    for (std::size_t i = 0; i < in_words.size(); ++i)
    {
        if (Support::EqualsIgnoringAsciiCase(text, in_words[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// Matches like FindWord but throws on an unknown word. The result is an index, so reordering
// in_words changes what callers receive.
std::size_t DSConnectionUtils::ReadWord(const quarn_wstring& in_what, const std::string& in_text,
                                        const std::vector<const char*>& in_words)
{
    const int found = FindWord(in_text, in_words);
    if (0 <= found)
        return static_cast<std::size_t>(found);
    std::string words;
    for (std::size_t i = 0; i < in_words.size(); ++i)
    {
        // Three words a, b and c become "a, b or c"; two become "a or b".
        if (0 != i)
            words += (i + 1 == in_words.size()) ? " or " : ", ";
        words += in_words[i];
    }
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_GENERAL_ERROR, DS_ERROR, quarn_wstring("DSInvalidWordValue"),
        {in_what,
         quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.c_str()),
                       static_cast<int>(in_text.size()), Support::ENC_UTF8),
         quarn_wstring(words)}));
}

std::string DSConnectionUtils::Trimmed(const std::string& in_text)
{
    const char* const BLANKS = " \t\n\v\f\r";
    const std::string::size_type first = in_text.find_first_not_of(BLANKS);
    // Empty or blank text has to leave here, because substr with a start of npos throws
    // std::out_of_range.
    if (std::string::npos == first)
        return std::string();
    return in_text.substr(first, in_text.find_last_not_of(BLANKS) - first + 1);
}

// The connection settings are the first source and the driver-wide configurations the second,
// unless the properties swap them. The second is read only when the first has neither the key nor
// an alias, so an alias in the first beats the exact key in the second.
bool DSConnectionUtils::ReadSettingInternal(const quarn_wstring& in_key,
                                            const DSSettingsMap& in_settings,
                                            quarn_wstring& out_value, Support::ILogger* in_log,
                                            bool in_isRequired,
                                            const DSConnectionSettingProperties& in_properties)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadSettingInternal");
    const bool isLogged = IsDebugLogged(in_log);
    bool found = false;
    // Read first, yet the weakest value: a hit in either source below overwrites out_value, and a
    // miss in both leaves this one in place.
    if (in_properties.m_useDriverIDValue)
    {
        const quarn_wstring& value = DSProductHelper::GetDriverIDValue(in_key);
        if (!value.IsNull())
        {
            out_value = value;
            found = true;
        }
    }

    const bool driverWide =
        IsUseDriverWideConfigurations(in_properties.m_useDriverWideConfigurations);
    // The order flag counts only while driver-wide configurations are in use; otherwise the
    // connection settings are the sole source.
    const bool driverWideFirst = driverWide && in_properties.m_isDriverWideConfigurationsFirst;
    bool foundInSource = false;
    if (driverWideFirst)
    {
        if (isLogged)
            LogDebug(in_log, "ReadSettingInternal", "Reading %s from driver-wide configurations.",
                     in_key.GetAsUTF8().c_str());
        foundInSource = ReadDriverWideSetting(in_key, out_value, in_properties.m_aliases, in_log);
    }
    else
    {
        if (isLogged)
            LogDebug(in_log, "ReadSettingInternal", "Reading %s from connection string/DSN.",
                     in_key.GetAsUTF8().c_str());
        foundInSource =
            ReadConnectionSetting(in_key, in_settings, out_value, in_properties.m_aliases, in_log);
    }
    if (!foundInSource && driverWide)
    {
        if (driverWideFirst)
        {
            if (isLogged)
                LogDebug(in_log, "ReadSettingInternal",
                         "%s not available from driver-wide configurations. Reading it from "
                         "connection string/DSN.",
                         in_key.GetAsUTF8().c_str());
            foundInSource = ReadConnectionSetting(in_key, in_settings, out_value,
                                                  in_properties.m_aliases, in_log);
        }
        else
        {
            if (isLogged)
                LogDebug(in_log, "ReadSettingInternal",
                         "%s not available from connection string/DSN. Reading it from driver wide "
                         "configurations.",
                         in_key.GetAsUTF8().c_str());
            foundInSource =
                ReadDriverWideSetting(in_key, out_value, in_properties.m_aliases, in_log);
        }
    }
    // A driver ID value alone is enough to satisfy a required setting.
    found = found || foundInSource;
    if (!found && in_isRequired)
        DSI::DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(in_key);
    return found;
}

bool DSConnectionUtils::ReadConnectionSetting(const quarn_wstring& in_key,
                                              const DSSettingsMap& in_settings,
                                              quarn_wstring& out_value, Support::ILogger* in_log)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadConnectionSetting");
    DSSettingsMap::const_iterator found = in_settings.find(in_key);
    if (in_settings.end() == found)
        return false;
    out_value = found->second.GetWStringValue();
    return true;
}

bool DSConnectionUtils::ReadConnectionSetting(const quarn_wstring& in_key,
                                              const DSSettingsMap& in_settings,
                                              quarn_wstring& out_value,
                                              const DSSettingAliasMap& in_aliases,
                                              Support::ILogger* in_log)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadConnectionSetting");
    // The lambda may hold in_settings by reference because ReadWithAliases is done with it before
    // returning. It passes a null logger, as ReadWithAliases itself logs the outcome.
    return ReadWithAliases(
        in_key, out_value, in_aliases, in_log, "ReadConnectionSetting", CONNECTION_SOURCE,
        [&in_settings](const quarn_wstring& in_name, quarn_wstring& out_text) {
            return ReadConnectionSetting(in_name, in_settings, out_text, nullptr);
        });
}

bool DSConnectionUtils::ReadDriverWideSetting(const quarn_wstring& in_key, quarn_wstring& out_value,
                                              const DSSettingAliasMap& in_aliases,
                                              Support::ILogger* in_log)
{
    LogEntrance(in_log, UTILS_CLASS, "ReadDriverWideSetting");
    // Fetched once, so that the key and its aliases are matched under the same case rule.
    const quarn_wstring::CaseInsensitiveBehaviour behaviour =
        DSODBCSemantics::GetCaseInsensitiveBehaviourForDriver();
    return ReadWithAliases(
        in_key, out_value, in_aliases, in_log, "ReadDriverWideSetting", DRIVER_WIDE_SOURCE,
        [behaviour](const quarn_wstring& in_name, quarn_wstring& out_text) {
            const quarn_wstring value = DSProductHelper::GetDriverConfiguration(in_name, behaviour);
            if (value.IsNull())
                return false;
            out_text = value;
            return true;
        });
}

// Each call allocates a new vector and nothing here keeps the pointer, so the caller has to delete
// it.
std::vector<std::string>* DSConnectionUtils::GetSettingsToBlur()
{
    return InitSettingsBlurInLog();
}

}
}
