// The ways a file can be opened. Every mode is binary: no line-ending translation ever happens.
#ifndef QUARN_SUPPORT_FILEOPENMODE_H
#define QUARN_SUPPORT_FILEOPENMODE_H

namespace Quarn {
namespace Support {

enum FileOpenMode
{
    OPENMODE_READONLY = 1,       // "rb"
    OPENMODE_WRITE_NEW = 2,      // "wb"
    OPENMODE_APPEND = 3,         // "ab"
    OPENMODE_READWRITE = 4,      // "r+b"
    OPENMODE_READWRITE_NEW = 5,  // "w+b"
    OPENMODE_READAPPEND = 6,     // "a+b"
    OPENMODE_SWAP = 7            // "w+b", and the name is unlinked right after opening
};

/// The enumerator's name; a value outside 1 to 7 stops the process.
const char* ToString(FileOpenMode in_mode);

namespace FileUtils {

/// Writes the stream mode string of in_mode with its NUL into out_buffer (at least 4 bytes). A
/// mode outside 1 to 7 throws ProductException "UnrecognizedOpenMode".
void GetModeString(FileOpenMode in_mode, char* out_buffer);

}  // namespace FileUtils

}  // namespace Support
}  // namespace Quarn

#endif
