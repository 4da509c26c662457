/*
 * Checks path splitting, directory creation, rename and remove, and the swap file limit through
 * static calls on FileSystemUtils and SwapFile. The splitting tests walk tables of inputs and
 * expected parts, while the file tests work on real entries in a TempDirectory. Splitting hands
 * results back through output arguments, rename and remove report by return code, and
 * CreateFileDirectory reports failure by throwing.
 */
#include "FileTestSupport.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/FileSystemUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace Quarn::Support;
using QuarnTest::TempDirectory;
using QuarnTest::ThrownBy;

// The cut falls after the last '/', which stays with the directory, so directory and file joined
// give the input back. A backslash is an ordinary character here.
TEST(FileSystemUtils, SplitPath)
{
    const struct
    {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"/var/log/a.log", "/var/log/", "a.log"},
        {"/x", "/", "x"},
        {"a.log", "", "a.log"},
        {"dir/", "dir/", ""},
        {"a\\b", "", "a\\b"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Filled beforehand, so an output that SplitPath leaves untouched shows up where an empty
        // part is expected.
        quarn_wstring directory("stale");
        quarn_wstring file("stale");
        FileSystemUtils::SplitPath(quarn_wstring(c.path), directory, file);
        EXPECT_EQ(c.directory, directory.GetAsUTF8());
        EXPECT_EQ(c.file, file.GetAsUTF8());
    }

    // The outputs may be the input itself.
    quarn_wstring path("/tmp/z.txt");
    quarn_wstring other;
    FileSystemUtils::SplitPath(path, other, path);
    EXPECT_EQ("/tmp/", other.GetAsUTF8());
    EXPECT_EQ("z.txt", path.GetAsUTF8());
}

// The last dot starts the extension, but only from the third character on: "ab.log" splits, while
// "a.log" and ".profile" stay whole.
TEST(FileSystemUtils, SplitFilenameExt)
{
    const struct
    {
        const char* base;
        const char* name;
        const char* extension;
    } cases[] = {
        {"driver.log", "driver", ".log"},
        {"a.b.log", "a.b", ".log"},
        {"ab.log", "ab", ".log"},
        {"a.log", "a.log", ""},
        {".profile", ".profile", ""},
        {"noext", "noext", ""},
        {"trailing.", "trailing", "."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.base);
        quarn_wstring name;
        quarn_wstring extension("stale");
        FileSystemUtils::SplitFilenameExt(quarn_wstring(c.base), name, extension);
        EXPECT_EQ(c.name, name.GetAsUTF8());
        EXPECT_EQ(c.extension, extension.GetAsUTF8());
    }
}

// A directory part is a caller's mistake and stops the process. The backslash is refused too,
// although SplitPath does not cut at it.
TEST(FileSystemUtilsDeathTest, SplitFilenameExtRefusesPaths)
{
    quarn_wstring name;
    quarn_wstring extension;
    EXPECT_DEATH(FileSystemUtils::SplitFilenameExt(quarn_wstring("d/a.log"), name, extension),
                 "Assertion Failed");
    EXPECT_DEATH(FileSystemUtils::SplitFilenameExt(quarn_wstring("d\\a.log"), name, extension),
                 "Assertion Failed");
}

TEST(FileSystemUtils, CreateFileDirectory)
{
    TempDirectory dir;
    // A name without a directory and a directory that already exists both pass without an
    // exception.
    FileSystemUtils::CreateFileDirectory(quarn_wstring("bare.log"));
    FileSystemUtils::CreateFileDirectory(quarn_wstring(dir / "existing.log"));
    FileSystemUtils::CreateFileDirectory(quarn_wstring(dir / "new/f.log"));
    struct stat status;
    EXPECT_EQ(0, ::stat((dir / "new").c_str(), &status));

    // Only one level is created: x does not exist, so making x/y fails with ENOENT. The exception
    // names the file asked for, not the directory.
    const std::string deep = dir / "x/y/f.log";
    EXPECT_EQ("CannotOpenFile(" + deep + ", " + std::to_string(ENOENT) + ")",
              ThrownBy([&] { FileSystemUtils::CreateFileDirectory(quarn_wstring(deep)); }));
}

TEST(FileSystemUtils, RemoveAndRename)
{
    TempDirectory dir;
    QuarnTest::WriteBytes(dir / "a", "1");
    EXPECT_EQ(0, FileSystemUtils::RenameFile(quarn_wstring(dir / "a"), quarn_wstring(dir / "b")));
    EXPECT_EQ("1", QuarnTest::ReadBytes(dir / "b"));
    EXPECT_NE(0, FileSystemUtils::RenameFile(quarn_wstring(dir / "a"), quarn_wstring(dir / "c")));
    EXPECT_EQ(0, FileSystemUtils::RemoveFile(quarn_wstring(dir / "b")));
    EXPECT_NE(0, FileSystemUtils::RemoveFile(quarn_wstring(dir / "b")));
}

TEST(SwapFile, AnyLimitIsAcceptedWhileNoSwapSpaceIsUsed)
{
    SwapFile::SetSwapFileLimit(0);
    EXPECT_EQ(0u, SwapFile::GetSwapFileLimit());
    SwapFile::SetSwapFileLimit(64ULL * 1048576ULL);
    EXPECT_EQ(64ULL * 1048576ULL, SwapFile::GetSwapFileLimit());
}
