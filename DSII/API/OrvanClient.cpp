#include "API/OrvanClient.h"

#include "API/ClientLogFile.h"
#include "API/OrvanLog.h"
#include "Core/DRTlsVersions.h"
#include "DRShared.h"

#include "DSII/DRConstants.h"
#include "DSII/DRUtils.h"
#include "DSII/Settings.h"
#include "DSI/DSIFileLogger.h"
#include "DriverSupport/DSCommonSSLUtils.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LogLevel.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "raziv/ForkGuard.h"
#include "raziv/Metadata.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivUserProperties.h"
#include "Support/AsciiCase.h"
#include <openssl/x509.h>
#include <sys/stat.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace Quarn {
namespace Orvan {

using Support::ErrorException;
using Support::quarn_wstring;

namespace {

// The client's level for a driver log level other than off.
Raziv::logLevel_t ClientLogLevel(Support::LogLevel in_level)
{
    switch (in_level)
    {
    case Support::LOG_TRACE:
        return Raziv::LOG_TRACE;
    case Support::LOG_DEBUG:
        return Raziv::LOG_DEBUG;
    case Support::LOG_INFO:
        return Raziv::LOG_INFO;
    case Support::LOG_WARNING:
        return Raziv::LOG_WARNING;
    case Support::LOG_ERROR:
        return Raziv::LOG_ERROR;
    default:
        return Raziv::LOG_FATAL;
    }
}

// Client message ids that mean the connection is lost. 30032 is not among them: it also reports
// a message of one request that the connection survives, so the client's own state tells.
// Constant data, never destroyed: a listener may report a failure while the process exits.
constexpr const char* DISCONNECT_ERRCODE_LIST[] = {
    "30001", "30002", "30003", "30004", "30005", "30007", "30008", "30009",
    "30012", "30013", "30014", "30015", "30018", "30019", "30022", "30028",
};

std::string Narrow(const quarn_wstring& in_text)
{
    return in_text.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
}

bool EqualsNoCase(const quarn_wstring& in_left, const char* in_right)
{
    return 0 == in_left.Compare(quarn_wstring(in_right), quarn_wstring::CI_BEHAVIOUR_ASCII);
}

// The client keeps the plugin path's pointer for the life of the process, and connections may
// connect concurrently: each distinct path is kept here and never freed.
const char* KeepForProcess(const std::string& in_text)
{
    static std::mutex s_lock;
    [[maybe_unused]] static const bool s_isLockGuarded = Raziv::ForkGuard::guard(s_lock);
    static Support::NeverDestroyed<std::set<std::string>> s_texts;
    std::lock_guard<std::mutex> guard(s_lock);
    return s_texts->insert(in_text).first->c_str();
}

// The local time to the second in ISO 8601 basic form.
std::string LocalTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%S", &local);
    return text;
}

// Why the client could not load the file of trusted certificates: the text its message carries
// after the path.
// The file the client names in its message of a file of trusted certificates that could not be
// loaded, which may be the system's bundle rather than the one configured; in_fallback when the
// message names none.
std::string TrustFileLoadPath(const std::string& in_message, const std::string& in_fallback)
{
    static const char PREFIX[] = "SSL certificate file ";
    static const char SUFFIX[] = " could not be loaded (exception message: ";
    const std::string::size_type start = in_message.find(PREFIX);
    const std::string::size_type end = in_message.rfind(SUFFIX);
    if ((std::string::npos == start) || (std::string::npos == end) ||
        (end < start + sizeof(PREFIX) - 1))
        return in_fallback;
    return in_message.substr(start + sizeof(PREFIX) - 1, end - (start + sizeof(PREFIX) - 1));
}

std::string TrustFileLoadReason(const std::string& in_message)
{
    static const char MARK[] = "(exception message: ";
    const std::string::size_type start = in_message.rfind(MARK);
    if (std::string::npos == start)
        return in_message;
    std::string reason = in_message.substr(start + sizeof(MARK) - 1);
    if ((2 <= reason.size()) && (0 == reason.compare(reason.size() - 2, 2, ").")))
        reason.erase(reason.size() - 2);
    return reason;
}

[[noreturn]] void ThrowDriverError(const char* in_key, Support::DiagState in_state,
                                   const std::vector<std::string>& in_parameters = {})
{
    std::vector<quarn_wstring> parameters;
    for (const std::string& parameter : in_parameters)
    {
        parameters.push_back(quarn_wstring(reinterpret_cast<const unsigned char*>(parameter.data()),
                                           static_cast<int>(parameter.size()), Support::ENC_UTF8));
    }
    QUARN_THROW(ErrorException(in_state, DR_ERROR, quarn_wstring(in_key), parameters));
}

// The client names OpenSSL's reason for a rejected certificate in its message: an outdated
// certificate and an unknown issuer need different remedies, so they get different messages.
[[noreturn]] void ThrowCertificateError(const std::string& in_message)
{
    const auto names = [&in_message](int in_reason) {
        return std::string::npos != in_message.find(X509_verify_cert_error_string(in_reason));
    };
    if (names(X509_V_ERR_CERT_HAS_EXPIRED) || names(X509_V_ERR_CERT_NOT_YET_VALID))
        ThrowDriverError("DRSSLCertificateExpired", Support::DIAG_UNABLE_TO_CONNECT);
    for (const int untrusted :
         {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
          X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
          X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE})
    {
        if (names(untrusted))
            ThrowDriverError("DSSslNoCaError", Support::DIAG_UNABLE_TO_CONNECT);
    }
    ThrowDriverError("DRSSLCertificateRejected", Support::DIAG_UNABLE_TO_CONNECT, {in_message});
}

// What the client put between "[Details: " and the last "]" of its message; the whole message
// when it has no such part.
std::string ClientDetails(const std::string& in_message)
{
    static const Support::NeverDestroyed<std::string> OPENING("[Details: ");
    const std::string::size_type start = in_message.find(OPENING.Get());
    const std::string::size_type end = in_message.rfind(']');
    if ((std::string::npos == start) || (std::string::npos == end) ||
        (end < start + OPENING->size()))
        return in_message;
    return in_message.substr(start + OPENING->size(), end - start - OPENING->size());
}

// Strict unsigned decimal within 32 bits.
bool ParseUInt32(const std::string& in_text, std::uint32_t& out_value)
{
    if (in_text.empty() || in_text.size() > 10 ||
        !std::all_of(in_text.begin(), in_text.end(),
                     [](char c) { return 0 != std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    const unsigned long long value = std::strtoull(in_text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    out_value = static_cast<std::uint32_t>(value);
    return true;
}

// A quorum as ZooKeeper's client reads it.
struct ZooKeeperQuorum {
    std::vector<std::string> m_hosts;  // host:port entries, as ZooKeeper reads them
    std::string m_chroot;              // empty for none
};

bool IsZooKeeperPort(const std::string& in_text)
{
    // Digits only, as the client's connect-string grammar has it. ZooKeeper's client reads the
    // port as C reads a literal (a leading 0 means octal) and wants it whole and not 0; the
    // resolver then reads the same text in decimal and wraps a value past 65535, which would
    // reach another port than the one written.
    std::uint32_t decimal = 0;
    if (!ParseUInt32(in_text, decimal) || (0 == decimal) || (decimal > 65535))
        return false;
    return ('0' != in_text[0]) || (std::string::npos == in_text.find_first_of("89"));
}

bool IsZooKeeperPath(const std::string& in_path)
{
    // ZooKeeper takes only an absolute path of named parts; empty means none.
    if (in_path.empty())
        return true;
    bool isValid = (in_path.size() > 1) && ('/' == in_path[0]) && ('/' != in_path.back());
    for (std::string::size_type at = 1; isValid && (at < in_path.size());)
    {
        const std::string::size_type slash = std::min(in_path.find('/', at), in_path.size());
        const std::string part = in_path.substr(at, slash - at);
        isValid = !part.empty() && ("." != part) && (".." != part);
        at = slash + 1;
    }
    return isValid;
}

// Reads in_quorum as ZooKeeper's client does; false when that client cannot take its host list
// (or finds no host in it).
bool ReadZooKeeperQuorum(const std::string& in_quorum, ZooKeeperQuorum& out_quorum)
{
    // ZooKeeper's client reads the chroot from the first "/" on; "/" alone is the root.
    const std::string::size_type slash = in_quorum.find('/');
    const std::string hosts = in_quorum.substr(0, slash);
    out_quorum.m_chroot = (std::string::npos == slash) ? "" : in_quorum.substr(slash);
    if ("/" == out_quorum.m_chroot)
        out_quorum.m_chroot.clear();

    // Like ZooKeeper's client: empty entries are skipped, blanks around an entry ignored, the
    // port follows the last ":" (so ::1:2181 is IPv6), and an entry without a port it takes
    // refuses the whole list. A host the resolver cannot take (none, or one in brackets) is
    // passed over, so at least one other must be there.
    out_quorum.m_hosts.clear();
    bool hasHost = false;
    std::string::size_type start = 0;
    while (start <= hosts.size())
    {
        const std::string::size_type comma = std::min(hosts.find(',', start), hosts.size());
        std::string entry = hosts.substr(start, comma - start);
        start = comma + 1;
        // Blanks around an entry are not part of it (ZooKeeper's client passes over those in
        // front only): the list handed on holds the entries without them.
        entry = Trimmed(entry);
        if (entry.empty())
            continue;
        const std::string::size_type colon = entry.rfind(':');
        if ((std::string::npos == colon) || !IsZooKeeperPort(entry.substr(colon + 1)))
            return false;
        hasHost = hasHost || ((0 != colon) && (std::string::npos == entry.find_first_of("[]")));
        out_quorum.m_hosts.push_back(entry);
    }
    return hasHost;
}

}

OrvanClient::OrvanClient(Support::ILogger* in_log, const Settings& in_settings)
    : m_log(in_log),
      m_metadata(nullptr),
      m_settings(&in_settings),
      m_catalogHandle(nullptr),
      m_isCatalogAnswered(false),
      m_catalogStatus(Raziv::QRY_FAILURE),
      m_catalogResult(nullptr),
      m_serverMajorVersion(0),
      m_serverMinorVersion(0),
      m_serverPatchVersion(0),
      m_hasServerMetadataSupport(false)
{
    init();
    QUARN_TRACE(3, "Create a new Orvan Client [%p] (handshakeTimeout = %d, queryTimeout = %d)",
                static_cast<void*>(this), m_settings->m_handshakeTimeout,
                m_settings->m_queryTimeout);
    ORVAN_LOG(m_log, Info, "OrvanClient",
              "Create a new Orvan Client [%p] (handshakeTimeout = %d, queryTimeout = %d)",
              static_cast<void*>(this), m_settings->m_handshakeTimeout, m_settings->m_queryTimeout);
    connect();
}

OrvanClient::~OrvanClient()
{
    try
    {
        ORVAN_LOG(m_log, Info, "~OrvanClient", "Close the Orvan Client [%p]",
                  static_cast<void*>(this));
    }
    catch (...)
    {
        // Only the log line is lost: the connection still closes.
    }
    FreeMetadata();
    m_client.close();
}

std::int32_t OrvanClient::ConnectTimeout(const Settings& in_settings)
{
    // The smaller of the two that are set; neither set: no limit.
    std::int64_t timeout =
        (in_settings.m_handshakeTimeout > 0) ? in_settings.m_handshakeTimeout : 0;
    if ((0 != in_settings.m_loginTimeout) &&
        ((0 == timeout) || (in_settings.m_loginTimeout < timeout)))
        timeout = in_settings.m_loginTimeout;
    return static_cast<std::int32_t>(std::min<std::int64_t>(timeout, INT32_MAX));
}

void OrvanClient::init()
{
    // This connection's own: the process-wide configuration would let one connection's
    // time-outs and names reach every other connection of the process.
    Raziv::ConnectionSettings connection;
    connection.connectTimeout = ConnectTimeout(*m_settings);
    connection.queryTimeout = m_settings->m_queryTimeout;
    connection.heartbeatFrequency = m_settings->m_heartBeatFreqSec;
    connection.applicationName = m_settings->m_applicationName;
    connection.clientName = ConnectorName();
    m_client.setConnectionSettings(connection);

    // A connection whose log is off ("0", "Off" or no level at all) writes no client log line
    // either, not even into a log another connection of the process opened; otherwise the
    // client writes its own file in the connection's log folder, and never to the
    // application's standard streams. That file rotates and is bounded like the driver's logs.
    const Support::LogLevel driverLevel = Support::ConvertStringToLogLevel(m_settings->m_logLevel);
    if (m_settings->m_enableRazivClientLog && (Support::LOG_OFF != driverLevel))
    {
        const std::string fileName = ClientLogFile::NameFor(
            m_settings->m_logPath + Narrow(DRUtils::GetRazivClientLogName()), LocalTimeStamp());
        const std::uint64_t maxFileSize = Support::FileHandler::ConvertStringToMaxFileSize(
            m_settings->m_logFileSize, DSI::DSIFileLogger::DEFAULT_MAX_FILE_SIZE);
        const std::uint32_t maxFileCount = Support::FileHandler::ConvertStringToMaxFileCount(
            m_settings->m_logFileCount, DSI::DSIFileLogger::DEFAULT_MAX_FILE_COUNT);
        const Raziv::LogSinkFactory open = [maxFileSize,
                                            maxFileCount](const std::string& in_fileName) {
            return ClientLogFile::Open(in_fileName, maxFileSize, maxFileCount);
        };
        m_client.setLogging(fileName.c_str(), ClientLogLevel(driverLevel), open);
        // Lines that belong to no connection go to the first such file of the process.
        Raziv::RazivClient::initLogging(fileName.c_str(), ClientLogLevel(driverLevel), open);
    }
    else
    {
        m_client.setLogging(nullptr, Raziv::LOG_FATAL);
    }

    if (!m_settings->m_saslPluginDir.empty())
        Raziv::RazivClientConfig::setSaslPluginPath(KeepForProcess(m_settings->m_saslPluginDir));
}

std::string OrvanClient::ConnectorName() const
{
    if (!DRUtils::IsRazivReferenceSupressedDriver())
        return Raziv::RazivClientConfig::getClientName();
    return m_settings->m_customClientName.empty() ? DRUtils::GetRazivClientName().GetAsUTF8()
                                                  : m_settings->m_customClientName;
}

std::string OrvanClient::ZooKeeperPath(const Settings& in_settings)
{
    const std::string& cluster = in_settings.m_zookeeperClusterId;
    if (std::string::npos != cluster.find('/'))
        return cluster;
    return "/" + Narrow(DRUtils::GetZKQuorumRoot()) + "/" +
           (cluster.empty() ? Narrow(DRUtils::GetZKClusterID()) : cluster);
}

std::string OrvanClient::ZooKeeperAddressFault(const Settings& in_settings)
{
    const std::string& quorum = in_settings.m_zookeeperQuorum;
    ZooKeeperQuorum parsed;
    if (!ReadZooKeeperQuorum(quorum, parsed))
    {
        return "the quorum '" + quorum +
               "' is not a list of host:port separated by commas (an IPv6 address is written "
               "without brackets, as in ::1:2181)";
    }
    if (!IsZooKeeperPath(parsed.m_chroot))
    {
        return "the quorum '" + quorum + "' ends in the chroot '" + parsed.m_chroot +
               "', which is not an absolute path of named parts such as /apps";
    }

    const std::string path = ZooKeeperPath(in_settings);
    if (!IsZooKeeperPath(path))
    {
        return "the ZooKeeper path '" + path +
               "' (from ZKClusterID) is not an absolute path of named parts such as "
               "/raziv/cluster: no empty, . or .. part and no / at the end";
    }
    return std::string();
}

std::string OrvanClient::DescribeConnection(const Settings& in_settings)
{
    // The keys that say where to connect, as the application gave them: the client's own
    // connect string is nothing the application wrote. No other key is named (a password may
    // be among them).
    if (in_settings.m_isZooKeeper)
    {
        return "ZKQuorum=" + in_settings.m_zookeeperQuorum +
               ";ZKClusterID=" + in_settings.m_zookeeperClusterId;
    }
    return "Host=" + in_settings.m_hostName + ";Port=" + in_settings.m_portText;
}

std::string OrvanClient::MakeConnectString(const Settings& in_settings)
{
    // Built by appending, which throws when memory runs short: a stream would only set its
    // failure bit and hand back a string cut short, which the client then refuses as no
    // connect string at all.
    std::string text;
    if (in_settings.m_isZooKeeper)
    {
        // The client's grammar reads host:port entries and then the path: a quorum ZooKeeper
        // takes is given as ZooKeeper reads it, its chroot in front of the cluster's path. One
        // it cannot take stays as written, to be named in the error.
        ZooKeeperQuorum quorum;
        text += "zk=";
        if (ReadZooKeeperQuorum(in_settings.m_zookeeperQuorum, quorum))
        {
            for (std::size_t i = 0; i < quorum.m_hosts.size(); ++i)
            {
                if (0 != i)
                    text += ',';
                text += quorum.m_hosts[i];
            }
            text += quorum.m_chroot;
        }
        else
        {
            text += in_settings.m_zookeeperQuorum;
        }
        text += ZooKeeperPath(in_settings);
    }
    else
    {
        text += "local=";
        text += in_settings.m_hostName;
        text += ':';
        text += in_settings.m_portText;
    }
    return text;
}

void OrvanClient::connect()
{
    const std::string connectString = MakeConnectString(*m_settings);
    const std::string described = DescribeConnection(*m_settings);
    QUARN_TRACE(3, "Connection String '%s' & Default Schema '%s'", connectString.c_str(),
                m_settings->m_schema.c_str());
    ORVAN_LOG(m_log, Info, "connect", "Connection String '%s' & Default Schema '%s'",
              connectString.c_str(), m_settings->m_schema.c_str());
    if (m_settings->m_isZooKeeper)
    {
        const std::string fault = ZooKeeperAddressFault(*m_settings);
        if (!fault.empty())
        {
            ThrowDriverError("DRClientZookeeperAddressInvalid", Support::DIAG_UNABLE_TO_CONNECT,
                             {described, fault});
        }
    }
    populateRazivUserProperties();

    const Raziv::connectionStatus_t status =
        m_client.connect(connectString.c_str(), m_userProperties.get());
    auto standardised = [this]() {
        std::string error = m_client.getError();
        // Without TLS no failure is a TLS one.
        if (m_settings->m_isTLSEnabled && m_settings->m_enableErrorMessageStandardization)
            StandardizeSSLError(error);
        return error;
    };
    switch (status)
    {
    case Raziv::CONN_SUCCESS:
        // The connect's time-outs bound its last request too.
        if ((nullptr == GetMetadata()) &&
            (Raziv::CONN_HANDSHAKE_TIMEOUT == m_client.getErrorStatus()))
        {
            ThrowDriverError(
                "DRClientHandshakeTimeout", Support::DIAG_TIMEOUT_EXPIRED,
                {described, std::to_string(ConnectTimeout(*m_settings)), TimeoutDetails()});
        }
        // A server that answers that it has no metadata connects with the defaults; a link
        // lost on the way is no session at all.
        ThrowIfLinkLost("the server's metadata");
        ProcessServerMetadataCapability();
        ORVAN_LOG(m_log, Debug, "connect", "Connection successfully.");
        return;
    // Until the connect succeeds there is no session whose link could be lost: a connection
    // that could not be made answers 08001.
    case Raziv::CONN_FAILURE:
    case Raziv::CONN_SSLERROR:
        ThrowDriverError("DRClientConnectionFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, standardised()});
    case Raziv::CONN_HANDSHAKE_FAILED:
        // The server answered, but without letting the connection in.
        ThrowDriverError("DRClientHandshakeFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, standardised()});
    case Raziv::CONN_ZOOKEEPER_ERROR:
        ThrowDriverError("DRClientZookeeperFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, m_client.getError()});
    case Raziv::CONN_HANDSHAKE_TIMEOUT:
        ThrowDriverError(
            "DRClientHandshakeTimeout", Support::DIAG_TIMEOUT_EXPIRED,
            {described, std::to_string(ConnectTimeout(*m_settings)), TimeoutDetails()});
    case Raziv::CONN_HOSTNAME_RESOLUTION_ERROR:
        // The host that failed: through ZooKeeper, the chosen node's address, not the quorum's.
        ThrowDriverError("DRClientHostnameResolutionFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, m_client.getRazivnodeHost()});
    case Raziv::CONN_AUTH_FAILED:
        ThrowDriverError("DRClientAuthenticationFailure", Support::DIAG_INVALID_AUTH_SPEC,
                         {m_client.getError()});
    case Raziv::CONN_BAD_RPC_VER:
        ThrowDriverError("DRClientBadRPCVersion", Support::DIAG_UNABLE_TO_CONNECT,
                         {m_client.getError()});
    case Raziv::CONN_NOSOCKET:
        ThrowDriverError("DRClientConnectionFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, m_client.getError()});
    case Raziv::CONN_NO_RESOURCES:
        // Nothing was said to a server: the connection was never made, for want of the
        // process's own descriptors or threads, which the text names.
        ThrowDriverError("DRClientConnectionFailure", Support::DIAG_UNABLE_TO_CONNECT,
                         {described, m_client.getError()});
    case Raziv::CONN_OUT_OF_MEMORY:
        ThrowDriverError("DRClientConnectionFailure", Support::DIAG_MEM_ALLOC_ERR,
                         {described, m_client.getError()});
    case Raziv::CONN_TLS_LIBRARY_STOPPED:
        // An exit handler that runs after the TLS library's clean-up: it cannot be started again.
        ThrowDriverError("DRTlsLibraryShutDown", Support::DIAG_UNABLE_TO_CONNECT, {described});
    case Raziv::CONN_TLS_LIBRARY_CLEANED_UP:
        // Something in the process cleaned the library up before its exit: nor can it be
        // started again.
        ThrowDriverError("DRTlsLibraryCleanedUp", Support::DIAG_UNABLE_TO_CONNECT, {described});
    default:
        ThrowDriverError("DRConnectionErrorGen", Support::DIAG_UNABLE_TO_CONNECT);
    }
}

std::string OrvanClient::TimeoutDetails()
{
    const std::string error = m_client.getError();
    const std::string node = m_settings->m_isZooKeeper ? m_client.getRazivnodeAddress() : "";
    if (node.empty())
        return error;
    return "the Razivnode " + node + " that ZooKeeper named did not answer in time: " + error;
}

void OrvanClient::populateRazivUserProperties()
{
    m_userProperties.reset(new Raziv::RazivUserProperties());
    Raziv::RazivUserProperties& properties = *m_userProperties;
    const Settings& settings = *m_settings;
    const char* const saslEncrypt = settings.m_enforceSaslEncrypt ? "true" : "false";

    const quarn_wstring& type = settings.m_authenticationType;
    if (EqualsNoCase(type, "No Authentication"))
    {
        properties.setProperty("userName", "anonymous");
    }
    else if (EqualsNoCase(type, "Username"))
    {
        properties.setProperty("userName", settings.m_userId);
    }
    else if (EqualsNoCase(type, "Plain"))
    {
        properties.setProperty("auth", "PLAIN");
        properties.setProperty("userName", settings.m_userId);
        properties.setProperty("password", settings.m_password);
    }
    else if (EqualsNoCase(type, "Kerberos") && settings.m_isKerberosSupported)
    {
        if (!settings.m_krbServiceHost.empty())
            properties.setProperty("service_host", settings.m_krbServiceHost);
        properties.setProperty("service_name", settings.m_krbServiceName);
        properties.setProperty("auth", "KERBEROS");
        properties.setProperty("sasl_encrypt", saslEncrypt);
    }
    else if (EqualsNoCase(type, "RadadoSASL") && settings.m_isRadadoSASLSupported)
    {
        properties.setProperty("auth", "RADADOSASL");
        properties.setProperty("sasl_encrypt", saslEncrypt);
    }

    if (!settings.m_delegationUserId.empty())
        properties.setProperty("impersonation_target", settings.m_delegationUserId);
    properties.setProperty("schema", settings.m_schema);
    properties.setProperty("support_complex_types",
                           settings.m_useComplexTypeToJson ? "false" : "true");
    for (const auto& entry : settings.m_serverSideSettings)
        properties.setProperty(entry.first, entry.second);

    properties.setProperty("enableTLS", settings.m_isTLSEnabled ? "true" : "false");
    if (!settings.m_isTLSEnabled)
        return;
    const std::string protocol = DRTlsVersions::ClientProtocol(settings);
    ORVAN_LOG(m_log, Debug, "populateRazivUserProperties", "TLSProtocol specified: %s",
              protocol.c_str());
    properties.setProperty("TLSProtocol", protocol);
    properties.setProperty("certFilePath", settings.m_trustedCerts);
    properties.setProperty("disableHostVerification",
                           settings.m_disableHostVerification ? "true" : "false");
    properties.setProperty("disableCertVerification",
                           settings.m_disableCertificateVerification ? "true" : "false");
    properties.setProperty(
        "useSystemTrustStore",
        (settings.m_useSystemTrustStore || IsDefaultTrustFileAbsent(settings)) ? "true" : "false");
}

bool OrvanClient::IsDefaultTrustFileAbsent(const Settings& in_settings) const
{
    // The file beside the driver adds to the system's store when it is there; without it the
    // system's store is trusted alone. A file the user named must load, or the connect fails.
    if (in_settings.m_isTrustedCertsNamed || in_settings.m_useSystemTrustStore ||
        in_settings.m_disableCertificateVerification)
        return false;
    struct stat status;
    if ((0 == ::stat(in_settings.m_trustedCerts.c_str(), &status)) || (ENOENT != errno))
        return false;
    ORVAN_LOG(m_log, Info, "populateRazivUserProperties",
              "The default file of trusted certificates %s is absent: the system's store is "
              "trusted alone.",
              in_settings.m_trustedCerts.c_str());
    return true;
}

void OrvanClient::StandardizeSSLError(std::string& io_message)
{
    io_message.erase(0, io_message.find_first_not_of(" \t\n\v\f\r"));
    if (io_message.empty() || '[' != io_message[0])
        return;
    const std::string::size_type close = io_message.find(']');
    if (std::string::npos == close)
        return;
    const std::string idText = io_message.substr(1, close - 1);
    char* end = nullptr;
    errno = 0;
    const long id = std::strtol(idText.c_str(), &end, 10);
    if (idText.empty() || '\0' != *end || 0 != errno || id < INT32_MIN || id > INT32_MAX)
    {
        QUARN_TRACE(1, "Raziv error code parsing failed, server error message was : %s",
                    io_message.c_str());
        ORVAN_LOG(m_log, Error, "StandardizeSSLError",
                  "Raziv error code parsing failed, server error message was : %s",
                  io_message.c_str());
        return;
    }
    ORVAN_LOG(m_log, Debug, "StandardizeSSLError",
              "Error Code returned by Raziv is %d (Full Error Msg: %s).", static_cast<int>(id),
              io_message.c_str());
    // Raised only while connecting, before any session exists (08001).
    using Support::DIAG_UNABLE_TO_CONNECT;
    switch (id)
    {
    case 30007:
        ThrowDriverError("DSCurlRecvError", DIAG_UNABLE_TO_CONNECT);
    case 30022:
        ThrowDriverError("DSCaCertsFileLoadError", DIAG_UNABLE_TO_CONNECT,
                         {TrustFileLoadPath(io_message, m_settings->m_trustedCerts),
                          TrustFileLoadReason(io_message)});
    case 30026:
        ThrowDriverError("DRSSLHandshakeFailed", DIAG_UNABLE_TO_CONNECT,
                         {DRTlsVersions::Describe(*m_settings), ClientDetails(io_message)});
    case 30027:
        ThrowDriverError("DSServerHostAndCnSubjectMismatch", DIAG_UNABLE_TO_CONNECT);
    case 30028:
        ThrowCertificateError(io_message);
    case 30029:
    {
        // The client names what refused the version, the server or this system's policy, when
        // it could learn it; otherwise only the library's words are known.
        std::string details = ClientDetails(io_message);
        if ((0 != details.compare(0, 14, "the server at ")) &&
            (0 != details.compare(0, 25, "this system's TLS library")))
            details = "the handshake found no common version (" + details + ")";
        ThrowDriverError("DRSSLVersionRefused", DIAG_UNABLE_TO_CONNECT,
                         {DRTlsVersions::Describe(*m_settings), details});
    }
    default:
        return;
    }
}

Raziv::Metadata* OrvanClient::GetMetadata()
{
    if (nullptr == m_metadata)
    {
        m_metadata = m_client.getMetadata();
        ORVAN_LOG(m_log, Debug, "GetMetadata",
                  (nullptr == m_metadata) ? "Null Metadata." : "Successfully received Metadata.");
    }
    return m_metadata;
}

void OrvanClient::FreeMetadata()
{
    if (nullptr == m_metadata)
        return;
    // The destructor frees it too: a log line short of memory is only dropped.
    QUARN_DR_LOG_NOTHROW(m_log, Debug, ::Quarn::Orvan::ORVAN_CLIENT_CLASS, "FreeMetadata",
                         "Metadata not null.");
    m_client.freeMetadata(&m_metadata);
    m_metadata = nullptr;
}

std::string OrvanClient::GetLinkLostCause()
{
    const std::string cause = m_client.getError();
    return cause.empty() ? std::string("The connection ended and no cause was recorded.") : cause;
}

void OrvanClient::ThrowIfLinkLost(const char* in_request)
{
    if (m_client.isActive())
        return;
    const std::string details = GetLinkLostCause();
    ORVAN_LOG(m_log, Error, "ThrowIfLinkLost", "The link was lost while asking for %s: %s",
              in_request, details.c_str());
    // Nothing of the session is kept: the listener thread and the socket go with it.
    FreeMetadata();
    m_client.close();
    ThrowDriverError("DRConnectLinkLost", Support::DIAG_COMM_LINK_FAILURE,
                     {DescribeConnection(*m_settings), in_request, details});
}

bool OrvanClient::HasServerMetadataSupport() const
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, "OrvanClient", "HasServerMetadataSupport");
    return m_hasServerMetadataSupport;
}

void OrvanClient::ProcessServerMetadataCapability()
{
    const Settings& settings = *m_settings;
    const bool customVersion = !settings.m_customServerVersion.empty();
    if (customVersion)
        ParseServerVersionStr(settings.m_customServerVersion);

    Raziv::Metadata* metadata = GetMetadata();
    if (nullptr != metadata)
    {
        m_serverName = metadata->getServerName();
        if (!customVersion)
        {
            m_serverMajorVersion = metadata->getServerMajorVersion();
            m_serverMinorVersion = metadata->getServerMinorVersion();
            m_serverPatchVersion = metadata->getServerPatchVersion();
        }
        if (!settings.m_customServerName.empty())
        {
            m_serverName = settings.m_customServerName;
            ORVAN_LOG(m_log, Trace, "ProcessServerMetadataCapability",
                      "Override server name with custom input.");
        }
        m_serverName = Support::ToAsciiUpper(m_serverName);
    }

    if (1 == settings.m_getMetadataWithQueries)
    {
        m_hasServerMetadataSupport = false;
        return;
    }
    // The metadata calls go through the metadata object: without one, a version taken from
    // CustomServerVersion alone must not enable them.
    m_hasServerMetadataSupport =
        (nullptr != metadata) &&
        ((std::string::npos != m_serverName.find("CALVEK")) || (m_serverMajorVersion > 1) ||
         ((1 == m_serverMajorVersion) && (m_serverMinorVersion > 8)));
    if ((0 == settings.m_getMetadataWithQueries) && !m_hasServerMetadataSupport)
    {
        ORVAN_LOG(m_log, Warning, "ProcessServerMetadataCapability",
                  "Server does not support metadata API, using query mode.");
    }
    ORVAN_LOG(m_log, Info, "ProcessServerMetadataCapability",
              "Server/Client Metadata Support based on server version: %s.",
              m_hasServerMetadataSupport ? "true" : "false");
}

void OrvanClient::ParseServerVersionStr(const std::string& in_version)
{
    const std::string::size_type firstDot = in_version.find('.');
    if (std::string::npos == firstDot)
        return;
    if (!ParseUInt32(in_version.substr(0, firstDot), m_serverMajorVersion))
    {
        ORVAN_LOG(m_log, Debug, "ParseServerVersionStr",
                  "Malformed server version string (while parsing major): %s.", in_version.c_str());
        return;
    }
    const std::string::size_type secondDot = in_version.find('.', firstDot + 1);
    if (std::string::npos == secondDot)
        return;
    if (!ParseUInt32(in_version.substr(firstDot + 1, secondDot - firstDot - 1),
                     m_serverMinorVersion))
    {
        ORVAN_LOG(m_log, Debug, "ParseServerVersionStr",
                  "Malformed server version string (while parsing minor): %s.", in_version.c_str());
    }
}

bool DRConnectionStateUtils::ParseConnectionState(const Raziv::status_t& in_status,
                                                  const std::string& in_errorMessage)
{
    if ((Raziv::QRY_SUCCESS == in_status) || (Raziv::QRY_CANCELED == in_status) ||
        (in_errorMessage.size() <= 5))
        return false;
    const std::string::size_type start = in_errorMessage.find("[300");
    if (std::string::npos == start)
        return false;
    const std::string id = in_errorMessage.substr(start + 1, 5);
    return std::end(DISCONNECT_ERRCODE_LIST) !=
           std::find(std::begin(DISCONNECT_ERRCODE_LIST), std::end(DISCONNECT_ERRCODE_LIST), id);
}

bool DRConnectionStateUtils::HasClientLostConnection(const Raziv::status_t& in_status,
                                                     OrvanClient* in_client)
{
    if ((Raziv::QRY_SUCCESS == in_status) || (Raziv::QRY_CANCELED == in_status))
        return false;
    return (nullptr != in_client) && !in_client->IsActive();
}

}
}
