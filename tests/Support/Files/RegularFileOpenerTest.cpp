/*
 * Checks which files RegularFileOpener opens under each RegularFileRule, and the errno and reason
 * it gives for a refusal. TryOpen makes one call, checks the descriptor's flags, closes it and
 * returns an Outcome to compare. The first test sets up one entry of each kind in a TempDirectory
 * and runs a table over them; the second checks that truncation waits for the checks.
 */
#include "FileTestSupport.h"

#include "Support/RegularFileOpener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quarn::Support;
using QuarnTest::ReadBytes;
using QuarnTest::TempDirectory;
using QuarnTest::WriteBytes;

namespace {

// Result of one TryOpen call; the reason is expected to be empty when the file was opened.
struct Outcome
{
    int m_error;  // 0 when opened
    std::string m_reason;
};

Outcome TryOpen(const std::string& in_path, int in_flags, RegularFileRule in_rule)
{
    std::string reason;
    // Cleared so that an error left by an earlier call cannot pass for the result of this one.
    errno = 0;
    const int fd = RegularFileOpener::Open(in_path, in_flags, in_rule, reason);
    if (fd < 0)
        return {errno, reason};
    // Handed out blocking and close-on-exec.
    EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC) << in_path;
    // Checked with EXPECT, since ASSERT cannot be used in a function that returns a value and
    // would also skip the close below.
    EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK) << in_path;
    ::close(fd);
    return {0, reason};
}

}  // namespace

// What lies at the name decides at once, whatever it is: nothing is waited on.
TEST(RegularFileOpener, OpensOnlyRegularFilesThatPassTheRule)
{
    TempDirectory dir;
    const std::string file = dir / "file";
    WriteBytes(file, "x");
    // No process holds the other end, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    const std::string writable = dir / "writable";
    WriteBytes(writable, "x");
    // Set explicitly, because the umask may have removed write bits when the file was created.
    ASSERT_EQ(0, ::chmod(writable.c_str(), 0666));
    ASSERT_EQ(0, ::symlink(file.c_str(), (dir / "link").c_str()));
    ASSERT_EQ(0, ::link(writable.c_str(), (dir / "hardlink").c_str()));
    const std::string stranger = dir / "stranger";
    WriteBytes(stranger, "x");
    // Giving a file away needs root, and chown is tried only then. If it is not possible, the file
    // still belongs to this process, and the table expects REGULAR_FILE_TRUSTED to accept it.
    const bool canGiveAway = (0 == ::geteuid()) &&
                             (0 == ::chown(stranger.c_str(), 4242, ::getegid()));

    // REGULAR_FILE_ANY_OWNER looks only at the kind of file. REGULAR_FILE_TRUSTED follows a
    // symbolic link but refuses a file others can write or a foreign owner.
    // REGULAR_FILE_OWN_SINGLE_LINK refuses both kinds of link; "file" still passes it, because a
    // symbolic link does not raise the link count.
    const struct
    {
        std::string path;
        RegularFileRule rule;
        int error;
        const char* reason;
    } cases[] = {
        {file, REGULAR_FILE_ANY_OWNER, 0, ""},
        {file, REGULAR_FILE_TRUSTED, 0, ""},
        {file, REGULAR_FILE_OWN_SINGLE_LINK, 0, ""},
        {dir / "fifo", REGULAR_FILE_ANY_OWNER, EINVAL, "not a regular file (a FIFO)"},
        {dir / "fifo", REGULAR_FILE_TRUSTED, EINVAL, "not a regular file (a FIFO)"},
        {dir.Path(), REGULAR_FILE_ANY_OWNER, EINVAL, "not a regular file (a directory)"},
        {"/dev/null", REGULAR_FILE_ANY_OWNER, EINVAL, "not a regular file (a character device)"},
        {dir / "missing", REGULAR_FILE_ANY_OWNER, ENOENT, "No such file or directory"},
        {writable, REGULAR_FILE_ANY_OWNER, 0, ""},
        {writable, REGULAR_FILE_TRUSTED, EACCES, "writable by others"},
        {dir / "link", REGULAR_FILE_TRUSTED, 0, ""},
        {dir / "link", REGULAR_FILE_OWN_SINGLE_LINK, ELOOP,
         "a symbolic link, which is not followed"},
        {dir / "hardlink", REGULAR_FILE_OWN_SINGLE_LINK, EACCES,
         "a file with other names (hard links)"},
        {stranger, REGULAR_FILE_TRUSTED, canGiveAway ? EACCES : 0,
         canGiveAway ? "owned by user 4242, neither this process's user nor root" : ""},
        {stranger, REGULAR_FILE_ANY_OWNER, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + " rule " + std::to_string(c.rule));
        const Outcome outcome = TryOpen(c.path, O_RDONLY, c.rule);
        EXPECT_EQ(c.error, outcome.m_error);
        EXPECT_EQ(c.reason, outcome.m_reason);
        std::string reason;
        // The check by name has to agree with what Open decided for the same path and rule.
        EXPECT_EQ(0 == c.error, RegularFileOpener::IsAcceptable(c.path, c.rule, reason));
    }
}

// A mode that truncates empties the file only once it has passed: a refused one keeps its
// content. A FIFO is refused whatever the mode.
TEST(RegularFileOpener, TruncatesOnlyAFileThatPassed)
{
    TempDirectory dir;
    const std::string mine = dir / "mine";
    WriteBytes(mine, "content");
    ASSERT_EQ(0, ::link(mine.c_str(), (dir / "other-name").c_str()));
    // The second name makes the link count 2, which the rule refuses. Handing O_TRUNC straight to
    // the system's open would have emptied the file before that could be noticed.
    EXPECT_EQ(EACCES, TryOpen(mine, O_WRONLY | O_CREAT | O_TRUNC, REGULAR_FILE_OWN_SINGLE_LINK)
                          .m_error);
    EXPECT_EQ("content", ReadBytes(mine));

    // Back to one name, so the same flags and rule now succeed and the file is emptied.
    ASSERT_EQ(0, ::unlink((dir / "other-name").c_str()));
    EXPECT_EQ(0, TryOpen(mine, O_WRONLY | O_CREAT | O_TRUNC, REGULAR_FILE_OWN_SINGLE_LINK)
                     .m_error);
    EXPECT_EQ("", ReadBytes(mine));

    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    // Linux opens a FIFO for reading and writing without waiting for a peer, so the refusal has to
    // come from the check of the file type.
    const Outcome fifo = TryOpen(dir / "fifo", O_RDWR | O_TRUNC, REGULAR_FILE_ANY_OWNER);
    EXPECT_EQ(EINVAL, fifo.m_error);
}
