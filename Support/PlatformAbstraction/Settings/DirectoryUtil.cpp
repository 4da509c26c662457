#include "Support/DirectoryUtil.h"

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"

#include <dlfcn.h>

namespace Quarn {
namespace Support {

namespace {

struct DriverPath {
    ForkGuardedCriticalSection m_lock{"DriverPath"};
    quarn_wstring m_binaryPath;
    quarn_wstring m_directoryPath;
    quarn_wstring m_libFileName;
};

DriverPath& GetDriverPath()
{
    static DriverPath s_driverPath;
    return s_driverPath;
}

// An address inside the image that holds this code.
void Anchor() {}

void FindDriverPath(DriverPath& io_path)
{
    Dl_info info;
    if (0 == ::dladdr(reinterpret_cast<void*>(&Anchor), &info) || nullptr == info.dli_fname)
        return;
    // The loader names the file in the system's own bytes; keep them as they are.
    const std::string path(info.dli_fname);
    const std::string::size_type slash = path.rfind('/');
    if (std::string::npos == slash)
        return;
    const auto fromBytes = [](const std::string& in_text) {
        return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                             static_cast<int>(in_text.size()), ENC_UTF8);
    };
    io_path.m_binaryPath = fromBytes(path);
    io_path.m_libFileName = fromBytes(path.substr(slash + 1));
    io_path.m_directoryPath = fromBytes(path.substr(0, slash + 1));
}

}  // namespace

const quarn_wstring& DirectoryUtil::GetDirectoryPath()
{
    DriverPath& driverPath = GetDriverPath();
    CriticalSectionGuard guard(driverPath.m_lock);
    if (driverPath.m_directoryPath.IsNull())
        FindDriverPath(driverPath);
    return driverPath.m_directoryPath;
}

const quarn_wstring& DirectoryUtil::GetBinaryPath()
{
    GetDirectoryPath();
    return GetDriverPath().m_binaryPath;
}

const quarn_wstring& DirectoryUtil::GetLibFileName()
{
    GetDirectoryPath();
    return GetDriverPath().m_libFileName;
}

}  // namespace Support
}  // namespace Quarn
