#include "Core/DRConnection.h"

#include "API/OrvanClient.h"
#include "DRShared.h"
#include "DSI/DSIExceptionUtilities.h"
#include "DSII/AdvancedProperties.h"
#include "DSII/DRConstants.h"
#include "DRLog.h"
#include "DSII/DRQueryUtils.h"
#include "DSII/DRSqlConverterFactory.h"
#include "DSII/DRUtils.h"
#include "DriverSupport/DSCatalogStripUtil.h"
#include "DriverSupport/DSCommonSSLUtils.h"
#include "DriverSupport/DSConnectionUtils.h"
#include "DriverSupport/DSLoggerFactory.h"
#include "DriverSupport/DSProductHelper.h"
#include "Core/DRConnectionHelper.h"
#include "Core/DRTlsVersions.h"
#include "Core/DRStatement.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/LogLevel.h"
#include "Support/NeverDestroyed.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/AsciiCase.h"
#include "Support/YesNo.h"

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>

namespace Quarn {
namespace Orvan {

using DriverSupport::DSSettingsMap;
using Support::quarn_wstring;
using Support::Variant;

namespace {

const char CONNECTION_CLASS[] = "DRConnection";
const char VENDOR_NAME_RADADO[] = "Radado";

// Never destroyed: a connection made at process exit still counts.
Support::NeverDestroyed<Support::ForkGuardedCriticalSection>
    COUNTER_CRITICAL_SECTION("DRConnection counter");
std::uint32_t s_counter = 0;

#define DR_LOG(log, level, function, ...)                                                          \
    QUARN_DR_LOG(log, level, CONNECTION_CLASS, function, __VA_ARGS__)

quarn_wstring W(const wchar_t* in_key)
{
    return quarn_wstring(in_key);
}

// A fixed key's text, converted once for each place that names it and kept for the process:
// a connect looks its settings up by name many times.
#define DR_KEY(in_literal)                                                                         \
    ([]() -> const quarn_wstring& {                                                                \
        static const Support::NeverDestroyed<quarn_wstring> s_key(in_literal);                     \
        return s_key.Get();                                                                        \
    }())

// The keys' texts, converted once.
std::vector<quarn_wstring> Keys(std::initializer_list<const wchar_t*> in_keys)
{
    std::vector<quarn_wstring> keys;
    keys.reserve(in_keys.size());
    for (const wchar_t* key : in_keys)
        keys.push_back(W(key));
    return keys;
}

// Keywords and enumerated values ignore ASCII case alone, whatever the locale.
bool EqualsIgnoringCase(const quarn_wstring& in_left, const quarn_wstring& in_right)
{
    return 0 == in_left.Compare(in_right, quarn_wstring::CI_BEHAVIOUR_ASCII);
}

[[noreturn]] void ThrowConnectionError(const char* in_key, const std::string& in_parameter)
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                        quarn_wstring(in_key), {FromUtf8(in_parameter)}));
}

// The value of a present key, else null.
const Variant* Optional(const quarn_wstring& in_key, const DSSettingsMap& in_settings)
{
    const Variant* value = nullptr;
    return DSI::DSIConnection::GetOptionalSetting(in_key, in_settings, &value) ? value : nullptr;
}

const Variant& Required(const quarn_wstring& in_key, const DSSettingsMap& in_settings)
{
    return DSI::DSIConnection::GetRequiredSetting(in_key, in_settings);
}

// The value of a key given with some text, else null: an empty or blank value gives no word,
// and the setting keeps its default (a data source's entry has already taken the place of an
// empty value in the connection string).
const Variant* Given(const quarn_wstring& in_key, const DSSettingsMap& in_settings)
{
    const Variant* value = Optional(in_key, in_settings);
    if ((nullptr == value) || Trimmed(value->GetStringValue()).empty())
        return nullptr;
    return value;
}

enum class ConnectionKind
{
    NONE,
    DIRECT,
    ZOOKEEPER,
    UNKNOWN
};

// The connection type the settings ask for: the ConnectionType key (blanks around it ignored),
// or the identity's default when the key is absent, empty or blank; NONE when neither names one. The
// text judged goes to out_type.
ConnectionKind KindOf(const DSSettingsMap& in_settings, quarn_wstring& out_type)
{
    out_type = DRUtils::GetDefaultConnectionType();
    if (const Variant* given = Given(DR_KEY(L"ConnectionType"), in_settings))
        out_type = FromUtf8(Trimmed(given->GetStringValue()));
    if (out_type.IsEmpty())
        return ConnectionKind::NONE;
    switch (
        DriverSupport::DSConnectionUtils::FindWord(out_type.GetAsUTF8(), {"Direct", "ZooKeeper"}))
    {
    case 0:
        return ConnectionKind::DIRECT;
    case 1:
        return ConnectionKind::ZOOKEEPER;
    default:
        return ConnectionKind::UNKNOWN;
    }
}

// KindOf, where a type that is neither Direct nor ZooKeeper, in any letter case, is refused
// naming it, before anything connects.
ConnectionKind KnownKindOf(const DSSettingsMap& in_settings)
{
    quarn_wstring type;
    const ConnectionKind kind = KindOf(in_settings, type);
    if (ConnectionKind::UNKNOWN == kind)
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                            quarn_wstring("DRInvalidConnectionType"), {type}));
    }
    return kind;
}

// Each reads one optional key into a field, leaving it unchanged (at the default each connect
// starts from) when absent.
void ReadText(const quarn_wstring& in_key, const DSSettingsMap& in_settings, std::string& io_field)
{
    if (const Variant* value = Optional(in_key, in_settings))
        io_field = value->GetStringValue();
}

// The key's trimmed text, when it is given and not empty.
bool ReadNonEmptyText(const quarn_wstring& in_key, const DSSettingsMap& in_settings,
                      std::string& io_field)
{
    const Variant* value = Optional(in_key, in_settings);
    if (nullptr == value)
        return false;
    const std::string text = Trimmed(value->GetStringValue());
    if (text.empty())
        return false;
    io_field = text;
    return true;
}

// The yes/no keys of the connection string and of AdvancedProperties. Each is checked before
// anything connects, also where the connection would not read it (a TLS key with TLS off, a
// Kerberos key with another authentication), so that a misspelling never passes unseen.
const std::vector<quarn_wstring>& YES_NO_KEYS()
{
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_keys(Support::MADE_BY, [] {
        return Keys({L"UseOnlySSPI", L"krbSpnConfigurationsRequired", L"SSL", DR_DC_SSL_ENABLE_KEY,
                     DR_SSL_DISABLE_HOST_VERIF_KEY, DR_SSL_DISABLE_CERT_VERIF_KEY,
                     L"UseSystemTrustStore", L"UseExactTLSProtocolVersion",
                     L"EnableErrorMessageStandardization", L"UseCustomSqlToCConverter",
                     L"CastIntervalToVarchar"});
    });
    return s_keys.Get();
}

const std::vector<quarn_wstring>& YES_NO_ENTRIES()
{
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_entries(
        Support::MADE_BY, [] {
            return Keys({L"CastAnyToVarchar", L"ConvertToCast", L"GetMetadataWithQueries",
                         L"FallbackAPIPrepare", L"RemoveQryCatalog", L"NonZeroNameMaxLen",
                         L"EnableRazivClientLog", L"EnableSimulatedTransactions",
                         L"EnforceSaslEncrypt", L"ForceErrorTruncation", L"UseComplexTypeToJson",
                         L"UseLegacyBinaryAndCharacterRetrievalBehavior"});
        });
    return s_entries.Get();
}

bool IsAdvancedPropertiesEntry(const quarn_wstring& in_key)
{
    for (const quarn_wstring& entry : YES_NO_ENTRIES())
    {
        if (EqualsIgnoringCase(entry, in_key))
            return true;
    }
    return false;
}

bool YesNo(const quarn_wstring& in_key, const Variant& in_value)
{
    const quarn_wstring what = IsAdvancedPropertiesEntry(in_key)
                                   ? quarn_wstring("the AdvancedProperties entry ") + in_key
                                   : quarn_wstring("the key ") + in_key;
    return DriverSupport::DSConnectionUtils::ReadYesNo(what, in_value.GetStringValue());
}

void VerifyYesNo(const DSSettingsMap& in_settings, const DSSettingsMap& in_properties)
{
    for (const quarn_wstring& key : YES_NO_KEYS())
    {
        if (const Variant* value = Optional(key, in_settings))
            YesNo(key, *value);
    }
    for (const quarn_wstring& key : YES_NO_ENTRIES())
    {
        if (const Variant* value = Optional(key, in_properties))
            YesNo(key, *value);
    }
}

// An empty or blank value leaves the field at its default: "no" is never read into a switch
// whose default is yes, or into a TLS switch, from a value that says nothing.
void ReadBool(const quarn_wstring& in_key, const DSSettingsMap& in_settings, bool& io_field)
{
    if (const Variant* value = Given(in_key, in_settings))
        io_field = YesNo(in_key, *value);
}

// Whether two values given for one setting under two of its names mean the same: a yes/no key's
// as the yes or no they spell (one that is neither compares as text, and is refused later),
// host names and lists without regard to ASCII case, others as text; blanks around a value
// are never part of it.
bool SayTheSame(const quarn_wstring& in_name, const std::string& in_left,
                const std::string& in_right)
{
    const std::string left = Trimmed(in_left);
    const std::string right = Trimmed(in_right);
    const auto isNamed = [&in_name](const quarn_wstring& in_key) {
        return EqualsIgnoringCase(in_name, in_key);
    };
    if (std::any_of(YES_NO_KEYS().begin(), YES_NO_KEYS().end(), isNamed))
    {
        bool leftYes = false;
        bool rightYes = false;
        if (Support::ParseYesNo(left, leftYes) && Support::ParseYesNo(right, rightYes))
            return leftYes == rightYes;
    }
    else if (isNamed(DR_KEY(L"Host")) || isNamed(DR_KEY(L"ZKQuorum")))
    {
        return Support::EqualsIgnoringAsciiCase(left, right);
    }
    return left == right;
}

// A number entry of AdvancedProperties: a whole number from in_min to in_max, refused naming
// the entry and its value; an empty or blank value leaves the field unchanged.
template <typename T>
void ReadNumber(const quarn_wstring& in_key, const DSSettingsMap& in_settings, T& io_field,
                std::int64_t in_min = std::numeric_limits<T>::min(),
                std::int64_t in_max = std::numeric_limits<T>::max())
{
    if (const Variant* value = Given(in_key, in_settings))
    {
        io_field = static_cast<T>(DriverSupport::DSConnectionUtils::ReadWholeNumber(
            quarn_wstring("the AdvancedProperties entry ") + in_key, value->GetStringValue(),
            in_min, in_max));
    }
}

// The application's SQL_ATTR_LOGIN_TIMEOUT; 0 when it set none (the property then does not
// exist, which GetProperty reports by throwing).
std::uint32_t ReadLoginTimeout(DSI::IConnection& in_connection)
{
    try
    {
        return in_connection.GetProperty(DSI::DSI_CONN_LOGIN_TIMEOUT)->GetUInt32Value();
    }
    catch (const Support::ErrorException&)
    {
        return 0;
    }
}

// A signed decimal number that fits 64 bits, and nothing else (no blanks, no hexadecimal).
bool IsWholeNumber(const std::string& in_text)
{
    if (in_text.empty() || (0 != std::isspace(static_cast<unsigned char>(in_text[0]))))
        return false;
    char* end = nullptr;
    errno = 0;
    (void)std::strtoll(in_text.c_str(), &end, 10);
    return (in_text.c_str() + in_text.size() == end) && (ERANGE != errno);
}

bool IsTrue(const quarn_wstring& in_key, const DSSettingsMap& in_settings, bool& out_present)
{
    const Variant* value = Given(in_key, in_settings);
    out_present = (nullptr != value);
    return out_present && YesNo(in_key, *value);
}

}

DRConnection::DRConnection(DSI::IEnvironment* in_environment)
    : DSCommonConnection(in_environment)
{
    GetLog();
    TraceEntrance(GetLog(), CONNECTION_CLASS, "DRConnection");
    m_deadValues[0].reset(Support::AttributeData::MakeNewUInt32AttributeData(0));
    m_deadValues[1].reset(Support::AttributeData::MakeNewUInt32AttributeData(1));
    m_settings = DefaultSettings();
    QUARN_TRACE(3, "Kerberos Support: %d", m_settings.m_isKerberosSupported ? 1 : 0);
    DR_LOG(GetLog(), Debug, "DRConnection", "Kerberos Support: %d",
           m_settings.m_isKerberosSupported ? 1 : 0);
    if (m_settings.m_isRadadoSASLSupported)
    {
        QUARN_TRACE(3, "RadadoSASL Support: 1");
        DR_LOG(GetLog(), Debug, "DRConnection", "RadadoSASL Support: 1");
    }
    m_sqlConverterFactory.reset(new DRSqlConverterFactory(GetLog()));
    m_sqlConverterFactory->AssociateTypeConversionInfo(*GetTypeConversionInfo());
    m_connectSettings = m_settings;
    ShareFixedValues(FixedValues(), [this] { SetConnectionPropertyValues(); });
}

DSI::DSIConnPropertyDefaults::Slot& DRConnection::FixedValues()
{
    static DSI::DSIConnPropertyDefaults::Slot* s_slot =
        new DSI::DSIConnPropertyDefaults::Slot("driver connection defaults");
    return *s_slot;
}

DRConnection::~DRConnection()
{
    // The adapter closes the Raziv connection and may log while doing so.
    m_orvanClient.reset();
}

Settings DRConnection::DefaultSettings()
{
    Settings settings;
    settings.m_isKerberosSupported = DRUtils::GetKerberosAuthSupport();
    settings.m_isRadadoSASLSupported = DRUtils::GetRadadoSASLAuthSupport();
    return settings;
}

void DRConnection::BeginTransaction()
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "BeginTransaction");
}

void DRConnection::Commit()
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "Commit");
}

void DRConnection::Rollback()
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "Rollback");
}

Support::AutoPtr<DSI::IStatement> DRConnection::CreateStatement()
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "CreateStatement");
    return Support::AutoPtr<DSI::IStatement>(
        new DRStatement(this, m_settings, m_orvanClient.get()));
}

void DRConnection::Disconnect()
{
    // Fails in nothing: a disconnect may come after the connection's statements are gone, and
    // the log made on first use when memory is short only loses its line.
    try
    {
        TraceEntrance(GetLog(), CONNECTION_CLASS, "Disconnect");
    }
    catch (...)
    {
    }
    std::unique_ptr<OrvanClient> client(std::move(m_orvanClient));
    // A disconnected handle reads as a new one, whatever its last session met.
    m_isMarkedDead.store(false);
}

Support::ILogger* DRConnection::GetLog()
{
    if (!m_log)
    {
        Support::CriticalSectionGuard lock(COUNTER_CRITICAL_SECTION.Get());
        const std::uint32_t number = s_counter++;
        m_log.reset(DriverSupport::DSLoggerFactory::CreateLogger(
            DriverSupport::DSProductHelper::GetStandardizedConnectionLogFileName(number)));
    }
    return m_log.get();
}

Support::SqlConverterFactory* DRConnection::GetSqlConverterFactory()
{
    if (m_settings.m_useCustomSqlToCConverter)
        return m_sqlConverterFactory.get();
    return DSCommonConnection::GetSqlConverterFactory();
}

DriverSupport::DSLogger* DRConnection::GetDSLogger()
{
    GetLog();
    return m_log.get();
}

bool DRConnection::PromptDialog(Support::DSIConnSettingResponseMap&,
                                Support::DSIConnSettingRequestMap&, void*, DSI::PromptType)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "PromptDialog");
    return false;
}

void DRConnection::ToNativeSQL(const quarn_wstring& in_sql, quarn_wstring& out_sql)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "ToNativeSQL");
    out_sql = in_sql;
    if (m_settings.m_convertToCast)
    {
        quarn_wstring upper(in_sql);
        upper.ToAsciiUpper();
        if (std::string::npos != upper.GetAsUTF8().find("SELECT"))
        {
            try
            {
                out_sql = DRQueryUtils::ParseSelectQuery(in_sql);
            }
            catch (const Support::ErrorException& error)
            {
                // The server judges the text as the application wrote it.
                const std::string message = error.GetMessageKeyOrText().GetAsUTF8();
                QUARN_TRACE(1, "Exception: %s", message.c_str());
                DR_LOG(GetLog(), Error, "ToNativeSQL", "Exception: %s", message.c_str());
                out_sql = in_sql;
            }
        }
    }
    if (m_settings.m_removeQryCatalog)
    {
        out_sql = DriverSupport::DSCatalogStripUtil::StripCatalog(
            out_sql, FromUtf8(m_settings.m_catalogStripPattern), GetLog());
    }
}

const std::vector<quarn_wstring>& DRConnection::GetSettingKeys() const
{
    // The keys of the settings map below; those of AdvancedProperties are read from its value.
    static const wchar_t* const s_keys[] = {L"ActivityId",
                                            L"ConnectionType",
                                            L"Server",
                                            L"Host",
                                            L"Port",
                                            L"ZKQuorum",
                                            L"ZKClusterID",
                                            L"AuthenticationType",
                                            L"UID",
                                            L"PWD",
                                            L"KrbServiceHost",
                                            L"KrbServiceName",
                                            L"krbSpnConfigurationsRequired",
                                            L"DelegationUID",
                                            L"Catalog",
                                            L"Schema",
                                            L"UseOnlySSPI",
                                            L"SSL",
                                            DR_DC_SSL_ENABLE_KEY,
                                            DR_SSL_DISABLE_HOST_VERIF_KEY,
                                            DR_SSL_DISABLE_CERT_VERIF_KEY,
                                            L"UseSystemTrustStore",
                                            L"UseExactTLSProtocolVersion",
                                            DR_TLS_PROTOCOL_VERSION_KEY,
                                            L"Min_TLS",
                                            L"TrustedCerts",
                                            DR_DC_SSL_CERT_FILE_KEY,
                                            L"EnableErrorMessageStandardization",
                                            L"UseCustomSqlToCConverter",
                                            L"CastIntervalToVarchar",
                                            L"AdvancedProperties"};
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_all(
        Support::MADE_BY, [this] {
            std::vector<quarn_wstring> keys = DSCommonConnection::GetSettingKeys();
            for (const wchar_t* key : s_keys)
                keys.push_back(W(key));
            return keys;
        });
    return s_all.Get();
}

std::vector<std::vector<quarn_wstring>>
DRConnection::GetSettingKeyAliases(const DSSettingsMap& in_settings) const
{
    std::vector<std::vector<quarn_wstring>> aliases = {
        {DR_KEY(L"SSL"), DR_KEY(DR_DC_SSL_ENABLE_KEY)},
        {DR_KEY(L"TrustedCerts"), DR_KEY(DR_DC_SSL_CERT_FILE_KEY)}};
    // Server names the host of a direct connection and the quorum of a ZooKeeper one; with no
    // type, or one that is refused, it names neither.
    quarn_wstring type;
    switch (KindOf(in_settings, type))
    {
    case ConnectionKind::DIRECT:
        aliases.push_back({DR_KEY(L"Server"), DR_KEY(L"Host")});
        break;
    case ConnectionKind::ZOOKEEPER:
        aliases.push_back({DR_KEY(L"Server"), DR_KEY(L"ZKQuorum")});
        break;
    case ConnectionKind::NONE:
    case ConnectionKind::UNKNOWN:
        break;
    }
    return aliases;
}

void DRConnection::RefuseDisagreeingNames(const DSSettingsMap& in_settings) const
{
    for (const std::vector<quarn_wstring>& names : GetSettingKeyAliases(in_settings))
    {
        const quarn_wstring* firstName = nullptr;
        const Variant* first = nullptr;
        for (const quarn_wstring& name : names)
        {
            // An empty value gives nothing: the next name's value is read, as for one name.
            const Variant* value = nullptr;
            if (!DSI::DSIConnection::GetOptionalSetting(name, in_settings, &value) ||
                Trimmed(value->GetStringValue()).empty())
                continue;
            // A value that is neither yes nor no is refused as such, before it is compared.
            const auto isNamed = [&name](const quarn_wstring& in_key) {
                return EqualsIgnoringCase(name, in_key);
            };
            if (std::any_of(YES_NO_KEYS().begin(), YES_NO_KEYS().end(), isNamed))
                DriverSupport::DSConnectionUtils::ReadYesNo(quarn_wstring("the key ") + name,
                                                            value->GetStringValue());
            if (nullptr == first)
            {
                firstName = &name;
                first = value;
            }
            else if (!SayTheSame(name, first->GetStringValue(), value->GetStringValue()))
            {
                QUARN_THROW(Support::ErrorException(
                    Support::DIAG_GENERAL_ERROR, DR_ERROR, quarn_wstring("DRSettingNamesDisagree"),
                    {*firstName, first->GetWStringValue(), name, value->GetWStringValue()}));
            }
        }
    }
}

void DRConnection::HandleConnect(const DSSettingsMap& in_settings)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "HandleConnect");
    // Every connect starts from the defaults, so that a handle used before connects exactly as
    // a new one: a key an earlier connect gave (a delegation target, a schema, a trust file)
    // never reaches a session whose own keys leave it out.
    m_settings = DefaultSettings();
    m_connectionSettings = in_settings;
    // Nor does an earlier session's server: its values give way to those of a new handle.
    RestoreValuesBeforeServer();

    if (const Variant* activityId = Optional(DR_KEY(L"ActivityId"), in_settings))
        DriverSupport::DSLoggerFactory::SetActivityId(activityId->GetWStringValue(), m_log.get());

    // Connection type: the key, or the identity default (the key is required without one).
    const ConnectionKind kind = KnownKindOf(in_settings);
    if (ConnectionKind::NONE == kind)
        DSI::DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(
            DR_KEY(L"ConnectionType"));
    m_settings.m_isZooKeeper = (ConnectionKind::ZOOKEEPER == kind);

    // One setting given twice under different names is refused before any of it is read.
    RefuseDisagreeingNames(in_settings);

    const Variant* server = Optional(DR_KEY(L"Server"), in_settings);
    if (m_settings.m_isZooKeeper)
    {
        // Blanks around host names are not part of them, as in a data source's entries.
        if (nullptr != server)
        {
            m_settings.m_zookeeperQuorum = Trimmed(server->GetStringValue());
            if (m_settings.m_zookeeperQuorum.empty())
                ReadNonEmptyText(DR_KEY(L"ZKQuorum"), in_settings, m_settings.m_zookeeperQuorum);
        }
        else
        {
            m_settings.m_zookeeperQuorum =
                Trimmed(Required(DR_KEY(L"ZKQuorum"), in_settings).GetStringValue());
        }
        m_settings.m_zookeeperClusterId =
            Trimmed(Required(DR_KEY(L"ZKClusterID"), in_settings).GetStringValue());
        if (m_settings.m_zookeeperQuorum.empty() || m_settings.m_zookeeperClusterId.empty())
            ThrowConnectionError("DRConnectionError", "ZKQuorum and ZKClusterID cannot be empty.");
    }
    else
    {
        if (nullptr != server)
        {
            m_settings.m_hostName = Trimmed(server->GetStringValue());
            if (m_settings.m_hostName.empty())
                ReadNonEmptyText(DR_KEY(L"Host"), in_settings, m_settings.m_hostName);
        }
        else
        {
            m_settings.m_hostName =
                Trimmed(Required(DR_KEY(L"Host"), in_settings).GetStringValue());
        }
        const std::string port = Required(DR_KEY(L"Port"), in_settings).GetStringValue();
        if (m_settings.m_hostName.empty() || Trimmed(port).empty())
            ThrowConnectionError("DRConnectionError", "HOST and PORT cannot be empty.");
        // Refused here, naming the key: the client would wrap a number beyond 65535.
        m_settings.m_portText = std::to_string(DriverSupport::DSConnectionUtils::ReadWholeNumber(
            DR_KEY(L"the key Port"), port, 1, 65535));
    }

    // Refused before anything is read or connects: an entry that would set what one of the
    // driver's keys sets, and a yes/no value that is neither.
    DSSettingsMap properties;
    if (const Variant* advanced = Optional(DR_KEY(L"AdvancedProperties"), in_settings))
    {
        m_settings.m_advancedProperties = Trimmed(advanced->GetStringValue());
        properties = ParseKeyValuesFromAdvancedProperties(m_settings.m_advancedProperties);
    }
    RefuseEntriesOfDriverKeys(properties);
    VerifyYesNo(in_settings, properties);

    RetrieveAuthenticationSettings(in_settings);

    m_settings.m_catalog = DRUtils::GetDefaultCatalog().GetAsUTF8();
    if (const Variant* catalog = Optional(DR_KEY(L"Catalog"), in_settings))
    {
        m_settings.m_catalog = catalog->GetStringValue();
        if (!m_settings.m_catalog.empty())
            m_settings.m_isCatalogGiven = true;
        else
            m_settings.m_catalog = DRUtils::GetDefaultCatalog().GetAsUTF8();
    }
    // The attribute set on the handle is the application's later word than its connection
    // string; empty, like an empty key, says nothing.
    if (m_applicationCatalog && !m_applicationCatalog->empty())
    {
        m_settings.m_catalog = *m_applicationCatalog;
        m_settings.m_isCatalogGiven = true;
    }
    ReadText(DR_KEY(L"Schema"), in_settings, m_settings.m_schema);
    ReadBool(DR_KEY(L"UseOnlySSPI"), in_settings, m_settings.m_useOnlySSPI);

    RetrieveTLSSettings(in_settings);

    ReadBool(DR_KEY(L"UseCustomSqlToCConverter"), in_settings,
             m_settings.m_useCustomSqlToCConverter);
    ReadBool(DR_KEY(L"CastIntervalToVarchar"), in_settings, m_settings.m_castIntervalToVarchar);

    bool validStringColumnLength = false;
    ReadAdvancedProperties(properties, validStringColumnLength);
    ReadClientLogSettings(in_settings);
    m_settings.m_loginTimeout = ReadLoginTimeout(*this);

    SetConnectedPropertyValues();

    // The adapter connects in its constructor; a failure leaves the previous adapter alone.
    std::unique_ptr<OrvanClient> client;
    try
    {
        client.reset(new OrvanClient(GetLog(), m_settings));
    }
    catch (const std::system_error& e)
    {
        ThrowIfShortOfResources(e.code().value(),
                                e.code().category() == std::generic_category() ||
                                    e.code().category() == std::system_category(),
                                e.what());
        QUARN_RETHROW();
    }
    catch (const boost::system::system_error& e)
    {
        ThrowIfShortOfResources(e.code().value(),
                                e.code().category() == boost::system::generic_category() ||
                                    e.code().category() == boost::system::system_category(),
                                e.what());
        QUARN_RETHROW();
    }
    // The connect's last request: its lost link fails the connect before the adapter is kept.
    client->SetRegexCatalogName(m_settings.m_catalogStripPattern);
    // A reconnect starts a new life: nothing an earlier session lost holds for this one.
    m_isMarkedDead.store(false);
    m_orvanClient = std::move(client);

    try
    {
        TakeServerValues(&properties, validStringColumnLength);
        m_connectSettings = m_settings;
    }
    catch (...)
    {
        // A connect that fails keeps no session open on the server.
        Disconnect();
        QUARN_RETHROW();
    }
}

void DRConnection::TakeServerValues(const DSSettingsMap* in_properties,
                                    bool in_validStringColumnLength)
{
    struct Taking {
        bool& m_flag;
        explicit Taking(bool& io_flag)
            : m_flag(io_flag)
        {
            m_flag = true;
        }
        ~Taking() { m_flag = false; }
    } taking(m_isTakingServerValues);
    SetConnectionPropertyValuesFromServer();
    if (nullptr != in_properties)
        ApplyServerDependentSettings(*in_properties, in_validStringColumnLength);
}

void DRConnection::ThrowIfShortOfResources(int in_errno, bool in_isErrno, const char* in_what)
{
    // A thread, a descriptor or memory the process could not have: the connection was never
    // made (08001), or memory ran out (HY001); the text names the cause.
    if (!in_isErrno)
        return;
    Support::DiagState state = Support::DIAG_UNABLE_TO_CONNECT;
    switch (in_errno)
    {
    case ENOMEM:
        state = Support::DIAG_MEM_ALLOC_ERR;
        break;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case EAGAIN:
        break;
    default:
        return;
    }
    const std::string what = (nullptr != in_what) ? in_what : "";
    QUARN_THROW(
        Support::ErrorException(state, DR_ERROR, quarn_wstring("DRConnectionResourceShortage"),
                                {quarn_wstring(reinterpret_cast<const unsigned char*>(what.data()),
                                               static_cast<int>(what.size()), Support::ENC_UTF8)}));
}

void DRConnection::ReadAdvancedProperties(DSSettingsMap& io_properties,
                                          bool& out_validStringColumnLength)
{
    Settings& settings = m_settings;
    ReadText(DR_KEY(L"IncludedSchemas"), io_properties, settings.m_includedSchemas);
    ReadText(DR_KEY(L"ExcludedSchemas"), io_properties, settings.m_excludedSchemas);
    bool castAnyToVarchar = true;
    ReadBool(DR_KEY(L"CastAnyToVarchar"), io_properties, castAnyToVarchar);
    settings.m_castAnyToVarchar = castAnyToVarchar ? "true" : "false";
    // Time-outs: 0 means no limit, and a negative one is refused rather than read as none.
    ReadNumber(DR_KEY(L"HandshakeTimeout"), io_properties, settings.m_handshakeTimeout, 0);
    // Passed on to the TLS context as OpenSSL option bits: a value that is not a whole number
    // is refused here, naming the entry, before anything connects.
    const Variant* options = Optional(DR_KEY(L"CustomSSLCtxOptions"), io_properties);
    if ((nullptr != options) && !IsWholeNumber(options->GetStringValue()))
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                            quarn_wstring("DRInvalidSSLCtxOptions"),
                                            {options->GetWStringValue()}));
    }
    ReadNumber(DR_KEY(L"QueryTimeout"), io_properties, settings.m_queryTimeout, 0);

    if (const Variant* zone = Optional(DR_KEY(L"TimestampTZDisplayTimezone"), io_properties))
    {
        const quarn_wstring& name = zone->GetWStringValue();
        if (EqualsIgnoringCase(name, DR_KEY(L"utc")))
        {
            settings.m_displayTimestampTZInUtc = true;
        }
        else if (!EqualsIgnoringCase(name, DR_KEY(L"local")))
        {
            Support::ErrorException warning(Support::DIAG_GENERAL_ERROR, DR_ERROR,
                                            quarn_wstring("DRInvalidTimestampTZDisplayTimezone"),
                                            {zone->GetWStringValue()});
            if (Support::IWarningListener* listener = GetWarningListener())
                listener->PostWarning(warning, Support::DIAG_GENERAL_WARNING);
        }
    }

    ReadNumber(DR_KEY(L"NumberOfPrefetchBuffers"), io_properties,
               settings.m_numberOfPrefetchBuffers);
    if (settings.m_numberOfPrefetchBuffers < 1)
        settings.m_numberOfPrefetchBuffers = 1;

    out_validStringColumnLength = false;
    if (nullptr != Given(DR_KEY(L"StringColumnLength"), io_properties))
    {
        ReadNumber(DR_KEY(L"StringColumnLength"), io_properties, settings.m_stringColumnLength);
        if (settings.m_stringColumnLength <= 0)
        {
            settings.m_stringColumnLength = -1;
            QUARN_TRACE(3, "Invalid string column length specified. Defaulting to disabled.");
            DR_LOG(GetLog(), Debug, "HandleConnect",
                   "Invalid string column length specified. Defaulting to disabled.");
            // Not sent to the server either.
            io_properties.erase(DR_KEY(L"StringColumnLength"));
        }
        else
        {
            out_validStringColumnLength = true;
        }
    }

    ReadBool(DR_KEY(L"ConvertToCast"), io_properties, settings.m_convertToCast);
    settings.m_getMetadataWithQueries = -1;
    if (const Variant* queries = Given(DR_KEY(L"GetMetadataWithQueries"), io_properties))
        settings.m_getMetadataWithQueries =
            YesNo(DR_KEY(L"GetMetadataWithQueries"), *queries) ? 1 : 0;
    ReadText(DR_KEY(L"CustomServerName"), io_properties, settings.m_customServerName);
    ReadBool(DR_KEY(L"FallbackAPIPrepare"), io_properties, settings.m_fallbackAPIPrepare);
    ReadNumber(DR_KEY(L"DefaultDecimalScale"), io_properties, settings.m_defaultDecimalScale);
    if (settings.m_defaultDecimalScale < 0)
        settings.m_defaultDecimalScale = 10;
    ReadBool(DR_KEY(L"RemoveQryCatalog"), io_properties, settings.m_removeQryCatalog);
    ReadNumber(DR_KEY(L"HeartBeatFreqSec"), io_properties, settings.m_heartBeatFreqSec);
    if (settings.m_heartBeatFreqSec < 0)
        settings.m_heartBeatFreqSec = 0;
    ReadBool(DR_KEY(L"EnforceSaslEncrypt"), io_properties, settings.m_enforceSaslEncrypt);

    settings.m_enableRazivClientLog = !DRUtils::IsRazivClientLogSupressed();
    ReadBool(DR_KEY(L"EnableRazivClientLog"), io_properties, settings.m_enableRazivClientLog);

    const Support::Platform* platform = Support::Platform::GetInstance();
    settings.m_applicationName =
        (nullptr != platform) ? platform->GetApplicationName().GetAsUTF8() : std::string("Unknown");

    ExtractServerSideSettings(io_properties, settings);

    settings.m_saslPluginDir = DRConnectionHelper::GetPluginDirectory(
        settings.m_useOnlySSPI, settings.m_isRadadoSASLSupported);
    std::string pluginDir;
    if (ReadNonEmptyText(DR_KEY(L"SaslPluginDir"), io_properties, pluginDir))
    {
        // SASL loads every library in this folder: a relative one would be found from the
        // application's working folder, where anyone may have put a library.
        if ('/' != pluginDir.front())
        {
            ThrowConnectionError("DRConnectionError",
                                 "SaslPluginDir \"" + pluginDir +
                                     "\" is not an absolute path: SASL plugins are loaded only "
                                     "from a folder named from the root.");
        }
        settings.m_saslPluginDir = pluginDir;
    }
    std::string clientName;
    ReadText(DR_KEY(L"CustomClientName"), io_properties, clientName);
    if (!clientName.empty())
        settings.m_customClientName = clientName;

    ReadNumber(DR_KEY(L"ExceptionBufferSize"), io_properties, settings.m_exceptionBufferSize);
    settings.m_forceErrorTruncation = true;
    ReadBool(DR_KEY(L"ForceErrorTruncation"), io_properties, settings.m_forceErrorTruncation);
    ReadBool(DR_KEY(L"UseComplexTypeToJson"), io_properties, settings.m_useComplexTypeToJson);
    ReadBool(DR_KEY(L"UseLegacyBinaryAndCharacterRetrievalBehavior"), io_properties,
             settings.m_useLegacyBinaryAndCharacterRetrievalBehavior);
    if (const Variant* version = Optional(DR_KEY(L"CustomServerVersion"), io_properties))
        settings.m_customServerVersion = Trimmed(version->GetStringValue());

    QUARN_TRACE(3, "SASL Plugin Dir: %s", settings.m_saslPluginDir.c_str());
    DR_LOG(GetLog(), Debug, "HandleConnect", "SASL Plugin Dir: %s",
           settings.m_saslPluginDir.c_str());
    // The Raziv client's own log follows the driver's log settings.
    settings.m_logPath = Support::QuarnSettingReader::GetLogPath();
    settings.m_logLevel = Support::QuarnSettingReader::GetLogLevel();
    settings.m_logFileSize = Support::QuarnSettingReader::GetLogFileSize();
    settings.m_logFileCount = Support::QuarnSettingReader::GetLogFileCount();
}

void DRConnection::ReadClientLogSettings(const DSSettingsMap& in_settings)
{
    // The connection's own log keys win over the settings file's, so that the client's log
    // lands beside the connection's and rotates as it does.
    std::string level;
    Support::LogLevel known = Support::LOG_OFF;
    if (ReadNonEmptyText(DR_KEY(L"LogLevel"), in_settings, level) &&
        Support::ParseLogLevel(level, known))
        m_settings.m_logLevel = level;
    // The folder as written, as the connection's own log takes it: a braced value keeps its
    // blanks, and a trimmed one would put the client's log in another folder.
    const Variant* folder = Optional(DR_KEY(L"LogPath"), in_settings);
    const std::string path = (nullptr == folder) ? std::string() : folder->GetStringValue();
    if (!path.empty())
        m_settings.m_logPath = ('/' == path.back()) ? path : path + "/";
    ReadNonEmptyText(DR_KEY(L"LogFileSize"), in_settings, m_settings.m_logFileSize);
    ReadNonEmptyText(DR_KEY(L"LogFileCount"), in_settings, m_settings.m_logFileCount);
}

void DRConnection::ApplyServerDependentSettings(const DSSettingsMap& in_properties,
                                                bool in_validStringColumnLength)
{
    bool present = false;
    if (IsTrue(DR_KEY(L"NonZeroNameMaxLen"), in_properties, present))
    {
        for (DSI::DSIConnPropertyKey key :
             {DSI::DSI_CONN_MAX_CATALOG_NAME_LEN, DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN,
              DSI::DSI_CONN_MAX_TABLE_NAME_LEN, DSI::DSI_CONN_MAX_COLUMN_NAME_LEN})
        {
            SetU16(key, 255);
        }
    }

    // Only this connect's key counts; a reset keeps it.
    m_simulatedTransactions =
        IsTrue(DR_KEY(L"EnableSimulatedTransactions"), in_properties, present);
    if (m_simulatedTransactions)
    {
        QUARN_TRACE(3, "Enabling simulated transactions");
        DR_LOG(GetLog(), Debug, "HandleConnect", "Enabling simulated transactions");
    }
    else if (present)
    {
        QUARN_TRACE(3, "Setting transcation level given by the client.");
        DR_LOG(GetLog(), Debug, "HandleConnect", "Setting transcation level given by the client.");
    }
    SetTransactionPropertyValues();

    const std::uint32_t major = m_orvanClient->GetServerMajorVersion();
    const std::uint32_t minor = m_orvanClient->GetServerMinorVersion();
    const bool isCalvek = std::string::npos != m_orvanClient->GetServerName().find("CALVEK");
    if (!isCalvek && !in_validStringColumnLength &&
        ((0 == major) || ((1 == major) && (minor <= 11))))
    {
        QUARN_TRACE(3, "Setting default string column length for current connection session due "
                       "to invalid input or server compatibility.");
        DR_LOG(GetLog(), Debug, "HandleConnect",
               "Setting default string column length for current connection session due to "
               "invalid input or server compatibility.");
        m_settings.m_stringColumnLength = 65536;
    }
}

void DRConnection::RetrieveTLSSettings(const DSSettingsMap& in_settings)
{
    // SSL, else EnableTLS: the first given with a value, else an empty one (no).
    const quarn_wstring* enableKey = nullptr;
    const Variant* enable = nullptr;
    for (const quarn_wstring* key : {&DR_KEY(L"SSL"), &DR_KEY(DR_DC_SSL_ENABLE_KEY)})
    {
        const Variant* value = Optional(*key, in_settings);
        if ((nullptr != value) &&
            ((nullptr == enable) || Trimmed(enable->GetStringValue()).empty()))
        {
            enableKey = key;
            enable = value;
        }
    }
    // Neither name says anything: the default stands (a DSN's entry has already taken the place
    // of an empty value).
    if ((nullptr == enable) || Trimmed(enable->GetStringValue()).empty())
        return;
    m_settings.m_isTLSEnabled = YesNo(*enableKey, *enable);
    if (!m_settings.m_isTLSEnabled)
        return;
    // A connection that asks for TLS never goes out in plain text.
    if (!DRUtils::IsSSLSupported())
    {
        QUARN_THROW(Support::ErrorException(Support::DIAG_UNABLE_TO_CONNECT, DR_ERROR,
                                            quarn_wstring("DRTlsNotSupported"),
                                            {*enableKey, enable->GetWStringValue()}));
    }

    ReadBool(DR_KEY(DR_SSL_DISABLE_HOST_VERIF_KEY), in_settings,
             m_settings.m_disableHostVerification);
    ReadBool(DR_KEY(DR_SSL_DISABLE_CERT_VERIF_KEY), in_settings,
             m_settings.m_disableCertificateVerification);
    ReadBool(DR_KEY(L"UseSystemTrustStore"), in_settings, m_settings.m_useSystemTrustStore);
    RetrieveTLSVersionSettings(in_settings);

    std::string certificates;
    ReadText(DR_KEY(L"TrustedCerts"), in_settings, certificates);
    if (certificates.empty())
        ReadText(DR_KEY(DR_DC_SSL_CERT_FILE_KEY), in_settings, certificates);
    if (!certificates.empty())
    {
        m_settings.m_trustedCerts = certificates;
        m_settings.m_isTrustedCertsNamed = true;
    }

    ReadBool(DR_KEY(L"EnableErrorMessageStandardization"), in_settings,
             m_settings.m_enableErrorMessageStandardization);
}

void DRConnection::RetrieveTLSVersionSettings(const DSSettingsMap& in_settings)
{
    const Variant* exact = Given(DR_KEY(L"UseExactTLSProtocolVersion"), in_settings);
    const Variant* protocol = Given(DR_KEY(DR_TLS_PROTOCOL_VERSION_KEY), in_settings);
    const Variant* minTls = Given(DR_KEY(L"Min_TLS"), in_settings);

    if (nullptr != exact)
        m_settings.m_useExactTLSProtocolVersion =
            YesNo(DR_KEY(L"UseExactTLSProtocolVersion"), *exact);
    const std::string protocolText = (nullptr != protocol) ? protocol->GetStringValue() : "";
    if ((nullptr != protocol) &&
        !DRConnectionHelper::TlsProtocolName(protocolText, m_settings.m_tlsProtocol))
    {
        ThrowConnectionError("DRConnectionError",
                             "TLSProtocol \"" + protocolText +
                                 "\" names no TLS version: use 1.2 or 1.3 (1.0 and 1.1 are "
                                 "also known), with a + for that version or newer.");
    }

    DriverSupport::DSCommonSSLUtils::GetDefaultMinTlsFromDID(m_settings.m_minTLS);
    m_settings.m_isMinTLSGiven = (nullptr != minTls);
    const std::string minText = (nullptr != minTls) ? minTls->GetStringValue() : "";
    // A minimum the driver does not know is never read as another, weaker one.
    if ((nullptr != minTls) && !DriverSupport::DSCommonSSLUtils::ParseMinTlsVersion(
                                   minTls->GetWStringValue(), m_settings.m_minTLS))
    {
        ThrowConnectionError("DRConnectionError",
                             "Min_TLS \"" + minText +
                                 "\" names no lowest TLS version: use 1.0, 1.1, 1.2 or "
                                 "unrestricted (TLSProtocol=1.3 asks for TLS 1.3).");
    }

    const bool orNewer =
        !m_settings.m_tlsProtocol.empty() && ('+' == m_settings.m_tlsProtocol.back());
    if ((nullptr != exact) && m_settings.m_useExactTLSProtocolVersion && orNewer)
    {
        ThrowConnectionError("DRConnectionError",
                             "UseExactTLSProtocolVersion \"" + exact->GetStringValue() +
                                 "\" asks for exactly one TLS version, but TLSProtocol \"" +
                                 protocolText +
                                 "\" asks for that version or newer: give only one of them.");
    }
    if (nullptr == exact)
        m_settings.m_useExactTLSProtocolVersion = (nullptr != protocol) && (nullptr == minTls);

    if (DRTlsVersions::IsExactBelowGivenMinimum(m_settings))
    {
        ThrowConnectionError("DRConnectionError",
                             "TLSProtocol \"" + protocolText + "\" asks for exactly " +
                                 DRTlsVersions::VersionText(m_settings.m_tlsProtocol) +
                                 ", below Min_TLS \"" + minText + "\": give only one of them.");
    }
}

void DRConnection::RetrieveAuthenticationSettings(const DSSettingsMap& in_settings)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "RetrieveAuthenticationSettings");
    quarn_wstring& type = m_settings.m_authenticationType;
    type = DRUtils::GetDefaultAuthenticationType();
    // Blanks around the type are not part of it; an empty or blank one leaves the default.
    if (const Variant* given = Given(DR_KEY(L"AuthenticationType"), in_settings))
    {
        type = FromUtf8(Trimmed(given->GetStringValue()));
        if (EqualsIgnoringCase(type, DR_KEY(L"Basic Authentication")))
            type = quarn_wstring("Plain");
    }

    auto announce = [this](const char* in_name) {
        QUARN_TRACE(3, "Using Authentication Type: %s", in_name);
        DR_LOG(GetLog(), Debug, "RetrieveAuthenticationSettings", "Using Authentication Type: %s",
               in_name);
    };

    if (EqualsIgnoringCase(type, DR_KEY(L"No Authentication")))
    {
        announce("No Authentication");
        return;
    }
    if (EqualsIgnoringCase(type, DR_KEY(L"Username")))
    {
        announce("Username");
        m_settings.m_userId = Required(DR_KEY(L"UID"), in_settings).GetStringValue();
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"Plain")))
    {
        announce("Plain/Basic Authentication");
        m_settings.m_userId = Required(DR_KEY(L"UID"), in_settings).GetStringValue();
        m_settings.m_password = Required(DR_KEY(L"PWD"), in_settings).GetStringValue();
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"Kerberos")) && m_settings.m_isKerberosSupported)
    {
        announce("Kerberos");
        if (IsSPNConfigRequired(in_settings))
        {
            m_settings.m_krbServiceHost =
                Required(DR_KEY(L"KrbServiceHost"), in_settings).GetStringValue();
            m_settings.m_krbServiceName =
                Required(DR_KEY(L"KrbServiceName"), in_settings).GetStringValue();
            if (m_settings.m_krbServiceHost.empty() || m_settings.m_krbServiceName.empty())
            {
                ThrowConnectionError("DRConnectionError",
                                     "KrbServiceHost and KrbServiceName cannot be empty.");
            }
        }
        else
        {
            ReadText(DR_KEY(L"KrbServiceHost"), in_settings, m_settings.m_krbServiceHost);
            ReadText(DR_KEY(L"KrbServiceName"), in_settings, m_settings.m_krbServiceName);
            if (m_settings.m_krbServiceName.empty())
                m_settings.m_krbServiceName = DRUtils::GetDefaultKrbServiceName().GetAsUTF8();
        }
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"RadadoSASL")) && m_settings.m_isRadadoSASLSupported)
    {
        announce("RadadoSASL");
    }
    else
    {
        if (EqualsIgnoringCase(type, DR_KEY(L"RadadoSASL")) &&
            (DriverSupport::DSProductHelper::GetVendorName().GetAsUTF8() == VENDOR_NAME_RADADO))
        {
            ThrowConnectionError("DRUnknownAuthMech",
                                 "RadadoSASL Authetication is not supported with 32 bit driver");
        }
        ThrowConnectionError("DRUnknownAuthMech", type.GetAsUTF8());
    }
    ReadText(DR_KEY(L"DelegationUID"), in_settings, m_settings.m_delegationUserId);
}

bool DRConnection::IsSPNConfigRequired(const DSSettingsMap& in_settings)
{
    if (const Variant* value = Optional(DR_KEY(L"krbSpnConfigurationsRequired"), in_settings))
        return YesNo(DR_KEY(L"krbSpnConfigurationsRequired"), *value);
    return DRUtils::IsKrbSpnConfigurationRequired();
}

void DRConnection::SetProperty(DSI::DSIConnPropertyKey in_key, Support::AttributeData* in_value)
{
    if (DSI::DSI_CONN_CONNECTION_DEAD == in_key)
    {
        std::unique_ptr<Support::AttributeData> value(in_value);
        m_isMarkedDead.store((nullptr != value) && (0 != value->GetUInt32Value()));
        return;
    }
    if (m_isTakingServerValues && !IsReplacedByServer(in_key))
    {
        // Owned here until stored: a failed copy frees it.
        std::unique_ptr<Support::AttributeData> value(in_value);
        KeepValueBeforeServer(in_key);
        in_value = value.release();
    }
    std::optional<std::string> catalog;
    if ((DSI::DSI_CONN_CURRENT_CATALOG == in_key) && (nullptr != in_value))
    {
        const quarn_wstring* name = in_value->GetWStringValue();
        catalog = ((nullptr == name) || name->IsNull()) ? std::string() : name->GetAsUTF8();
        // An empty catalog says nothing, before the connect or after it: the catalog the
        // handle holds stays (iODBC replays an attribute set before the connect as an empty
        // one after it). A reset sets the session's own catalog past this.
        if (catalog->empty())
        {
            std::unique_ptr<Support::AttributeData> ignored(in_value);
            return;
        }
    }
    DSCommonConnection::SetProperty(in_key, in_value);
    if (catalog)
        m_applicationCatalog = std::move(catalog);
}

bool DRConnection::IsReplacedByServer(DSI::DSIConnPropertyKey in_key) const
{
    if (DSI::DSIConnPropertyDefaults::Holds(in_key))
        return m_replacedByServer.test(in_key);
    return std::any_of(m_ownValuesBeforeServer.begin(), m_ownValuesBeforeServer.end(),
                       [in_key](const auto& in_entry) { return in_key == in_entry.first; });
}

void DRConnection::KeepValueBeforeServer(DSI::DSIConnPropertyKey in_key)
{
    const bool hasBit = DSI::DSIConnPropertyDefaults::Holds(in_key);
    if (!hasBit || !HoldsDefaultProperty(in_key))
    {
        std::unique_ptr<Support::AttributeData> before(
            DSCommonConnection::GetProperty(in_key)->Clone());
        m_ownValuesBeforeServer.emplace_back(in_key, std::move(before));
    }
    if (hasBit)
        m_replacedByServer.set(in_key);
}

void DRConnection::RestoreValuesBeforeServer()
{
    for (std::size_t key = 0; key < m_replacedByServer.size(); ++key)
    {
        if (m_replacedByServer.test(key))
            RestoreDefaultProperty(static_cast<DSI::DSIConnPropertyKey>(key));
    }
    for (const auto& entry : m_ownValuesBeforeServer)
        DSCommonConnection::SetProperty(entry.first, entry.second->Clone());
}

const Support::AttributeData* DRConnection::GetProperty(DSI::DSIConnPropertyKey in_key)
{
    if (DSI::DSI_CONN_CONNECTION_DEAD == in_key)
        return m_deadValues[IsDead() ? 1 : 0].get();
    return DSCommonConnection::GetProperty(in_key);
}

bool DRConnection::IsDead() const
{
    // The client's listener marks its link closed the moment it sees the close or the reset:
    // a session the server ended reads dead before any request finds it out.
    return m_isMarkedDead.load() || (m_orvanClient && !m_orvanClient->IsActive());
}

quarn_wstring DRConnection::GetLostConnectionCause()
{
    if (!m_orvanClient)
        return quarn_wstring();
    std::string cause = m_orvanClient->GetLinkLostCause();
    DRUtils::TruncateErrorMessage(cause, m_settings, GetLog());
    return FromUtf8(cause);
}

bool DRConnection::IsValueSupported(DSI::DSIConnPropertyKey in_key,
                                    const Support::AttributeData& in_value)
{
    switch (in_key)
    {
    case DSI::DSI_CONN_CONNECTION_TIMEOUT:
        // No request waits on a connection-wide limit: only none is true.
        return 0 == in_value.GetUIntNativeValue();
    case DSI::DSI_CONN_PACKET_SIZE:
        // Raziv's frames have no packet size to set.
        return GetProperty(in_key)->GetUIntNativeValue() == in_value.GetUIntNativeValue();
    case DSI::DSI_CONN_TRANSACTION_ISOLATION:
    {
        // One of the levels SQL_TXN_ISOLATION_OPTION reports, one bit.
        const std::uint64_t level = in_value.GetUIntNativeValue();
        const std::uint64_t offered =
            GetProperty(DSI::DSI_CONN_TXN_ISOLATION_OPTION)->GetUIntNativeValue();
        return (0 != level) && (0 == (level & (level - 1))) && (0 != (level & offered));
    }
    default:
        return DSCommonConnection::IsValueSupported(in_key, in_value);
    }
}

Support::AttributeData* DRConnection::GetNewSimilarValue(DSI::DSIConnPropertyKey in_key,
                                                         Support::AttributeData& in_value)
{
    switch (in_key)
    {
    case DSI::DSI_CONN_CONNECTION_TIMEOUT:
        return Support::AttributeData::MakeNewUInt32AttributeData(0);
    case DSI::DSI_CONN_PACKET_SIZE:
    case DSI::DSI_CONN_TRANSACTION_ISOLATION:
        return GetProperty(in_key)->Clone();
    default:
        return DSCommonConnection::GetNewSimilarValue(in_key, in_value);
    }
}

void DRConnection::HandleDoReset()
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "HandleDoReset");
    m_applicationCatalog.reset();
    m_settings = m_connectSettings;
    SetConnectionPropertyValues();
    SetConnectedPropertyValues();
    // While connected the server's answers stay what SQLGetInfo reports.
    if (m_orvanClient)
        TakeServerValues(nullptr, false);
}

void DRConnection::HandleUpdateConnectionSettings(const DSSettingsMap& in_settings,
                                                  Support::DSIConnSettingResponseMap& io_response)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "HandleUpdateConnectionSettings");
    VerifyConnectionType(in_settings, io_response);
    VerifyOptionalSetting(DR_KEY(L"Catalog"), in_settings, io_response, true);
    VerifyOptionalSetting(DR_KEY(L"Schema"), in_settings, io_response, true);
    VerifyAuthenticationTypes(in_settings, io_response);
    if (DRUtils::IsSSLSupported())
    {
        static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_tlsKeys(
            Support::MADE_BY, [] {
                return Keys({L"SSL", L"TrustedCerts", L"UseExactTLSProtocolVersion", L"Min_TLS",
                             L"TLSProtocol", L"DisableHostVerification",
                             L"DisableCertificateVerification", L"UseSystemTrustStore"});
            });
        for (const quarn_wstring& key : s_tlsKeys.Get())
            VerifyOptionalSetting(key, in_settings, io_response, true);
    }
    VerifyOptionalSetting(DR_KEY(L"AdvancedProperties"), in_settings, io_response, true);
}

void DRConnection::VerifyConnectionType(const DSSettingsMap& in_settings,
                                        Support::DSIConnSettingResponseMap& io_response)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "VerifyConnectionType");
    if (DRUtils::GetDefaultConnectionType().IsEmpty())
        VerifyRequiredSetting(DR_KEY(L"ConnectionType"), in_settings, io_response, true);
    else
        VerifyOptionalSetting(DR_KEY(L"ConnectionType"), in_settings, io_response, true);
    const bool direct = (ConnectionKind::DIRECT == KnownKindOf(in_settings));

    const bool hasServer = nullptr != Optional(DR_KEY(L"Server"), in_settings);
    if (!hasServer)
        VerifyRequiredSetting(direct ? DR_KEY(L"Host") : DR_KEY(L"ZKQuorum"), in_settings,
                              io_response, true);
    VerifyRequiredSetting(direct ? DR_KEY(L"Port") : DR_KEY(L"ZKClusterID"), in_settings,
                          io_response, true);
}

void DRConnection::VerifyAuthenticationTypes(const DSSettingsMap& in_settings,
                                             Support::DSIConnSettingResponseMap& io_response)
{
    TraceEntrance(GetLog(), CONNECTION_CLASS, "VerifyAuthenticaionTypes");
    quarn_wstring type = DRUtils::GetDefaultAuthenticationType();
    if (type.IsEmpty())
        VerifyRequiredSetting(DR_KEY(L"AuthenticationType"), in_settings, io_response, true);
    else
        VerifyOptionalSetting(DR_KEY(L"AuthenticationType"), in_settings, io_response, true);
    if (const Variant* given = Given(DR_KEY(L"AuthenticationType"), in_settings))
        type = FromUtf8(Trimmed(given->GetStringValue()));

    auto required = [&](const quarn_wstring& in_key) {
        VerifyRequiredSetting(in_key, in_settings, io_response, true);
    };
    auto optional = [&](const quarn_wstring& in_key) {
        VerifyOptionalSetting(in_key, in_settings, io_response, true);
    };
    if (EqualsIgnoringCase(type, DR_KEY(L"Username")))
    {
        required(DR_KEY(L"UID"));
        optional(DR_KEY(L"DelegationUID"));
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"Plain")) ||
             EqualsIgnoringCase(type, DR_KEY(L"Basic Authentication")))
    {
        required(DR_KEY(L"UID"));
        required(DR_KEY(L"PWD"));
        optional(DR_KEY(L"DelegationUID"));
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"Kerberos")) && DRUtils::GetKerberosAuthSupport())
    {
        if (IsSPNConfigRequired(in_settings))
        {
            required(DR_KEY(L"KrbServiceHost"));
            required(DR_KEY(L"KrbServiceName"));
        }
        else
        {
            optional(DR_KEY(L"KrbServiceHost"));
            optional(DR_KEY(L"KrbServiceName"));
        }
        optional(DR_KEY(L"UseOnlySSPI"));
        optional(DR_KEY(L"DelegationUID"));
    }
    else if (EqualsIgnoringCase(type, DR_KEY(L"RadadoSASL")) && DRUtils::GetRadadoSASLAuthSupport())
    {
        optional(DR_KEY(L"DelegationUID"));
    }
}

}
}

#undef DR_LOG
