/*
 * Runs BinaryFile against real files in temporary directories and compares results, file contents
 * and exact error texts. Most failures are tried in both error modes: ERRORMODE_RETURN, in which a
 * new file starts, gives a result value, while ERRORMODE_THROW raises an exception that ThrownBy
 * turns into "Key(parameters)" text. RecordingLogger captures log lines by level, and ReadBytes
 * and stat look at the disk without going through the class under test. Because the stream
 * buffers, contents written through a file are checked only after a flush, a close or an operation
 * that itself brings the disk up to date.
 */
#include "FileTestSupport.h"

#include "Support/BinaryFile.h"
#include "Support/Exceptions/SupportException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quarn::Support;
using QuarnTest::ReadBytes;
using QuarnTest::RecordingLogger;
using QuarnTest::TempDirectory;
using QuarnTest::ThrownBy;
using QuarnTest::WriteBytes;

namespace {

// Any stat failure counts as not existing, not just a missing name.
bool Exists(const std::string& in_path)
{
    struct stat status;
    return 0 == ::stat(in_path.c_str(), &status);
}

// Expected messages embed the system's own error text, so it is fetched at run time instead of
// being written out as a literal.
std::string Error(int in_errno)
{
    return std::strerror(in_errno);
}

} // namespace

// Each mode against a file holding "abc": write "XY" at the start position, then what the file
// holds and what a read from the start gives.
TEST(BinaryFile, OpenModesReadAndWriteAsTheirStreamModes)
{
    struct Case
    {
        FileOpenMode mode;
        bool isForWrite;
        std::int64_t written;  // Write's result in ERRORMODE_RETURN
        std::string content;   // the file afterwards
    };
    // OPENMODE_READWRITE keeps the content and starts at offset 0, so "XY" over "abc" leaves
    // "XYc". The append modes write at the end, and the NEW modes empty the file first.
    const Case cases[] = {
        {OPENMODE_READONLY, false, 0, "abc"},
        {OPENMODE_WRITE_NEW, true, 2, "XY"},
        {OPENMODE_APPEND, true, 2, "abcXY"},
        {OPENMODE_READWRITE, true, 2, "XYc"},
        {OPENMODE_READWRITE_NEW, true, 2, "XY"},
        {OPENMODE_READAPPEND, true, 2, "abcXY"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToString(c.mode));
        TempDirectory dir;
        const std::string path = dir / "f.bin";
        WriteBytes(path, "abc");
        {
            RecordingLogger log;
            BinaryFile file(quarn_wstring(path), c.mode, &log, true);
            ASSERT_TRUE(file.IsOpen());
            EXPECT_EQ(c.isForWrite, BinaryFile::IsOpenedForWrite(c.mode));
            EXPECT_EQ(c.written, file.Write("XY", 2));
            // A write refused by a read-only file must leave an ERROR line, and a successful one
            // must leave none.
            EXPECT_EQ(c.isForWrite, log.Texts("ERROR").empty());
            file.Flush();
        }
        // Read after the inner block, when the file has been flushed and closed.
        EXPECT_EQ(c.content, ReadBytes(path));
    }
}

TEST(BinaryFile, WriteToReadOnlyFileReportsByErrorMode)
{
    TempDirectory dir;
    const std::string path = dir / "f.bin";
    WriteBytes(path, "abc");
    BinaryFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    // In ERRORMODE_RETURN a refused write gives 0, not -1; -1 is the result for bad arguments or a
    // closed file.
    EXPECT_EQ(0, file.Write("XY", 2));
    file.SetErrorMode(IFile::ERRORMODE_THROW);
    // The parameters are the operation, the requested size, the path and the system's error text,
    // EBADF for a stream not opened for writing.
    EXPECT_EQ("BinaryFileRWError(Write, 2, " + path + ", " + Error(EBADF) + ")",
              ThrownBy([&] { file.Write("XY", 2); }));
    // The failure left the stream clean: reading still works.
    char buffer[3];
    EXPECT_EQ(3, file.Read(buffer, 3));
    EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));
}

TEST(BinaryFile, MissingFileOrDirectoryFailsToOpenByFlag)
{
    TempDirectory dir;
    const std::string missing = dir / "missing";

    RecordingLogger log;
    // The last constructor argument decides how a failed open is reported: false leaves a closed
    // object and a log line, true throws.
    BinaryFile closed(quarn_wstring(missing), OPENMODE_READONLY, &log, false);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(std::vector<std::string>{"Failed to open file \"" + missing + "\": " +
                                       Error(ENOENT)},
              log.Texts("ERROR"));
    EXPECT_EQ("CannotOpenFile(" + missing + ", " + Error(ENOENT) + ")", ThrownBy([&] {
                  BinaryFile f(quarn_wstring(missing), OPENMODE_READONLY, nullptr, true);
              }));

    RecordingLogger dirLog;
    BinaryFile directory(quarn_wstring(dir.Path()), OPENMODE_READONLY, &dirLog, false);
    EXPECT_FALSE(directory.IsOpen());
    EXPECT_EQ(1u, dirLog.Texts("ERROR").size());
    // A directory has its own message key and no system error text, since fopen on Linux may well
    // succeed in opening a directory for reading.
    EXPECT_EQ("CannotOpenFileIsDir(" + dir.Path() + ")", ThrownBy([&] {
                  BinaryFile f(quarn_wstring(dir.Path()), OPENMODE_READONLY, nullptr, true);
              }));

    // An empty name throws even with the flag set to false.
    EXPECT_EQ("InvalidFileName()", ThrownBy([&] {
                  BinaryFile f(quarn_wstring(""), OPENMODE_READONLY, nullptr, false);
              }));
}

TEST(BinaryFile, WritingCreatesOneMissingDirectoryLevel)
{
    TempDirectory dir;
    const std::string path = dir / "logs/f.log";
    {
        BinaryFile file(quarn_wstring(path), OPENMODE_WRITE_NEW, nullptr, false);
        EXPECT_TRUE(file.IsOpen());
    }
    struct stat status;
    ASSERT_EQ(0, ::stat((dir / "logs").c_str(), &status));
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // umask can only be read by setting it, so it is set to 0 and put back on the next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The directory is requested with 0755 and the process mask takes bits away: a mask of 022
    // leaves 0755, one of 077 leaves 0700.
    EXPECT_EQ(0755u & ~mask, status.st_mode & 0777u);

    // Two missing levels: thrown even without the flag, with the error number.
    const std::string deep = dir / "a/b/f.log";
    // This message carries the error as a number, where the other open failures carry its text.
    EXPECT_EQ("CannotOpenFile(" + deep + ", " + std::to_string(ENOENT) + ")", ThrownBy([&] {
                  BinaryFile f(quarn_wstring(deep), OPENMODE_APPEND, nullptr, false);
              }));
}

TEST(BinaryFile, SwapFileVanishesAtOnceYetKeepsItsData)
{
    TempDirectory dir;
    const std::string path = dir / "swap.tmp";
    RecordingLogger log;
    BinaryFile file(quarn_wstring(path), OPENMODE_SWAP, &log, true);
    ASSERT_TRUE(file.IsOpen());
    // The name is already gone while the file is open. POSIX keeps an unlinked file's data until
    // the last descriptor is closed, so the write and read below still work.
    EXPECT_FALSE(Exists(path));

    EXPECT_EQ(5, file.Write("hello", 5));
    EXPECT_EQ(0, file.Seek(0, IFile::DIRECTION_FROM_START));
    char buffer[5];
    file.ReadFully(buffer, 5);
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));

    // Reopening needs a name to open, and a swap file no longer has one, so it is refused in both
    // error modes.
    EXPECT_FALSE(file.ReOpen(OPENMODE_READONLY));
    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ("BinaryFileReOpenSwapFile(" + path + ")",
              ThrownBy([&] { file.ReOpen(OPENMODE_READONLY); }));

    // Delete does not unlink the name a second time (which would log an error).
    log.m_lines.clear();
    // The log was cleared just before, so that an ERROR line found afterwards can only come from
    // Delete.
    file.Delete();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(log.Texts("ERROR").empty());
}

TEST(BinaryFile, ShortReadsAndReadFully)
{
    TempDirectory dir;
    const std::string path = dir / "four";
    WriteBytes(path, "1234");
    BinaryFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    char buffer[10];
    EXPECT_EQ(4, file.Read(buffer, 10));
    // The end of the file gives 0 and not -1, so a caller can tell it from a failure.
    EXPECT_EQ(0, file.Read(buffer, 10)) << "at the end, again";

    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ(0, file.Seek(0, IFile::DIRECTION_FROM_START));
    // A short read is no error in ERRORMODE_THROW either: 10 bytes are asked for, 4 are returned
    // and nothing is thrown.
    EXPECT_EQ(4, file.Read(buffer, 10));

    EXPECT_EQ(0, file.Seek(0, IFile::DIRECTION_FROM_START));
    file.SetErrorMode(IFile::ERRORMODE_RETURN);
    // ReadFully treats the missing 6 bytes as an error and throws even in ERRORMODE_RETURN; the
    // message begins with the 10 bytes wanted and ends with the 4 obtained.
    EXPECT_EQ("ReadFullyEOF(10, " + path + ", 0, 4)",
              ThrownBy([&] { file.ReadFully(buffer, 10); }));
    // The caller's error mode must survive the exception.
    EXPECT_EQ(IFile::ERRORMODE_RETURN, file.GetErrorMode());
}

TEST(BinaryFile, ParameterChecksOfReadAndWrite)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    RecordingLogger log;
    BinaryFile file(quarn_wstring(path), OPENMODE_READWRITE_NEW, &log, true);
    char buffer[4] = {};

    // A zero size moves nothing but is logged as an error, even on a closed file.
    EXPECT_EQ(0, file.Read(buffer, 0));
    EXPECT_EQ(0, file.Write(buffer, 0));
    EXPECT_EQ(2u, log.Texts("ERROR").size());
    EXPECT_EQ("in_size(0) <= 0 on \"" + path + "\"", log.Texts("ERROR")[0]);

    // A negative size and a null buffer are both rejected with -1 before any data moves.
    EXPECT_EQ(-1, file.Read(buffer, -1));
    EXPECT_EQ(-1, file.Write(nullptr, 4));

    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ("BinaryFileNegSize(Quarn::Support, BinaryFile, Read, " + path + ", -1)",
              ThrownBy([&] { file.Read(buffer, -1); }));
    EXPECT_EQ("BinaryFileRWNullBuffer(Quarn::Support, BinaryFile, Write, " + path + ")",
              ThrownBy([&] { file.Write(nullptr, 4); }));

    file.Close();
    // The size check comes before the open check: with size 0 the closed file returns 0 even in
    // ERRORMODE_THROW, while size 4 on the next line throws.
    EXPECT_EQ(0, file.Read(buffer, 0));
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, BinaryFile, Read, " + path + ")",
              ThrownBy([&] { file.Read(buffer, 4); }));
    file.SetErrorMode(IFile::ERRORMODE_RETURN);
    EXPECT_EQ(-1, file.Write(buffer, 4));
    EXPECT_EQ("File \"" + path + "\" is not open!", log.Texts("ERROR").back());
}

TEST(BinaryFile, RoutineLinesCanBeSuppressed)
{
    TempDirectory dir;
    RecordingLogger log;
    BinaryFile file(quarn_wstring(dir / "f"), OPENMODE_WRITE_NEW, &log, true);
    file.Write("a", 1);
    // Opening and the first write together leave a single TRACE line; the count must not grow once
    // routine lines are suppressed.
    EXPECT_EQ(1u, log.Texts("TRACE").size());
    file.SuppressRoutineLogging();
    file.Write("a", 1);
    file.Write("a", 0);
    EXPECT_EQ(1u, log.Texts("TRACE").size());
    EXPECT_EQ(1u, log.Texts("ERROR").size()) << "failures are still logged";
}

TEST(BinaryFile, Seek)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    WriteBytes(path, "0123456789ABCDEF");
    BinaryFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);

    // Traced on 16 bytes: 10 from the start, back 5 to 5, forward 2 to 7, then 4 before the end is
    // 16 - 4 = 12. Each call returns the new absolute position.
    EXPECT_EQ(10, file.Seek(10, IFile::DIRECTION_FROM_START));
    EXPECT_EQ(5, file.Seek(5, IFile::DIRECTION_BACKWARD));
    EXPECT_EQ(7, file.Seek(2, IFile::DIRECTION_FORWARD));
    EXPECT_EQ(12, file.Seek(-4, IFile::DIRECTION_FROM_END));
    EXPECT_EQ(12, file.GetPosition());

    // Seeking backward means negating the offset, and INT64_MIN has no positive counterpart in 64
    // bits, so it is refused before the negation.
    EXPECT_EQ(-1, file.Seek(INT64_MIN, IFile::DIRECTION_BACKWARD));
    EXPECT_EQ(-1, file.Seek(-1, IFile::DIRECTION_FROM_START));
    EXPECT_EQ(12, file.GetPosition()) << "failed seeks leave the position alone";

    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ("BinaryFileSeekCannotNegateINT64MIN(Quarn::Support::BinaryFile, "
              "-9223372036854775808)",
              ThrownBy([&] { file.Seek(INT64_MIN, IFile::DIRECTION_BACKWARD); }));
    // Here the system rejects the target, so the message names the offset, the seek origin and the
    // EINVAL text.
    EXPECT_EQ("BinaryFileSeekError(Seek, " + path + ", -1, SEEK_SET, " + Error(EINVAL) + ")",
              ThrownBy([&] { file.Seek(-1, IFile::DIRECTION_FROM_START); }));

    file.Close();
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, BinaryFile, Seek, " + path + ")",
              ThrownBy([&] { file.Seek(0, IFile::DIRECTION_FROM_START); }));
    file.SetErrorMode(IFile::ERRORMODE_RETURN);
    // In ERRORMODE_RETURN, asking a closed file for its position gives -1.
    EXPECT_EQ(-1, file.GetPosition());
}

TEST(BinaryFile, ExtendGrowsWithZerosAndNeverShrinks)
{
    struct Case
    {
        std::int64_t size;
        std::int64_t result;
        std::string thrown;
    };
    // Against a file of 10 bytes, 100 grows it, 10 is accepted as no change, and 5 and -1 are
    // refused. The thrown text is compared only for refused sizes; %s is filled in later because
    // the path differs for each case.
    const Case cases[] = {
        {100, 100, "no exception"},
        {10, 10, "no exception"},
        {5, -1, "BinaryFileExtendTooSmall(Quarn::Support::BinaryFile, 5, %s, 10)"},
        {-1, -1, "BinaryFileNegSize(Quarn::Support, BinaryFile, Extend, %s, -1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        TempDirectory dir;
        const std::string path = dir / "f";
        WriteBytes(path, "0123456789");
        BinaryFile file(quarn_wstring(path), OPENMODE_READWRITE, nullptr, true);
        // Moves away from the start first, so that the position 0 expected below shows that Extend
        // rewinds.
        file.Seek(3, IFile::DIRECTION_FROM_START);
        EXPECT_EQ(c.result, file.Extend(c.size));
        if (c.result >= 0)
        {
            EXPECT_EQ(0, file.GetPosition());
            EXPECT_EQ(c.size, file.GetSize());
            // For size 100 this appends 90 zero bytes, for size 10 none. The subtraction cannot go
            // negative, because no accepted size in the table is below 10.
            EXPECT_EQ("0123456789" + std::string(static_cast<std::size_t>(c.size - 10), '\0'),
                      ReadBytes(path));
        }
        else
        {
            std::string expected = c.thrown;
            expected.replace(expected.find("%s"), 2, path);
            file.SetErrorMode(IFile::ERRORMODE_THROW);
            // The same call is repeated in the other error mode, and the content check after it
            // covers both refusals.
            EXPECT_EQ(expected, ThrownBy([&] { file.Extend(c.size); }));
            EXPECT_EQ("0123456789", ReadBytes(path));
        }
    }
}

TEST(BinaryFile, ClearAndTruncate)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    WriteBytes(path, "0123456789");
    BinaryFile file(quarn_wstring(path), OPENMODE_READWRITE, nullptr, true);
    file.Seek(4, IFile::DIRECTION_FROM_START);
    // Cuts at position 4, which keeps bytes 0 to 3; the result is visible on disk without a
    // separate Flush.
    file.TruncateAtCurrent();
    EXPECT_EQ("0123", ReadBytes(path));
    file.Clear();
    EXPECT_EQ(0, file.GetSize());
    EXPECT_EQ(0, file.GetPosition());

    // A closed file makes Clear throw even in ERRORMODE_RETURN, which it restores.
    file.Close();
    // The message names Seek because that is the step inside Clear that meets the closed file
    // first.
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, BinaryFile, Seek, " + path + ")",
              ThrownBy([&] { file.Clear(); }));
    EXPECT_EQ(IFile::ERRORMODE_RETURN, file.GetErrorMode());
}

TEST(BinaryFile, FlushNeedsAnOpenFileAndSkipsReadOnlyOnes)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    WriteBytes(path, "x");
    BinaryFile reader(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    // Nothing can be pending on a read-only file, so this does nothing; once the file is closed,
    // the same call throws, in ERRORMODE_RETURN too.
    reader.Flush();
    reader.Close();
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, BinaryFile, Flush, " + path + ")",
              ThrownBy([&] { reader.Flush(); }));

    BinaryFile writer(quarn_wstring(path), OPENMODE_APPEND, nullptr, true);
    writer.Write("y", 1);
    // The "y" is still in the stream's buffer, so the size is that of the file on disk until Flush
    // writes it out.
    EXPECT_EQ(1, writer.GetSize()) << "buffered bytes are not counted";
    writer.Flush();
    EXPECT_EQ(2, writer.GetSize());
}

TEST(BinaryFile, FullDeviceFailsWriteAndFlush)
{
    if (0 != ::access("/dev/full", W_OK))
        GTEST_SKIP() << "no /dev/full";
    // On Linux /dev/full opens normally but fails every write with ENOSPC. 1 << 16 is 65536 bytes,
    // meant to exceed the stream buffer so that the device is reached within Write itself.
    const std::string big(1 << 16, 'x');
    BinaryFile file(quarn_wstring("/dev/full"), OPENMODE_APPEND, nullptr, true);
    const std::int64_t written = file.Write(big.data(), static_cast<std::int64_t>(big.size()));
    // Only a result below the full size is required, because how much counts as written before the
    // failure depends on the buffering.
    EXPECT_LT(written, static_cast<std::int64_t>(big.size()));
    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ("BinaryFileRWError(Write, 65536, /dev/full, " + Error(ENOSPC) + ")",
              ThrownBy([&] { file.Write(big.data(), static_cast<std::int64_t>(big.size())); }));

    BinaryFile small(quarn_wstring("/dev/full"), OPENMODE_APPEND, nullptr, true);
    // One byte fits into the buffer, so Write reports success and the error appears only in Flush,
    // which throws even in ERRORMODE_RETURN.
    EXPECT_EQ(1, small.Write("x", 1));
    EXPECT_EQ("IOErrorWContext(/dev/full, fflush, " + Error(ENOSPC) + ")",
              ThrownBy([&] { small.Flush(); }));
}

TEST(BinaryFile, ReOpenSwitchesModeAndAFailedOneLeavesTheFileClosed)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    BinaryFile file(quarn_wstring(path), OPENMODE_WRITE_NEW, nullptr, true);
    file.Write("abc", 3);
    // The three buffered bytes must reach the file before it is opened again, or the read below
    // would come up short.
    ASSERT_TRUE(file.ReOpen(OPENMODE_READONLY));
    char buffer[3];
    EXPECT_EQ(3, file.Read(buffer, 3));
    file.Flush();  // read-only now: nothing to do
    EXPECT_EQ(0, file.Write("x", 1));

    ASSERT_EQ(0, ::unlink(path.c_str()));
    // The constructor's throw flag does not carry over: ReOpen follows the error mode and returns
    // false. The old stream is gone by then, so the file ends up closed and not back in its former
    // mode.
    EXPECT_FALSE(file.ReOpen(OPENMODE_READONLY));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(-1, file.Read(buffer, 3));
    // Closing a file that is already closed must be accepted; an exception here would fail the
    // test.
    file.Close();
}

TEST(BinaryFile, DeleteRemovesTheFileAndTheDestructorDoesNot)
{
    TempDirectory dir;
    const std::string path = dir / "f";
    {
        BinaryFile file(quarn_wstring(path), OPENMODE_WRITE_NEW, nullptr, true);
    }
    EXPECT_TRUE(Exists(path));
    BinaryFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    // Delete both closes the file and removes its name, and it does so for a file opened read-only
    // as well.
    file.Delete();
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(file.IsOpen());
}

TEST(BinaryFile, ErrorModeAcceptsOnlyItsTwoValues)
{
    TempDirectory dir;
    BinaryFile file(quarn_wstring(dir / "f"), OPENMODE_WRITE_NEW, nullptr, true);
    // 2 is neither of the two modes. The setter throws although the file is in ERRORMODE_RETURN,
    // and the previous mode stays in force.
    EXPECT_THROW(file.SetErrorMode(static_cast<IFile::ErrorMode>(2)), InvalidArgumentException);
    EXPECT_EQ(IFile::ERRORMODE_RETURN, file.GetErrorMode());
}

TEST(BinaryFile, BrokenLoggerNeverFailsAnOperation)
{
    TempDirectory dir;
    RecordingLogger log;
    // Makes the logger itself throw on ERROR lines. Both the failed open and the read below log
    // one, yet the caller must see only the usual results, a closed file and -1.
    log.m_throwOnError = true;
    BinaryFile missing(quarn_wstring(dir / "missing"), OPENMODE_READONLY, &log, false);
    EXPECT_FALSE(missing.IsOpen());
    char buffer[1];
    EXPECT_EQ(-1, missing.Read(buffer, 1));
}

TEST(BinaryFile, ModeTextsAndInvalidModes)
{
    // Holds the longest text checked here, three characters such as "a+b", and the terminator.
    char mode[4];
    FileUtils::GetModeString(OPENMODE_READAPPEND, mode);
    EXPECT_STREQ("a+b", mode);
    FileUtils::GetModeString(OPENMODE_SWAP, mode);
    EXPECT_STREQ("w+b", mode);
    EXPECT_STREQ("OPENMODE_READWRITE_NEW", ToString(OPENMODE_READWRITE_NEW));
    // Invalid modes end differently: GetModeString throws an exception, while IsOpenedForWrite
    // stops the process.
    EXPECT_EQ("UnrecognizedOpenMode()",
              ThrownBy([&] { FileUtils::GetModeString(static_cast<FileOpenMode>(8), mode); }));
    EXPECT_DEATH(BinaryFile::IsOpenedForWrite(static_cast<FileOpenMode>(0)),
                 "Invalid enum value 0");
}

// A name reaches the system as the bytes that were given: narrow text in the application's set
// (ISO-8859-9 here, as a setting may choose whatever the locale) goes back as those bytes; a
// name that the set cannot hold goes as UTF-8 rather than with a character replaced.
TEST(BinaryFile, NamesReachTheSystemAsTheBytesGiven)
{
    // The application encoding is a global that other tests share. The destructor puts it back
    // even when ASSERT_TRUE leaves the test early.
    struct AppEncoding
    {
        // Captured when restore is constructed, so restore has to be declared before the encoding
        // is changed.
        EncodingType saved = quarn_wstring::s_appCharEncoding;
        ~AppEncoding() { quarn_wstring::s_appCharEncoding = saved; }
    } restore;
    quarn_wstring::s_appCharEncoding = ENC_ISO_8859_9;
    TempDirectory dir;
    // In the first name, bytes F0 and FE are letters of ISO-8859-9 and come back unchanged. In the
    // second, U+011F is in that set but the euro sign U+20AC is not, so the whole name becomes
    // UTF-8, U+011F as C4 9F and not as F0.
    const struct
    {
        quarn_wstring name;
        std::string bytes;
    } cases[] = {
        {quarn_wstring(dir / "\xF0\xFE.bin"), dir / "\xF0\xFE.bin"},
        {quarn_wstring(dir / "") + quarn_wstring(L"\u011F\u20AC.bin"),
         dir / "\xC4\x9F\xE2\x82\xAC.bin"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        {
            BinaryFile file(c.name, OPENMODE_WRITE_NEW, nullptr, true);
            ASSERT_TRUE(file.IsOpen());
        }
        // Looks the file up by raw bytes, without quarn_wstring, so a wrong conversion cannot
        // cancel itself out.
        EXPECT_TRUE(Exists(c.bytes));
    }
}
