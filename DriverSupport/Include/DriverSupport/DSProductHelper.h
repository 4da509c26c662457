// The driver's process-wide product information: the driver-identity file and what it says,
// vendor, driver name and version, branded configuration names, the driver-wide configuration
// (the "Driver" section of the configuration file), log file names and the product lines of
// the driver log. The driver layer registers its information once during start-up; everything
// else only reads.
#ifndef QUARN_DRIVERSUPPORT_DSPRODUCTHELPER_H
#define QUARN_DRIVERSUPPORT_DSPRODUCTHELPER_H

#include "Support/IniFileConfigurationReader.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace DriverSupport {

class DSProductHelper {
public:
    // in_envPostfix and in_configSuffix may be null; only when both are given do they move the
    // settings reader's configuration file and environment variable.
    static void SetProductInfo(const Support::quarn_wstring& in_driverIDFileName,
                               const Support::quarn_wstring& in_driverName,
                               const Support::quarn_wstring& in_driverVersion,
                               const std::string& in_productName, const wchar_t* in_envPostfix,
                               const wchar_t* in_configSuffix,
                               const Support::quarn_wstring& in_defaultVendorName);

    // The library's directory followed by the identity file's name; computed once.
    static const Support::quarn_wstring& GetDIDFilePath();
    // The identity file's value for in_key, or a NULL string.
    static const Support::quarn_wstring& GetDriverIDValue(const Support::quarn_wstring& in_key);

    static Support::quarn_wstring GetVendorName();
    static Support::quarn_wstring GetDriverName();
    static Support::quarn_wstring GetVersionNumber();
    static const Support::quarn_wstring& GetDirectoryPath();

    // Vendor name and suffix, lower-cased (en-US).
    static Support::quarn_wstring GetConfigBranding(const Support::quarn_wstring& in_suffix);
    // Vendor name without spaces and postfix, upper-cased (en-US).
    static Support::quarn_wstring GetUnixEnvBranding(const Support::quarn_wstring& in_postfix);

    // The directory of the file that the branded environment variable names, or NULL.
    static Support::quarn_wstring GetDriverConfigPath();
    // The driver-wide configuration, loaded once; behaviour 1 gives the Turkic-folded copy.
    static const Support::ConfigurationSectionMap&
    GetDriverConfigurations(Support::quarn_wstring::CaseInsensitiveBehaviour in_behaviour);
    // The text of in_key there, or a NULL string when absent.
    static Support::quarn_wstring
    GetDriverConfiguration(const Support::quarn_wstring& in_key,
                           Support::quarn_wstring::CaseInsensitiveBehaviour in_behaviour);

    static Support::quarn_wstring GetStandardizedDriverLogFileName();
    static Support::quarn_wstring GetStandardizedConnectionLogFileName(std::uint64_t in_number);

    // Five DEBUG lines (vendor, driver, version, access mode, host application) when the
    // logger's level admits DEBUG.
    static void LogProductInfo(Support::ILogger* in_logger);

    // Tells the settings reader of the configuration file beside the library when that file
    // can be read (none otherwise); the branded variable, when set, still wins. The process's
    // environment is left as it is. in_envPostfix is not used.
    static void OverrideIniFileLocation(const Support::quarn_wstring& in_envPostfix,
                                        const Support::quarn_wstring& in_configSuffix);

private:
    DSProductHelper() = delete;
};

}
}

#endif
