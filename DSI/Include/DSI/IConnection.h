// One ODBC connection as the ODBC layer sees it: its properties, its settings and connecting,
// and the per-connection typed-data objects that its statements use.
#ifndef QUARN_DSI_ICONNECTION_H
#define QUARN_DSI_ICONNECTION_H

#include "DSI/ConnectionSettingsRequest.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/IStatement.h"
#include "DSI/IWarningSource.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/ConnectionSetting.h"
#include "Support/ILogger.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Quarn {
namespace Support {
class SqlCDataPool;
class SqlCDataTypeUtilities;
class SqlCTypeMetadataFactory;
class SqlConverterFactory;
class SqlDataFactory;
class SqlDataTypeUtilities;
class SqlTypeMetadataFactory;
class TypeConversionInfo;
}

namespace DSI {

class IEnvironment;
class IMetadataFilterFactory;
class ISqlToCBulkConverterFactory;
class IStatement;
class ITransactionStateListener;

// Which connection-string key carries a connection-wide behaviour.
enum DefaultConnStrBehaviour : std::int32_t
{
    DSI_CONNSTR_LOCALE = 0,
    DSI_CONNSTR_QUERY_TIMEOUT = 1
};

typedef std::map<DefaultConnStrBehaviour, Support::quarn_wstring> DefaultConnStrBehaviourMap;

enum PromptType : std::int32_t
{
    PROMPT_NONE = 0,
    PROMPT_COMPLETE = 1,
    PROMPT_REQUIRED = 2,
    PROMPT_ALWAYS = 3
};

// What the application may ask of a connection setting through the connection.
struct ConnectionSettingInfo {
    Support::quarn_wstring m_name;
    std::int32_t m_type = 0;
};

class IConnection : public IWarningSource {
public:
    // The key names of the user and password settings, made on first use.
    static const Support::quarn_wstring& UID_KEY();
    static const Support::quarn_wstring& PWD_KEY();

    // Entry 0 names the key of the connection's locale ("LOCALE"); no entry 1.
    virtual const DefaultConnStrBehaviourMap& GetDefaultConnStrBehaviour();

    // The setting keys this connection reads, so that a data source's entries of these names
    // are read whenever it connects; none by default. The same list at every call, made once.
    virtual const std::vector<Support::quarn_wstring>& GetSettingKeys() const;

    // Groups of key names that each name one setting, for a connection whose settings are
    // in_settings (which names go together may depend on them): a connection string that gives a
    // setting by any of its names replaces every name of it in the data source's entries. None
    // by default.
    virtual std::vector<std::vector<Support::quarn_wstring>>
    GetSettingKeyAliases(const Support::DSIConnSettingRequestMap& in_settings) const;

    virtual void BeginTransaction() = 0;

    // Empties out_map (freeing its values) and fills it with copies of every property.
    virtual void
    ClonePropertyMap(std::map<DSIConnPropertyKey, Support::AttributeData*>& out_map) = 0;

    virtual void Commit() = 0;

    // Throws DSIException: a driver implements one of the two forms.
    virtual void Connect(const Support::DSIConnSettingRequestMap& in_settings);

    // Calls the map form with the request's settings.
    virtual void Connect(const ConnectionSettingsRequest& in_request);

    // A new statement owned by the caller.
    virtual Support::AutoPtr<IStatement> CreateStatement() = 0;

    virtual void Disconnect() = 0;

    virtual Support::AttributeData* GetCustomProperty(std::int32_t in_key) = 0;
    virtual Support::AttributeType GetCustomPropertyType(std::int32_t in_key) = 0;

    virtual const Support::quarn_wstring& GetDataSourceName() = 0;

    virtual const std::string& GetLocale() = 0;

    virtual Support::ILogger* GetLog() = 0;

    // Owned by the connection.
    virtual IMetadataFilterFactory* GetMetadataFilterFactory() = 0;

    // A substitute for a value the connection cannot take, owned by the caller; null: none.
    virtual Support::AttributeData* GetNewSimilarValue(DSIConnPropertyKey in_key,
                                                       Support::AttributeData& in_value);

    virtual IEnvironment* GetParentEnvironment() = 0;

    // Why the connection was lost, as the driver kept it, for the calls that a dead connection
    // refuses; empty when it kept nothing (the default).
    virtual Support::quarn_wstring GetLostConnectionCause();

    // Lends the property's value.
    virtual const Support::AttributeData* GetProperty(DSIConnPropertyKey in_key) = 0;

    // Owned by the connection; null while none is available.
    virtual ISqlToCBulkConverterFactory* GetSqlToCBulkConverterFactory() = 0;

    virtual Support::SqlConverterFactory* GetSqlConverterFactory() = 0;
    virtual Support::SqlDataFactory* GetSqlDataFactory() = 0;
    virtual Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() = 0;
    virtual Support::SqlTypeMetadataFactory* GetSqlTypeMetadataFactory() = 0;
    virtual Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() = 0;
    virtual Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() = 0;
    virtual Support::TypeConversionInfo* GetTypeConversionInfo() = 0;
    virtual Support::SqlCDataPool* GetSqlCDataPool() = 0;

    virtual bool IsCustomProperty(std::int32_t in_key) = 0;

    virtual bool IsSensitiveAttribute(const Support::quarn_wstring& in_name) = 0;

    // True for "UID" and "PWD", ignoring case.
    virtual bool IsCredentialAttribute(const Support::quarn_wstring& in_name) const;

    // Access mode and autocommit take only 0 and 1; every other key takes any value.
    virtual bool IsValueSupported(DSIConnPropertyKey in_key,
                                  const Support::AttributeData& in_value);

    virtual bool CanPrompt(const ConnectionSettingsRequest& in_request);

    // Throws DSIException: no dialog by default.
    virtual bool PromptDialog(Support::DSIConnSettingResponseMap& in_required,
                              Support::DSIConnSettingRequestMap& io_settings, void* in_parentWindow,
                              PromptType in_promptType);

    // Runs the map form over a copy of the request's settings and, when it answers true,
    // writes every setting of the copy back into the request.
    virtual bool PromptDialog(Support::DSIConnSettingResponseMap& in_required,
                              ConnectionSettingsRequest& io_request, void* in_parentWindow,
                              PromptType in_promptType);

    virtual void RegisterTransactionStateListener(ITransactionStateListener* in_listener) = 0;

    virtual void Reset() = 0;

    virtual void Rollback() = 0;

    // Takes ownership of in_value.
    virtual void SetCustomProperty(std::int32_t in_key, Support::AttributeData* in_value) = 0;

    // Takes ownership of in_value.
    virtual void SetProperty(DSIConnPropertyKey in_key, Support::AttributeData* in_value) = 0;

    virtual void ToNativeSQL(const Support::quarn_wstring& in_sql,
                             Support::quarn_wstring& out_sql) = 0;

    // Throws DSIException: a driver implements one of the two forms.
    virtual void UpdateConnectionSettings(const Support::DSIConnSettingRequestMap& in_settings,
                                          Support::DSIConnSettingResponseMap& out_settings);

    // Calls the map form with the request's settings.
    virtual void UpdateConnectionSettings(const ConnectionSettingsRequest& in_request,
                                          Support::DSIConnSettingResponseMap& out_settings);

    // Does nothing.
    virtual void UpdateResultConnectionString(Support::DSIConnSettingRequestMap& io_settings);

    virtual void OnCancel() = 0;
    virtual void ClearCancel() = 0;

    virtual std::map<std::uint32_t, ConnectionSettingInfo>& GetConnectionSettingInfo() = 0;

    virtual void SetAppDialogInfo(bool in_isDialogAllowed, void* in_parentWindow) = 0;
};

}
}

#endif
