#include "Attributes/StatementAttributes.h"

#include "Attributes/AttributeDataReader.h"
#include "Attributes/ConnectionAttributes.h"
#include "Attributes/IStatementAttributesOwner.h"
#include "Attributes/StatementAttributesInfo.h"
#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIStmtProperties.h"
#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <sqlext.h>

#include <cstring>
#include <string>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// The values ODBC defines for an attribute the store keeps, those the driver serves, and what
// a defined value it does not serve gets: a similar one it serves (01S02), or HYC00 for a
// feature it lacks. A value ODBC does not define is HY024.
struct ValueRule {
    std::int32_t m_id;
    std::uint64_t m_lowestDefined;
    std::uint64_t m_highestDefined;
    std::uint64_t m_lowestServed;
    std::uint64_t m_highestServed;
    StatementAttributes::ValueAnswer m_otherwise;
    std::uint64_t m_substitute;
};

const std::uint64_t ANY = ~std::uint64_t{0};

const ValueRule VALUE_RULES[] = {
    {SQL_ATTR_NOSCAN, 0, 1, 0, 1, StatementAttributes::VALUE_INVALID, 0},
    {SQL_ATTR_ASYNC_ENABLE, 0, 1, 0, 1, StatementAttributes::VALUE_INVALID, 0},
    {SQL_ATTR_RETRIEVE_DATA, 0, 1, 0, 1, StatementAttributes::VALUE_INVALID, 0},
    {SQL_ATTR_ENABLE_AUTO_IPD, 0, 1, 0, 1, StatementAttributes::VALUE_INVALID, 0},
    {SQL_ATTR_METADATA_ID, 0, 1, 0, 1, StatementAttributes::VALUE_INVALID, 0},
    // Forward-only cursors alone: ODBC has a driver substitute the cursor type it lacks.
    {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY,
     SQL_CURSOR_FORWARD_ONLY, StatementAttributes::VALUE_SUBSTITUTED, SQL_CURSOR_FORWARD_ONLY},
    {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_CONCUR_VALUES, SQL_CONCUR_READ_ONLY,
     SQL_CONCUR_READ_ONLY, StatementAttributes::VALUE_SUBSTITUTED, SQL_CONCUR_READ_ONLY},
    // No keyset-driven cursor: its keyset is never larger than none.
    {SQL_ATTR_KEYSET_SIZE, 0, ANY, 0, 0, StatementAttributes::VALUE_SUBSTITUTED, 0},
    // No positioned statement is simulated, so none can touch more than one row.
    {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, SQL_SC_UNIQUE, SQL_SC_UNIQUE, SQL_SC_UNIQUE,
     StatementAttributes::VALUE_SUBSTITUTED, SQL_SC_UNIQUE},
    {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, SQL_SENSITIVE, SQL_UNSPECIFIED, SQL_INSENSITIVE,
     StatementAttributes::VALUE_NOT_IMPLEMENTED, 0},
    {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, SQL_UB_VARIABLE, SQL_UB_OFF, SQL_UB_OFF,
     StatementAttributes::VALUE_NOT_IMPLEMENTED, 0},
    {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SCROLLABLE, SQL_NONSCROLLABLE,
     SQL_NONSCROLLABLE, StatementAttributes::VALUE_NOT_IMPLEMENTED, 0},
};

const char* NotImplementedName(std::int32_t in_attribute)
{
    switch (in_attribute)
    {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return "SQL_ATTR_CURSOR_SENSITIVITY";
    case SQL_ATTR_USE_BOOKMARKS:
        return "SQL_ATTR_USE_BOOKMARKS";
    case SQL_ATTR_CURSOR_SCROLLABLE:
        return "SQL_ATTR_CURSOR_SCROLLABLE";
    case SQL_ATTR_ASYNC_STMT_EVENT:
        return "SQL_ATTR_ASYNC_STMT_EVENT";
    default:
        return "asynchronous notification";
    }
}

const StatementAttributesInfo& StmtAttrs()
{
    return StatementAttributesInfo::Instance();
}

[[noreturn]] void ThrowError(DiagState in_state, const wchar_t* in_key)
{
    QUARN_THROW(ErrorException(in_state, ODBC_ERROR, quarn_wstring(in_key)));
}

[[noreturn]] void ThrowNotImplemented(const char* in_key, std::int32_t in_attribute)
{
    QUARN_THROW(ErrorException(
        DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, quarn_wstring(in_key),
        std::vector<quarn_wstring>{quarn_wstring(NotImplementedName(in_attribute))}));
}

[[noreturn]] void ThrowInvalidStmtAttr(std::int32_t in_attribute)
{
    QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_OPT_IDENT, ODBC_ERROR, L"InvalidAttrIdent",
                               std::vector<quarn_wstring>{std::to_wstring(in_attribute)}));
}

[[noreturn]] void ThrowNotADescriptorAttribute(std::int32_t in_attribute)
{
    QUARN_THROW(ODBCInternalException(
        LocalizableDiagnostic(ODBC_ERROR, L"InvalidAttrIdent",
                              std::vector<quarn_wstring>{std::to_wstring(in_attribute)})));
}

enum DescriptorRole
{
    ROLE_ARD,
    ROLE_APD,
    ROLE_IRD,
    ROLE_IPD
};

// Where each descriptor-header attribute lives.
struct HeaderField {
    std::int32_t m_attribute;
    DescriptorRole m_role;
    std::int16_t m_field;
    bool m_isInteger;
};

const HeaderField HEADER_FIELDS[] = {
    {SQL_ATTR_ROW_BIND_TYPE, ROLE_ARD, SQL_DESC_BIND_TYPE, true},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ROLE_APD, SQL_DESC_BIND_OFFSET_PTR, false},
    {SQL_ATTR_PARAM_BIND_TYPE, ROLE_APD, SQL_DESC_BIND_TYPE, true},
    {SQL_ATTR_PARAM_OPERATION_PTR, ROLE_APD, SQL_DESC_ARRAY_STATUS_PTR, false},
    {SQL_ATTR_PARAM_STATUS_PTR, ROLE_IPD, SQL_DESC_ARRAY_STATUS_PTR, false},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, ROLE_IPD, SQL_DESC_ROWS_PROCESSED_PTR, false},
    {SQL_ATTR_PARAMSET_SIZE, ROLE_APD, SQL_DESC_ARRAY_SIZE, true},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, ROLE_ARD, SQL_DESC_BIND_OFFSET_PTR, false},
    {SQL_ATTR_ROW_OPERATION_PTR, ROLE_ARD, SQL_DESC_ARRAY_STATUS_PTR, false},
    {SQL_ATTR_ROW_STATUS_PTR, ROLE_IRD, SQL_DESC_ARRAY_STATUS_PTR, false},
    {SQL_ATTR_ROWS_FETCHED_PTR, ROLE_IRD, SQL_DESC_ROWS_PROCESSED_PTR, false},
    {SQL_ATTR_ROW_ARRAY_SIZE, ROLE_ARD, SQL_DESC_ARRAY_SIZE, true},
};

const HeaderField& FindHeaderField(std::int32_t in_attribute)
{
    for (const HeaderField& field : HEADER_FIELDS)
        if (field.m_attribute == in_attribute)
            return field;
    ThrowNotADescriptorAttribute(in_attribute);
}

Descriptor* DescriptorOf(IStatementAttributesOwner& in_statement, DescriptorRole in_role)
{
    switch (in_role)
    {
    case ROLE_ARD:
        return in_statement.GetARD();
    case ROLE_APD:
        return in_statement.GetAPD();
    case ROLE_IRD:
        return in_statement.GetIRD();
    default:
        return in_statement.GetIPD();
    }
}

// The connection's DSI_CONN_AUTO_IPD; null when the DSI connection has none.
const AttributeData* FindAutoIPD(DSI::IConnection& in_connection)
{
    try
    {
        return in_connection.GetProperty(DSI::DSI_CONN_AUTO_IPD);
    }
    catch (ErrorException&)
    {
        return nullptr;
    }
}

bool IsWholeValue(void* in_value, std::uintptr_t in_expected)
{
    return reinterpret_cast<std::uintptr_t>(in_value) == in_expected;
}

}

StatementAttributes::StatementAttributes(IStatementAttributesOwner* in_statement)
    : Attributes(&in_statement->GetDiagManager()),
      m_statement(in_statement),
      m_connectionAttributes(in_statement->GetConnectionAttributes())
{
    SetODBCAttrDefaults(*m_connectionAttributes);
    {
        // A value copied from the connection must also switch the statement's calls to
        // asynchronous execution, as a value set on the statement does.
        m_statement->SetAsyncEnabledLocked(
            SQL_ASYNC_ENABLE_ON == m_store.Find(SQL_ATTR_ASYNC_ENABLE)->GetUIntNativeValue());
    }
    SetDSIStmtPropDefaults(*m_connectionAttributes);
    m_connectionAttributes->RegisterListener(this);
    try
    {
        const std::uint64_t timeout = m_statement->GetDefaultQueryTimeout();
        if (0 != timeout)
            SetAttribute(SQL_ATTR_QUERY_TIMEOUT,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(timeout)), 0);
    }
    catch (...)
    {
        m_connectionAttributes->UnregisterListener(this);
        QUARN_RETHROW();
    }
}

StatementAttributes::~StatementAttributes()
{
    try
    {
        m_connectionAttributes->UnregisterListener(this);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

void StatementAttributes::SetODBCAttrDefaults(ConnectionAttributes& in_connectionAttributes)
{
    std::uint64_t autoIPD = 0;
    std::uint64_t connAutoIPD = 0;
    if (AttributeDataReader::ReadUnsigned(FindAutoIPD(m_statement->GetDSIConnection()),
                                          connAutoIPD) &&
        (1 == connAutoIPD))
        autoIPD = m_statement->IsAutoIPDEnabledByDefault() ? 1 : 0;
    m_store.TakeOwnership(SQL_ATTR_ENABLE_AUTO_IPD,
                          AttributeData::MakeNewUIntNativeAttributeData(autoIPD));

    for (std::int32_t id : StmtAttrs().GetODBCOnlyAttributes())
    {
        if (SQL_ATTR_ENABLE_AUTO_IPD == id)
            continue;
        AutoPtr<AttributeData> fromConnection = in_connectionAttributes.CopyODBCAttribute(id);
        AttributeData* value = nullptr;
        if (!fromConnection.IsNull() && IsValueSupported(id, fromConnection.Get()))
            value = (SQL_ATTR_METADATA_ID == id) ? AttributeData::MakeNewUIntNativeAttributeData(
                                                       fromConnection->GetUIntNativeValue())
                                                 : fromConnection.Detach();
        else
            value = GetNewODBCSpecDefaultValue(id);
        m_store.TakeOwnership(id, value);
    }
}

void StatementAttributes::SetDSIStmtPropDefaults(ConnectionAttributes& in_connectionAttributes)
{
    DSI::IStatement* dsiStatement = m_statement->GetDSIStatement();
    for (std::int32_t id : StmtAttrs().GetDSIOnlyAttributes())
    {
        DSI::DSIStmtPropertyKey key;
        if (!DSI::DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(id, key) ||
            !in_connectionAttributes.IsConnectionAttributeSet(id))
            continue;
        AutoPtr<AttributeData> value = in_connectionAttributes.CopyAttribute(id);
        if (value.IsNull())
            continue;
        // A value the DSI statement refuses keeps its own default, without a warning.
        if (dsiStatement->IsValueSupported(key, value.Get()))
            dsiStatement->SetProperty(key, value.Detach());
    }
}

AttributeData* StatementAttributes::GetNewODBCSpecDefaultValue(std::int32_t in_attribute)
{
    switch (in_attribute)
    {
    case SQL_ATTR_CONCURRENCY:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_RETRIEVE_DATA:
        return AttributeData::MakeNewUIntNativeAttributeData(1);
    case SQL_ATTR_SIMULATE_CURSOR:
        return AttributeData::MakeNewUIntNativeAttributeData(SQL_SC_UNIQUE);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return AttributeData::MakeNewPointerAttributeData(0);
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
        return AttributeData::MakeNewUIntNativeAttributeData(0);
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring(L"ObtainDefaultStmtAttrValueFailed")));
    }
}

void StatementAttributes::AttributeChanged(std::int32_t in_attribute, void* in_value,
                                           std::int32_t in_length)
{
    // Descriptor attributes set on the connection never reach a statement, and a connection's
    // asynchronous mode reaches only statements allocated later.
    if (SQL_ATTR_ASYNC_ENABLE == in_attribute)
        return;
    if (StmtAttrs().IsNonDSIAttribute(in_attribute) || StmtAttrs().IsDSIOnlyAttribute(in_attribute))
        SetAttribute(in_attribute, in_value, in_length);
}

void StatementAttributes::GetAttribute(std::int32_t in_attribute, void* out_value,
                                       std::int32_t in_bufferLength, std::int32_t* out_length)
{
    CriticalSectionGuard guard(m_lock);
    if (StmtAttrs().IsNotImplementedAttribute(in_attribute))
        ThrowNotImplemented("AttrNotImplemented", in_attribute);
    if (StmtAttrs().IsDescHeaderAttribute(in_attribute))
        GetDescHeaderAttr(in_attribute, out_value, out_length);
    else if (StmtAttrs().IsDescHandleAttribute(in_attribute))
        GetDescHandleAttr(in_attribute, out_value);
    else
        ExtractAttrData(&m_statement->GetDiagManager(), *GetAttributeData(in_attribute),
                        in_bufferLength, out_value, out_length);
}

AttributeData* StatementAttributes::GetAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    return GetAttributeData(in_attribute);
}

AttributeData* StatementAttributes::GetAttributeData(std::int32_t in_attribute)
{
    if (StmtAttrs().IsNonDSIAttribute(in_attribute))
    {
        AttributeData* value = m_store.Find(in_attribute);
        if (nullptr == value)
            QUARN_THROW(NoDataException(quarn_wstring(L"AttrValNotFound")));
        return value;
    }
    DSI::IStatement* dsiStatement = m_statement->GetDSIStatement();
    DSI::DSIStmtPropertyKey key;
    if (StmtAttrs().IsDSIOnlyAttribute(in_attribute) &&
        DSI::DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(in_attribute, key))
        return dsiStatement->GetProperty(key);
    if (!StmtAttrs().IsStatementAttribute(in_attribute) &&
        dsiStatement->IsCustomProperty(in_attribute))
        return dsiStatement->GetCustomProperty(in_attribute);
    ThrowInvalidStmtAttr(in_attribute);
}

void StatementAttributes::GetDescHeaderAttr(std::int32_t in_attribute, void* out_value,
                                            std::int32_t* out_length)
{
    const HeaderField& field = FindHeaderField(in_attribute);
    DescriptorOf(*m_statement, field.m_role)->GetHeaderField(field.m_field, out_value, out_length);
}

void StatementAttributes::SetDescHeaderAttr(std::int32_t in_attribute, void* in_value)
{
    const HeaderField& field = FindHeaderField(in_attribute);
    std::uint64_t integer = reinterpret_cast<std::uintptr_t>(in_value);
    DescriptorOf(*m_statement, field.m_role)
        ->SetHeaderField(field.m_field, field.m_isInteger ? &integer : in_value);
}

void StatementAttributes::GetDescHandleAttr(std::int32_t in_attribute, void* out_value)
{
    Descriptor* descriptor = nullptr;
    switch (in_attribute)
    {
    case SQL_ATTR_APP_ROW_DESC:
        descriptor = m_statement->GetARD();
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        descriptor = m_statement->GetAPD();
        break;
    case SQL_ATTR_IMP_ROW_DESC:
        descriptor = m_statement->GetIRD();
        break;
    case SQL_ATTR_IMP_PARAM_DESC:
        descriptor = m_statement->GetIPD();
        break;
    default:
        ThrowNotADescriptorAttribute(in_attribute);
    }
    if (nullptr != out_value)
    {
        void* handle = descriptor->GetHandle();
        std::memcpy(out_value, &handle, sizeof(handle));
    }
}

void StatementAttributes::SetDescHandleAttr(std::int32_t in_attribute, void* in_handle)
{
    const bool isARD = (SQL_ATTR_APP_ROW_DESC == in_attribute);
    if (!isARD && (SQL_ATTR_APP_PARAM_DESC != in_attribute))
        ThrowNotADescriptorAttribute(in_attribute);
    AppDescriptor* descriptor = nullptr;
    if (nullptr == in_handle)
        descriptor = nullptr;
    else
    {
        descriptor = m_statement->FindAppDescriptor(in_handle);
        // A handle that names no application descriptor leaves the statement's as they are.
        if (nullptr == descriptor)
            ThrowError(DIAG_INVALID_ATTR_VAL, L"InvalidAttrVal");
        if (descriptor->IsExplicit())
        {
            if (descriptor->GetParentConnection() != m_statement->GetParentConnection())
                ThrowError(DIAG_INVALID_ATTR_VAL, L"ExplAppDescHandleNotFromSameConn");
        }
        else if (!(isARD ? m_statement->IsOriginalImplicitARD(descriptor)
                         : m_statement->IsOriginalImplicitAPD(descriptor)))
            ThrowError(DIAG_INVALID_USE_OF_AUTO_DSCPTR, L"ImplicitAppDescHandleNotOrig");
    }
    if (isARD)
        m_statement->SetARDExplicitDescriptor(nullptr == descriptor ? m_statement->GetImplicitARD()
                                                                    : descriptor);
    else
        m_statement->SetAPDExplicitDescriptor(nullptr == descriptor ? m_statement->GetImplicitAPD()
                                                                    : descriptor);
}

void StatementAttributes::SetAttribute(std::int32_t in_attribute, void* in_value,
                                       std::int32_t in_length)
{
    QUARN_TRACE(4, "%s", "Entering function");
    ILogger* log = m_statement->GetLog();
    if ((nullptr != log) && (LOG_TRACE <= log->GetLogLevel()))
        log->LogFunctionEntrance("Quarn::ODBC", "StatementAttributes", "SetAttribute");
    CriticalSectionGuard guard(m_lock);

    if ((SQL_ATTR_ASYNC_ENABLE == in_attribute) && IsWholeValue(in_value, SQL_ASYNC_ENABLE_ON))
    {
        std::uint64_t mode = SQL_AM_NONE;
        if (!AttributeDataReader::ReadUnsigned(m_statement->GetConnectionInfo(SQL_ASYNC_MODE),
                                               mode) ||
            (SQL_AM_NONE == mode))
            ThrowError(DIAG_OPTL_FEAT_NOT_IMPLD, L"SetAsyncEnabNotSupported");
    }
    if (StmtAttrs().IsNotImplementedAttribute(in_attribute))
        ThrowNotImplemented("AttrNotImplemented", in_attribute);
    if ((SQL_ATTR_IMP_ROW_DESC == in_attribute) || (SQL_ATTR_IMP_PARAM_DESC == in_attribute))
        ThrowError(DIAG_INVALID_USE_OF_AUTO_DSCPTR, L"CannotSetImpDescHandle");
    if (SQL_ATTR_ROW_NUMBER == in_attribute)
        ThrowError(DIAG_INVALID_ATTR_OPT_IDENT, L"CannotSetReadOnlyAttr");
    if (StmtAttrs().IsDescHeaderAttribute(in_attribute))
    {
        SetDescHeaderAttr(in_attribute, in_value);
        return;
    }
    if (StmtAttrs().IsDescHandleAttribute(in_attribute))
    {
        SetDescHandleAttr(in_attribute, in_value);
        return;
    }
    if (SQL_ATTR_ENABLE_AUTO_IPD == in_attribute)
    {
        const AttributeData* connAutoIPD = FindAutoIPD(m_statement->GetDSIConnection());
        if (nullptr == connAutoIPD)
            QUARN_THROW(ODBCInternalException(quarn_wstring(L"ObtainCheckingConnAttrFailed")));
        std::uint64_t supported = 0;
        AttributeDataReader::ReadUnsigned(connAutoIPD, supported);
        if ((0 == supported) && IsWholeValue(in_value, 1))
            ThrowError(DIAG_OPTL_FEAT_NOT_IMPLD, L"AutoPopIpdNotSupported");
    }

    DSI::IStatement* dsiStatement = m_statement->GetDSIStatement();
    AttributeType type = ATTR_UINT_NATIVE;
    if (StmtAttrs().IsStatementAttribute(in_attribute))
        type = StmtAttrs().GetAttributeType(in_attribute);
    else if (dsiStatement->IsCustomProperty(in_attribute))
        type = dsiStatement->GetCustomPropertyType(in_attribute);
    else
    {
        if ((nullptr != log) && (LOG_INFO <= log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "StatementAttributes", "SetAttribute",
                         "Invalid attribute: %d", in_attribute);
        ThrowInvalidStmtAttr(in_attribute);
    }
    AutoPtr<AttributeData> value(MakeNewAttrData(in_value, type, in_length));

    DSI::DSIStmtPropertyKey key;
    if (StmtAttrs().IsNonDSIAttribute(in_attribute))
    {
        std::uint64_t substitute = 0;
        switch (JudgeValue(in_attribute, value.Get(), substitute))
        {
        case VALUE_TAKEN:
            break;
        case VALUE_SUBSTITUTED:
            value =
                AutoPtr<AttributeData>(AttributeData::MakeNewUIntNativeAttributeData(substitute));
            m_statement->GetDiagManager().PostWarning(DIAG_OPT_VAL_CHANGED, ODBC_ERROR,
                                                      L"OptAttrValChangedWarn", -1, -1);
            break;
        case VALUE_NOT_IMPLEMENTED:
            ThrowNotImplemented("AttrValueNotImplemented", in_attribute);
        case VALUE_INVALID:
            ThrowError(DIAG_INVALID_ATTR_VAL, L"InvalidAttrVal");
        }
        m_store.TakeOwnership(in_attribute, value.Detach());
        if (SQL_ATTR_ASYNC_ENABLE == in_attribute)
        {
            m_statement->SetAsyncEnabledLocked(IsWholeValue(in_value, SQL_ASYNC_ENABLE_ON));
        }
    }
    else if (StmtAttrs().IsStatementAttribute(in_attribute) &&
             DSI::DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(in_attribute, key))
    {
        if (!dsiStatement->IsValueSupported(key, value.Get()))
        {
            if (!StmtAttrs().IsModifiableAttribute(in_attribute))
                ThrowError(DIAG_INVALID_ATTR_VAL, L"InvalidAttrVal");
            AttributeData* similar = dsiStatement->GetNewSimilarValue(key, value.Get());
            if (nullptr == similar)
                ThrowError(DIAG_INVALID_ATTR_VAL, L"InvalidAttrVal");
            if (similar != value.Get())
                value = AutoPtr<AttributeData>(similar);
            // The value in force before this set comes back when the cursor closes.
            m_savedSettings.TakeOwnership(in_attribute, dsiStatement->GetProperty(key)->Clone());
            m_warningListener->PostWarning(DIAG_OPT_VAL_CHANGED, ODBC_ERROR,
                                           L"OptAttrValChangedWarn", -1, -1);
        }
        else
        {
            // A value taken as it is replaces the substitute for good: closing the cursor must
            // not bring back what was there before the substitute.
            m_savedSettings.DeleteErase(in_attribute);
        }
        dsiStatement->SetProperty(key, value.Detach());
        if ((SQL_ATTR_MAX_LENGTH == in_attribute) || (SQL_ATTR_RETRIEVE_DATA == in_attribute))
            m_statement->OnFetchSettingChanged();
    }
    else
        dsiStatement->SetCustomProperty(in_attribute, value.Detach());

    NotifyAttributeChanged(in_attribute, in_value, in_length);
}

void StatementAttributes::RevertToSavedSettings()
{
    CriticalSectionGuard guard(m_lock);
    DSI::IStatement* dsiStatement = m_statement->GetDSIStatement();
    while (!m_savedSettings.empty())
    {
        const std::int32_t id = m_savedSettings.begin()->first;
        AutoPtr<AttributeData> saved(m_savedSettings.Detach(id));
        DSI::DSIStmtPropertyKey key;
        if (StmtAttrs().IsNonDSIAttribute(id) && m_store.Contains(id))
            m_store.TakeOwnership(id, saved.Detach());
        else if (DSI::DSIStmtProperties::MapStmtAttrKeyToDSIStmtPropKey(id, key))
        {
            dsiStatement->SetProperty(key, saved.Detach());
            m_statement->OnFetchSettingChanged();
        }
        else
            QUARN_THROW(ODBCInternalException(quarn_wstring(L"RevertAttrValueToOrigFailed")));
    }
}

bool StatementAttributes::IsCustomAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    return m_statement->GetDSIStatement()->IsCustomProperty(in_attribute);
}

AttributeType StatementAttributes::GetCustomAttributeType(std::int32_t in_attribute)
{
    bool isCustom = false;
    {
        CriticalSectionGuard guard(m_lock);
        isCustom = m_statement->GetDSIStatement()->IsCustomProperty(in_attribute);
    }
    if (!isCustom)
        ThrowInvalidStmtAttr(in_attribute);
    return m_statement->GetDSIStatement()->GetCustomPropertyType(in_attribute);
}

StatementAttributes::ValueAnswer StatementAttributes::JudgeValue(std::int32_t in_attribute,
                                                                 const AttributeData* in_value,
                                                                 std::uint64_t& out_substitute)
{
    if (StmtAttrs().IsNotImplementedAttribute(in_attribute))
        return VALUE_NOT_IMPLEMENTED;
    for (const ValueRule& rule : VALUE_RULES)
    {
        if (rule.m_id != in_attribute)
            continue;
        // Read only here: the other ids include pointer attributes, whose values are no
        // integers.
        const std::uint64_t value = in_value->GetUIntNativeValue();
        if ((rule.m_lowestServed <= value) && (value <= rule.m_highestServed))
            return VALUE_TAKEN;
        if ((value < rule.m_lowestDefined) || (rule.m_highestDefined < value))
            return VALUE_INVALID;
        out_substitute = rule.m_substitute;
        return rule.m_otherwise;
    }
    return VALUE_TAKEN;
}

bool StatementAttributes::IsValueSupported(std::int32_t in_attribute, const AttributeData* in_value)
{
    std::uint64_t substitute = 0;
    return VALUE_TAKEN == JudgeValue(in_attribute, in_value, substitute);
}

}
}
