// The connection base of a driver built on the driver-support layer. It reads the identifier
// length limits and "IgnoreTransactions" that every such driver understands, reports them as
// optional settings, blurs password keys in logs, and frames connecting, resetting and updating
// settings around the driver's own hooks.
#ifndef QUARN_DRIVERSUPPORT_DSCOMMONCONNECTION_H
#define QUARN_DRIVERSUPPORT_DSCOMMONCONNECTION_H

#include "DSI/DSIConnection.h"
#include "DriverSupport/DSConnectionSettingProperties.h"
#include "DriverSupport/DSSettingsMap.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"

#include <cstddef>

namespace Quarn {
namespace DriverSupport {

class DSLogger;

class DSCommonConnection : public DSI::DSIConnection {
public:
    using DSIConnection::Connect;
    using DSIConnection::UpdateConnectionSettings;

    // in_environment as for DSIConnection.
    explicit DSCommonConnection(DSI::IEnvironment* in_environment);
    ~DSCommonConnection() override;

    // Do nothing while transactions are ignored; otherwise as DSIConnection.
    void BeginTransaction() override;
    void Commit() override;

    // Starts from the defaults (no limit or setting of an earlier connect holds), updates the
    // log's configuration, reads the five settings, lets the driver connect, then applies the
    // limits, so that a limit given by the application wins over the driver's own.
    void Connect(const DSI::ConnectionSettingsRequest& in_request) override;

    // The password keys, ignoring case, then whatever DSIConnection calls sensitive.
    bool IsSensitiveAttribute(const Support::quarn_wstring& in_name) override;

    // The five settings and the log's keys; a driver adds its own.
    const std::vector<Support::quarn_wstring>& GetSettingKeys() const override;

    void Rollback() override;

    // Reports the five settings as optional ones (accepting an empty value) when absent, then
    // lets the driver add its own.
    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& in_request,
                                  Support::DSIConnSettingResponseMap& out_settings) override;

    // The value of "IgnoreTransactions" read by Connect; false before.
    virtual bool IsTransactionIgnored();

protected:
    // The driver's part first, then the limits again over the restored defaults.
    void DoReset() override;

    // How the five settings are resolved, owned by the caller: connection settings only, unless
    // the identity file switches driver-wide configuration on.
    virtual Support::AutoPtr<DSConnectionSettingProperties>
    GetConnectionSettingProperties(const DSSettingsMap& in_settings);

    // The log whose configuration follows the connection settings; null: the log stays as made.
    virtual DSLogger* GetDSLogger();

    virtual void HandleConnect(const DSSettingsMap& in_settings) = 0;
    virtual void HandleDoReset() = 0;
    virtual void
    HandleUpdateConnectionSettings(const DSSettingsMap& in_settings,
                                   Support::DSIConnSettingResponseMap& io_response) = 0;

    // Each reads one setting; a value that is not a limit is logged and ignored, never thrown.
    virtual void ReadIgnoreTransactions(const DSSettingsMap& in_settings,
                                        const DSConnectionSettingProperties& in_properties);
    virtual void ReadMaxCatalogNameLen(const DSSettingsMap& in_settings,
                                       const DSConnectionSettingProperties& in_properties);
    virtual void ReadMaxColumnNameLen(const DSSettingsMap& in_settings,
                                      const DSConnectionSettingProperties& in_properties);
    virtual void ReadMaxSchemaNameLen(const DSSettingsMap& in_settings,
                                      const DSConnectionSettingProperties& in_properties);
    virtual void ReadMaxTableNameLen(const DSSettingsMap& in_settings,
                                     const DSConnectionSettingProperties& in_properties);

    // Stores each limit that was read as its connection property.
    virtual void SetIdentiferMaxNameLenProperies();

    virtual void VerifyIgnoreTransactions(const DSSettingsMap& in_settings,
                                          Support::DSIConnSettingResponseMap& io_response);
    virtual void VerifyMaxCatalogNameLen(const DSSettingsMap& in_settings,
                                         Support::DSIConnSettingResponseMap& io_response);
    virtual void VerifyMaxColumnNameLen(const DSSettingsMap& in_settings,
                                        Support::DSIConnSettingResponseMap& io_response);
    virtual void VerifyMaxSchemaNameLen(const DSSettingsMap& in_settings,
                                        Support::DSIConnSettingResponseMap& io_response);
    virtual void VerifyMaxTableNameLen(const DSSettingsMap& in_settings,
                                       Support::DSIConnSettingResponseMap& io_response);

private:
    DSCommonConnection(const DSCommonConnection&) = delete;
    DSCommonConnection& operator=(const DSCommonConnection&) = delete;

    // Reads one limit into io_member: a whole number from 0 to 65535, else refused.
    void ReadMaxNameLen(const char* in_key, const DSSettingsMap& in_settings,
                        const DSConnectionSettingProperties& in_properties,
                        Support::quarn_wstring& io_member);

    // Clears the five settings and restores the name length properties as the connection was
    // made.
    void ForgetEarlierConnect();

    // Refuses a LogFileCount or LogFileSize that the log would replace by its default.
    static void ReadNumberSettings(const DSSettingsMap& in_settings);

    // Posts a warning for a LogLevel that names no level; the connection goes on.
    void WarnOfUnknownLogLevel(const DSSettingsMap& in_settings);

    // The accepted texts; NULL while no valid value was read.
    Support::quarn_wstring m_maxCatalogNameLen;
    Support::quarn_wstring m_maxSchemaNameLen;
    Support::quarn_wstring m_maxTableNameLen;
    Support::quarn_wstring m_maxColumnNameLen;
    bool m_ignoreTransactions;
    // The catalog, schema, table and column name length properties before any connect.
    static constexpr std::size_t NAME_LIMIT_COUNT = 4;
    Support::AutoPtr<Support::AttributeData> m_defaultNameLimits[NAME_LIMIT_COUNT];
};

}
}

#endif
