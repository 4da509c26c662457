/*
 * Implements the environment level of the driver: a locked map of typed properties, with the log
 * and the message source forwarded to the driver. The constructor stores the defaults through the
 * same SetProperty that later callers use, and SetProperty owns a value from the moment it is
 * called. Connections have to come from a derived class, since CreateConnection only throws here.
 */
#include "DSI/DSIEnvironment.h"

#include "DSI/DSIExceptionUtilities.h"
#include "DSI/IDriver.h"
#include "Support/AsciiWString.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <sql.h>
#include <sqlext.h>

namespace Quarn {
namespace DSI {

using Support::AttributeData;

namespace {

// The ODBC layer hands an application's integer on in whichever integer kind it holds.
bool IsZero(const AttributeData& in_value)
{
    // The getter has to suit the kind the attribute holds. UInt32 goes through the native unsigned
    // getter, and kinds not named here go through the native signed one.
    switch (in_value.GetType())
    {
    case Support::ATTR_UINT32:
    case Support::ATTR_UINT_NATIVE:
        return 0 == in_value.GetUIntNativeValue();
    case Support::ATTR_UINT16:
        return 0 == in_value.GetUInt16Value();
    case Support::ATTR_INT16:
        return 0 == in_value.GetInt16Value();
    default:
        return 0 == in_value.GetIntNativeValue();
    }
}

}

DSIEnvironment::DSIEnvironment(IDriver* in_driver)
    : m_warningListener(nullptr),
      m_driver(in_driver)
{
    SetDefaultPropertyValues();
}

void DSIEnvironment::SetDefaultPropertyValues()
{
    // This first store gets through because SetProperty treats the key specially only once the map
    // contains it.
    SetProperty(DSI_ENV_OUTPUT_NTS, AttributeData::MakeNewUInt32AttributeData(SQL_TRUE));
    SetProperty(DSI_ENV_MAX_DRIVER_CONNECTIONS, AttributeData::MakeNewUInt16AttributeData(0));
    SetProperty(DSI_ENV_ODBC_VERSION, AttributeData::MakeNewInt32AttributeData(SQL_OV_ODBC3));
    SetProperty(DSI_ENV_APPLICATION_KEY,
                AttributeData::MakeNewWStringAttributeData(Support::MakeAsciiWString("")));
    SetProperty(DSI_ENV_PRIVATE_DRIVER_LOCATION,
                AttributeData::MakeNewWStringAttributeData(Support::MakeAsciiWString("")));
}

Support::AutoPtr<IConnection> DSIEnvironment::CreateConnection(Support::ICredentials*)
{
    DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
}

Support::ILogger* DSIEnvironment::GetLog()
{
    return m_driver->GetDriverLog();
}

Support::SharedPtr<Support::IMessageSource> DSIEnvironment::GetMessageSource()
{
    return m_driver->GetMessageSource();
}

// The lock covers just the lookup. The object stays owned by the map and is deleted when
// SetProperty replaces it, so callers should read it at once and not keep the pointer.
Support::AttributeData* DSIEnvironment::GetProperty(DSIEnvPropertyKey in_key)
{
    Support::CriticalSectionGuard guard(m_lock);
    AttributeData* value = m_properties.Find(in_key);
    if (!value)
    {
        QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"DSIEnvPropNotFound",
                                 {Support::NumberConverter::ConvertInt32ToWString(in_key)}));
    }
    return value;
}

void DSIEnvironment::SetProperty(DSIEnvPropertyKey in_key, Support::AttributeData* in_value)
{
    // Owned from the start, so the value is also freed on the paths that do not store it, the
    // early return and the throw.
    Support::AutoPtr<AttributeData> value(in_value);
    // Declared outside the locked block, so the old value is destroyed after the lock has been
    // released.
    Support::AutoPtr<AttributeData> replaced;
    {
        Support::CriticalSectionGuard guard(m_lock);
        if ((DSI_ENV_OUTPUT_NTS == in_key) && m_properties.Contains(in_key))
        {
            // Null-terminated output cannot be switched off; switching it on changes nothing.
            if (IsZero(*value))
            {
                QUARN_THROW(Support::ErrorException(Support::DIAG_OPTL_FEAT_NOT_IMPLD,
                                                    Support::DSI_ERROR,
                                                    L"EnvAttrOutputNtsNotSupported"));
            }
            return;
        }
        // In place: a key already held is replaced without a new entry, and a failed insertion
        // of a new one leaves the map as it was.
        replaced.Attach(m_properties.Exchange(in_key, value.Detach()));
    }
}

}
}
