// The common DSI connection: its properties with their defaults, its settings and the
// per-connection typed-data objects. A driver layer derives from it and supplies statements,
// disconnecting and its own reset.
#ifndef QUARN_DSI_DSICONNECTION_H
#define QUARN_DSI_DSICONNECTION_H

#include "DSI/DSIConnPropertyStore.h"
#include "DSI/IConnection.h"
#include "DSI/IMetadataFilterFactory.h"
#include "DSI/ISqlToCBulkConverterFactory.h"
#include "Support/CriticalSection.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <string>
#include <vector>

namespace Quarn {
namespace DSI {

class DSIConnection : public IConnection {
public:
    using IConnection::Connect;
    using IConnection::PromptDialog;
    using IConnection::UpdateConnectionSettings;

    // in_environment is not owned, must not be null and must outlive the connection. With
    // in_setDefaults false the derived class stores every property itself; otherwise the
    // connection answers defaults shared with every connection that answers the same.
    DSIConnection(IEnvironment* in_environment, bool in_setDefaults = true);
    ~DSIConnection() override;

    Support::SharedPtr<Support::IMessageSource> GetMessageSource() override;
    Support::IWarningListener* GetWarningListener() override { return m_warningListener; }
    void RegisterWarningListener(Support::IWarningListener* in_listener) override
    {
        m_warningListener = in_listener;
    }

    // Not supported: throw DSIException ("FuncNotSupported").
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;

    void ClonePropertyMap(std::map<DSIConnPropertyKey, Support::AttributeData*>& out_map) override;

    // No custom properties: these throw DSIException ("CustomPropNotFound"); the setter frees
    // the value first.
    Support::AttributeData* GetCustomProperty(std::int32_t in_key) override;
    Support::AttributeType GetCustomPropertyType(std::int32_t in_key) override;
    void SetCustomProperty(std::int32_t in_key, Support::AttributeData* in_value) override;
    bool IsCustomProperty(std::int32_t) override { return false; }

    // The "DSN" setting of the latest connect, empty without one; lent until the next call.
    const Support::quarn_wstring& GetDataSourceName() override;

    // The locale setting, else the configured driver locale; fixed until the next Reset.
    const std::string& GetLocale() override;

    // The parent driver's log.
    Support::ILogger* GetLog() override;

    // Made on first use; throws DSIException ("GenErr1") while none can be made.
    IMetadataFilterFactory* GetMetadataFilterFactory() override;

    IEnvironment* GetParentEnvironment() override { return m_environment; }

    // Both take the connection's lock: statement threads read and set properties too. A key
    // not stored throws DSIException ("DSIConnPropNotFound"). SetProperty takes ownership of
    // in_value and checks a new current catalog through IsValidCatalog (not while resetting).
    const Support::AttributeData* GetProperty(DSIConnPropertyKey in_key) override;
    void SetProperty(DSIConnPropertyKey in_key, Support::AttributeData* in_value) override;

    // Made on first use under the connection's lock; null while none can be made.
    ISqlToCBulkConverterFactory* GetSqlToCBulkConverterFactory() override;

    Support::SqlConverterFactory* GetSqlConverterFactory() override
    {
        return m_converterFactory.Get();
    }
    Support::SqlDataFactory* GetSqlDataFactory() override { return m_dataFactory.Get(); }
    Support::SqlDataTypeUtilities* GetSqlDataTypeUtilities() override
    {
        return m_sqlTypeUtilities.Get();
    }
    Support::SqlTypeMetadataFactory* GetSqlTypeMetadataFactory() override
    {
        return m_sqlTypeMetadataFactory.Get();
    }
    Support::SqlCDataTypeUtilities* GetSqlCDataTypeUtilities() override
    {
        return m_cTypeUtilities.Get();
    }

    // Its SQL_C_CHAR encoding is DSI_CONN_APP_CHAR_ENCODING, applied whenever the property is
    // set (the defaults, a connect, Reset) and never by this call: statements read the factory
    // without the connection's lock, and a binding made before the first conversion must
    // already see the connection's encoding. A driver sets the property while no statement
    // exists.
    Support::SqlCTypeMetadataFactory* GetSqlCTypeMetadataFactory() override
    {
        return m_cTypeMetadataFactory.Get();
    }

    Support::TypeConversionInfo* GetTypeConversionInfo() override
    {
        return m_typeConversionInfo.Get();
    }
    Support::SqlCDataPool* GetSqlCDataPool() override { return m_cDataPool.Get(); }

    // True for "UID" and "PWD", ignoring case.
    bool IsSensitiveAttribute(const Support::quarn_wstring& in_name) override;

    void RegisterTransactionStateListener(ITransactionStateListener* in_listener) override
    {
        m_transactionStateListener = in_listener;
    }

    // Restores every default property and lets the derived class reset itself. Not reentrant.
    void Reset() override;

    // Copies the text unchanged.
    void ToNativeSQL(const Support::quarn_wstring& in_sql,
                     Support::quarn_wstring& out_sql) override;

    void OnCancel() override {}
    void ClearCancel() override {}

    std::map<std::uint32_t, ConnectionSettingInfo>& GetConnectionSettingInfo() override
    {
        return m_settingInfo;
    }

    void SetAppDialogInfo(bool in_isDialogAllowed, void* in_parentWindow) override
    {
        m_isDialogAllowed = in_isDialogAllowed;
        m_parentWindow = in_parentWindow;
    }

    // The defaults of every property but DSI_CONN_ALL.
    void SetDefaultPropertyValues();

    void ClearPropertyValues();

    void SetLocaleIfNeeded(const Support::DSIConnSettingRequestMap& in_settings);

    // The database wide-character encoding's name, "_" and the default collation's name.
    void FindDefaultCollationSeq(Support::quarn_wstring& out_collation);

    static bool GetOptionalSetting(const Support::quarn_wstring& in_name,
                                   const Support::DSIConnSettingRequestMap& in_settings,
                                   const Support::Variant** out_value);

    // Throws DSIException ("DSIReqSettingNotFound") when the setting is absent.
    static const Support::Variant&
    GetRequiredSetting(const Support::quarn_wstring& in_name,
                       const Support::DSIConnSettingRequestMap& in_settings);

    // True when the setting is present (and not empty unless empty is allowed); otherwise
    // records the setting as still needed in io_response and answers false.
    static bool VerifyOptionalSetting(const Support::quarn_wstring& in_name,
                                      const Support::DSIConnSettingRequestMap& in_settings,
                                      Support::DSIConnSettingResponseMap& io_response,
                                      bool in_allowEmpty = false);
    static bool VerifyRequiredSetting(const Support::quarn_wstring& in_name,
                                      const Support::DSIConnSettingRequestMap& in_settings,
                                      Support::DSIConnSettingResponseMap& io_response,
                                      bool in_allowEmpty = false);

protected:
    // A new filter factory for this connection, owned by the caller; null while the metadata
    // filters are not available.
    virtual Support::AutoPtr<IMetadataFilterFactory> CreateMetadataFilterFactory();

    virtual void DoReset() = 0;

    virtual bool IsValidCatalog(const Support::quarn_wstring&) { return true; }

    // Runs in_set, which only sets a driver's fixed values, the same for each of its
    // connections, on the first connection over these defaults: the values it sets become
    // defaults that io_slot keeps, and each later connection over the same defaults takes them
    // instead of running in_set. For a driver's constructor.
    template <typename TSet>
    void ShareFixedValues(DSIConnPropertyDefaults::Slot& io_slot, TSet&& in_set)
    {
        const bool mayShare = MayShareFixedValues();
        if (mayShare && AdoptFixedValues(io_slot))
            return;
        in_set();
        if (mayShare)
            KeepFixedValues(io_slot);
    }

    // Whether the key answers its default, not a value set on this connection.
    bool HoldsDefaultProperty(DSIConnPropertyKey in_key);

    // The key answers its default again, as after SetProperty with that value.
    void RestoreDefaultProperty(DSIConnPropertyKey in_key);

    bool IsDialogAllowed() const { return m_isDialogAllowed; }
    void* GetParentWindowHandle() const { return m_parentWindow; }

    Support::DSIConnSettingRequestMap m_connectionSettings;

private:
    DSIConnection(const DSIConnection&) = delete;
    DSIConnection& operator=(const DSIConnection&) = delete;

    // Null until the bulk converters are available.
    Support::AutoPtr<ISqlToCBulkConverterFactory> CreateSqlToCBulkConverterFactory();

    // Gives the C type factory the stored DSI_CONN_APP_CHAR_ENCODING; the caller holds m_lock.
    void ApplyCCharEncoding();

    // The defaults the last connection made for the same driver values and encodings, else
    // those SetDefaultPropertyValues stores, kept for the next.
    void UseCommonDefaults();

    bool MayShareFixedValues();
    bool AdoptFixedValues(DSIConnPropertyDefaults::Slot& io_slot);
    void KeepFixedValues(DSIConnPropertyDefaults::Slot& io_slot);

    DSIConnPropertyStore m_properties;
    IEnvironment* m_environment;
    ITransactionStateListener* m_transactionStateListener;
    std::string m_locale;
    bool m_isLocaleResolved;
    std::map<std::uint32_t, ConnectionSettingInfo> m_settingInfo;
    Support::AutoPtr<ISqlToCBulkConverterFactory> m_bulkConverterFactory;
    bool m_isDialogAllowed;
    void* m_parentWindow;
    Support::IWarningListener* m_warningListener;
    Support::quarn_wstring m_dataSourceName;
    Support::CriticalSection m_lock;
    Support::AutoPtr<Support::SqlConverterFactory> m_converterFactory;
    Support::AutoPtr<Support::SqlDataFactory> m_dataFactory;
    Support::AutoPtr<Support::SqlDataTypeUtilities> m_sqlTypeUtilities;
    Support::AutoPtr<Support::SqlTypeMetadataFactory> m_sqlTypeMetadataFactory;
    Support::AutoPtr<Support::SqlCDataTypeUtilities> m_cTypeUtilities;
    Support::AutoPtr<Support::SqlCTypeMetadataFactory> m_cTypeMetadataFactory;
    Support::AutoPtr<Support::SqlCDataPool> m_cDataPool;
    Support::AutoPtr<Support::TypeConversionInfo> m_typeConversionInfo;
    Support::AutoPtr<IMetadataFilterFactory> m_metadataFilterFactory;
    bool m_isBeingReset;
};

}
}

#endif
