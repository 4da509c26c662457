/*
 * Holds the product names the driver registers and merges them with the identity file, whose
 * non-empty entries win. From the resulting vendor and driver names it derives the configuration
 * file name, the environment variable and the log file names. Registration has to come before the
 * first lookup, because the identity file's path and the driver-wide configuration are each
 * settled once. The configuration lock is taken before the product lock, and that one before the
 * identity lock; new code must keep this order.
 */
#include "DriverSupport/DSProductHelper.h"

#include "DSShared.h"
#include "DriverSupport/DSDirectoryUtils.h"
#include "DriverSupport/DriverID.h"
#include "Support/ConfigurationReader.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnTrace.h"
#include "Support/RegularFileOpener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Quarn {
namespace DriverSupport {

using Support::ConfigurationSectionMap;
using Support::CriticalSectionGuard;
using Support::quarn_wstring;

namespace {

const char* const HELPER_CLASS = "DSProductHelper";

// Removed from log file names.
const char DS_ILLEGAL_FILE_NAME_CHARACTERS[] = "#%&{}\\<>*?/$!'\":@+`|=";
const char DS_WHITE_SPACE_CHARACTERS[] = " \v\n\t\r\f";

// The process-wide product information; built on first use so that no load order matters.
struct ProductState {
    quarn_wstring m_driverIDFileName;
    // NULL until GetDIDFilePath has a directory to prepend; not assigned again afterwards.
    quarn_wstring m_driverIDFilePath;
    quarn_wstring m_driverName;
    quarn_wstring m_driverVersion;
    std::string m_productName;
    quarn_wstring m_defaultVendorName{"Quarn"};
    // Follows the vendor name in the variable that GetDriverConfigPath reads; replaced only when
    // SetProductInfo gets both a postfix and a suffix.
    quarn_wstring m_unixConfigEnvVarPostfix{"QUARNINI"};
    // Recursive: SetProductInfo holds it while asking for the vendor name.
    Support::ForkGuardedCriticalSection m_lock{"ProductState"};
};

// The "Driver" section in two maps that differ in how keys compare. Both are filled in one step
// under m_lock and not changed afterwards, which is why GetDriverConfigurations can return
// references that outlive the lock.
struct DriverWideState {
    ConfigurationSectionMap m_settings{
        quarn_wstring::CaseInsensitiveComparator(quarn_wstring::CI_BEHAVIOUR_ASCII)};
    ConfigurationSectionMap m_settingsTurkishI{
        quarn_wstring::CaseInsensitiveComparator(quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD)};
    bool m_isLoaded = false;
    Support::ForkGuardedCriticalSection m_lock{"DriverWideState"};
};

ProductState& GetState()
{
    static Support::NeverDestroyed<ProductState> s_state;
    return s_state.Get();
}

DriverWideState& GetDriverWideState()
{
    static Support::NeverDestroyed<DriverWideState> s_state;
    return s_state.Get();
}

const quarn_wstring& GetDriverSection()
{
    static const Support::NeverDestroyed<quarn_wstring> s_section("Driver");
    return s_section.Get();
}

quarn_wstring FromUtf8(const std::string& in_text)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                         static_cast<int>(in_text.size()), Support::ENC_UTF8);
}

// The identity file's value when it is not empty, else in_fallback.
quarn_wstring ValueOr(const quarn_wstring& in_key, const quarn_wstring& in_fallback)
{
    const quarn_wstring& value = DSProductHelper::GetDriverIDValue(in_key);
    return value.IsEmpty() ? in_fallback : value;
}

// A stored name, read after taking and releasing the product lock.
quarn_wstring ReadStored(const quarn_wstring ProductState::*in_member)
{
    ProductState& state = GetState();
    CriticalSectionGuard guard(state.m_lock);
    // The copy is made before the guard is destroyed, so the caller never reads a member that
    // SetProductInfo is overwriting.
    return state.*in_member;
}

// The driver name, lower-cased, without characters that file names should not hold.
quarn_wstring GetLogFileNamePrefix()
{
    quarn_wstring name = DSProductHelper::GetDriverName();
    name.ToLower(quarn_wstring::LOCALE_EN_US);
    const std::string utf8 = name.GetAsUTF8();
    std::string kept;
    kept.reserve(utf8.size());
    // Works byte by byte on UTF-8: the listed characters are all ASCII, and the bytes of a
    // multi-byte sequence are all above 0x7F, so no sequence is cut. "My Driver/2" ends up as
    // "mydriver2".
    for (char c : utf8)
    {
        if ('\0' == c)
            continue;
        if (nullptr != std::strchr(DS_ILLEGAL_FILE_NAME_CHARACTERS, c) ||
            nullptr != std::strchr(DS_WHITE_SPACE_CHARACTERS, c))
            continue;
        kept.push_back(c);
    }
    return FromUtf8(kept);
}

quarn_wstring RemoveSpaces(const quarn_wstring& in_text)
{
    quarn_wstring result(in_text);
    result.Replace(quarn_wstring(" "), quarn_wstring(""));
    return result;
}

}

// Keeps the product lock for the whole registration, so that ReadStored and GetDriverConfigPath
// wait until the values are in place. The calls further down take the same lock again, which works
// only because it is recursive.
void DSProductHelper::SetProductInfo(const quarn_wstring& in_driverIDFileName,
                                     const quarn_wstring& in_driverName,
                                     const quarn_wstring& in_driverVersion,
                                     const std::string& in_productName,
                                     const wchar_t* in_envPostfix, const wchar_t* in_configSuffix,
                                     const quarn_wstring& in_defaultVendorName)
{
    ProductState& state = GetState();
    CriticalSectionGuard guard(state.m_lock);
    state.m_driverIDFileName = in_driverIDFileName;
    state.m_driverName = in_driverName;
    state.m_driverVersion = in_driverVersion;
    state.m_productName = in_productName;
    state.m_defaultVendorName = in_defaultVendorName;

    // The names above are registered either way; with one of the two missing, the settings
    // reader's locations and the stored postfix stay as they were.
    if (nullptr == in_envPostfix || nullptr == in_configSuffix)
        return;
    const quarn_wstring postfix(in_envPostfix);
    const quarn_wstring suffix(in_configSuffix);
    // Has to follow the assignments above: this lookup may fix the identity file's path and load
    // the file, which happens once per process. With the file name not yet stored, the path would
    // be the bare directory.
    const quarn_wstring vendor = GetVendorName();
    OverrideIniFileLocation(postfix, suffix);
    quarn_wstring fileName = vendor + suffix;
    fileName.ToLower(quarn_wstring::LOCALE_EN_US);
    Support::QuarnSettingReader::SetConfigurationIniFile(fileName);
    // For the vendor "My Vendor", the suffix ".ini" and the postfix "INI", the file name above is
    // "my vendor.ini", spaces kept, and the variable is "MYVENDORINI".
    quarn_wstring variable = RemoveSpaces(vendor) + postfix;
    variable.ToUpper(quarn_wstring::LOCALE_EN_US);
    Support::QuarnSettingReader::SetUnixConfigEnvVariable(variable);
    state.m_unixConfigEnvVarPostfix = postfix;
}

const quarn_wstring& DSProductHelper::GetDIDFilePath()
{
    ProductState& state = GetState();
    CriticalSectionGuard guard(state.m_lock);
    // Tried again on each call while the directory is unknown. Once set, the path stays even if
    // another file name is registered.
    if (state.m_driverIDFilePath.IsNull())
    {
        // Without the library's directory the bare name would be looked up in the working
        // directory, where anyone could put a file; the path then stays NULL.
        const quarn_wstring& directory = DSDirectoryUtils::GetDirectoryPath();
        if (!directory.IsEmpty())
            state.m_driverIDFilePath = directory + state.m_driverIDFileName;
    }
    return state.m_driverIDFilePath;
}

const quarn_wstring& DSProductHelper::GetDriverIDValue(const quarn_wstring& in_key)
{
    return DriverID::GetDriverIDValue(GetDIDFilePath(), in_key, nullptr);
}

quarn_wstring DSProductHelper::GetVendorName()
{
    // The fallback is an argument, so it is copied under the product lock before the identity file
    // is asked, even when that file's value is then used.
    return ValueOr(DID_VENDOR_NAME_KEY(), ReadStored(&ProductState::m_defaultVendorName));
}

quarn_wstring DSProductHelper::GetDriverName()
{
    return ValueOr(DID_DRIVER_NAME_KEY(), ReadStored(&ProductState::m_driverName));
}

quarn_wstring DSProductHelper::GetVersionNumber()
{
    return ValueOr(DID_VERSION_NUMBER_KEY(), ReadStored(&ProductState::m_driverVersion));
}

const quarn_wstring& DSProductHelper::GetDirectoryPath()
{
    return DSDirectoryUtils::GetDirectoryPath();
}

quarn_wstring DSProductHelper::GetConfigBranding(const quarn_wstring& in_suffix)
{
    quarn_wstring result = GetVendorName() + in_suffix;
    return result.ToLower(quarn_wstring::LOCALE_EN_US);
}

quarn_wstring DSProductHelper::GetUnixEnvBranding(const quarn_wstring& in_postfix)
{
    // en-US, not the process locale: a Turkish locale would turn an "i" in the vendor name
    // into a dotted capital that no one puts in the variable's name.
    quarn_wstring result = RemoveSpaces(GetVendorName()) + in_postfix;
    return result.ToUpper(quarn_wstring::LOCALE_EN_US);
}

quarn_wstring DSProductHelper::GetDriverConfigPath()
{
    ProductState& state = GetState();
    CriticalSectionGuard guard(state.m_lock);
    const std::string name = GetUnixEnvBranding(state.m_unixConfigEnvVarPostfix).GetAsUTF8();
    const char* value = std::getenv(name.c_str());
    if (nullptr == value)
        return quarn_wstring();
    const std::string path(value);
    // Cuts the file name off: "/opt/conf/a.ini" has its last slash at index 9 and gives
    // "/opt/conf". A value without a slash names no directory and gives NULL.
    const std::string::size_type slash = path.rfind('/');
    if (std::string::npos == slash)
        return quarn_wstring();
    // A file right under the root lies in "/", not in the default places an empty name means.
    return FromUtf8(0 == slash ? std::string("/") : path.substr(0, slash));
}

const ConfigurationSectionMap&
DSProductHelper::GetDriverConfigurations(quarn_wstring::CaseInsensitiveBehaviour in_behaviour)
{
    DriverWideState& state = GetDriverWideState();
    {
        // Held through the load, so that concurrent first callers wait instead of loading twice.
        // GetDriverConfigPath takes the product lock inside; code that already holds that lock
        // must not call this method, or two threads could wait for each other.
        CriticalSectionGuard guard(state.m_lock);
        if (!state.m_isLoaded)
        {
            try
            {
                Support::ConfigurationReader reader(true);
                const quarn_wstring directory = GetDriverConfigPath();
                reader.LoadConfiguration(state.m_settings, directory,
                                         Support::QuarnSettingReader::GetConfigurationIniFile(),
                                         &GetDriverSection());
            }
            catch (const Support::ErrorException&)
            {
                // A malformed file contributes nothing, like a missing one.
                QUARN_TRACE(1, "%s", "The driver-wide configuration could not be read.");
            }
            // Runs after a failed load too. Keys that differ under ASCII folding but are equal
            // under the Turkic one collapse into one entry here.
            state.m_settingsTurkishI.insert(state.m_settings.begin(), state.m_settings.end());
            // Set after a caught ErrorException as well, so a bad file is not read again. An
            // exception of another type leaves before this line, and the next call starts over.
            state.m_isLoaded = true;
        }
    }
    return (quarn_wstring::CI_BEHAVIOUR_TURKISH_FOLD == in_behaviour) ? state.m_settingsTurkishI
                                                                      : state.m_settings;
}

quarn_wstring
DSProductHelper::GetDriverConfiguration(const quarn_wstring& in_key,
                                        quarn_wstring::CaseInsensitiveBehaviour in_behaviour)
{
    const ConfigurationSectionMap& settings = GetDriverConfigurations(in_behaviour);
    ConfigurationSectionMap::const_iterator found = settings.find(in_key);
    if (settings.end() == found)
        return quarn_wstring();
    const quarn_wstring& value = found->second.GetWStringValue();
    // NULL is reserved for a missing key, so a key stored without text is reported as an empty
    // string.
    return value.IsNull() ? quarn_wstring("") : value;
}

quarn_wstring DSProductHelper::GetStandardizedDriverLogFileName()
{
    return ValueOr(quarn_wstring("driver-log-file-name-prefix"), GetLogFileNamePrefix()) +
           quarn_wstring(".log");
}

quarn_wstring DSProductHelper::GetStandardizedConnectionLogFileName(std::uint64_t in_number)
{
    const quarn_wstring& prefix =
        GetDriverIDValue(quarn_wstring("connection-log-file-name-prefix"));
    // For number 42 and the driver name "My Driver" the result is "mydriver_connection_42.log". An
    // identity-file prefix "conn" gives "conn42.log", since "_connection_" belongs to the default
    // stem alone.
    const quarn_wstring stem =
        prefix.IsEmpty() ? GetLogFileNamePrefix() + quarn_wstring("_connection_") : prefix;
    return stem + Support::NumberConverter::ConvertUInt64ToWString(in_number) +
           quarn_wstring(".log");
}

void DSProductHelper::LogProductInfo(Support::ILogger* in_logger)
{
    // Tested before the lookups, so a quieter logger costs no conversions; the traces below are
    // skipped with it.
    if (nullptr == in_logger || in_logger->GetLogLevel() < Support::LOG_DEBUG)
        return;
    const std::string vendor = GetVendorName().GetAsUTF8();
    const std::string driver = GetDriverName().GetAsUTF8();
    const std::string version = GetVersionNumber().GetAsUTF8();
    // Only the value "rw" is reported as read-write; another value, or no entry, counts as
    // read-only.
    const char* access = (quarn_wstring("rw") == GetDriverIDValue(DID_ACCESS_MODE_KEY()))
                             ? "read-write"
                             : "read-only";
    const Support::Platform* platform = Support::Platform::GetInstance();
    const std::string application =
        ((nullptr != platform) ? platform->GetApplicationName().GetAsUTF8()
                               : std::string("Unknown")) +
        " loaded this 64-bit driver";

    in_logger->LogDebug(DS_LOG_NAMESPACE, HELPER_CLASS, "LogProductInfo", "Vendor name: %s",
                        vendor.c_str());
    QUARN_TRACE(3, "Vendor name: %s", vendor.c_str());
    in_logger->LogDebug(DS_LOG_NAMESPACE, HELPER_CLASS, "LogProductInfo", "Driver name: %s",
                        driver.c_str());
    QUARN_TRACE(3, "Driver name: %s", driver.c_str());
    in_logger->LogDebug(DS_LOG_NAMESPACE, HELPER_CLASS, "LogProductInfo", "Driver version: %s",
                        version.c_str());
    QUARN_TRACE(3, "Driver version: %s", version.c_str());
    in_logger->LogDebug(DS_LOG_NAMESPACE, HELPER_CLASS, "LogProductInfo", "Driver is %s", access);
    QUARN_TRACE(3, "Driver is %s", access);
    in_logger->LogDebug(DS_LOG_NAMESPACE, HELPER_CLASS, "LogProductInfo", "%s",
                        application.c_str());
    QUARN_TRACE(3, "%s", application.c_str());
}

void DSProductHelper::OverrideIniFileLocation(const quarn_wstring& in_envPostfix,
                                              const quarn_wstring& in_configSuffix)
{
    (void)in_envPostfix;
    // Asks for the vendor name, so the identity file's name must already be registered. Where the
    // directory ends in "/", the second one changes nothing, since path lookup treats consecutive
    // slashes as one.
    const std::string path = (DSDirectoryUtils::GetDirectoryPath() + quarn_wstring("/") +
                              GetConfigBranding(in_configSuffix))
                                 .GetAsUTF8();
    // A probe that cannot block on a FIFO, and that passes over a file a stranger could
    // have written, as the settings reader itself would.
    std::string reason;
    const bool isAcceptable =
        Support::RegularFileOpener::IsAcceptable(path, Support::REGULAR_FILE_TRUSTED, reason);
    // The reader is told in both cases, so that a path from an earlier call is replaced when the
    // file no longer passes the probe.
    Support::QuarnSettingReader::SetInstalledIniFile(isAcceptable ? path : std::string());
}

}
}
