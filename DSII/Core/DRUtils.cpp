/*
 * Answers the driver's questions about its branding and defaults, finds its installed settings
 * file and shortens long error messages. The getters look up a key in the driver ID values held by
 * the product helper and fall back to a built-in default, so SetProductInfo, which names the
 * driver ID file, comes first at start-up. OverrideIniFileLocation builds on the branded file name
 * and therefore also follows it.
 */
#include "DSII/DRUtils.h"

#include "DSII/DRConstants.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/DirectoryUtil.h"
#include "Support/ILogger.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnTrace.h"
#include "Support/RegularFileOpener.h"

#include <cstdio>

namespace Quarn {
namespace Orvan {

using DriverSupport::DSProductHelper;
using Support::quarn_wstring;

namespace {

const char PRODUCT_NAME[] = "Radado Raziv ODBC Driver";
const char DRIVER_VERSION[] = "1.5.4.1002";
const char DRIVER_ID_FILE_NAME[] = "Korvathen.did";
const char DEFAULT_VENDOR_NAME[] = "Quarn";
const char CONFIG_SUFFIX[] = ".korvathen.ini";
const char ENV_POSTFIX[] = "RAZIVINI";
const char TRUNCATION_MARKER[] = "...[see log]";
// sizeof counts the terminating zero as well, hence the minus one: the marker takes 12 bytes.
const std::string::size_type TRUNCATION_MARKER_LENGTH = sizeof(TRUNCATION_MARKER) - 1;

quarn_wstring ValueOr(const char* in_key, const char* in_default)
{
    const quarn_wstring& value = DSProductHelper::GetDriverIDValue(quarn_wstring(in_key));
    // A key that is absent and one that is present but empty look the same here, so an empty value
    // cannot override a default that has text.
    return value.IsEmpty() ? quarn_wstring(in_default) : value;
}

// Absent: in_default; present: on only when exactly "1".
bool SwitchOr(const char* in_key, bool in_default)
{
    const quarn_wstring& value = DSProductHelper::GetDriverIDValue(quarn_wstring(in_key));
    // A present value other than "1" means off, even where the default is on: "yes" for
    // ssl-support gives false.
    return value.IsEmpty() ? in_default : value.IsEqual(quarn_wstring("1"));
}

// The longest prefix of at most in_length bytes that ends on a character boundary.
std::string::size_type CharacterBoundary(const std::string& in_text,
                                         std::string::size_type in_length)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut just before one would split
    // it. For the bytes 61 C3 A9 and a length of 2, the byte at index 2 is A9, so the length drops
    // to 1 and the half character goes. The bounds checks come first because they guard the index;
    // a length at or past the end is returned unchanged.
    while ((0 < in_length) && (in_length < in_text.size()) &&
           (0x80 == (static_cast<unsigned char>(in_text[in_length]) & 0xC0)))
    {
        --in_length;
    }
    return in_length;
}

}

quarn_wstring DRUtils::GetDefaultAuthenticationType()
{
    return ValueOr("default-auth-type", "");
}
quarn_wstring DRUtils::GetDefaultConnectionType()
{
    return ValueOr("default-connection-type", "");
}
quarn_wstring DRUtils::GetDefaultCatalog()
{
    return ValueOr("default-catalog", "RAZIV");
}
quarn_wstring DRUtils::GetDefaultKrbServiceName()
{
    return ValueOr("default-krb-service-name", "raziv");
}
quarn_wstring DRUtils::GetRazivClientName()
{
    return ValueOr("raziv-client-name", "Darovi Zevud U++ Vavuda");
}
quarn_wstring DRUtils::GetRazivClientLogName()
{
    return ValueOr("raziv-client-log-prefix", "razivclient");
}
quarn_wstring DRUtils::GetZKClusterID()
{
    return ValueOr("zk-cluster-id", "razivnodes1");
}
quarn_wstring DRUtils::GetZKQuorumRoot()
{
    return ValueOr("zk-quorum-root", "raziv");
}

bool DRUtils::GetKerberosAuthSupport()
{
    return SwitchOr("kerberos-auth-support", true);
}
bool DRUtils::GetRadadoSASLAuthSupport()
{
    return SwitchOr("radado-sasl-auth-support", false);
}
bool DRUtils::IsSSLSupported()
{
    return SwitchOr("ssl-support", true);
}
bool DRUtils::IsKrbSpnConfigurationRequired()
{
    return SwitchOr("krb-spn-configurations-required", false);
}
bool DRUtils::IsRazivReferenceSupressedDriver()
{
    return SwitchOr("supress-raziv-reference", false);
}

void DRUtils::SetProductInfo()
{
    // The settings file is located by the factory itself, so no branding is passed here.
    DSProductHelper::SetProductInfo(quarn_wstring(DRIVER_ID_FILE_NAME), quarn_wstring(PRODUCT_NAME),
                                    quarn_wstring(DRIVER_VERSION), PRODUCT_NAME, nullptr, nullptr,
                                    quarn_wstring(DEFAULT_VENDOR_NAME));
}

quarn_wstring DRUtils::GetConfigBranding()
{
    return DSProductHelper::GetConfigBranding(quarn_wstring(CONFIG_SUFFIX));
}

quarn_wstring DRUtils::GetUnixEnvBranding()
{
    return DSProductHelper::GetUnixEnvBranding(quarn_wstring(ENV_POSTFIX));
}

void DRUtils::OverrideIniFileLocation()
{
    // Stays empty when no directory yields an acceptable file, and is handed to the reader even
    // then.
    std::string found;
    for (const quarn_wstring& directory : Support::DirectoryUtil::GetDirectoryPaths())
    {
        const std::string path =
            directory.GetAsUTF8() + "../../Setup/" + GetConfigBranding().GetAsUTF8();
        // A probe that cannot block on a FIFO, and that passes over a file a stranger could
        // have written, as the settings reader itself would.
        std::string reason;
        if (Support::RegularFileOpener::IsAcceptable(path, Support::REGULAR_FILE_TRUSTED, reason))
        {
            found = path;
            // The first acceptable file wins, so the order of the directory list sets the
            // precedence.
            break;
        }
    }
    // Every start-up looks anew: a file removed since the last one is no longer read.
    Support::QuarnSettingReader::SetInstalledIniFile(found);
}

void DRUtils::TruncateErrorMessage(std::string& io_message, const Settings& in_settings,
                                   Support::ILogger* in_log)
{
    // The limit counts bytes, not characters, and a message of exactly that size is left whole.
    const std::string::size_type limit = in_settings.m_exceptionBufferSize;
    if (!in_settings.m_forceErrorTruncation || (io_message.size() <= limit))
        return;
    // The full text must be traced and logged before the resize below, since afterwards the tail
    // is gone.
    QUARN_TRACE(3, "Full Message: %s", io_message.c_str());
    // Levels rise with verbosity, so this holds at debug level and at anything more detailed.
    if ((nullptr != in_log) && (Support::LOG_DEBUG <= in_log->GetLogLevel()))
    {
        in_log->LogDebug(DR_LOG_NAMESPACE, "DRUtils", "TruncateErrorMessage", "Full Message: %s",
                         io_message.c_str());
    }
    // With no room for the marker, the message is cut plainly. This branch also keeps the unsigned
    // subtraction below from wrapping around to a huge length.
    if (limit < TRUNCATION_MARKER_LENGTH)
    {
        io_message.resize(CharacterBoundary(io_message, limit));
        return;
    }
    // Room for the marker is set aside first, so the result never exceeds the limit. With a limit
    // of 20, a 30-byte ASCII message keeps 8 bytes and gains the 12 of the marker; a multi-byte
    // character at the cut can leave it slightly shorter.
    io_message.resize(CharacterBoundary(io_message, limit - TRUNCATION_MARKER_LENGTH));
    io_message += TRUNCATION_MARKER;
}

}
}
