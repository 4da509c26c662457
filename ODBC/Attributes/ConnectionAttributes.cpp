/*
 * Sets and reads the attributes of a connection, sending each id to one of three places: the local
 * store, a DSI connection property, or a custom property of the DSI connection. A set passes the
 * refusals in CheckSettable, has its type looked up, is converted to an AttributeData, is judged,
 * and is then stored or forwarded before listeners are told. Statement attributes set on the
 * connection wait in the same store for new statements to copy. The lock is held through lookups
 * and changes, and since the methods call one another while holding it, it must be re-entrant.
 */
#include "Attributes/ConnectionAttributes.h"

#include "Attributes/AttributeDataReader.h"
#include "Attributes/ConnectionAttributesInfo.h"
#include "Attributes/StatementAttributes.h"
#include "Attributes/StatementAttributesInfo.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/ILogger.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/VoidPtrConverter.h"

#include <sqlext.h>

#include <string>

using namespace Quarn::Support;
using Quarn::ODBC::AttributeDataReader::ReadUnsigned;

namespace Quarn {
namespace ODBC {

namespace {

const ConnectionAttributesInfo& ConnInfo()
{
    return ConnectionAttributesInfo::Instance();
}

const StatementAttributesInfo& StmtInfo()
{
    return StatementAttributesInfo::Instance();
}

[[noreturn]] void ThrowInvalidAttrIdent(const quarn_wstring& in_parameter)
{
    QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_OPT_IDENT, ODBC_ERROR, L"InvalidAttrIdent",
                               std::vector<quarn_wstring>{in_parameter}));
}

[[noreturn]] void ThrowInvalidAttrIdent(std::int32_t in_attribute)
{
    // The message parameter is the id in decimal, for callers that have no name to give.
    ThrowInvalidAttrIdent(quarn_wstring(std::to_wstring(in_attribute)));
}

[[noreturn]] void ThrowInvalidAttrVal()
{
    QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR, L"InvalidAttrVal"));
}

// An attribute of a feature the driver lacks answers HYC00, whether set or read.
void CheckConnAttrImplemented(std::int32_t in_attribute)
{
    // The lookup yields the attribute's name for the message, or null when nothing stands against
    // the id.
    const char* name = ConnInfo().FindNotImplementedAttribute(in_attribute);
    if (nullptr != name)
        QUARN_THROW(ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"AttrNotImplemented",
                                   std::vector<quarn_wstring>{quarn_wstring(name)}));
}

[[noreturn]] void ThrowAsyncNotSupported()
{
    QUARN_THROW(ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"SetAsyncEnabNotSupported"));
}

bool Holds(const AttributeData* in_value, std::uint64_t in_expected)
{
    // A missing or non-integer value matches nothing, not even an expected 0, so callers can pass
    // a lookup result without testing it for null.
    std::uint64_t value = 0;
    return ReadUnsigned(in_value, value) && (in_expected == value);
}

}

ConnectionAttributes::ConnectionAttributes(IConnectionAttributesOwner* in_connection,
                                           EnvironmentAttributes* /* in_environmentAttributes */)
    : Attributes(&in_connection->GetDiagManager()),
      m_connection(in_connection)
{
    // Filling the store here lets these attributes be read before the application has set them.
    SetDefaults();
}

ConnectionAttributes::~ConnectionAttributes() {}

void ConnectionAttributes::SetDefaults()
{
    CriticalSectionGuard guard(m_lock);
    // Each call puts a fresh value in place of what the store held for that id, which is why
    // ResetConnection can use this method again. Pointers lent earlier for these ids must not be
    // used afterwards.
    m_store.TakeOwnership(SQL_ATTR_ASYNC_ENABLE, AttributeData::MakeNewUIntNativeAttributeData(0));
    m_store.TakeOwnership(SQL_ATTR_METADATA_ID, AttributeData::MakeNewUInt32AttributeData(0));
    m_store.TakeOwnership(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
                          AttributeData::MakeNewUInt32AttributeData(0));
}

void ConnectionAttributes::AttributeChanged(std::int32_t in_attribute, void* in_value,
                                            std::int32_t in_length)
{
    // A change reported by another store is treated as an ordinary set: it goes through the same
    // checks, may throw, and is passed on to this store's own listeners.
    SetAttribute(in_attribute, in_value, in_length);
}

void ConnectionAttributes::GetAttribute(std::int32_t in_attribute, void* out_value,
                                        std::int32_t in_bufferLength, std::int32_t* out_length)
{
    // Held until the value is written out, because the pointer found below is only lent and a
    // concurrent set could free it.
    CriticalSectionGuard guard(m_lock);
    // A DSI connection may answer a custom property with nothing.
    const AttributeData* value = GetAttribute(in_attribute);
    if (nullptr == value)
        QUARN_THROW(NoDataException(L"AttrValNotFound"));
    ExtractAttrData(&m_connection->GetDiagManager(), *value, in_bufferLength, out_value,
                    out_length);
}

const AttributeData* ConnectionAttributes::GetAttribute(std::int32_t in_attribute)
{
    // Resetting is an action and leaves no stored value, so there is nothing to read back.
    if (SQL_ATTR_RESET_CONNECTION == in_attribute)
        ThrowInvalidAttrIdent(quarn_wstring(L"SQL_ATTR_RESET_CONNECTION"));
    CheckConnAttrImplemented(in_attribute);
    CriticalSectionGuard guard(m_lock);
    // An id known to both tables counts as a connection attribute. A statement attribute found in
    // the store is answered from there; one not set on this connection goes on to
    // GetAttributeData.
    if (StmtInfo().IsStatementAttribute(in_attribute) &&
        !ConnInfo().IsConnectionAttribute(in_attribute))
    {
        AttributeData* stored = m_store.Find(in_attribute);
        if (nullptr != stored)
            return stored;
    }
    return GetAttributeData(in_attribute);
}

const AttributeData* ConnectionAttributes::GetAttributeData(std::int32_t in_attribute)
{
    // Set-only: the driver manager tells the driver, nobody reads it back.
    if (SQL_ATTR_ANSI_APP == in_attribute)
        ThrowInvalidAttrIdent(in_attribute);
    // These values live in the store alone, so a missing one is reported as no data and the DSI
    // connection is not asked.
    if (ConnInfo().IsNonDSIAttribute(in_attribute))
    {
        AttributeData* stored = m_store.Find(in_attribute);
        if (nullptr == stored)
            QUARN_THROW(NoDataException(L"AttrValNotFound"));
        return stored;
    }
    DSI::IConnection* dsiConnection = m_connection->GetDSIConnection();
    DSI::DSIConnPropertyKey key;
    // Standard properties are tried before custom ones, and key is used only when the mapping
    // succeeds. An id that neither knows ends in the invalid identifier error.
    if (DSI::DSIConnProperties::MapConnAttrKeyToDSIConnPropKey(in_attribute, key))
        return dsiConnection->GetProperty(key);
    if (dsiConnection->IsCustomProperty(in_attribute))
        return dsiConnection->GetCustomProperty(in_attribute);
    ThrowInvalidAttrIdent(in_attribute);
}

AutoPtr<AttributeData> ConnectionAttributes::CopyODBCAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    // The statement table is asked first here. Null comes back both for an attribute the ODBC
    // layer does not keep itself and for one it keeps but has no value for; an id in neither table
    // throws.
    if (StmtInfo().IsStatementAttribute(in_attribute))
    {
        if (!StmtInfo().IsNonDSIAttribute(in_attribute))
            return AutoPtr<AttributeData>();
    }
    else
    {
        if (!ConnInfo().IsConnectionAttribute(in_attribute))
            ThrowInvalidAttrIdent(in_attribute);
        if (!ConnInfo().IsNonDSIAttribute(in_attribute))
            return AutoPtr<AttributeData>();
    }
    const AttributeData* stored = m_store.Find(in_attribute);
    return AutoPtr<AttributeData>((nullptr != stored) ? stored->Clone() : nullptr);
}

AutoPtr<AttributeData> ConnectionAttributes::CopyAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    // Refusals and missing values surface as exceptions from GetAttribute; a null copy means that
    // the DSI connection itself answered with nothing.
    const AttributeData* value = GetAttribute(in_attribute);
    return AutoPtr<AttributeData>((nullptr != value) ? value->Clone() : nullptr);
}

bool ConnectionAttributes::IsConnectionAttributeSet(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    if (ConnInfo().IsConnectionAttribute(in_attribute))
    {
        // An attribute in the local store is decided by its presence there. Otherwise a connection
        // attribute counts as set only when the DSI connection has it as a custom property.
        if (ConnInfo().IsNonDSIAttribute(in_attribute) && (nullptr != m_store.Find(in_attribute)))
            return true;
        return m_connection->GetDSIConnection()->IsCustomProperty(in_attribute);
    }
    if (StmtInfo().IsStatementAttribute(in_attribute))
        return nullptr != m_store.Find(in_attribute);
    return false;
}

bool ConnectionAttributes::IsCustomAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    return m_connection->GetDSIConnection()->IsCustomProperty(in_attribute);
}

AttributeType ConnectionAttributes::GetCustomAttributeType(std::int32_t in_attribute)
{
    {
        CriticalSectionGuard guard(m_lock);
        // Checked first so that the type is asked only for a property the DSI connection has
        // claimed; other ids throw.
        if (!m_connection->GetDSIConnection()->IsCustomProperty(in_attribute))
            ThrowInvalidAttrIdent(in_attribute);
    }
    return m_connection->GetDSIConnection()->GetCustomPropertyType(in_attribute);
}

void ConnectionAttributes::CheckSettable(std::int32_t in_attribute, void* in_value,
                                         std::int32_t in_length)
{
    // Comes first, so an attribute of a missing feature answers HYC00 even if it would also fail a
    // later test.
    CheckConnAttrImplemented(in_attribute);
    // Only switching the feature on needs the driver's support; switching it off passes here even
    // without it.
    if ((SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE == in_attribute) &&
        (SQL_ASYNC_DBC_ENABLE_ON == VoidPtrConverter::GetUInt32FromVoidPtr(in_value)) &&
        !Holds(m_connection->GetInfo(SQL_ASYNC_DBC_FUNCTIONS), SQL_ASYNC_DBC_CAPABLE))
        ThrowAsyncNotSupported();

    // ODBC 2.x applications set these statement attributes on the connection; later ones
    // cannot.
    if (m_connection->GetDiagManager().IsAtLeastODBCVersion(SQL_OV_ODBC3) &&
        ((SQL_ATTR_APP_ROW_DESC == in_attribute) || (SQL_ATTR_APP_PARAM_DESC == in_attribute) ||
         (SQL_ATTR_ENABLE_AUTO_IPD == in_attribute)))
        ThrowInvalidAttrIdent(in_attribute);

    // A missing answer counts as no asynchronous support.
    if ((SQL_ATTR_ASYNC_ENABLE == in_attribute) &&
        (SQL_ASYNC_ENABLE_ON == reinterpret_cast<std::uintptr_t>(in_value)))
    {
        // A mode that cannot be read as an integer is refused just like SQL_AM_NONE.
        std::uint64_t mode = 0;
        if (!ReadUnsigned(m_connection->GetInfo(SQL_ASYNC_MODE), mode) || (SQL_AM_NONE == mode))
            ThrowAsyncNotSupported();
    }

    if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) || (SQL_ATTR_TRANSLATE_OPTION == in_attribute))
    {
        // The driver property must read as exactly 1; a missing, non-integer or different value
        // leaves both translation attributes unimplemented.
        const AttributeData* allowed = DSI::DSIDriverSingleton::GetDSIDriver()->GetProperty(
            DSI::DSI_DRIVER_TRANSLATION_ATTRIBUTES_SUPPORTED);
        // A defined attribute of a feature the driver lacks.
        if (!Holds(allowed, 1))
            QUARN_THROW(ErrorException(
                DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR, L"AttrNotImplemented",
                std::vector<quarn_wstring>{quarn_wstring(SQL_ATTR_TRANSLATE_LIB == in_attribute
                                                             ? "SQL_ATTR_TRANSLATE_LIB"
                                                             : "SQL_ATTR_TRANSLATE_OPTION")}));
        if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) && (nullptr != in_value))
        {
            // An empty library name is refused in both its forms: a length of 0, or SQL_NTS with
            // the terminator as the first unit. A null pointer is not tested here.
            if ((0 == in_length) ||
                ((SQL_NTS == in_length) &&
                 (0 == Platform::GetInstance()->GetWStringConverter()->GetNulTerminatedStringLength(
                           in_value, quarn_wstring::s_driverManagerEncoding))))
                ThrowInvalidAttrVal();
        }
    }

    // The two ids exempted from the statement table's test can be set on a connection whatever
    // that table says, unless the connection table itself marks them read-only.
    const bool isReadOnly =
        ConnInfo().IsReadOnlyAttribute(in_attribute) ||
        ((SQL_ATTR_ASYNC_ENABLE != in_attribute) && (SQL_ATTR_METADATA_ID != in_attribute) &&
         StmtInfo().IsReadOnlyAttribute(in_attribute));
    if (isReadOnly)
        QUARN_THROW(
            ErrorException(DIAG_INVALID_ATTR_OPT_IDENT, ODBC_ERROR, L"CannotSetReadOnlyAttr"));
}

void ConnectionAttributes::SetAttribute(std::int32_t in_attribute, void* in_value,
                                        std::int32_t in_length)
{
    QUARN_TRACE(4, "%s", "Entering function");
    ILogger* log = m_connection->GetLog();
    if ((nullptr != log) && (LOG_TRACE <= log->GetLogLevel()))
        log->LogFunctionEntrance("Quarn::ODBC", "ConnectionAttributes", "SetAttribute");

    // Held from the first check to the notification, so no other thread can change the store
    // between judging a value and keeping it.
    CriticalSectionGuard guard(m_lock);
    CheckSettable(in_attribute, in_value, in_length);

    DSI::IConnection* dsiConnection = m_connection->GetDSIConnection();
    // The connection table wins for an id in both, so at most one of these two flags is true.
    const bool isConnectionAttribute = ConnInfo().IsConnectionAttribute(in_attribute);
    const bool isStatementAttribute =
        !isConnectionAttribute && StmtInfo().IsStatementAttribute(in_attribute);
    // This starting type is never used: each branch below replaces it or throws.
    AttributeType type = ATTR_UINT32;
    if (isConnectionAttribute)
        type = ConnInfo().GetAttributeType(in_attribute);
    else if (isStatementAttribute)
        type = StmtInfo().GetAttributeType(in_attribute);
    else if (dsiConnection->IsCustomProperty(in_attribute))
        type = dsiConnection->GetCustomPropertyType(in_attribute);
    else
    {
        if ((nullptr != log) && (LOG_INFO <= log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "ConnectionAttributes", "SetAttribute",
                         "Invalid attribute: %d", in_attribute);
        ThrowInvalidAttrIdent(in_attribute);
    }

    // The AutoPtr owns the value until Detach, so a throw in the judging below frees it. Text of a
    // bad length is refused here, before anything has changed.
    AutoPtr<AttributeData> value(MakeNewAttrData(in_value, type, in_length));
    if (isStatementAttribute)
    {
        // Judged as a statement judges it, so that every statement takes what the store holds.
        std::uint64_t substitute = 0;
        switch (StatementAttributes::JudgeValue(in_attribute, value.Get(), substitute))
        {
        case StatementAttributes::VALUE_TAKEN:
            break;
        case StatementAttributes::VALUE_SUBSTITUTED:
            value =
                AutoPtr<AttributeData>(AttributeData::MakeNewUIntNativeAttributeData(substitute));
            // The raw argument is replaced along with the stored value, so listeners are told what
            // was kept and not what was asked for.
            in_value = reinterpret_cast<void*>(static_cast<std::uintptr_t>(substitute));
            m_connection->GetDiagManager().PostWarning(DIAG_OPT_VAL_CHANGED, ODBC_ERROR,
                                                       L"OptAttrValChangedWarn", -1, -1);
            break;
        case StatementAttributes::VALUE_NOT_IMPLEMENTED:
            QUARN_THROW(ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, ODBC_ERROR,
                                       L"AttrValueNotImplemented",
                                       std::vector<quarn_wstring>{std::to_wstring(in_attribute)}));
        case StatementAttributes::VALUE_INVALID:
            ThrowInvalidAttrVal();
        }
        // Reached only after the value was taken or substituted; a refused one leaves the earlier
        // setting in place.
        m_store.TakeOwnership(in_attribute, value.Detach());
    }
    else if (ConnInfo().IsNonDSIAttribute(in_attribute))
    {
        switch (in_attribute)
        {
        case SQL_ATTR_ASYNC_ENABLE:
        case SQL_ATTR_METADATA_ID:
            // These are switches: 0 and 1 are taken, 2 is refused.
            if (1 < value->GetUIntNativeValue())
                ThrowInvalidAttrVal();
            m_store.TakeOwnership(in_attribute, value.Detach());
            break;
        case SQL_ATTR_RESET_CONNECTION:
            // The value is only lent to the call and is freed when this method returns, so the
            // store never holds an entry for it.
            ResetConnection(*value);
            break;
        default:
            m_store.TakeOwnership(in_attribute, value.Detach());
            break;
        }
    }
    else
        SetDSIProperty(in_attribute, std::move(value));

    // Reached only when the set succeeded, and still under the lock, so listeners hear of changes
    // in the order they were made.
    NotifyAttributeChanged(in_attribute, in_value, in_length);
}

void ConnectionAttributes::ResetConnection(const AttributeData& in_value)
{
    if (SQL_RESET_CONNECTION_YES != in_value.GetUInt32Value())
        ThrowInvalidAttrVal();
    // A reset under live statements would change the DSI connection they work on, so it is refused
    // before anything is touched.
    if (m_connection->HasStatements())
        QUARN_THROW(ODBCInternalException(LocalizableDiagnostic(
            ODBC_ERROR, L"GenErr1",
            std::vector<quarn_wstring>{quarn_wstring(
                L"SQL_ATTR_RESET_CONNECTION set when the connection has active statements.")})));
    // The DSI connection goes first: if its reset throws, the local values stay as they were.
    m_connection->GetDSIConnection()->Reset();
    SetDefaults();
}

void ConnectionAttributes::SetDSIProperty(std::int32_t in_attribute,
                                          AutoPtr<AttributeData> in_value)
{
    DSI::IConnection* dsiConnection = m_connection->GetDSIConnection();
    DSI::DSIConnPropertyKey key;
    // An id without a standard key is handed over as a custom property, with no test for a
    // supported or similar value on this side.
    if (!DSI::DSIConnProperties::MapConnAttrKeyToDSIConnPropKey(in_attribute, key))
    {
        dsiConnection->SetCustomProperty(in_attribute, in_value.Detach());
        return;
    }
    if (!dsiConnection->IsValueSupported(key, *in_value))
    {
        // The DSI connection may offer a near value in place of one it does not support. Null
        // means it has none, and the set fails with nothing changed.
        AttributeData* similar = dsiConnection->GetNewSimilarValue(key, *in_value);
        if (nullptr == similar)
            ThrowInvalidAttrVal();
        // The offer may be the very object passed in. Wrapping that pointer in a second AutoPtr
        // would give it two owners and free it twice, so it is adopted only when it is a different
        // one.
        if (similar != in_value.Get())
            in_value = AutoPtr<AttributeData>(similar);
        // The set still succeeds, and the warning tells the application that the value in force is
        // not the one it asked for.
        m_warningListener->PostWarning(DIAG_OPT_VAL_CHANGED, ODBC_ERROR, L"OptAttrValChangedWarn",
                                       -1, -1);
    }
    // Ownership passes to the DSI connection, so in_value must not be used after this.
    dsiConnection->SetProperty(key, in_value.Detach());
}

}
}
