// Stateless file-system helpers. Only '/' separates path components; paths reach the system in
// the application's narrow encoding.
#ifndef QUARN_SUPPORT_FILESYSTEMUTILS_H
#define QUARN_SUPPORT_FILESYSTEMUTILS_H

#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {
namespace FileSystemUtils {

/// The system's remove; 0 on success. Never throws.
int RemoveFile(const quarn_wstring& in_path);

/// The system's rename; 0 on success. Never throws.
int RenameFile(const quarn_wstring& in_oldPath, const quarn_wstring& in_newPath);

/// Splits at the last '/': the directory keeps the slash, the file is the rest (empty when the
/// path ends with '/'). Without a slash the directory is cleared and the file is the whole path.
void SplitPath(const quarn_wstring& in_path, quarn_wstring& out_directory, quarn_wstring& out_file);

/// Splits a bare file name at its last '.' when that dot is at index 2 or more: "driver.log"
/// gives "driver" and ".log"; "a.log" and ".profile" stay whole with no extension. A separator
/// in the name stops the process.
void SplitFilenameExt(const quarn_wstring& in_basename, quarn_wstring& out_name,
                      quarn_wstring& out_extension);

/// Creates the one directory level that would hold the file (mode 0755); an existing one is
/// fine and a bare file name needs none. Any other failure, a missing grandparent included,
/// throws ProductException "CannotOpenFile" with the path and the error number.
void CreateFileDirectory(const quarn_wstring& in_filePath);

}  // namespace FileSystemUtils

/// The process-wide limit on the disk space of swap files.
class SwapFile {
public:
    /// in_limit in bytes, 0 for no limit. A limit below the bytes swap files already hold throws
    /// InvalidArgumentException.
    static void SetSwapFileLimit(std::uint64_t in_limit);

    /// The stored limit (0 = none).
    static std::uint64_t GetSwapFileLimit();

private:
    SwapFile() = delete;
};

}  // namespace Support
}  // namespace Quarn

#endif
