/*
 * Gathers the settings of a connect from the application's string or arguments and from the ODBC
 * ini files, then completes them in rounds with the DSI connection. The master map holds what the
 * driver reads, while the user-input map holds what goes into the completed connection string.
 * Each round sends a request made from the master map and sorts the response into required,
 * optional and processed settings. Loading comes first, UpdateSettings or the dialog next, and the
 * result string last, which lists either the finished settings or what is still wanted.
 */
#include "Connection/ConnectionSettings.h"

#include "Connection/Connection.h"
#include "Connection/ODBCIniReader.h"
#include "Connection/OwnedSettingResponse.h"
#include "DSI/IConnection.h"
#include "DSI/ODBCSemantics.h"
#include "Environment/IDriverServices.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/FormatText.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdarg>
#include <new>
#include <vector>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Each made on first use: loading the library allocates nothing that could fail it.
const quarn_wstring& DSN_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_text(L"DSN");
    return s_text.Get();
}

const quarn_wstring& DRIVER_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_text(L"DRIVER");
    return s_text.Get();
}

const quarn_wstring& UID_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_text(L"UID");
    return s_text.Get();
}

const quarn_wstring& PWD_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_text(L"PWD");
    return s_text.Get();
}

const quarn_wstring& ODBC_SECTION()
{
    static const Support::NeverDestroyed<quarn_wstring> s_text(L"ODBC");
    return s_text.Get();
}

// The driver managers' tracing entries: what the [ODBC] section is expected to hold.
const std::vector<quarn_wstring>& ODBC_SECTION_KEYS()
{
    static const Support::NeverDestroyed<std::vector<quarn_wstring>> s_keys(Support::MADE_BY, [] {
        return std::vector<quarn_wstring>{quarn_wstring(L"Trace"), quarn_wstring(L"TraceFile"),
                                          quarn_wstring(L"TraceLibrary"),
                                          quarn_wstring(L"TraceAutoStop")};
    });
    return s_keys.Get();
}

// Inserts every pair whose key is absent; present keys keep their values.
void InsertAbsent(const DSIConnSettingRequestMap& in_from, DSIConnSettingRequestMap& io_to)
{
    for (const auto& entry : in_from)
        io_to.insert(entry);
}

// The keys a data source's section may give that someone reads: this layer's, the DSI
// connection's own and its locale key.
std::vector<quarn_wstring> DataSourceKeys(DSI::IConnection& in_connection)
{
    // DSN is left out, since it names the section itself. Names are not checked for repeats, so a
    // key the driver also lists can appear twice.
    std::vector<quarn_wstring> keys = {DRIVER_KEY(), UID_KEY(), PWD_KEY()};
    for (const auto& behaviour : in_connection.GetDefaultConnStrBehaviour())
        keys.push_back(behaviour.second);
    const std::vector<quarn_wstring>& own = in_connection.GetSettingKeys();
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

// The allowed-values test of a browse pair: a first value "?" allows anything.
bool IsAllowed(const ConnectionSetting& in_setting, const quarn_wstring& in_value)
{
    // The "?" counts in first place only: {"?"} allows anything, {"A", "B"} allows A but not C,
    // and {"A", "?"} allows just A or a literal question mark. An empty list allows nothing.
    const std::vector<Variant>& values = in_setting.GetValues();
    if (!values.empty() && (values[0].GetWStringValue() == quarn_wstring(L"?")))
        return true;
    for (const Variant& allowed : values)
        if (allowed.GetWStringValue() == in_value)
            return true;
    return false;
}

}

// The key set is copied, so marks added during a dialog stay in the request until MergeRequest
// reads them.
ODBCConnectionSettingsRequest::ODBCConnectionSettingsRequest(
    DSIConnSettingRequestMap& io_settings,
    const std::set<quarn_wstring, quarn_wstring::CaseInsensitiveComparator>& in_userInputKeys)
    : m_settings(io_settings),
      m_userInputKeys(in_userInputKeys)
{
}

void ODBCConnectionSettingsRequest::AddOrUpdateConnectionSetting(const quarn_wstring& in_key,
                                                                 const Variant& in_value)
{
    // Setting a key to the value it already has does not mark it as user input. So a data source
    // value that the dialog merely confirms is not carried to the user-input map by MergeRequest,
    // while a new or changed one is marked.
    auto found = m_settings.find(in_key);
    if ((m_settings.end() != found) &&
        (found->second.GetWStringValue() == in_value.GetWStringValue()))
        return;
    m_settings[in_key] = in_value;
    m_userInputKeys.insert(in_key);
}

bool ODBCConnectionSettingsRequest::IsUserInputSetting(const quarn_wstring& in_key) const
{
    return m_userInputKeys.end() != m_userInputKeys.find(in_key);
}

// Common base of the other constructors: it fixes the key comparison and leaves the object clear
// until something is loaded.
ConnectionSettings::ConnectionSettings(Connection& in_connection)
    : m_connection(in_connection),
      m_isSettingClear(true),
      m_isDriverFirst(false)
{
    // Whether key case matters is the driver's choice for this connection. Assigning a map brings
    // its comparator along, so the five maps agree on which keys are equal; the temporary maps
    // elsewhere take key_comp() from the master map for the same reason.
    const quarn_wstring::CaseInsensitiveComparator compare(
        in_connection.GetDriverServices()
            .GetSemantics()
            ->GetCaseInsensitiveBehaviourForConnSettings(*in_connection.GetDSIConnection()));
    m_masterSettings = DSIConnSettingRequestMap(compare);
    m_requiredSettings = SettingMap(compare);
    m_optionalSettings = SettingMap(compare);
    m_userInputSettings = DSIConnSettingRequestMap(compare);
    m_odbcSectionSettings = DSIConnSettingRequestMap(compare);
}

ConnectionSettings::ConnectionSettings(const quarn_wstring& in_connectionString,
                                       Connection& in_connection)
    : ConnectionSettings(in_connection)
{
    // A starting value only: LoadSettings sets it from what the parser finds.
    m_isDriverFirst = true;
    LoadSettings(in_connectionString);
}

// A null pointer and a null string both mean that the user or password was not given, and the key
// then stays absent so that the data source can supply it. m_isDriverFirst stays false, which
// marks the settings as built on a DSN.
ConnectionSettings::ConnectionSettings(const quarn_wstring& in_dsn, const quarn_wstring* in_user,
                                       const quarn_wstring* in_password, Connection& in_connection)
    : ConnectionSettings(in_connection)
{
    m_masterSettings[DSN_KEY()] = in_dsn;
    m_userInputSettings[DSN_KEY()] = in_dsn;
    Log(false, "ConnectionSettings", "DSN = \"%s\"", in_dsn.GetAsUTF8().c_str());
    if ((nullptr != in_user) && !in_user->IsNull())
    {
        m_masterSettings[UID_KEY()] = *in_user;
        m_userInputSettings[UID_KEY()] = *in_user;
        Log(false, "ConnectionSettings", "UID = \"%s\"",
            m_connection.GetDSIConnection()->IsSensitiveAttribute(UID_KEY())
                ? "*****"
                : in_user->GetAsUTF8().c_str());
    }
    if ((nullptr != in_password) && !in_password->IsNull())
    {
        m_masterSettings[PWD_KEY()] = *in_password;
        m_userInputSettings[PWD_KEY()] = *in_password;
        // Only the fact that a password came is logged, whatever the driver says about sensitive
        // keys.
        Log(false, "ConnectionSettings", "%s", "PWD specified.");
    }
    // Has to follow the UID and PWD entries above, because it compares the data source with what
    // the master map already holds and lets the application's values win.
    InitializeFromDSN(in_dsn);
    LoadFromOdbcIni(ODBC_SECTION(), m_odbcSectionSettings);
    m_isSettingClear = false;
}

ConnectionSettings::~ConnectionSettings() {}

// Copies the settings but not the connection, so both sides should belong to the same one, as they
// do in Clone and in the browse rollback.
ConnectionSettings& ConnectionSettings::operator=(const ConnectionSettings& in_other)
{
    if (this == &in_other)
        return *this;
    m_masterSettings = in_other.m_masterSettings;
    m_requiredSettings = in_other.m_requiredSettings;
    m_optionalSettings = in_other.m_optionalSettings;
    m_userInputSettings = in_other.m_userInputSettings;
    m_odbcSectionSettings = in_other.m_odbcSectionSettings;
    m_isSettingClear = in_other.m_isSettingClear;
    m_isDriverFirst = in_other.m_isDriverFirst;
    // The request was made from the settings just replaced. Dropping it ends any reference handed
    // out earlier; MakeRequest builds the next one.
    m_request = nullptr;
    return *this;
}

AutoPtr<ConnectionSettings> ConnectionSettings::Clone() const
{
    AutoPtr<ConnectionSettings> copy(new ConnectionSettings(m_connection));
    *copy = *this;
    return copy;
}

// Gives the text for log lines, with the value masked when the DSI connection calls the key
// sensitive.
std::string ConnectionSettings::Loggable(const quarn_wstring& in_key,
                                         const quarn_wstring& in_value) const
{
    return m_connection.GetDSIConnection()->IsSensitiveAttribute(in_key) ? std::string("***")
                                                                         : in_value.GetAsUTF8();
}

void ConnectionSettings::Log(bool in_isError, const char* in_function, const char* in_format,
                             ...) const
{
    // Tested before formatting, so a quiet connection pays nothing for building the text. The
    // arguments are still evaluated by the caller, which is why costly ones are guarded by
    // IsLogging outside.
    if (!IsLogging(in_isError))
        return;
    std::string text;
    QUARN_FORMAT_ARGS(text, in_format);
    QUARN_TRACE(in_isError ? 1 : 3, "%s", text.c_str());
    ILogger* log = m_connection.GetLog();
    if (nullptr == log)
        return;
    // The two thresholds differ: an error is written from LOG_ERROR upwards, but information only
    // above LOG_INFO, so a log set exactly to LOG_INFO gets no information lines.
    if (in_isError && (LOG_ERROR <= log->GetLogLevel()))
        log->LogError("Quarn::ODBC", "ConnectionSettings", in_function, "%s", text.c_str());
    else if (!in_isError && (LOG_INFO < log->GetLogLevel()))
        log->LogInfo("Quarn::ODBC", "ConnectionSettings", in_function, "%s", text.c_str());
}

// Has to use the same thresholds as Log: if it were stricter, lines that the log would take would
// be lost before they got there.
bool ConnectionSettings::IsLogging(bool in_isError) const
{
    if (quarn_trace_mode)
        return true;
    ILogger* log = m_connection.GetLog();
    if (nullptr == log)
        return false;
    return in_isError ? (LOG_ERROR <= log->GetLogLevel()) : (LOG_INFO < log->GetLogLevel());
}

void ConnectionSettings::LogMaster(const char* in_function, const char* in_what) const
{
    // Every connect passes here: the texts are made only for a trace or a log that takes them.
    if (!IsLogging(false))
        return;
    for (const auto& entry : m_masterSettings)
        Log(false, in_function, "%s: \"%s\" = \"%s\"", in_what, entry.first.GetAsUTF8().c_str(),
            Loggable(entry.first, entry.second.GetWStringValue()).c_str());
}

// Starts over from a connection string: it empties the maps, parses the string and adds what the
// data source or the [ODBC] section holds. Also used by RemoveExceptDSNOrDriver to reset a browse.
void ConnectionSettings::LoadSettings(const quarn_wstring& in_connectionString)
{
    m_masterSettings.clear();
    m_requiredSettings.clear();
    m_optionalSettings.clear();
    m_userInputSettings.clear();
    m_odbcSectionSettings.clear();
    // Stays true until the last line, so a throw halfway leaves the object marked as clear.
    // RemoveExceptDSNOrDriver then does nothing, and the continued browse asserts against such
    // settings.
    m_isSettingClear = true;

    // Fills both maps in one pass. The result decides which key the string must contain: DRIVER
    // when it is true, DSN otherwise, and a string without that key is refused as invalid.
    m_isDriverFirst = ConnectionSettingParser::ParseConnectionString(
        in_connectionString, m_masterSettings, m_userInputSettings);
    LogMaster("LoadSettings", "ConnString setting");

    if (m_isDriverFirst)
    {
        if (m_masterSettings.end() == m_masterSettings.find(DRIVER_KEY()))
            QUARN_THROW(ODBCInternalException(L"InvalidConnStr"));
        // Without a data source the driver manager's files are optional: an application that
        // links its driver manager statically (iODBC's iodbctest) exports no installer, and
        // none need be installed.
        LoadFromOdbcIni(ODBC_SECTION(), m_odbcSectionSettings, false);
    }
    else
    {
        auto dsn = m_masterSettings.find(DSN_KEY());
        if (m_masterSettings.end() == dsn)
            QUARN_THROW(ODBCInternalException(L"InvalidConnStr"));
        // The string's own settings are in the master map by now, which lets InitializeFromDSN
        // prefer them to the data source's.
        InitializeFromDSN(dsn->second.GetWStringValue());
        LoadFromOdbcIni(ODBC_SECTION(), m_odbcSectionSettings);
    }
    m_isSettingClear = false;
}

// Adds the data source's entries beneath the application's. With UID=bob in the section, an
// application that gave UID=amy keeps amy, one that gave an empty or blank UID gets bob, and one
// that gave none gets bob too.
void ConnectionSettings::InitializeFromDSN(const quarn_wstring& in_dsn)
{
    // Read into a map of its own, as the entries have to be weighed against the master map before
    // anything is merged.
    DSIConnSettingRequestMap entries(m_masterSettings.key_comp());
    LoadFromOdbcIni(in_dsn, entries);
    const auto isGivenAs = [this](const quarn_wstring& in_name) {
        // A value made up of white space alone counts as not given, just like an empty one or a
        // missing key.
        const auto given = m_masterSettings.find(in_name);
        return (m_masterSettings.end() != given) &&
               (std::string::npos !=
                given->second.GetWStringValue().GetAsUTF8().find_first_not_of(" \t\r\n\f\v"));
    };
    // The settings as the connection will read them decide which names go together (the
    // connection type may come from either side).
    DSIConnSettingRequestMap merged(entries);
    // Lays the application's values over the data source's, skipping blank ones so that they do
    // not hide an entry that will be used in the end.
    for (const auto& given : m_masterSettings)
    {
        if (isGivenAs(given.first))
            merged[given.first] = given.second;
    }
    // The application's word on a setting replaces the data source's, whichever of the
    // setting's names either uses; an empty value gives no word.
    for (const std::vector<quarn_wstring>& names :
         m_connection.GetDSIConnection()->GetSettingKeyAliases(merged))
    {
        // One given name removes the data source's entries for the whole group. If a setting goes
        // by Server and Host, and the application writes Host=a while the section has Server=b,
        // the Server entry is dropped; otherwise the driver would receive both.
        const bool isGiven = std::any_of(names.begin(), names.end(), isGivenAs);
        if (!isGiven)
            continue;
        for (const quarn_wstring& name : names)
            entries.erase(name);
    }
    // An empty or blank value the application wrote under the data source's own name for the
    // setting stands aside for the data source's entry, or that entry would never arrive.
    for (const auto& entry : entries)
    {
        const auto given = m_masterSettings.find(entry.first);
        // Needed because MergeMapContents inserts absent keys only and would keep the blank value.
        // The user-input map is not touched here, so it still has what the application wrote.
        if ((m_masterSettings.end() != given) && !isGivenAs(entry.first))
            given->second = entry.second;
    }
    MergeMapContents(entries);
    LogMaster("InitializeFromDSN", "Master setting");
}

// Reads one section into the given map, logs it and lets the driver's semantics work on sensitive
// values. When the section is not required and the reader reports no installed source, it returns
// quietly and the map gets no further treatment.
void ConnectionSettings::LoadFromOdbcIni(const quarn_wstring& in_section,
                                         DSIConnSettingRequestMap& io_settings, bool in_isRequired)
{
    const bool isODBCSection = (ODBC_SECTION() == in_section);
    DSI::IConnection& dsiConnection = *m_connection.GetDSIConnection();
    const std::vector<quarn_wstring> knownNames =
        isODBCSection ? ODBC_SECTION_KEYS() : DataSourceKeys(dsiConnection);
    if (in_isRequired)
        ODBCIniReader::GetKeyValuePairs(ODBCIniReader::SOURCE_ODBC_INI, in_section, io_settings,
                                        knownNames);
    else if (!ODBCIniReader::GetKeyValuePairsIfInstalled(ODBCIniReader::SOURCE_ODBC_INI, in_section,
                                                         io_settings, knownNames))
        return;
    for (auto& entry : io_settings)
    {
        // Entries of the [ODBC] section are not put to the driver's test, so they are shown as
        // they are and not passed to GetSensitiveKeyValue.
        const bool isSensitive = !isODBCSection && dsiConnection.IsSensitiveAttribute(entry.first);
        // The masked text is settled before the semantics handle the value, so what they produce
        // does not reach these log lines.
        const std::string shown =
            isSensitive ? std::string("***") : entry.second.GetWStringValue().GetAsUTF8();
        QUARN_TRACE(3, "%s setting: \"%s\" = \"%s\"", in_section.GetAsUTF8().c_str(),
                    entry.first.GetAsUTF8().c_str(), shown.c_str());
        ILogger* log = m_connection.GetLog();
        if ((nullptr != log) && (LOG_INFO < log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "ConnectionSettings", "LoadFromOdbcIni",
                         "%s setting: \"%s\" = \"%s\"", in_section.GetAsUTF8().c_str(),
                         entry.first.GetAsUTF8().c_str(), shown.c_str());
        if (!isSensitive)
            continue;
        try
        {
            // The semantics work on a copy that is written back after the call returns, so if they
            // throw, the entry still has the value read from the file.
            quarn_wstring value = entry.second.GetWStringValue();
            m_connection.GetDriverServices().GetSemantics()->GetSensitiveKeyValue(
                dsiConnection, entry.first, value, io_settings);
            entry.second = value;
        }
        catch (ErrorException&)
        {
            // Names the key but not its value, then passes the error on: the load as a whole
            // fails, not just this entry.
            Log(true, "LoadFromOdbcIni", "Sensitive key handling failed for key \"%s\".",
                entry.first.GetAsUTF8().c_str());
            QUARN_RETHROW();
        }
    }
}

void ConnectionSettings::MergeMapContents(const DSIConnSettingRequestMap& in_settings)
{
    InsertAbsent(in_settings, m_masterSettings);
}

// Brings back what the dialog added. Keys already held keep their values here, and only those
// marked as user input are offered to the user-input map.
void ConnectionSettings::MergeRequest(const ODBCConnectionSettingsRequest& in_request)
{
    for (const auto& entry : in_request.GetSettings())
    {
        if (in_request.IsUserInputSetting(entry.first))
            m_userInputSettings.insert(entry);
        m_masterSettings.insert(entry);
    }
}

// Sorts a driver response by kind: what it still wants goes to the required and optional lists,
// what it has dealt with becomes a setting in both the master and the user-input map.
void ConnectionSettings::MergeResponse(const DSIConnSettingResponseMap& in_response)
{
    // The lists describe the latest response alone. Without clearing them, a setting answered in
    // this round would still be asked for in the next.
    m_requiredSettings.clear();
    m_optionalSettings.clear();
    const bool isLogging = IsLogging(false);
    for (const auto& entry : in_response)
    {
        QUARN_ASSERT(entry.second);
        const ConnectionSetting& setting = *entry.second;
        // The text is made only when something will take it; the lines that use it pass through
        // Log, which would drop them otherwise.
        const std::string key = isLogging ? entry.first.GetAsUTF8() : std::string();
        if (setting.IsOptional())
        {
            m_optionalSettings[entry.first] = setting;
            Log(false, "MergeMapContents", "Optional setting: \"%s\"", key.c_str());
        }
        else if (setting.IsRequired())
        {
            m_requiredSettings[entry.first] = setting;
            Log(false, "MergeMapContents", "Required setting: \"%s\"", key.c_str());
        }
        else if (setting.IsProcessed())
        {
            // Exactly one value must be there, since the first is taken below: none would read
            // past the end, and two would leave the choice open. Entries merged before the throw
            // stay merged.
            if (1 != setting.GetValues().size())
            {
                Log(true, "MergeMapContents", "Processed setting \"%s\" has %s values, expected 1.",
                    entry.first.GetAsUTF8().c_str(),
                    std::to_string(setting.GetValues().size()).c_str());
                QUARN_THROW(InvalidArgumentException(
                    SupportError(SI_ERR_INVALID_ARG),
                    std::vector<LocalizableString>{
                        LocalizableString(quarn_wstring("ConnectionSettings.cpp")),
                        LocalizableString(NumberConverter::ConvertInt32ToWString(__LINE__))}));
            }
            const quarn_wstring value = setting.GetValues()[0].GetWStringValue();
            // Here the response overwrites older values, unlike the merges that insert absent
            // keys. The master map gets the plain value and the user-input map the formatted one,
            // because the completed connection string is built from the latter.
            m_masterSettings[entry.first] = value;
            m_userInputSettings[entry.first] = ConnectionSettingParser::FormatAttrValue(value);
            if (isLogging)
                Log(false, "MergeMapContents", "Processed setting: \"%s\" = \"%s\"", key.c_str(),
                    Loggable(entry.first, value).c_str());
        }
    }
}

// Builds a fresh request from the current master map, marking the keys of the user-input map as
// user input. The new object replaces the old one, so a reference from an earlier call is dead
// after this.
ODBCConnectionSettingsRequest& ConnectionSettings::MakeRequest()
{
    std::set<quarn_wstring, quarn_wstring::CaseInsensitiveComparator> userKeys(
        m_masterSettings.key_comp());
    for (const auto& entry : m_userInputSettings)
        userKeys.insert(entry.first);
    m_request = AutoPtr<ODBCConnectionSettingsRequest>(
        new ODBCConnectionSettingsRequest(m_masterSettings, userKeys));
    return *m_request;
}

// Used to ask the driver whether it can prompt. It rebuilds the request each time, so do not hold
// on to an earlier reference across this call.
DSI::ConnectionSettingsRequest& ConnectionSettings::GetConnectionSettingRequest()
{
    return MakeRequest();
}

// Finds settings that the request supplied and the driver nevertheless asks for again. With
// UID=amy and an empty PWD in the request, and both asked for again, out_list becomes {[UID]} and
// the result is false: the empty PWD counts as not given unless the setting allows empty values.
bool ConnectionSettings::CompareRequestResponseMaps(const DSIConnSettingRequestMap& in_request,
                                                    const DSIConnSettingResponseMap& in_response,
                                                    quarn_wstring& out_list)
{
    // Once an invalid attribute is on record, repeated settings are not listed, so the result is
    // true and the browse that caused it can start again.
    const bool hasInvalidAttribute =
        m_connection.GetDiagManager().HasRecordWithODBC3xState(SQLState("01S00"));
    quarn_wstring list;
    for (const auto& entry : in_response)
    {
        if (entry.second->IsProcessed())
            continue;
        // Still checked when 01S00 is on record, since a setting without a name could not be asked
        // for in the result string.
        if (entry.first.IsEmpty())
            QUARN_THROW(ODBCInternalException(L"EmptyKeyNameInSettings"));
        auto given = in_request.find(entry.first);
        if ((in_request.end() == given) || hasInvalidAttribute)
            continue;
        if (given->second.GetWStringValue().IsEmpty() && !entry.second->AllowsEmpty())
            continue;
        if (!list.IsEmpty())
            list += quarn_wstring(L" ");
        list += quarn_wstring(L"[") + entry.first + quarn_wstring(L"]");
        QUARN_TRACE(3, "Missing setting: \"%s\"", entry.first.GetAsUTF8().c_str());
        ILogger* log = m_connection.GetLog();
        if ((nullptr != log) && (LOG_INFO < log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "<Namespace Scope>", "CompareRequestResponseMaps",
                         "Missing setting: \"%s\"", entry.first.GetAsUTF8().c_str());
    }
    // out_list is written only when the result is false.
    if (list.IsEmpty())
        return true;
    out_list = quarn_wstring(L"{") + list + quarn_wstring(L"}");
    return false;
}

// One round with the driver: it sends the present settings and takes over the response. A supplied
// setting that the driver asks for again is raised as 08001; settings that are merely missing are
// no error here, and callers look at the required list afterwards.
void ConnectionSettings::UpdateSettings()
{
    Log(false, "UpdateSettings", "%s", "+++++ enter +++++");
    LogMaster("UpdateSettings", "masterSettingsMap setting");
    ODBCConnectionSettingsRequest& request = MakeRequest();
    // Owns the response's settings for this call. MergeResponse copies them into the maps, so
    // nothing refers to them once it is gone.
    OwnedSettingResponse response(m_masterSettings.key_comp());
    m_connection.GetDSIConnection()->UpdateConnectionSettings(request, response.Get());
    quarn_wstring list;
    // Checked ahead of the merge, so on a throw the required and optional lists are still those of
    // the round before.
    if (!CompareRequestResponseMaps(request.GetSettings(), response.Get(), list))
        QUARN_THROW(ErrorException(DIAG_UNABLE_TO_CONNECT, ODBC_ERROR, L"UnableToEstConn",
                                   std::vector<quarn_wstring>{list}));
    MergeResponse(response.Get());
    Log(false, "UpdateSettings", "%s", "----- exit -----");
}

// Lets the driver's dialog fill the gaps and repeats it until the driver requires nothing more.
// The lists and the user-input map change only after the loop ends well, and SQL_NO_DATA means the
// dialog was given up.
SQLRETURN ConnectionSettings::UpdateSettingsWithDialog(SQLHWND in_windowHandle,
                                                       SQLUSMALLINT in_completion)
{
    // Tells the dialog what the last UpdateSettings left open. When the application asked for the
    // prompt outright there was no such round, and the dialog starts with an empty response.
    OwnedSettingResponse response(m_masterSettings.key_comp());
    for (const auto& entry : m_requiredSettings)
        response.Put(entry.first, entry.second);
    for (const auto& entry : m_optionalSettings)
        response.Put(entry.first, entry.second);
    // Only SQL_DRIVER_COMPLETE_REQUIRED selects PROMPT_COMPLETE; SQL_DRIVER_PROMPT and
    // SQL_DRIVER_COMPLETE both give PROMPT_NONE.
    const DSI::PromptType promptType =
        (SQL_DRIVER_COMPLETE_REQUIRED == in_completion) ? DSI::PROMPT_COMPLETE : DSI::PROMPT_NONE;

    Log(false, "UpdateSettingsWithDialog", "%s", "+++++ enter +++++");
    LogMaster("UpdateSettingsWithDialog", "masterSettingsMap setting");
    ODBCConnectionSettingsRequest& request = MakeRequest();
    DSI::IConnection* dsiConnection = m_connection.GetDSIConnection();
    // The same request serves all rounds, so what the user entered in one is still there when the
    // dialog opens again.
    for (;;)
    {
        if (!dsiConnection->PromptDialog(response.Get(), request, in_windowHandle, promptType))
            return SQL_NO_DATA;
        // The entries shown in the dialog have to go before the driver answers, or settings
        // already supplied would look as if they were still wanted.
        response.Clear();
        dsiConnection->UpdateConnectionSettings(request, response.Get());
        quarn_wstring list;
        // A driver that asks again for what the dialog supplied is treated as an internal error
        // here, not as the 08001 that UpdateSettings raises.
        if (!CompareRequestResponseMaps(request.GetSettings(), response.Get(), list))
            QUARN_THROW(ODBCInternalException(L"DataSourceDidNotGiveProperResp"));
        bool hasRequired = false;
        // Optional settings alone do not reopen the dialog.
        for (const auto& entry : response.Get())
            hasRequired = hasRequired || entry.second->IsRequired();
        if (!hasRequired)
            break;
    }
    // The request goes in before the response: the driver's processed values then replace whatever
    // the request left in the maps.
    MergeRequest(request);
    MergeResponse(response.Get());
    LogMaster("UpdateSettingsWithDialog", "masterSettingsMap setting");
    Log(false, "UpdateSettingsWithDialog", "%s", "----- exit -----");
    return SQL_SUCCESS;
}

// Merges one answer of a browse sequence. False means that the same request should be put to the
// application again, and in that case, as on a throw, no map has changed.
bool ConnectionSettings::AddAdditionalSettings(const quarn_wstring& in_connectionString)
{
    DSIConnSettingRequestMap newSettings(m_masterSettings.key_comp());
    DSIConnSettingRequestMap newTyped(m_masterSettings.key_comp());
    // An empty string is not parsed; the new map stays empty, which CheckRequestCSMap refuses.
    if (!in_connectionString.IsEmpty())
        ConnectionSettingParser::ParseConnectionString(in_connectionString, newSettings, newTyped);
    // The check erases the entries it has matched, so it gets a copy and the full set remains for
    // the merge.
    DSIConnSettingRequestMap checked(newSettings);
    if (!CheckRequestCSMap(checked))
        return false;
    if (IsLogging(false))
    {
        for (const auto& entry : newSettings)
            Log(false, "AddAdditionalSettings", "Adding setting: \"%s\" = \"%s\"",
                entry.first.GetAsUTF8().c_str(),
                Loggable(entry.first, entry.second.GetWStringValue()).c_str());
    }
    InsertAbsent(newSettings, m_masterSettings);
    InsertAbsent(newTyped, m_userInputSettings);
    return true;
}

// Tells a wrong answer from an improper one: a value outside the allowed ones gives false and can
// be corrected, while a key that was not asked for throws. If UID and PWD are required, PWD=x
// alone passes, and UID stays for the next round.
bool ConnectionSettings::CheckRequestCSMap(DSIConnSettingRequestMap& io_newSettings)
{
    if (io_newSettings.empty())
    {
        Log(true, "CheckRequestCSMap", "%s", "Input map is empty.");
        return false;
    }
    // A step may answer some of the settings asked for: the next answer asks for the rest.
    for (const auto& required : m_requiredSettings)
    {
        auto given = io_newSettings.find(required.first);
        if (io_newSettings.end() == given)
            continue;
        if (!IsAllowed(required.second, given->second.GetWStringValue()))
        {
            Log(true, "CheckRequestCSMap",
                "Could not find match for \"%s\" in allowed values for required setting: \"%s\"",
                given->second.GetWStringValue().GetAsUTF8().c_str(),
                required.first.GetAsUTF8().c_str());
            return false;
        }
        // Taken out once accepted, so the loop below sees only keys that were not required and
        // must therefore be optional.
        io_newSettings.erase(given);
    }
    for (const auto& remaining : io_newSettings)
    {
        auto optional = m_optionalSettings.find(remaining.first);
        if (m_optionalSettings.end() == optional)
        {
            // Only chooses the message: the key is refused either way, but one already in the
            // master map is reported as present and not as unrequested.
            const bool isPresent = m_masterSettings.end() != m_masterSettings.find(remaining.first);
            QUARN_THROW(ODBCInternalException(LocalizableDiagnostic(
                ODBC_ERROR, isPresent ? L"ConnAttrAlreadyPresent" : L"NonRequestedConnAttr",
                std::vector<quarn_wstring>{remaining.first})));
        }
        if (!IsAllowed(optional->second, remaining.second.GetWStringValue()))
        {
            Log(true, "CheckRequestCSMap",
                "Could not find match for \"%s\" in allowed values for optional setting: \"%s\"",
                remaining.second.GetWStringValue().GetAsUTF8().c_str(),
                remaining.first.GetAsUTF8().c_str());
            return false;
        }
    }
    return true;
}

// Prepares for asking again after refused credentials. The lists go as well, since they belong to
// the response that led to the failed connect; run UpdateSettings next to fill them, or nothing
// will seem to be missing.
void ConnectionSettings::RemoveUidPwdSettings()
{
    m_masterSettings.erase(UID_KEY());
    m_masterSettings.erase(PWD_KEY());
    m_userInputSettings.erase(UID_KEY());
    m_userInputSettings.erase(PWD_KEY());
    m_requiredSettings.clear();
    m_optionalSettings.clear();
}

// Reduces the settings to the one key they were built on and loads them again, so the data
// source's entries come back while the application's other settings are gone.
void ConnectionSettings::RemoveExceptDSNOrDriver()
{
    if (m_isSettingClear)
        return;
    const quarn_wstring& key = m_isDriverFirst ? DRIVER_KEY() : DSN_KEY();
    auto entry = m_userInputSettings.find(key);
    QUARN_ASSERT(m_userInputSettings.end() != entry);
    // The text is put together before loading, because LoadSettings clears the very map that the
    // iterator points into.
    const quarn_wstring text = key + quarn_wstring(L"=") + entry->second.GetWStringValue();
    LoadSettings(text);
}

// Lists the required keys in a form such as {[UID] [PWD]}, for the 08001 message. Calling it with
// nothing required trips the assert.
quarn_wstring ConnectionSettings::GetMissingRequiredSettingsAsString() const
{
    QUARN_ASSERT(!IsRequiredUnknownSettingsEmpty());
    quarn_wstring list;
    for (const auto& entry : m_requiredSettings)
    {
        if (!list.IsEmpty())
            list += quarn_wstring(L" ");
        list += quarn_wstring(L"[") + entry.first + quarn_wstring(L"]");
    }
    return quarn_wstring(L"{") + list + quarn_wstring(L"}");
}

quarn_wstring ConnectionSettings::GetMissingCredentialsAsString() const
{
    quarn_wstring list;
    const DSI::IConnection& dsiConnection = *m_connection.GetDSIConnection();
    for (const auto& entry : m_requiredSettings)
    {
        if (!dsiConnection.IsCredentialAttribute(entry.first))
            continue;
        if (!list.IsEmpty())
            list += quarn_wstring(L" ");
        list += quarn_wstring(L"[") + entry.first + quarn_wstring(L"]");
    }
    // Without a credential the result is an empty string and not a pair of braces, as the caller
    // tests for emptiness before it posts 28000.
    return list.IsEmpty() ? list : quarn_wstring(L"{") + list + quarn_wstring(L"}");
}

// Builds from the user-input map, so a value that came from the data source alone stays out unless
// a response has processed it. The DSI connection gets the map first.
quarn_wstring ConnectionSettings::BuildOutput()
{
    m_connection.GetDSIConnection()->UpdateResultConnectionString(m_userInputSettings);
    return ConnectionSettingParser::BuildConnectionString(m_userInputSettings, m_isDriverFirst);
}

// Writes one of two texts: the completed connection string, or, while something is required, the
// request for what is missing. The result tells which one it was and says nothing of truncation,
// which has its own flag; out_completed is left alone in the second case.
bool ConnectionSettings::GetResultConnectionString(bool& out_isTruncated, SQLWCHAR* out_buffer,
                                                   SQLSMALLINT in_bufferLength,
                                                   SQLSMALLINT* out_length,
                                                   quarn_wstring* out_completed)
{
    const bool isComplete = IsRequiredUnknownSettingsEmpty();
    quarn_wstring text;
    if (isComplete)
    {
        text = BuildOutput();
        if (out_completed)
            *out_completed = text;
    }
    else
    {
        // These maps point at the settings held in the member maps and copy nothing, so they serve
        // just for building the text below.
        DSIConnSettingResponseMap required(m_masterSettings.key_comp());
        DSIConnSettingResponseMap optional(m_masterSettings.key_comp());
        for (auto& entry : m_requiredSettings)
            required[entry.first] = &entry.second;
        for (auto& entry : m_optionalSettings)
            optional[entry.first] = &entry.second;
        // Required settings come before optional ones in the request.
        text = ConnectionSettingParser::BuildConnectionString(required) +
               ConnectionSettingParser::BuildConnectionString(optional);
    }
    out_isTruncated = false;
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(text, true, out_buffer,
                                                         static_cast<std::int16_t>(in_bufferLength),
                                                         out_length, nullptr, &out_isTruncated);
    return isComplete;
}

// For callers that need a finished string and have no buffer to fill: it raises a general error
// where the overload above would write a request.
quarn_wstring ConnectionSettings::GetResultConnectionString()
{
    if (!IsRequiredUnknownSettingsEmpty())
        QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, L"GenErr"));
    return BuildOutput();
}

}
}
