// Where the library that holds this code lies on disk.
#ifndef QUARN_SUPPORT_DIRECTORYUTIL_H
#define QUARN_SUPPORT_DIRECTORYUTIL_H

#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace Support {

class DirectoryUtil {
public:
    /// The directory of the loaded library, ending in "/", or NULL when the loader cannot tell
    /// (then the next call asks again). Once found it never changes.
    static const quarn_wstring& GetDirectoryPath();

    /// The folders where files installed beside the library are looked for: the folder of the
    /// name the library was loaded by (GetDirectoryPath), then, when that name goes through a
    /// symbolic link to another folder, the folder of the library file itself. Each ends in
    /// "/"; empty while the loader cannot tell.
    static std::vector<quarn_wstring> GetDirectoryPaths();

    /// The library's full path and its file name; NULL until GetDirectoryPath found them.
    static const quarn_wstring& GetBinaryPath();
    static const quarn_wstring& GetLibFileName();

private:
    DirectoryUtil() = delete;
};

}  // namespace Support
}  // namespace Quarn

#endif
