/*
 * Sets up the object the driver layer starts from: its log, its properties and the message files
 * behind its error texts. The constructor does all of this in one pass, and CreateEnvironment then
 * hands out a new environment tied to this driver. The log's file name, the version and the names
 * passed in come from the product helper, which the factory fills in before it constructs the
 * driver.
 */
#include "DSII/DRDriver.h"

#include "DSII/DRConstants.h"
#include "DSII/DREnvironment.h"
#include "DriverSupport/DSLogger.h"
#include "DriverSupport/DSLoggerFactory.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/AttributeData.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace Orvan {

using DriverSupport::DSProductHelper;
using Support::AttributeData;

namespace {

const char DRIVER_CLASS[] = "DRDriver";

// Component number of the driver support layer's message file; the driver layer's is DR_ERROR.
const std::int32_t DRIVER_SUPPORT_COMPONENT = 110;

}

// The log is created in the initializer list because the body already writes to it in its second
// statement.
DRDriver::DRDriver(const Support::quarn_wstring& in_vendorName,
                   const Support::quarn_wstring& in_driverName)
    : m_driverLog(DriverSupport::DSLoggerFactory::CreateLogger(
          DSProductHelper::GetStandardizedDriverLogFileName()))
{
    QUARN_TRACE(4, "Entering function");
    m_driverLog->LogFunctionEntrance(DR_LOG_NAMESPACE, DRIVER_CLASS, "DRDriver");

    SetDriverPropertyValues(in_driverName);
    // Only the exact value "1" switches asynchronous execution off, by setting both properties to
    // 0. With any other value, or none, this constructor leaves the two properties as the base
    // class has them.
    if ("1" == Support::QuarnSettingReader::ReadSetting(DR_DISABLE_ASYNC))
    {
        SetProperty(DSI::DSI_DRIVER_ASYNC_DBC_FUNCTIONS,
                    AttributeData::MakeNewUInt32AttributeData(0));
        SetProperty(DSI::DSI_DRIVER_ASYNC_MODE, AttributeData::MakeNewUInt32AttributeData(0));
    }

    GetDSIMessageSource()->RegisterMessages("DRMessages", DR_ERROR);
    GetDSIMessageSource()->RegisterMessages("DSMessages", DRIVER_SUPPORT_COMPONENT);
    DSProductHelper::LogProductInfo(m_driverLog.Get());
    // An empty vendor name is not passed on, so the message source keeps the name it already has.
    if (!in_vendorName.IsEmpty())
        GetDSIMessageSource()->SetVendorName(in_vendorName);
}

DRDriver::~DRDriver() {}

Support::AutoPtr<DSI::IEnvironment> DRDriver::CreateEnvironment()
{
    QUARN_TRACE(4, "Entering function");
    m_driverLog->LogFunctionEntrance(DR_LOG_NAMESPACE, DRIVER_CLASS, "CreateEnvironment");
    // The caller owns the environment, which receives a plain pointer back to this driver.
    return Support::AutoPtr<DSI::IEnvironment>(new DREnvironment(this));
}

Support::ILogger* DRDriver::GetDriverLog()
{
    // The pointer is lent: m_driverLog keeps ownership, so callers must not delete it.
    return m_driverLog.Get();
}

void DRDriver::SetDriverPropertyValues(const Support::quarn_wstring& in_driverName)
{
    SetProperty(DSI::DSI_DRIVER_DRIVER_NAME,
                AttributeData::MakeNewWStringAttributeData(in_driverName));
    SetProperty(DSI::DSI_DRIVER_DRIVER_VER,
                AttributeData::MakeNewWStringAttributeData(DSProductHelper::GetVersionNumber()));
    // Character data from Raziv is UTF-8, narrow and wide alike.
    SetProperty(DSI::DSI_DRIVER_STRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(0));
    // Statement text goes through the connection's native-SQL step before it is prepared.
    SetProperty(DSI::DSI_DRIVER_CALL_TO_NATIVE_SQL, AttributeData::MakeNewInt32AttributeData(1));
    // The metadata sources apply the catalog-function arguments themselves.
    SetProperty(DSI::DSI_DRIVER_LITERAL_RESTRICTIONS_ONLY,
                AttributeData::MakeNewUInt32AttributeData(0));
    SetProperty(DSI::DSI_DRIVER_WSTRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(0));
}

}
}
