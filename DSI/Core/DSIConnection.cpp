/*
 * Implements the common part of a connection: its properties, the type factories its statements
 * use, its locale and the checks on connect settings. The constructor loads default properties,
 * then makes the factories and links them to each other. Property calls go through m_properties
 * under m_lock, and a change of the application character encoding is passed on to the C type
 * metadata factory. Tables of property values can be shared between connections through a slot, by
 * KeepFixedValues on one and AdoptFixedValues on another. Reset brings the defaults back before
 * DoReset runs.
 */
#include "DSI/DSIConnection.h"

#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDefaultMetadataFilterFactory.h"
#include "DSI/DSIExceptionUtilities.h"
#include "DSI/DSISqlToCBulkConverterFactory.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/UtilityFactory.h"
#include "Support/AsciiWString.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

using Support::AttributeData;
using Support::CriticalSectionGuard;
using Support::quarn_wstring;

namespace {

// The one allowed value reported for a setting that is still needed: any value will do.
const std::vector<Support::Variant>& RequiredIndicator()
{
    static const Support::NeverDestroyed<std::vector<Support::Variant>> s_indicator(
        Support::MADE_BY, [] {
            return std::vector<Support::Variant>{Support::Variant(Support::MakeAsciiWString("?"))};
        });
    return s_indicator.Get();
}

// Answers whether the setting is present and, unless in_allowEmpty, not empty. If not, it adds a
// request for it to io_response: an empty "PWD" with in_allowEmpty false returns false and leaves
// an entry "PWD" whose allowed value is "?".
bool VerifySetting(const quarn_wstring& in_name,
                   const Support::DSIConnSettingRequestMap& in_settings,
                   Support::DSIConnSettingResponseMap& io_response,
                   Support::ConnectionSettingStatus in_status, bool in_allowEmpty)
{
    const auto found = in_settings.find(in_name);
    if ((in_settings.end() != found) && (in_allowEmpty || !found->second.GetStringValue().empty()))
    {
        return true;
    }

    Support::AutoPtr<Support::ConnectionSetting> setting(new Support::ConnectionSetting(in_status));
    setting->SetLabel(in_name);
    setting->SetAllowEmpty(in_allowEmpty);
    for (const Support::Variant& value : RequiredIndicator())
    {
        setting->InsertValue(value);
    }
    // The response map owns its settings, so an earlier entry for this name is freed first; a new
    // slot starts as null.
    Support::ConnectionSetting*& slot = io_response[in_name];
    delete slot;
    slot = setting.Detach();
    return false;
}

}

DSIConnection::DSIConnection(IEnvironment* in_environment, bool in_setDefaults)
    : m_environment(in_environment),
      m_transactionStateListener(nullptr),
      m_locale(Support::QuarnSettingReader::GetDriverLocale()),
      m_isLocaleResolved(false),
      m_isDialogAllowed(false),
      m_parentWindow(nullptr),
      m_warningListener(nullptr),
      m_isBeingReset(false)
{
    QUARN_ASSERT(m_environment);

    if (in_setDefaults)
    {
        UseCommonDefaults();
    }

    Support::AutoPtr<Support::UtilityFactory> factory(
        m_environment->GetParentDriver()->CreateUtilityFactory());
    factory->AssociateConnection(*this);

    m_converterFactory = factory->CreateSqlConverterFactory();
    m_dataFactory = factory->CreateSqlDataFactory();
    m_sqlTypeUtilities = factory->CreateSqlDataTypeUtilities();
    m_sqlTypeMetadataFactory = factory->CreateSqlTypeMetadataFactory();
    m_cTypeUtilities = factory->CreateSqlCDataTypeUtilities();
    m_cTypeMetadataFactory = factory->CreateSqlCTypeMetadataFactory();

    {
        CriticalSectionGuard guard(m_lock);
        ApplyCCharEncoding();
    }
    // A factory that brought its own type utilities keeps them; otherwise it is given the
    // connection's object, which the connection still owns.
    if (nullptr == m_sqlTypeMetadataFactory->GetSqlDataTypeUtilities())
    {
        m_sqlTypeMetadataFactory->SetSqlDataTypeUtilities(m_sqlTypeUtilities.Get());
    }
    if (nullptr == m_cTypeMetadataFactory->GetSqlCDataTypeUtilities())
    {
        m_cTypeMetadataFactory->SetSqlCDataTypeUtilities(m_cTypeUtilities.Get());
    }

    // Order matters: the conversion info is built from the three objects made above, and the
    // converter factory can be linked to it only once it exists.
    m_typeConversionInfo.Attach(new Support::TypeConversionInfo(
        m_cTypeUtilities.Get(), m_sqlTypeUtilities.Get(), m_converterFactory.Get()));
    m_converterFactory->AssociateTypeConversionInfo(*m_typeConversionInfo);

    m_cDataPool.Attach(new Support::SqlCDataPool(*m_cTypeMetadataFactory));
}

DSIConnection::~DSIConnection()
{
    // The values first: a driver's value may still refer to the typed-data objects.
    ClearPropertyValues();
}

Support::SharedPtr<Support::IMessageSource> DSIConnection::GetMessageSource()
{
    return m_environment->GetMessageSource();
}

void DSIConnection::BeginTransaction()
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

void DSIConnection::Commit()
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

void DSIConnection::Rollback()
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

// Values already in out_map are freed, so they must be null or heap objects it owns. The caller
// owns the clones it gets, and later property changes do not reach them.
void DSIConnection::ClonePropertyMap(std::map<DSIConnPropertyKey, AttributeData*>& out_map)
{
    for (auto& entry : out_map)
    {
        delete entry.second;
    }
    out_map.clear();

    CriticalSectionGuard guard(m_lock);
    m_properties.CloneInto(out_map);
}

namespace {

[[noreturn]] void ThrowCustomPropNotFound(std::int32_t in_key)
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"CustomPropNotFound",
                             {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
}

}

AttributeData* DSIConnection::GetCustomProperty(std::int32_t in_key)
{
    ThrowCustomPropNotFound(in_key);
}

Support::AttributeType DSIConnection::GetCustomPropertyType(std::int32_t in_key)
{
    return GetCustomProperty(in_key)->GetType();
}

// Ownership of in_value passes in even though the call fails, so it is deleted before the throw.
void DSIConnection::SetCustomProperty(std::int32_t in_key, AttributeData* in_value)
{
    delete in_value;
    ThrowCustomPropNotFound(in_key);
}

// The reference is to a member that the next call overwrites; copy the text to keep it.
const quarn_wstring& DSIConnection::GetDataSourceName()
{
    // Read from the settings of the latest connect every time: a reconnect by another DSN, or
    // without one, must not answer the name an earlier connect used.
    const auto found = m_connectionSettings.find(Support::MakeAsciiWString("DSN"));
    m_dataSourceName =
        (m_connectionSettings.end() != found) ? found->second.GetWStringValue() : quarn_wstring();
    return m_dataSourceName;
}

const std::string& DSIConnection::GetLocale()
{
    SetLocaleIfNeeded(m_connectionSettings);
    return m_locale;
}

// Resolves the locale once; later calls return at the flag until Reset clears it. The flag is set
// even when no locale setting is found, and m_locale then keeps what it held, at first the
// driver's locale.
void DSIConnection::SetLocaleIfNeeded(const Support::DSIConnSettingRequestMap& in_settings)
{
    CriticalSectionGuard guard(m_lock);
    if (m_isLocaleResolved)
    {
        return;
    }
    const DefaultConnStrBehaviourMap& behaviours = GetDefaultConnStrBehaviour();
    const auto key = behaviours.find(DSI_CONNSTR_LOCALE);
    if (behaviours.end() != key)
    {
        const auto found = in_settings.find(key->second);
        if (in_settings.end() != found)
        {
            m_locale = found->second.GetStringValue();
        }
    }
    m_isLocaleResolved = true;
}

Support::ILogger* DSIConnection::GetLog()
{
    return m_environment->GetParentDriver()->GetDriverLog();
}

Support::AutoPtr<IMetadataFilterFactory> DSIConnection::CreateMetadataFilterFactory()
{
    return Support::AutoPtr<IMetadataFilterFactory>(new DSIDefaultMetadataFilterFactory(this));
}

// Makes the factory on first use, under the lock so that two threads cannot each make one. A null
// result throws and leaves the member null, so the next call tries again.
IMetadataFilterFactory* DSIConnection::GetMetadataFilterFactory()
{
    CriticalSectionGuard guard(m_lock);
    if (m_metadataFilterFactory.IsNull())
    {
        m_metadataFilterFactory = CreateMetadataFilterFactory();
        if (m_metadataFilterFactory.IsNull())
        {
            QUARN_THROW(DSIException(
                Support::DIAG_GENERAL_ERROR, L"GenErr1",
                {Support::MakeAsciiWString(
                    "Quarn::DSI::DSIConnection::GetMetadataFilterFactory returned NULL")}));
        }
    }
    return m_metadataFilterFactory.Get();
}

// A missing key throws instead of answering null. The pointer still belongs to the store or its
// shared table: the caller must not free it, and replacing the property can end its life.
const AttributeData* DSIConnection::GetProperty(DSIConnPropertyKey in_key)
{
    CriticalSectionGuard guard(m_lock);
    const AttributeData* value = m_properties.Find(in_key);
    if (nullptr == value)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DSIConnPropNotFound",
                                 {DSIConnProperties::GetPropertyName(in_key)}));
    }
    return value;
}

// Takes ownership of in_value whatever the outcome: the AutoPtr frees it when the catalog is
// refused or when the store drops it as equal to the default.
void DSIConnection::SetProperty(DSIConnPropertyKey in_key, AttributeData* in_value)
{
    QUARN_ASSERT(in_value);
    Support::AutoPtr<AttributeData> value(in_value);
    // A catalog is checked before anything is stored, and a null text counts as an empty name.
    // Reset skips the check, so the empty default goes back in even if IsValidCatalog would refuse
    // it.
    if ((DSI_CONN_CURRENT_CATALOG == in_key) && !m_isBeingReset)
    {
        const quarn_wstring* catalog = value->GetWStringValue();
        const quarn_wstring name = (nullptr == catalog) ? quarn_wstring() : *catalog;
        if (!IsValidCatalog(name))
        {
            QUARN_THROW(
                InvalidCatalogException(Support::DSI_ERROR, L"InvalidCurrentCatalog", {name}));
        }
    }

    // The replaced value is freed outside the lock: its destructor needs nothing of ours.
    Support::AutoPtr<AttributeData> replaced;
    {
        CriticalSectionGuard guard(m_lock);
        m_properties.Set(in_key, value, replaced);
        // The factory must agree with the stored value, so it is told under the same lock that
        // covered the change.
        if (DSI_CONN_APP_CHAR_ENCODING == in_key)
        {
            ApplyCCharEncoding();
        }
    }
}

ISqlToCBulkConverterFactory* DSIConnection::GetSqlToCBulkConverterFactory()
{
    // Under the lock: statements on two threads would otherwise each make one and free one
    // that the other still uses.
    CriticalSectionGuard guard(m_lock);
    if (m_bulkConverterFactory.IsNull())
    {
        m_bulkConverterFactory = CreateSqlToCBulkConverterFactory();
    }
    return m_bulkConverterFactory.Get();
}

Support::AutoPtr<ISqlToCBulkConverterFactory> DSIConnection::CreateSqlToCBulkConverterFactory()
{
    return Support::AutoPtr<ISqlToCBulkConverterFactory>(
        new DSISqlToCBulkConverterFactory<DefaultSqlToCBulkBuilderFuncGenerator>(*this));
}

// Call with m_lock held, since it reads the store and changes the factory.
void DSIConnection::ApplyCCharEncoding()
{
    // Before the factory is made (the defaults of the constructor) there is nothing to apply;
    // the constructor applies it once the factory exists.
    if (m_cTypeMetadataFactory.IsNull())
    {
        return;
    }
    const AttributeData* encoding = m_properties.Find(DSI_CONN_APP_CHAR_ENCODING);
    m_cTypeMetadataFactory->SetCCharEncoding(
        (nullptr == encoding) ? quarn_wstring::s_appCharEncoding
                              : static_cast<Support::EncodingType>(encoding->GetInt16Value()));
}

bool DSIConnection::IsSensitiveAttribute(const quarn_wstring& in_name)
{
    // Setting names are ASCII: under a Turkish locale's folding "uid" would not match "UID".
    return (0 == in_name.Compare(UID_KEY(), quarn_wstring::CI_BEHAVIOUR_ASCII)) ||
           (0 == in_name.Compare(PWD_KEY(), quarn_wstring::CI_BEHAVIOUR_ASCII));
}

// m_isBeingReset switches off the catalog check in SetProperty while the defaults are put back. It
// has to be cleared on the failing path too, or later catalog changes would go unchecked. Calls
// must not nest.
void DSIConnection::Reset()
{
    QUARN_ASSERT(!m_isBeingReset);
    m_isBeingReset = true;
    try
    {
        {
            CriticalSectionGuard guard(m_lock);
            m_isLocaleResolved = false;
        }
        SetDefaultPropertyValues();
        DoReset();
    }
    catch (...)
    {
        m_isBeingReset = false;
        throw;
    }
    m_isBeingReset = false;
}

void DSIConnection::ToNativeSQL(const quarn_wstring& in_sql, quarn_wstring& out_sql)
{
    out_sql = in_sql;
}

// Drops the shared defaults as well as the own values, so GetProperty finds nothing until
// something is stored again.
void DSIConnection::ClearPropertyValues()
{
    CriticalSectionGuard guard(m_lock);
    m_properties.Clear();
}

bool DSIConnection::HoldsDefaultProperty(DSIConnPropertyKey in_key)
{
    CriticalSectionGuard guard(m_lock);
    return m_properties.HoldsDefault(in_key);
}

// Removing the own value lets the shared default show through again. Without an own value
// DetachOwn gives null and the property stays as it was.
void DSIConnection::RestoreDefaultProperty(DSIConnPropertyKey in_key)
{
    // Declared before the guard and so destroyed after it: the value is freed once the lock is
    // released.
    Support::AutoPtr<AttributeData> replaced;
    CriticalSectionGuard guard(m_lock);
    replaced.Attach(m_properties.DetachOwn(in_key));
    if (DSI_CONN_APP_CHAR_ENCODING == in_key)
    {
        ApplyCCharEncoding();
    }
}

// A connection that passes this check has no values of its own yet that KeepFixedValues would
// sweep into a shared table.
bool DSIConnection::MayShareFixedValues()
{
    CriticalSectionGuard guard(m_lock);
    return !m_properties.GetDefaults().IsNull() && !m_properties.HasOwnValues();
}

// Adopts the slot's table only if it was built on the very default table this connection uses,
// compared by address; one built on other defaults could change unrelated properties. Own values
// equal to the new table's are then dropped, and differing ones stay in force.
bool DSIConnection::AdoptFixedValues(DSIConnPropertyDefaults::Slot& io_slot)
{
    CriticalSectionGuard guard(m_lock);
    const DSIConnPropertyDefaults* parent = m_properties.GetDefaults().Get();
    const Support::SharedPtr<const DSIConnPropertyDefaults> table =
        io_slot.Find([parent](const DSIConnPropertyDefaults& in_table) {
            return in_table.GetParent() == parent;
        });
    if (table.IsNull())
    {
        return false;
    }
    m_properties.UseDefaults(table);
    return true;
}

// Moves the own values into a new table whose parent is the current default table, switches this
// connection to it and puts it in the slot for AdoptFixedValues. The slot's lock is taken while
// m_lock is held, so code needing both must keep that order.
void DSIConnection::KeepFixedValues(DSIConnPropertyDefaults::Slot& io_slot)
{
    CriticalSectionGuard guard(m_lock);
    io_slot.Keep(m_properties.ShareOwnValues());
}

// Joins encoding name and collation name with an underscore, so "A" and "B" give "A_B". Without an
// encoding name the collation name stands alone, with no leading underscore.
void DSIConnection::FindDefaultCollationSeq(quarn_wstring& out_collation)
{
    const char* name =
        Support::EncodingInfo::GetEncodingName(quarn_wstring::s_databaseWCharEncoding);
    quarn_wstring result = Support::MakeAsciiWString((nullptr == name) ? "" : name);
    if (!result.IsEmpty())
    {
        result += Support::MakeAsciiWString("_");
    }
    result += DSIColumnMetadata::GetDefaultCollation()->GetCollationName();
    out_collation = result;
}

// out_value is written only when the setting is found, and then points into in_settings, so it
// lasts no longer than that entry.
bool DSIConnection::GetOptionalSetting(const quarn_wstring& in_name,
                                       const Support::DSIConnSettingRequestMap& in_settings,
                                       const Support::Variant** out_value)
{
    const auto found = in_settings.find(in_name);
    if (in_settings.end() == found)
    {
        return false;
    }
    *out_value = &found->second;
    return true;
}

// Only absence throws; an empty value counts as found. The reference points into in_settings.
const Support::Variant&
DSIConnection::GetRequiredSetting(const quarn_wstring& in_name,
                                  const Support::DSIConnSettingRequestMap& in_settings)
{
    const auto found = in_settings.find(in_name);
    if (in_settings.end() == found)
    {
        DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(in_name);
    }
    return found->second;
}

// Differs from VerifyRequiredSetting only in the status put into the response: a missing optional
// setting also returns false.
bool DSIConnection::VerifyOptionalSetting(const quarn_wstring& in_name,
                                          const Support::DSIConnSettingRequestMap& in_settings,
                                          Support::DSIConnSettingResponseMap& io_response,
                                          bool in_allowEmpty)
{
    return VerifySetting(in_name, in_settings, io_response, Support::SETTING_OPTIONAL,
                         in_allowEmpty);
}

bool DSIConnection::VerifyRequiredSetting(const quarn_wstring& in_name,
                                          const Support::DSIConnSettingRequestMap& in_settings,
                                          Support::DSIConnSettingResponseMap& io_response,
                                          bool in_allowEmpty)
{
    return VerifySetting(in_name, in_settings, io_response, Support::SETTING_REQUIRED,
                         in_allowEmpty);
}

}
}
