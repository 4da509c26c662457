/*
 * Forwards the driver-support layer's question for the library's directory to the Support layer.
 */
#include "DriverSupport/DSDirectoryUtils.h"

#include "Support/DirectoryUtil.h"

namespace Quarn {
namespace DriverSupport {

const Support::quarn_wstring& DSDirectoryUtils::GetDirectoryPath()
{
    return Support::DirectoryUtil::GetDirectoryPath();
}

}
}
