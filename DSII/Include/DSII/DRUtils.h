// The driver layer's product registration, branding names and driver-identity defaults, and
// the shortening of long server error texts.
#ifndef QUARN_DSII_DRUTILS_H
#define QUARN_DSII_DRUTILS_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

struct Settings;

class DRUtils {
public:
    // Identity-file values; an absent key gives the default named in each line.
    static Support::quarn_wstring GetDefaultAuthenticationType();  // empty
    static Support::quarn_wstring GetDefaultConnectionType();      // empty
    static Support::quarn_wstring GetDefaultCatalog();             // "RAZIV"
    static Support::quarn_wstring GetDefaultKrbServiceName();      // "raziv"
    static Support::quarn_wstring GetRazivClientName();            // "Darovi Zevud U++ Vavuda"
    static Support::quarn_wstring GetRazivClientLogName();         // "razivclient"
    static Support::quarn_wstring GetZKClusterID();                // "razivnodes1"
    static Support::quarn_wstring GetZKQuorumRoot();               // "raziv"

    // Switches: an absent key gives the default named; a present one is on only when "1".
    static bool GetKerberosAuthSupport();           // on
    static bool GetRadadoSASLAuthSupport();         // off
    static bool IsSSLSupported();                   // on
    static bool IsKrbSpnConfigurationRequired();    // off
    static bool IsRazivReferenceSupressedDriver();  // off
    static bool IsRazivClientLogSupressed() { return false; }

    // Registers the identity file's name, the driver's name and version and the default vendor.
    static void SetProductInfo();

    // "<vendor>.korvathen.ini", lower case.
    static Support::quarn_wstring GetConfigBranding();
    // "<vendor without blanks>RAZIVINI", upper case.
    static Support::quarn_wstring GetUnixEnvBranding();

    // Tells the settings reader of the installation's settings file, "../../Setup/<branding>"
    // from the folder of the name the driver was loaded by, else from the library file's own
    // folder, when that file can be opened; the branded variable, when set, still wins. The
    // process's environment is left as it is.
    static void OverrideIniFileLocation();

    // With ForceErrorTruncation on, cuts a message longer than ExceptionBufferSize bytes to
    // that size, ending in "...[see log]" after logging the whole text. The cut never splits a
    // UTF-8 character, so the result may be a few bytes shorter; a size below the marker's
    // length cuts without the marker.
    static void TruncateErrorMessage(std::string& io_message, const Settings& in_settings,
                                     Support::ILogger* in_log);

private:
    DRUtils() = delete;
};

}
}

#endif
