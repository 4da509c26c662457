/*
 * Splits the AdvancedProperties text of a connection string into entries and sorts them: some the
 * driver reads itself, some it refuses, and the rest are kept as server-side settings.
 * DRConnection::HandleConnect parses the text first and then has reserved entries refused, before
 * anything connects. ReadAdvancedProperties later extracts the server-side remainder from the same
 * map, once it has dropped an unusable StringColumnLength. The order matters, because extraction
 * does not look for reserved names: without the earlier refusal such an entry would be kept as a
 * server-side setting. Two fixed tables drive the sorting, both matched without regard to ASCII
 * case.
 */
#include "DSII/AdvancedProperties.h"

#include "DRShared.h"
#include "DSII/DRConstants.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"

#include <algorithm>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;

// Made on first use, like every table here: loading the library allocates nothing that could
// fail it.
const std::vector<quarn_wstring>& DR_CONNSETTING_VEC()
{
    // A key listed here is held back from the server-side settings. One the driver reads but that
    // is not listed, such as StringColumnLength, takes effect in the driver and is also kept for
    // the server.
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_value(Support::MADE_BY, [] {
        return std::vector<quarn_wstring>{
            quarn_wstring("TimestampTZDisplayTimezone"),
            quarn_wstring("CastAnyToVarchar"),
            quarn_wstring("HandshakeTimeout"),
            quarn_wstring("QueryTimeout"),
            quarn_wstring("IncludedSchemas"),
            quarn_wstring("ExcludedSchemas"),
            quarn_wstring("NumberOfPrefetchBuffers"),
            quarn_wstring("ConvertToCast"),
            quarn_wstring("GetMetadataWithQueries"),
            quarn_wstring("FallbackAPIPrepare"),
            quarn_wstring("DefaultDecimalScale"),
            quarn_wstring("CustomServerName"),
            quarn_wstring("RemoveQryCatalog"),
            quarn_wstring("NonZeroNameMaxLen"),
            quarn_wstring("HeartBeatFreqSec"),
            quarn_wstring("SaslPluginDir"),
            quarn_wstring("EnableRazivClientLog"),
            quarn_wstring("CustomClientName"),
            quarn_wstring("EnableSimulatedTransactions"),
            quarn_wstring("EnforceSaslEncrypt"),
            quarn_wstring("ExceptionBufferSize"),
            quarn_wstring("ForceErrorTruncation"),
            quarn_wstring("UseComplexTypeToJson"),
            quarn_wstring("UseLegacyBinaryAndCharacterRetrievalBehavior"),
        };
    });
    return s_value.Get();
}

// Pairs an entry name that is refused with the connection key that sets the same thing.
const std::vector<DriverSetProperty>& DR_DRIVER_SET_PROPERTIES()
{
    static const Support::NeverDestroyed<std::vector<DriverSetProperty>> s_value(
        Support::MADE_BY, [] {
            return std::vector<DriverSetProperty>{
                {"userName", "UID"},
                {"password", "PWD"},
                {"auth", "AuthenticationType"},
                {"service_host", "KrbServiceHost"},
                {"service_name", "KrbServiceName"},
                {"sasl_encrypt", "EnforceSaslEncrypt"},
                {"impersonation_target", "DelegationUID"},
                {"schema", "Schema"},
                {"support_complex_types", "UseComplexTypeToJson"},
                {"enableTLS", "SSL"},
                {"TLSProtocol", "TLSProtocol"},
                {"certFilePath", "TrustedCerts"},
                {"useSystemTrustStore", "UseSystemTrustStore"},
                {"disableCertVerification", "DisableCertificateVerification"},
                {"disableHostVerification", "DisableHostVerification"},
                // The name the server's certificate must carry is the host the driver connects to.
                {"hostnameOverride", "Host"},
            };
        });
    return s_value.Get();
}

// Throws at the first reserved entry, whatever its value, even an empty one. For example,
// "enabletls=1" matches enableTLS and is refused, with SSL given as the key to use.
void RefuseEntriesOfDriverKeys(const DriverSupport::DSSettingsMap& in_properties)
{
    for (const auto& entry : in_properties)
    {
        for (const DriverSetProperty& property : DR_DRIVER_SET_PROPERTIES())
        {
            if (0 != entry.first.Compare(quarn_wstring(property.m_property),
                                         quarn_wstring::CI_BEHAVIOUR_ASCII))
                continue;
            QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                                quarn_wstring("DRAdvancedPropertyReserved"),
                                                {entry.first, quarn_wstring(property.m_key)}));
        }
    }
}

// Never throws for malformed text itself: parsing ends at the first stretch with no '=' left, so
// empty text gives an empty map and a trailing ';' adds nothing.
DriverSupport::DSSettingsMap ParseKeyValuesFromAdvancedProperties(const std::string& in_text)
{
    DriverSupport::DSSettingsMap properties;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type equals = in_text.find('=', start);
        if (std::string::npos == equals)
            break;
        // The search starts after the '=', so a value may itself hold '='. In "a=b=c;d=1" the '='
        // is at 1 and the ';' at 5, which gives a length of 5 - 1 - 1 = 3 and the value "b=c". A
        // value cannot hold ';', as there is no quoting or escape.
        const std::string::size_type semicolon = in_text.find(';', equals + 1);
        const std::string key = Trimmed(in_text.substr(start, equals - start));
        const std::string value = Trimmed(
            in_text.substr(equals + 1, (std::string::npos == semicolon) ? std::string::npos
                                                                        : semicolon - equals - 1));
        // insert keeps the earlier value of a key already present.
        properties.insert(std::make_pair(FromUtf8(key), Support::Variant(FromUtf8(value))));
        if (std::string::npos == semicolon)
            break;
        start = semicolon + 1;
    }
    return properties;
}

void ExtractServerSideSettings(const DriverSupport::DSSettingsMap& in_properties,
                               Settings& io_settings)
{
    // Entries left from an earlier call must not mix with this map's.
    io_settings.m_serverSideSettings.clear();
    for (const auto& entry : in_properties)
    {
        const bool isDriverKey = std::any_of(
            DR_CONNSETTING_VEC().begin(), DR_CONNSETTING_VEC().end(),
            [&entry](const quarn_wstring& in_key) {
                return 0 == in_key.Compare(entry.first, quarn_wstring::CI_BEHAVIOUR_ASCII);
            });
        // The key is kept in the letter case the user wrote, since only the comparison ignores
        // case.
        if (!isDriverKey)
            io_settings.m_serverSideSettings[entry.first.GetAsUTF8()] =
                entry.second.GetStringValue();
    }
}

}
}
