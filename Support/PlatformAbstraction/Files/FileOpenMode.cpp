/*
 * Turns an open mode into text: its own name, or the mode string that the C library's fopen takes.
 * The two switches are independent, so a new mode needs a case in both. A value without one
 * reaches QUARN_INVALID_ENUM in the first and a thrown FileException in the second.
 */
#include "Support/FileOpenMode.h"

#include "PlatformAbstraction/Files/FileReporting.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <cstring>

namespace Quarn {
namespace Support {

const char* ToString(FileOpenMode in_mode)
{
    switch (in_mode)
    {
    case OPENMODE_READONLY:
        return "OPENMODE_READONLY";
    case OPENMODE_WRITE_NEW:
        return "OPENMODE_WRITE_NEW";
    case OPENMODE_APPEND:
        return "OPENMODE_APPEND";
    case OPENMODE_READWRITE:
        return "OPENMODE_READWRITE";
    case OPENMODE_READWRITE_NEW:
        return "OPENMODE_READWRITE_NEW";
    case OPENMODE_READAPPEND:
        return "OPENMODE_READAPPEND";
    case OPENMODE_SWAP:
        return "OPENMODE_SWAP";
    }
    QUARN_INVALID_ENUM(in_mode);
}

namespace FileUtils {

// out_buffer needs room for four bytes: the longest strings, such as "r+b", have three characters
// and a terminating null.
void GetModeString(FileOpenMode in_mode, char* out_buffer)
{
    const char* mode = nullptr;
    switch (in_mode)
    {
    case OPENMODE_READONLY:
        mode = "rb";
        break;
    case OPENMODE_WRITE_NEW:
        mode = "wb";
        break;
    case OPENMODE_APPEND:
        mode = "ab";
        break;
    // Unlike "w+b", "r+b" neither creates a missing file nor empties an existing one.
    case OPENMODE_READWRITE:
        mode = "r+b";
        break;
    case OPENMODE_READWRITE_NEW:
        mode = "w+b";
        break;
    case OPENMODE_READAPPEND:
        mode = "a+b";
        break;
    case OPENMODE_SWAP:
        mode = "w+b";
        break;
    }
    if (nullptr == mode)
        QUARN_THROW(Impl::FileException("UnrecognizedOpenMode", {}));
    std::memcpy(out_buffer, mode, std::strlen(mode) + 1);
}

}  // namespace FileUtils
}  // namespace Support
}  // namespace Quarn
