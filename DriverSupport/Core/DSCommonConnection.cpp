/*
 * Carries out the connection steps that do not depend on a particular data source: logging
 * settings, limits on identifier lengths and the switch that turns transaction calls into no-ops.
 * Connect first drops what an earlier connect left, then checks and reads the settings, lets
 * HandleConnect do the actual connecting, and publishes the limits as connection properties last.
 * The limits are kept as text in members where a null string means "not given", so a reset can
 * apply them again. UpdateConnectionSettings is the separate step that reports on the settings
 * before a connect and changes none of these members.
 */
#include "DriverSupport/DSCommonConnection.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "DSShared.h"
#include "DriverSupport/DSConnectionUtils.h"
#include "DriverSupport/DSErrors.h"
#include "DriverSupport/DSLogger.h"
#include "DriverSupport/DSLoggerFactory.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/LogLevel.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnTrace.h"
#include "Support/AsciiCase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

namespace {

const char* const CONN_CLASS = "DSCommonConnection";

// Each of these names serves the Read method, the Verify method and GetSettingKeys alike, so the
// spelling cannot differ between them.
const char* const MAX_CATALOG_NAME_LEN_KEY = "MaxCatalogNameLen";
const char* const MAX_SCHEMA_NAME_LEN_KEY = "MaxSchemaNameLen";
const char* const MAX_TABLE_NAME_LEN_KEY = "MaxTableNameLen";
const char* const MAX_COLUMN_NAME_LEN_KEY = "MaxColumnNameLen";
const char* const IGNORE_TRANSACTIONS_KEY = "IgnoreTransactions";

// The properties the name length limits set, in the order of m_defaultNameLimits.
const DSI::DSIConnPropertyKey NAME_LIMIT_KEYS[] = {
    DSI::DSI_CONN_MAX_CATALOG_NAME_LEN, DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN,
    DSI::DSI_CONN_MAX_TABLE_NAME_LEN, DSI::DSI_CONN_MAX_COLUMN_NAME_LEN};

// Names of settings whose values must not show in the log. The list is fetched on the first call
// and kept, so the returned reference stays valid.
const std::vector<std::string>& SettingsToBlur()
{
    static const Support::NeverDestroyed<std::unique_ptr<std::vector<std::string>>> s_keys(
        DSConnectionUtils::GetSettingsToBlur());
    return *s_keys.Get();
}

// Null when no driver is registered; needed where the connection's own log cannot be relied on.
Support::ILogger* GetDriverLog()
{
    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetDSIDriver();
    return (nullptr == driver) ? nullptr : driver->GetDriverLog();
}

}

DSCommonConnection::DSCommonConnection(DSI::IEnvironment* in_environment)
    : DSIConnection(in_environment),
      m_ignoreTransactions(false)
{
    // The connection's own log may not exist yet.
    LogEntrance(GetDriverLog(), CONN_CLASS, "DSCommonConnection");
    // Copies the limits as the base class set them up. They must be clones, since later
    // SetProperty calls replace the properties themselves and ForgetEarlierConnect needs the
    // original values.
    for (std::size_t i = 0; i < NAME_LIMIT_COUNT; ++i)
        m_defaultNameLimits[i] =
            Support::AutoPtr<Support::AttributeData>(GetProperty(NAME_LIMIT_KEYS[i])->Clone());
}

DSCommonConnection::~DSCommonConnection()
{
    LogEntrance(GetLog(), CONN_CLASS, "~DSCommonConnection");
}

// With IgnoreTransactions on, this returns normally without reaching the base class, so the caller
// sees success although no transaction was begun. Commit and Rollback test the same flag, which
// keeps the three consistent.
void DSCommonConnection::BeginTransaction()
{
    LogEntrance(GetLog(), CONN_CLASS, "BeginTransaction");
    if (!m_ignoreTransactions)
        DSIConnection::BeginTransaction();
}

void DSCommonConnection::Commit()
{
    LogEntrance(GetLog(), CONN_CLASS, "Commit");
    if (!m_ignoreTransactions)
        DSIConnection::Commit();
}

// When transactions are ignored nothing is undone here, and the caller gets no error that would
// tell.
void DSCommonConnection::Rollback()
{
    LogEntrance(GetLog(), CONN_CLASS, "Rollback");
    if (!m_ignoreTransactions)
        DSIConnection::Rollback();
}

// The order matters: old state goes first, values that must be refused are checked before logging
// changes, and HandleConnect runs only when every setting has been read. An exception from any
// step ends the connect there.
void DSCommonConnection::Connect(const DSI::ConnectionSettingsRequest& in_request)
{
    // Done before anything can throw, so a failed connect does not leave the limits of the
    // previous one in force.
    ForgetEarlierConnect();
    const DSSettingsMap& settings = in_request.GetSettings();
    DSLogger* const logger = GetDSLogger();
    // Comes ahead of the number check, so it has been done even when a bad count or size ends this
    // call.
    if (nullptr != logger)
        logger->RestoreConfigs();
    ReadNumberSettings(settings);
    // Before anything of this call is logged, so that its lines follow the new configuration.
    if (nullptr != logger)
        logger->UpdateLoggingConfigs(settings);
    LogEntrance(GetLog(), CONN_CLASS, "Connect");
    WarnOfUnknownLogLevel(settings);

    // Held until Connect ends, because each Read method below takes it by reference.
    const Support::AutoPtr<DSConnectionSettingProperties> properties =
        GetConnectionSettingProperties(settings);
    // A limit that is not a valid length throws here, before HandleConnect is called.
    ReadMaxCatalogNameLen(settings, *properties);
    ReadMaxColumnNameLen(settings, *properties);
    ReadMaxSchemaNameLen(settings, *properties);
    ReadMaxTableNameLen(settings, *properties);
    ReadIgnoreTransactions(settings, *properties);

    HandleConnect(settings);

    // Last, so that limits given by the user win over whatever HandleConnect set for the same
    // properties. If HandleConnect throws, they are not published.
    SetIdentiferMaxNameLenProperies();
}

// Adds the listed names to those the base class knows; a name missing from the list is still
// judged by the base class.
bool DSCommonConnection::IsSensitiveAttribute(const quarn_wstring& in_name)
{
    // ASCII case only: under Turkish folding "CLIENTPRIVATEKEYPWD" would not match and its
    // value would reach the log.
    const std::string name = in_name.GetAsUTF8();
    for (const std::string& key : SettingsToBlur())
    {
        if (Support::EqualsIgnoringAsciiCase(name, key))
            return true;
    }
    return DSIConnection::IsSensitiveAttribute(in_name);
}

// Names the five keys this class reads for itself and the five logging keys. The list is built
// once and shared by all connections.
const std::vector<quarn_wstring>& DSCommonConnection::GetSettingKeys() const
{
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_keys(Support::MADE_BY, [] {
        std::vector<quarn_wstring> keys;
        for (const char* key :
             {MAX_CATALOG_NAME_LEN_KEY, MAX_SCHEMA_NAME_LEN_KEY, MAX_TABLE_NAME_LEN_KEY,
              MAX_COLUMN_NAME_LEN_KEY, IGNORE_TRANSACTIONS_KEY})
            keys.push_back(quarn_wstring(key));
        // What DSLogger::UpdateLoggingConfigs reads.
        for (const char* key :
             {"LogLevel", "UseLogPrefix", "LogPath", "LogFileCount", "LogFileSize"})
            keys.push_back(quarn_wstring(key));
        return keys;
    });
    return s_keys.Get();
}

// Fills out_settings with one answer for each of the five keys of this class. No member is
// assigned here, so the values take effect only when Connect reads them.
void DSCommonConnection::UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& in_request,
                                                  Support::DSIConnSettingResponseMap& out_settings)
{
    LogEntrance(GetLog(), CONN_CLASS, "UpdateConnectionSettings");
    const DSSettingsMap& settings = in_request.GetSettings();
    VerifyMaxCatalogNameLen(settings, out_settings);
    VerifyMaxColumnNameLen(settings, out_settings);
    VerifyMaxSchemaNameLen(settings, out_settings);
    VerifyMaxTableNameLen(settings, out_settings);
    VerifyIgnoreTransactions(settings, out_settings);
    // Runs last and gets the same map, with the answers above already in it.
    HandleUpdateConnectionSettings(settings, out_settings);
}

bool DSCommonConnection::IsTransactionIgnored()
{
    return m_ignoreTransactions;
}

// Limits read by the last connect survive a reset. They are published again after HandleDoReset,
// in case it changed the properties: a MaxTableNameLen of 64 is 64 again afterwards. The
// transaction switch is not touched here.
void DSCommonConnection::DoReset()
{
    LogEntrance(GetDriverLog(), CONN_CLASS, "DoReset");
    HandleDoReset();
    SetIdentiferMaxNameLenProperies();
}

// The plain answer, with no aliases and without looking at the settings. The caller owns the new
// object.
Support::AutoPtr<DSConnectionSettingProperties>
DSCommonConnection::GetConnectionSettingProperties(const DSSettingsMap&)
{
    return Support::AutoPtr<DSConnectionSettingProperties>(
        new DSConnectionSettingProperties(false, false, DSSettingAliasMap(), false, false));
}

// With null, Connect leaves out both logger calls, but the checks of LogFileCount and LogFileSize
// still take place.
DSLogger* DSCommonConnection::GetDSLogger()
{
    return nullptr;
}

// Runs after the flag was put back to false and before HandleConnect, so transaction calls made
// while connecting already follow the new value.
void DSCommonConnection::ReadIgnoreTransactions(const DSSettingsMap& in_settings,
                                                const DSConnectionSettingProperties& in_properties)
{
    DSConnectionUtils::ReadBooleanSetting(quarn_wstring(IGNORE_TRANSACTIONS_KEY), in_settings,
                                          m_ignoreTransactions, false, GetLog(), in_properties,
                                          quarn_wstring());
}

// Like the three methods after it, this only pairs a key with its member. The member stays null
// when no length is given, which is the mark SetIdentiferMaxNameLenProperies looks for.
void DSCommonConnection::ReadMaxCatalogNameLen(const DSSettingsMap& in_settings,
                                               const DSConnectionSettingProperties& in_properties)
{
    ReadMaxNameLen(MAX_CATALOG_NAME_LEN_KEY, in_settings, in_properties, m_maxCatalogNameLen);
}

void DSCommonConnection::ReadMaxColumnNameLen(const DSSettingsMap& in_settings,
                                              const DSConnectionSettingProperties& in_properties)
{
    ReadMaxNameLen(MAX_COLUMN_NAME_LEN_KEY, in_settings, in_properties, m_maxColumnNameLen);
}

void DSCommonConnection::ReadMaxSchemaNameLen(const DSSettingsMap& in_settings,
                                              const DSConnectionSettingProperties& in_properties)
{
    ReadMaxNameLen(MAX_SCHEMA_NAME_LEN_KEY, in_settings, in_properties, m_maxSchemaNameLen);
}

void DSCommonConnection::ReadMaxTableNameLen(const DSSettingsMap& in_settings,
                                             const DSConnectionSettingProperties& in_properties)
{
    ReadMaxNameLen(MAX_TABLE_NAME_LEN_KEY, in_settings, in_properties, m_maxTableNameLen);
}

void DSCommonConnection::WarnOfUnknownLogLevel(const DSSettingsMap& in_settings)
{
    // Not refused: a log level never stops a connection, but a misspelt one is not passed over
    // in silence either.
    const DSSettingsMap::const_iterator level = in_settings.find(quarn_wstring("LogLevel"));
    if (in_settings.end() == level)
        return;
    const std::string text = level->second.GetStringValue();
    // Only needed as a place for the parsed level; the value is dropped, since this method asks
    // merely whether the text can be read.
    Support::LogLevel known = Support::LOG_OFF;
    // A blank text counts as not given and brings no warning.
    if (DSConnectionUtils::Trimmed(text).empty() || Support::ParseLogLevel(text, known))
        return;
    Support::IWarningListener* listener = GetWarningListener();
    if (nullptr == listener)
        return;
    // Built as an exception to carry the message and its parameters, the text as given and the
    // accepted spellings, but it is posted, not thrown, so the connect goes on.
    Support::ErrorException warning(
        Support::DIAG_GENERAL_ERROR, DS_ERROR, quarn_wstring("DSUnknownLogLevel"),
        {level->second.GetWStringValue(), quarn_wstring(Support::LogLevelSpellings())});
    // The state passed here makes it a warning, although the object was built with the general
    // error state.
    listener->PostWarning(warning, Support::DIAG_GENERAL_WARNING);
}

void DSCommonConnection::ReadNumberSettings(const DSSettingsMap& in_settings)
{
    // Refused before anything is read: a count or size that the log would quietly replace by
    // its default.
    const DSSettingsMap::const_iterator count = in_settings.find(quarn_wstring("LogFileCount"));
    // A missing or blank count is left alone, so it does not stop the connect.
    if ((in_settings.end() != count) &&
        !DSConnectionUtils::Trimmed(count->second.GetStringValue()).empty())
    {
        // Called for its refusal only and the number is thrown away. The accepted range is 0 to
        // 4294967295, what 32 unsigned bits hold.
        DSConnectionUtils::ReadWholeNumber(quarn_wstring("the key LogFileCount"),
                                           count->second.GetStringValue(), 0, UINT32_MAX);
    }
    const DSSettingsMap::const_iterator size = in_settings.find(quarn_wstring("LogFileSize"));
    if (in_settings.end() != size)
    {
        // A text the size grammar does not read gives back whichever default it is handed.
        const std::string text = size->second.GetStringValue();
        // Parsing twice with different defaults shows whether the text was read: a readable size
        // gives the same number both times, an unreadable one gives 0 and then 1. One call would
        // not do, because a result of 0 could be a size of 0 or the default.
        if (!DSConnectionUtils::Trimmed(text).empty() &&
            (DSLogger::ParseLogFileSize(text, 0) != DSLogger::ParseLogFileSize(text, 1)))
        {
            QUARN_THROW(Support::ErrorException(Support::DIAG_GENERAL_ERROR, DS_ERROR,
                                                quarn_wstring("DSInvalidLogFileSize"),
                                                {size->second.GetWStringValue()}));
        }
    }
}

// Leaves io_member as it was when the key is absent or its value blank; after ForgetEarlierConnect
// that means null, and the property keeps its default.
void DSCommonConnection::ReadMaxNameLen(const char* in_key, const DSSettingsMap& in_settings,
                                        const DSConnectionSettingProperties& in_properties,
                                        quarn_wstring& io_member)
{
    quarn_wstring value;
    if (!DSConnectionUtils::ReadSetting(quarn_wstring(in_key), in_settings, value, GetLog(), false,
                                        in_properties, quarn_wstring()))
    {
        return;
    }
    // An empty value gives no word; any other that is no length is refused, naming the key.
    const std::string text = value.GetAsUTF8();
    if (DSConnectionUtils::Trimmed(text).empty())
        return;
    // The upper bound of 65535 guarantees that the later conversion to 16 bits fits: 128 is stored
    // as "128", while 70000 is refused here under the name of its key.
    io_member = quarn_wstring(std::to_string(DSConnectionUtils::ReadWholeNumber(
        quarn_wstring("the key ") + quarn_wstring(in_key), text, 0, UINT16_MAX)));
}

void DSCommonConnection::ForgetEarlierConnect()
{
    // A handle used before connects as a new one: a limit or "IgnoreTransactions" that an
    // earlier connect read holds only for that connect.
    m_maxCatalogNameLen = quarn_wstring();
    m_maxSchemaNameLen = quarn_wstring();
    m_maxTableNameLen = quarn_wstring();
    m_maxColumnNameLen = quarn_wstring();
    m_ignoreTransactions = false;
    for (std::size_t i = 0; i < NAME_LIMIT_COUNT; ++i)
    {
        // Passes on a fresh clone each time, so the saved default remains available for the next
        // connect.
        SetProperty(NAME_LIMIT_KEYS[i], m_defaultNameLimits[i]->Clone());
    }
}

// Turns the limits that were given into connection properties. Both Connect and DoReset call it,
// and running it again with unchanged members gives the same properties.
void DSCommonConnection::SetIdentiferMaxNameLenProperies()
{
    // Binds the members by reference, so no text is copied; the table lives only as long as this
    // call.
    const struct {
        const quarn_wstring& m_value;
        DSI::DSIConnPropertyKey m_key;
    } limits[] = {
        {m_maxCatalogNameLen, DSI::DSI_CONN_MAX_CATALOG_NAME_LEN},
        {m_maxSchemaNameLen, DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN},
        {m_maxTableNameLen, DSI::DSI_CONN_MAX_TABLE_NAME_LEN},
        {m_maxColumnNameLen, DSI::DSI_CONN_MAX_COLUMN_NAME_LEN},
    };
    for (const auto& limit : limits)
    {
        // Null means not given, and the property is left alone. A limit of "0" is not null and is
        // published as 0.
        if (limit.m_value.IsNull())
            continue;
        // Cannot overflow, as ReadMaxNameLen stored only numbers up to 65535.
        SetProperty(limit.m_key,
                    Support::AttributeData::MakeNewUInt16AttributeData(
                        Support::NumberConverter::ConvertWStringToUInt16(limit.m_value, true)));
    }
}

// The five Verify methods differ in their key alone. Each writes into the map it is handed, so
// UpdateConnectionSettings collects all answers in one place.
void DSCommonConnection::VerifyIgnoreTransactions(const DSSettingsMap& in_settings,
                                                  Support::DSIConnSettingResponseMap& io_response)
{
    VerifyOptionalSetting(quarn_wstring(IGNORE_TRANSACTIONS_KEY), in_settings, io_response, true);
}

// Does not parse the length itself; whether the value is a number in range is decided in
// ReadMaxNameLen when connecting. The same holds for the other three limits.
void DSCommonConnection::VerifyMaxCatalogNameLen(const DSSettingsMap& in_settings,
                                                 Support::DSIConnSettingResponseMap& io_response)
{
    VerifyOptionalSetting(quarn_wstring(MAX_CATALOG_NAME_LEN_KEY), in_settings, io_response, true);
}

void DSCommonConnection::VerifyMaxColumnNameLen(const DSSettingsMap& in_settings,
                                                Support::DSIConnSettingResponseMap& io_response)
{
    VerifyOptionalSetting(quarn_wstring(MAX_COLUMN_NAME_LEN_KEY), in_settings, io_response, true);
}

void DSCommonConnection::VerifyMaxSchemaNameLen(const DSSettingsMap& in_settings,
                                                Support::DSIConnSettingResponseMap& io_response)
{
    VerifyOptionalSetting(quarn_wstring(MAX_SCHEMA_NAME_LEN_KEY), in_settings, io_response, true);
}

void DSCommonConnection::VerifyMaxTableNameLen(const DSSettingsMap& in_settings,
                                               Support::DSIConnSettingResponseMap& io_response)
{
    VerifyOptionalSetting(quarn_wstring(MAX_TABLE_NAME_LEN_KEY), in_settings, io_response, true);
}

}
}
