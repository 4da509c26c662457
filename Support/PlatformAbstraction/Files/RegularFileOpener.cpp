/*
 * Opens a file by path and hands out the descriptor only if it is a regular file that meets the
 * caller's ownership rule. Open works in a fixed order: open without side effects on the content,
 * judge the opened descriptor, and only then truncate and restore blocking mode. Each failure goes
 * through Fail, which leaves -1, errno and a readable reason.
 */
#include "Support/RegularFileOpener.h"

#include "Support/QuarnAbort.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quarn {
namespace Support {

namespace {

const char* KindName(mode_t in_mode)
{
    if (S_ISDIR(in_mode))
        return "a directory";
    if (S_ISFIFO(in_mode))
        return "a FIFO";
    if (S_ISCHR(in_mode))
        return "a character device";
    if (S_ISBLK(in_mode))
        return "a block device";
    if (S_ISSOCK(in_mode))
        return "a socket";
    return "of another kind";
}

// The rule's verdict on the file in_status describes: 0, or errno with the reason.
int Check(const struct stat& in_status, RegularFileRule in_rule, std::string& out_reason)
{
    if (!S_ISREG(in_status.st_mode))
    {
        out_reason = std::string("not a regular file (") + KindName(in_status.st_mode) + ")";
        return EINVAL;
    }
    const uid_t user = ::geteuid();
    switch (in_rule)
    {
    case REGULAR_FILE_ANY_OWNER:
        return 0;
    case REGULAR_FILE_TRUSTED:
        // Root's files pass here but not under the single-link rule, unless the process itself
        // runs as root.
        if ((in_status.st_uid != user) && (0 != in_status.st_uid))
        {
            out_reason = "owned by user " + std::to_string(in_status.st_uid) +
                         ", neither this process's user nor root";
            return EACCES;
        }
        // Only the write bit for others counts: mode 0664 passes, 0666 is refused.
        if (0 != (in_status.st_mode & S_IWOTH))
        {
            out_reason = "writable by others";
            return EACCES;
        }
        return 0;
    case REGULAR_FILE_OWN_SINGLE_LINK:
        if (in_status.st_uid != user)
        {
            out_reason =
                "owned by user " + std::to_string(in_status.st_uid) + ", not this process's user";
            return EACCES;
        }
        // With a second hard link, a write through this path would also change the file seen under
        // the other name.
        if (1 != in_status.st_nlink)
        {
            out_reason = "a file with other names (hard links)";
            return EACCES;
        }
        return 0;
    }
    out_reason = "unknown rule";
    return EINVAL;
}

// Sets errno last, because close and the error text lookup may change it. A reason already given
// by the caller is kept.
int Fail(int in_fd, int in_error, std::string& io_reason)
{
    if (in_fd >= 0)
        ::close(in_fd);
    if (io_reason.empty())
        io_reason = quarn_strerror(in_error);
    errno = in_error;
    return -1;
}

}  // namespace

int RegularFileOpener::Open(const std::string& in_path, int in_flags, RegularFileRule in_rule,
                            std::string& out_reason)
{
    out_reason.clear();
    // O_TRUNC is held back so that a file the rule refuses keeps its content. O_NOCTTY stops a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    int flags = (in_flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (REGULAR_FILE_OWN_SINGLE_LINK == in_rule)
        flags |= O_NOFOLLOW;
    // O_NONBLOCK: opening a FIFO with no writer, or a device, would otherwise wait for good.
    const int fd = ::open(in_path.c_str(), flags, 0666);
    if (fd < 0)
    {
        const int error = errno;
        if (ELOOP == error && 0 != (flags & O_NOFOLLOW))
            out_reason = "a symbolic link, which is not followed";
        return Fail(-1, error, out_reason);
    }
    struct stat status;
    // Asks about the descriptor, not the path, so the verdict concerns the very file that was
    // opened even if the path is replaced meanwhile.
    if (0 != ::fstat(fd, &status))
        return Fail(fd, errno, out_reason);
    const int refusal = Check(status, in_rule, out_reason);
    if (0 != refusal)
        return Fail(fd, refusal, out_reason);
    if ((0 != (in_flags & O_TRUNC)) && (0 != ::ftruncate(fd, 0)))
        return Fail(fd, errno, out_reason);
    // Clears just O_NONBLOCK and leaves other status flags, such as O_APPEND, as the caller asked.
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if ((statusFlags < 0) || (0 != ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK)))
        return Fail(fd, errno, out_reason);
    return fd;
}

// Needs read permission, as it really opens the file. The answer describes that moment; code that
// goes on to use the file should keep the descriptor from Open instead.
bool RegularFileOpener::IsAcceptable(const std::string& in_path, RegularFileRule in_rule,
                                     std::string& out_reason)
{
    const int fd = Open(in_path, O_RDONLY, in_rule, out_reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace Support
}  // namespace Quarn
