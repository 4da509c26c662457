#include "Attributes/EnvironmentAttributes.h"

#include "Attributes/IEnvironmentAttributesOwner.h"
#include "DSI/DSIEnvProperties.h"
#include "DSI/IEnvironment.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/VoidPtrConverter.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// ODBC 3.8's pooling by the driver's own rules, which unixODBC's header lacks.
const std::uint32_t CP_DRIVER_AWARE = 3;

// The driver's wide-text exchange with the driver manager, as attribute 1065 reports it.
const std::int32_t ATTR_DRIVER_UNICODE_TYPE = 1065;

std::uint32_t GetDriverUnicodeType(EncodingType in_encoding)
{
    switch (in_encoding)
    {
    case ENC_UTF8:
        return 2;
    case ENC_UTF16_LE:
    case ENC_UTF16_BE:
        return 1;
    case ENC_UTF32_LE:
    case ENC_UTF32_BE:
        return 3;
    default:
        return 0;
    }
}

// The attributes an application may set, and how their values are read.
bool FindSettableType(std::int32_t in_attribute, AttributeType& out_type)
{
    switch (in_attribute)
    {
    case SQL_ATTR_ODBC_VERSION:
    case SQL_ATTR_OUTPUT_NTS:
        out_type = ATTR_INT32;
        return true;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        out_type = ATTR_UINT32;
        return true;
    default:
        return false;
    }
}

// Whether ODBC defines in_value for the settable attribute in_attribute.
bool IsDefinedValue(std::int32_t in_attribute, std::uint32_t in_value)
{
    switch (in_attribute)
    {
    case SQL_ATTR_ODBC_VERSION:
        return (SQL_OV_ODBC2 == in_value) || (SQL_OV_ODBC3 == in_value) ||
               (SQL_OV_ODBC3_80 == in_value);
    case SQL_ATTR_CONNECTION_POOLING:
        return in_value <= CP_DRIVER_AWARE;
    case SQL_ATTR_CP_MATCH:
        return in_value <= SQL_CP_RELAXED_MATCH;
    default:
        return true;
    }
}

[[noreturn]] void ThrowUnknownEnvAttr(std::int32_t in_attribute)
{
    QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_OPT_IDENT, ODBC_ERROR, L"InvalidAttrIdent",
                               std::vector<quarn_wstring>{std::to_wstring(in_attribute)}));
}

}

EnvironmentAttributes::EnvironmentAttributes(IEnvironmentAttributesOwner* in_environment)
    : Attributes(&in_environment->GetDiagManager()),
      m_environment(in_environment),
      m_isVersionSet(false)
{
    m_store.TakeOwnership(SQL_ATTR_CONNECTION_POOLING,
                          AttributeData::MakeNewUInt32AttributeData(0));
    m_store.TakeOwnership(SQL_ATTR_CP_MATCH, AttributeData::MakeNewUInt32AttributeData(0));
    m_store.TakeOwnership(ATTR_DRIVER_UNICODE_TYPE,
                          AttributeData::MakeNewUInt32AttributeData(
                              GetDriverUnicodeType(quarn_wstring::s_driverManagerEncoding)));
}

EnvironmentAttributes::~EnvironmentAttributes() {}

void EnvironmentAttributes::AttributeChanged(std::int32_t in_attribute, void* in_value,
                                             std::int32_t in_length)
{
    SetAttribute(in_attribute, in_value, in_length);
}

void EnvironmentAttributes::GetAttribute(std::int32_t in_attribute, void* out_value,
                                         std::int32_t in_bufferLength, std::int32_t* out_length)
{
    CriticalSectionGuard guard(m_lock);
    ExtractAttrData(&m_environment->GetDiagManager(), *GetAttributeData(in_attribute),
                    in_bufferLength, out_value, out_length);
}

AttributeData* EnvironmentAttributes::GetAttribute(std::int32_t in_attribute)
{
    CriticalSectionGuard guard(m_lock);
    return GetAttributeData(in_attribute);
}

void EnvironmentAttributes::SetAttribute(std::int32_t in_attribute, void* in_value,
                                         std::int32_t in_length)
{
    QUARN_TRACE(4, "%s", "Entering function");
    ILogger* log = m_environment->GetLog();
    if ((nullptr != log) && (LOG_TRACE <= log->GetLogLevel()))
        log->LogFunctionEntrance("Quarn::ODBC", "EnvironmentAttributes", "SetAttribute");

    CriticalSectionGuard guard(m_lock);
    if (SQL_ATTR_ODBC_VERSION != in_attribute)
        CheckFunctionSequenceError();

    AttributeType type = ATTR_INT32;
    if (!FindSettableType(in_attribute, type))
        ThrowUnknownEnvAttr(in_attribute);

    // Refused before it reaches the DSI environment, so a bad value changes nothing.
    const std::uint32_t version = VoidPtrConverter::GetUInt32FromVoidPtr(in_value);
    if (!IsDefinedValue(in_attribute, version))
        QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR, L"InvalidAttrVal"));

    AutoPtr<AttributeData> value(MakeNewAttrData(in_value, type, in_length));
    DSI::DSIEnvPropertyKey key;
    if (DSI::DSIEnvProperties::GetInstance().MapEnvAttrKeyToDSIEnvPropKey(in_attribute, key))
        m_environment->GetDSIEnvironment()->SetProperty(key, value.Detach());
    else
        m_store.TakeOwnership(in_attribute, value.Detach());

    if (SQL_ATTR_ODBC_VERSION == in_attribute)
    {
        QUARN_TRACE(3, "Setting ODBC version to: %u", version);
        if ((nullptr != log) && (LOG_INFO <= log->GetLogLevel()))
            log->LogInfo("Quarn::ODBC", "EnvironmentAttributes", "SetAttribute",
                         "Setting ODBC version to: %u", version);
        m_environment->GetDiagManager().SetODBCVersion(version);
        m_isVersionSet = true;
    }
    NotifyAttributeChanged(in_attribute, in_value, in_length);
}

AttributeData* EnvironmentAttributes::GetAttributeData(std::int32_t in_attribute)
{
    if (SQL_ATTR_ODBC_VERSION != in_attribute)
        CheckFunctionSequenceError();
    DSI::DSIEnvPropertyKey key;
    if (DSI::DSIEnvProperties::GetInstance().MapEnvAttrKeyToDSIEnvPropKey(in_attribute, key))
        return m_environment->GetDSIEnvironment()->GetProperty(key);
    auto found = m_store.Find(in_attribute);
    if (nullptr == found)
        ThrowUnknownEnvAttr(in_attribute);
    return found;
}

void EnvironmentAttributes::CheckFunctionSequenceError() const
{
    if (!m_isVersionSet)
        QUARN_THROW(ErrorException(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, L"FuncSeqErr"));
}

}
}
