// The key-value settings of one connect attempt: the application's connection string (or the
// data source name, user and password of SQLConnect), the data source's entries, the [ODBC]
// section, and what the DSI connection last reported as still required or optional. Only
// DSN, DRIVER, UID and PWD mean anything here; every other key goes to the DSI connection.
#ifndef QUARN_ODBC_CONNECTIONSETTINGS_H
#define QUARN_ODBC_CONNECTIONSETTINGS_H

#include "DSI/ConnectionSettingsRequest.h"
#include "Support/AutoPtr.h"
#include "Support/ConnectionSetting.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

#include <set>

namespace Quarn {
namespace ODBC {

class Connection;

// The view of a ConnectionSettings that the DSI connection receives: the settings map is the
// owner's own, so what the DSI connection settles lands in the attempt.
class ODBCConnectionSettingsRequest : public DSI::ConnectionSettingsRequest {
public:
    ODBCConnectionSettingsRequest(
        Support::DSIConnSettingRequestMap& io_settings,
        const std::set<Support::quarn_wstring, Support::quarn_wstring::CaseInsensitiveComparator>&
            in_userInputKeys);

    const Support::DSIConnSettingRequestMap& GetSettings() const override { return m_settings; }

    // Stores the value and counts the key as the application's; nothing when it is equal.
    void AddOrUpdateConnectionSetting(const Support::quarn_wstring& in_key,
                                      const Support::Variant& in_value) override;

    bool IsUserInputSetting(const Support::quarn_wstring& in_key) const;

private:
    Support::DSIConnSettingRequestMap& m_settings;
    std::set<Support::quarn_wstring, Support::quarn_wstring::CaseInsensitiveComparator>
        m_userInputKeys;
};

class ConnectionSettings {
public:
    // SQLDriverConnect and a first SQLBrowseConnect: parses the string and reads the data
    // source it names (unless DRIVER comes first).
    ConnectionSettings(const Support::quarn_wstring& in_connectionString,
                       Connection& in_connection);

    // SQLConnect: a null user or password adds no key; an empty one adds an empty value.
    ConnectionSettings(const Support::quarn_wstring& in_dsn, const Support::quarn_wstring* in_user,
                       const Support::quarn_wstring* in_password, Connection& in_connection);

    ~ConnectionSettings();

    ConnectionSettings(const ConnectionSettings&) = delete;
    ConnectionSettings& operator=(const ConnectionSettings& in_other);

    Support::AutoPtr<ConnectionSettings> Clone() const;

    // Asks the DSI connection what it still needs; throws 08001 "UnableToEstConn" when a
    // setting the application gave is refused.
    void UpdateSettings();

    // Asks the DSI connection to prompt until nothing required is left; SQL_NO_DATA when the
    // dialog is refused or cancelled.
    SQLRETURN UpdateSettingsWithDialog(SQLHWND in_windowHandle, SQLUSMALLINT in_completion);

    // Browse-connect: adds the application's new pairs when they answer what was asked.
    bool AddAdditionalSettings(const Support::quarn_wstring& in_connectionString);
    void RemoveUidPwdSettings();
    void RemoveExceptDSNOrDriver();

    bool IsSettingClear() const { return m_isSettingClear; }
    bool IsRequiredUnknownSettingsEmpty() const { return m_requiredSettings.empty(); }

    // "{[KEY] [KEY]}" of the required settings; there must be some.
    Support::quarn_wstring GetMissingRequiredSettingsAsString() const;

    // The same over the required credentials; empty when none is missing.
    Support::quarn_wstring GetMissingCredentialsAsString() const;

    // Writes the browse result string (settings still missing; answers false) or the output
    // connection string (answers true) into the application's buffer, in characters; the output
    // connection string also into *out_completed when given.
    bool GetResultConnectionString(bool& out_isTruncated, SQLWCHAR* out_buffer,
                                   SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length,
                                   Support::quarn_wstring* out_completed = nullptr);

    // The output connection string; throws "GenErr" while settings are missing.
    Support::quarn_wstring GetResultConnectionString();

    // What the DSI connection receives; lives as long as these settings.
    DSI::ConnectionSettingsRequest& GetConnectionSettingRequest();

    const Support::DSIConnSettingRequestMap& GetMasterSettings() const { return m_masterSettings; }
    const Support::DSIConnSettingRequestMap& GetUserInputSettings() const
    {
        return m_userInputSettings;
    }
    const Support::DSIConnSettingRequestMap& GetODBCSectionSettings() const
    {
        return m_odbcSectionSettings;
    }

private:
    typedef std::map<Support::quarn_wstring, Support::ConnectionSetting,
                     Support::quarn_wstring::CaseInsensitiveComparator>
        SettingMap;

    explicit ConnectionSettings(Connection& in_connection);

    void LoadSettings(const Support::quarn_wstring& in_connectionString);
    void InitializeFromDSN(const Support::quarn_wstring& in_dsn);
    // A section that is not required is left out when there is no installer library.
    void LoadFromOdbcIni(const Support::quarn_wstring& in_section,
                         Support::DSIConnSettingRequestMap& io_settings, bool in_isRequired = true);
    void MergeMapContents(const Support::DSIConnSettingRequestMap& in_settings);
    void MergeRequest(const ODBCConnectionSettingsRequest& in_request);
    void MergeResponse(const Support::DSIConnSettingResponseMap& in_response);
    bool CompareRequestResponseMaps(const Support::DSIConnSettingRequestMap& in_request,
                                    const Support::DSIConnSettingResponseMap& in_response,
                                    Support::quarn_wstring& out_list);
    bool CheckRequestCSMap(Support::DSIConnSettingRequestMap& io_newSettings);
    Support::quarn_wstring BuildOutput();
    ODBCConnectionSettingsRequest& MakeRequest();

    // The value as it may be written to the log: secrets masked.
    std::string Loggable(const Support::quarn_wstring& in_key,
                         const Support::quarn_wstring& in_value) const;
    void Log(bool in_isError, const char* in_function, const char* in_format, ...) const
        __attribute__((format(printf, 4, 5)));
    // Whether Log would write an entry of this kind anywhere.
    bool IsLogging(bool in_isError) const;
    // One line "<in_what>: "<key>" = "<value>"" for each master setting.
    void LogMaster(const char* in_function, const char* in_what) const;

    Connection& m_connection;
    Support::DSIConnSettingRequestMap m_masterSettings;
    SettingMap m_requiredSettings;
    SettingMap m_optionalSettings;
    Support::DSIConnSettingRequestMap m_userInputSettings;
    Support::DSIConnSettingRequestMap m_odbcSectionSettings;
    bool m_isSettingClear;
    bool m_isDriverFirst;

    // The last request handed out.
    Support::AutoPtr<ODBCConnectionSettingsRequest> m_request;
};

}
}

#endif
