#include "Support/DirectoryUtil.h"

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/NeverDestroyed.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace Quarn {
namespace Support {

namespace {

struct DriverPath {
    ForkGuardedCriticalSection m_lock{"DriverPath"};
    quarn_wstring m_binaryPath;
    quarn_wstring m_directoryPath;
    quarn_wstring m_libFileName;
    // The library file's own folder when the name it was loaded by is a link into another one;
    // NULL otherwise.
    quarn_wstring m_fileDirectoryPath;
};

DriverPath& GetDriverPath()
{
    static NeverDestroyed<DriverPath> s_driverPath;
    return s_driverPath.Get();
}

// The path with every link resolved; empty when it cannot be.
std::string RealPath(const std::string& in_path)
{
    char* resolved = ::realpath(in_path.c_str(), nullptr);
    if (nullptr == resolved)
        return std::string();
    const std::string path(resolved);
    std::free(resolved);
    return path;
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

    // Packages and operators often name the driver through a link in another folder, while its
    // files stay beside the library itself.
    const std::string file = RealPath(path);
    const std::string::size_type fileSlash = file.rfind('/');
    if (std::string::npos == fileSlash)
        return;
    const std::string fileDirectory = file.substr(0, fileSlash + 1);
    // A link among the folders above the name leads to the same folder: no second place.
    std::string nameDirectory = RealPath(path.substr(0, slash + 1));
    if (nameDirectory.empty() || ('/' != nameDirectory.back()))
        nameDirectory += '/';
    if (fileDirectory != nameDirectory)
        io_path.m_fileDirectoryPath = fromBytes(fileDirectory);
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

std::vector<quarn_wstring> DirectoryUtil::GetDirectoryPaths()
{
    DriverPath& driverPath = GetDriverPath();
    CriticalSectionGuard guard(driverPath.m_lock);
    if (driverPath.m_directoryPath.IsNull())
        FindDriverPath(driverPath);
    std::vector<quarn_wstring> paths;
    if (driverPath.m_directoryPath.IsNull())
        return paths;
    paths.push_back(driverPath.m_directoryPath);
    if (!driverPath.m_fileDirectoryPath.IsNull())
        paths.push_back(driverPath.m_fileDirectoryPath);
    return paths;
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
