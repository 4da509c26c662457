// The connection settings of one Raziv connection: what the connection keys, the identity file
// and the server decided. A plain value: the connection fills it while connecting and resetting;
// statements, the client adapter and the metadata sources read it or keep copies.
#ifndef QUARN_DSII_SETTINGS_H
#define QUARN_DSII_SETTINGS_H

#include "DriverSupport/DSCommonSSLUtils.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>
#include <string>

namespace Quarn {
namespace Orvan {

// Texts are UTF-8.
struct Settings {
    // The defaults of a connection that has read no key; needs the driver's directory for
    // the trusted certificates.
    Settings();

    bool m_isZooKeeper;
    std::string m_zookeeperQuorum;
    std::string m_zookeeperClusterId;
    std::string m_hostName;
    std::string m_portText;
    Support::quarn_wstring m_authenticationType;
    std::string m_userId;
    std::string m_password;
    std::string m_delegationUserId;
    std::string m_catalog;
    bool m_isCatalogGiven;
    std::string m_schema;
    std::string m_advancedProperties;
    std::string m_identifierQuote;
    bool m_displayTimestampTZInUtc;
    // Seconds; 0 or less: no limit. The handshake time-out bounds the whole connect.
    std::int32_t m_handshakeTimeout;
    std::int32_t m_queryTimeout;
    // The application's SQL_ATTR_LOGIN_TIMEOUT in seconds at the connect; 0 when not set.
    std::uint32_t m_loginTimeout;
    std::string m_castAnyToVarchar;
    std::string m_includedSchemas;
    std::string m_excludedSchemas;
    std::int32_t m_numberOfPrefetchBuffers;
    // -1: no limit.
    std::int32_t m_stringColumnLength;
    bool m_convertToCast;
    bool m_fallbackAPIPrepare;
    // 1 or 0 when the key was given, -1 otherwise.
    std::int32_t m_getMetadataWithQueries;
    std::int32_t m_defaultDecimalScale;
    std::string m_customServerName;
    // Removes catalog qualifiers from statement text.
    std::string m_catalogStripPattern;
    bool m_removeQryCatalog;
    std::int32_t m_heartBeatFreqSec;
    // AdvancedProperties entries the driver does not use, sent to the server as user
    // properties; keys compare case-sensitively.
    std::map<std::string, std::string> m_serverSideSettings;
    std::string m_applicationName;
    std::string m_krbServiceHost;
    std::string m_krbServiceName;
    std::string m_saslPluginDir;
    bool m_isRadadoSASLSupported;
    bool m_useOnlySSPI;
    bool m_enableRazivClientLog;
    bool m_isKerberosSupported;
    std::string m_customClientName;
    std::string m_customServerVersion;
    bool m_isTLSEnabled;
    bool m_disableCertificateVerification;
    bool m_disableHostVerification;
    bool m_useSystemTrustStore;
    std::string m_trustedCerts;
    // TrustedCerts or CertFilePath named m_trustedCerts; otherwise it is the default file beside
    // the driver, which is not needed when absent.
    bool m_isTrustedCertsNamed;
    bool m_enableErrorMessageStandardization;
    bool m_enforceSaslEncrypt;
    std::uint32_t m_exceptionBufferSize;
    bool m_forceErrorTruncation;
    bool m_useComplexTypeToJson;
    bool m_useExactTLSProtocolVersion;
    bool m_useCustomSqlToCConverter;
    bool m_useLegacyBinaryAndCharacterRetrievalBehavior;
    bool m_castIntervalToVarchar;
    DriverSupport::DSMinTLSVersion m_minTLS;
    // Min_TLS was given with the connection, not taken from a default.
    bool m_isMinTLSGiven;
    std::string m_tlsProtocol;
    std::string m_logPath;
    std::string m_logLevel;
    // The rotation size and file count texts of the logs, as LogFileSize and LogFileCount.
    std::string m_logFileSize;
    std::string m_logFileCount;
};

}
}

#endif
