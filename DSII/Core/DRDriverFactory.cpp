// The driver layer's entry point: the bootstrap calls it once per start-up.
#include "DSI/DSIDriverFactory.h"

#include "DSII/DRConstants.h"
#include "DSII/DRDriver.h"
#include "DSII/DRUtils.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/QuarnSettingReader.h"

#include <unistd.h>

namespace Quarn {
namespace DSI {

IDriver* DSIDriverFactory(std::uint64_t& out_instanceId)
{
    using DriverSupport::DSProductHelper;
    using Orvan::DRUtils;
    using Support::QuarnSettingReader;

    out_instanceId = static_cast<std::uint64_t>(::getpid());
    DRUtils::SetProductInfo();
    // The reader never re-reads: it learns the branded names before anything reads a setting.
    QuarnSettingReader::SetUnixConfigEnvVariable(DRUtils::GetUnixEnvBranding());
    DRUtils::OverrideIniFileLocation();
    QuarnSettingReader::SetConfigurationBranding(DRUtils::GetConfigBranding());
    // A folder of the driver's own beside it: another driver in the same shared folder may
    // name its message files as this one does.
    QuarnSettingReader::SetDefaultErrorMessagesFolder(Orvan::DR_MESSAGES_FOLDER);
    return new Orvan::DRDriver(DSProductHelper::GetVendorName(), DSProductHelper::GetDriverName());
}

}
}
