// The Raziv driver's connection: reads the driver's connection keys into its settings,
// connects through the client adapter and reports the server's capabilities as connection
// properties.
#ifndef QUARN_DSII_DRCONNECTION_H
#define QUARN_DSII_DRCONNECTION_H

#include "DSI/DSIConnPropertyDefaults.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSCommonConnection.h"
#include "DriverSupport/DSLogger.h"

#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quarn {
namespace Orvan {

class DRSqlConverterFactory;
class OrvanClient;

class DRConnection : public DriverSupport::DSCommonConnection {
public:
    // in_environment is not owned and must outlive the connection.
    explicit DRConnection(DSI::IEnvironment* in_environment);
    ~DRConnection() override;

    // Raziv's protocol has no transaction messages: these do nothing, and transaction support
    // is reported only when the application asked for it to be simulated.
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;

    // A new DRStatement over the settings and the adapter of this moment, owned by the caller.
    Support::AutoPtr<DSI::IStatement> CreateStatement() override;

    // Closes the Raziv connection; settings, properties and log stay.
    void Disconnect() override;

    // The connection's own log, made on first use with a process-wide number.
    Support::ILogger* GetLog() override;

    // No dialog: a prompt ends without connecting.
    using DSCommonConnection::PromptDialog;
    bool PromptDialog(Support::DSIConnSettingResponseMap& in_required,
                      Support::DSIConnSettingRequestMap& io_settings, void* in_parentWindow,
                      DSI::PromptType in_promptType) override;

    // Rewrites ODBC escapes in queries and removes catalog qualifiers, each when asked.
    void ToNativeSQL(const Support::quarn_wstring& in_sql,
                     Support::quarn_wstring& out_sql) override;

    // The DOUBLE-to-text converters when "UseCustomSqlToCConverter" is on, else the standard
    // factory.
    Support::SqlConverterFactory* GetSqlConverterFactory() override;

    // The settings statements and the adapter read; stable between connects and resets.
    const Settings& GetSettings() const { return m_settings; }

    // Whether the Raziv connection is open.
    bool IsConnected() const { return nullptr != m_orvanClient; }

    // The adapter of the open Raziv connection, lent; null when not connected.
    OrvanClient* GetOrvanClient() const { return m_orvanClient.get(); }

    // As DSCommonConnection's; a current catalog the application sets is also kept for the
    // connects that follow, where it acts as the Catalog key would and wins over that key.
    // DSI_CONN_CONNECTION_DEAD set to anything but 0 marks the connection lost.
    void SetProperty(DSI::DSIConnPropertyKey in_key, Support::AttributeData* in_value) override;

    // As DSCommonConnection's; DSI_CONN_CONNECTION_DEAD reads 1 once a call found the connection
    // lost or the client saw its link closed or reset, with no request needed, and 0 again
    // after a disconnect or a connect. Reading it takes no lock.
    const Support::AttributeData* GetProperty(DSI::DSIConnPropertyKey in_key) override;

    // The client's kept cause while connected; empty otherwise.
    Support::quarn_wstring GetLostConnectionCause() override;

    // Whether the connection is lost, as DSI_CONN_CONNECTION_DEAD reads it.
    bool IsDead() const;

    // A connection time-out, a packet size and a transaction isolation the driver cannot give
    // are not taken: the value it keeps replaces them, with a warning, rather than one that
    // would read back as set and do nothing.
    bool IsValueSupported(DSI::DSIConnPropertyKey in_key,
                          const Support::AttributeData& in_value) override;
    Support::AttributeData* GetNewSimilarValue(DSI::DSIConnPropertyKey in_key,
                                               Support::AttributeData& in_value) override;

    // Every key HandleConnect and the settings check read, after DSCommonConnection's.
    const std::vector<Support::quarn_wstring>& GetSettingKeys() const override;

    // SSL and EnableTLS, TrustedCerts and CertFilePath, and Server with Host for a direct
    // connection, with ZKQuorum for a ZooKeeper one.
    std::vector<std::vector<Support::quarn_wstring>>
    GetSettingKeyAliases(const DriverSupport::DSSettingsMap& in_settings) const override;

protected:
    DriverSupport::DSLogger* GetDSLogger() override;
    void HandleConnect(const DriverSupport::DSSettingsMap& in_settings) override;
    void HandleDoReset() override;
    void HandleUpdateConnectionSettings(const DriverSupport::DSSettingsMap& in_settings,
                                        Support::DSIConnSettingResponseMap& io_response) override;

private:
    // The settings of a connect that has read no key yet, with what this build supports.
    static Settings DefaultSettings();
    void RetrieveAuthenticationSettings(const DriverSupport::DSSettingsMap& in_settings);
    void RetrieveTLSSettings(const DriverSupport::DSSettingsMap& in_settings);
    // TLSProtocol, UseExactTLSProtocolVersion and Min_TLS; refuses a value or a pair that
    // cannot be read as written.
    void RetrieveTLSVersionSettings(const DriverSupport::DSSettingsMap& in_settings);
    // Refuses two names of one setting (GetSettingKeyAliases) given different values.
    void RefuseDisagreeingNames(const DriverSupport::DSSettingsMap& in_settings) const;
    // Throws the connect's failure for an error number that says the process lacked
    // descriptors, threads (08001) or memory (HY001); returns for any other.
    static void ThrowIfShortOfResources(int in_errno, bool in_isErrno, const char* in_what);
    // Removes an invalid StringColumnLength from io_properties.
    void ReadAdvancedProperties(DriverSupport::DSSettingsMap& io_properties,
                                bool& out_validStringColumnLength);
    // LogLevel and LogPath of the connection, for the client's log.
    void ReadClientLogSettings(const DriverSupport::DSSettingsMap& in_settings);
    void ApplyServerDependentSettings(const DriverSupport::DSSettingsMap& in_properties,
                                      bool in_validStringColumnLength);
    void VerifyConnectionType(const DriverSupport::DSSettingsMap& in_settings,
                              Support::DSIConnSettingResponseMap& io_response);
    void VerifyAuthenticationTypes(const DriverSupport::DSSettingsMap& in_settings,
                                   Support::DSIConnSettingResponseMap& io_response);
    static bool IsSPNConfigRequired(const DriverSupport::DSSettingsMap& in_settings);

    // Connection properties: fixed ones, those known from the settings and those the server
    // reports. The fixed ones are shared by the connections through FixedValues.
    static DSI::DSIConnPropertyDefaults::Slot& FixedValues();
    void SetConnectionPropertyValues();
    void SetConnectionPropertyValues_datetime_support();
    void SetConnectedPropertyValues();
    void SetConnectionPropertyValuesFromServer();
    // SetConnectionPropertyValuesFromServer, and ApplyServerDependentSettings when
    // in_properties is given, keeping the values they replace.
    void TakeServerValues(const DriverSupport::DSSettingsMap* in_properties,
                          bool in_validStringColumnLength);
    void SetServerMetadataProperties();
    bool IsReplacedByServer(DSI::DSIConnPropertyKey in_key) const;
    void KeepValueBeforeServer(DSI::DSIConnPropertyKey in_key);
    void RestoreValuesBeforeServer();
    void SetTransactionPropertyValues();

    void SetU16(DSI::DSIConnPropertyKey in_key, std::uint16_t in_value);
    void SetI16(DSI::DSIConnPropertyKey in_key, std::int16_t in_value);
    void SetU32(DSI::DSIConnPropertyKey in_key, std::uint32_t in_value);
    void SetText(DSI::DSIConnPropertyKey in_key, const Support::quarn_wstring& in_value);

    std::unique_ptr<DriverSupport::DSLogger> m_log;
    Settings m_connectSettings;
    Settings m_settings;
    std::unique_ptr<OrvanClient> m_orvanClient;
    std::unique_ptr<DRSqlConverterFactory> m_sqlConverterFactory;
    // The application's SQL_ATTR_CURRENT_CATALOG (UTF-8), kept until a reset; none when it
    // set none.
    std::optional<std::string> m_applicationCatalog;
    // "EnableSimulatedTransactions" of the last connect, kept for resets.
    bool m_simulatedTransactions = false;
    // The keys a session's server replaces (SetConnectionPropertyValuesFromServer and
    // ApplyServerDependentSettings), put back at each connect to what they held before the first
    // replacement of each: a handle connected again to another server answers as a new handle,
    // not with the earlier server's values. A key that held its default has only its bit; a
    // value of the connection's own is kept in m_ownValuesBeforeServer.
    std::bitset<DSI::DSIConnPropertyDefaults::KEY_COUNT> m_replacedByServer;
    std::vector<std::pair<DSI::DSIConnPropertyKey, std::unique_ptr<Support::AttributeData>>>
        m_ownValuesBeforeServer;
    // While true, SetProperty keeps what a key held before the server first replaced it.
    bool m_isTakingServerValues = false;
    // Set by a call that found the connection lost; a disconnect and a connect clear it.
    std::atomic<bool> m_isMarkedDead{false};
    // The two values DSI_CONN_CONNECTION_DEAD lends, 0 and 1, made once and never replaced: a
    // statement thread that marks the connection dead frees nothing another thread reads.
    std::unique_ptr<Support::AttributeData> m_deadValues[2];
};

}
}

#endif
