// Opens a file only when it is a regular file, without ever waiting on what lies at the name:
// a FIFO, a device or a socket planted there is refused at once instead of holding the caller.
// Every descriptor it hands out is close-on-exec from the start.
#ifndef QUARN_SUPPORT_REGULARFILEOPENER_H
#define QUARN_SUPPORT_REGULARFILEOPENER_H

#include <string>

namespace Quarn {
namespace Support {

/// What a file must be, beyond a regular file, to be opened.
enum RegularFileRule
{
    /// Any regular file the process may open: for files the driver's install provides.
    REGULAR_FILE_ANY_OWNER,
    /// Owned by the process's user or by root, and not writable by others: for files whose
    /// content steers the driver (settings, libraries to load), so that no stranger can plant
    /// one where the driver looks.
    REGULAR_FILE_TRUSTED,
    /// Owned by the process's user, with no other name (one link), reached without following a
    /// final symbolic link: for files written in folders others may write to, such as logs.
    REGULAR_FILE_OWN_SINGLE_LINK
};

class RegularFileOpener {
public:
    /// Opens in_path with the open(2) flags in_flags (O_RDONLY, O_WRONLY | O_CREAT ... ; new
    /// files get mode 0666 less the umask). Returns a blocking, close-on-exec descriptor that
    /// the caller closes, or -1 with errno set and the reason in out_reason: EINVAL for what is
    /// not a regular file, EACCES for a file that fails in_rule, the system's error otherwise.
    /// A file is truncated (O_TRUNC) only once it has passed.
    static int Open(const std::string& in_path, int in_flags, RegularFileRule in_rule,
                    std::string& out_reason);

    /// The checks of Open on a file that is only looked at: true when in_path would open.
    static bool IsAcceptable(const std::string& in_path, RegularFileRule in_rule,
                             std::string& out_reason);
};

}  // namespace Support
}  // namespace Quarn

#endif
