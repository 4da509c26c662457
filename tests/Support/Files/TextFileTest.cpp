/*
 * Checks TextFile on real files: splitting into lines, formatted and plain writing, refused
 * operations, and use after Close. WriteBytes and ReadBytes prepare and inspect the content
 * without going through TextFile, and a RecordingLogger, where one is passed, shows what was
 * logged. Failures are compared as the full text ThrownBy gives, so key, parameters and their
 * order all count.
 */
#include "FileTestSupport.h"

#include "Support/TextFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::ReadBytes;
using QuarnTest::RecordingLogger;
using QuarnTest::TempDirectory;
using QuarnTest::ThrownBy;
using QuarnTest::WriteBytes;

namespace {

// Reads to the end and also checks the end itself: ReadLine returns false, leaves the line empty,
// and does so again on a further call.
std::vector<std::string> ReadAllLines(const std::string& in_path, RecordingLogger* in_log)
{
    TextFile file(quarn_wstring(in_path), OPENMODE_READONLY, in_log, true);
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line))
        lines.push_back(line);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(file.ReadLine(line)) << "the end stays the end";
    return lines;
}

void WriteFormatted(TextFile& io_file, const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    // va_end has to run in this function even when the write throws, so the exception is caught,
    // the list closed, and the exception passed on for ThrownBy to describe.
    try
    {
        io_file.WriteFormattedString(in_format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
}

} // namespace

TEST(TextFile, ReadLineSplitsAtLineFeedsOnly)
{
    using Lines = std::vector<std::string>;
    const std::string longLine(10000, 'x');
    // A final line feed ends the last line and does not start another: "a\nb\n" gives two lines,
    // "\n" one empty line, and an empty file none. Carriage returns stay in the line. The lines of
    // 4094, 4095 and 10000 characters must come back whole, however many reads they take.
    const struct
    {
        std::string content;
        Lines lines;
    } cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"\n", {""}},
        {"\n\nz", {"", "", "z"}},
        {"a\r\nb\r", {"a\r", "b\r"}},
        {"", {}},
        {longLine + "\n" + longLine, {longLine, longLine}},
        {std::string(4095, 'y') + "\nq", {std::string(4095, 'y'), "q"}},
        {std::string(4094, 'y') + "\nq", {std::string(4094, 'y'), "q"}},
        // A NUL cuts the rest of its chunk, but the next line stays a line of its own.
        {std::string("a\0b\nc\n", 6), {"a", "c"}},
        {std::string("\0b\nc", 4), {"", "c"}},
    };
    for (const auto& c : cases)
    {
        // Cut to 20 characters, because the longest content runs to 20001 bytes.
        SCOPED_TRACE(c.content.substr(0, 20));
        TempDirectory dir;
        WriteBytes(dir / "t.txt", c.content);
        EXPECT_EQ(c.lines, ReadAllLines(dir / "t.txt", nullptr));
    }
}

TEST(TextFile, EmptyFileLogsNothingReadAndZeroBytes)
{
    TempDirectory dir;
    const std::string path = dir / "empty";
    WriteBytes(path, "");
    // Declared before the file, so it outlives it and can still take lines while the file is being
    // destroyed.
    RecordingLogger log(LOG_DEBUG);
    TextFile file(quarn_wstring(path), OPENMODE_READONLY, &log, true);
    // Drops whatever opening the file logged, leaving only the lines of the read below.
    log.m_lines.clear();
    std::string line = "stale";
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ("", line);
    EXPECT_EQ((std::vector<std::string>{"Nothing was read on \"" + path + "\", but no error.",
                                        "Read 0 bytes on \"" + path + "\", but no error."}),
              log.Texts("DEBUG"));
    EXPECT_TRUE(log.Texts("ERROR").empty());
}

TEST(TextFile, WritesFormattedTextAndLines)
{
    TempDirectory dir;
    const std::string path = dir / "out.log";
    {
        TextFile file(quarn_wstring(path), OPENMODE_WRITE_NEW, nullptr, true);
        WriteFormatted(file, "%s=%d", "n", 42);
        file.WriteLine();
        file.WriteString("tail", 4);
        file.WriteString("ignored", 0);
        // Flushed first, so the size does not depend on what the stream still buffers: 4 bytes of
        // "n=42", 1 line feed and 4 bytes of "tail" make 9.
        file.Flush();
        EXPECT_EQ(9, file.GetSize());
    }
    EXPECT_EQ("n=42\ntail", ReadBytes(path));
}

// The file is open for reading only, so the write fails with EBADF. It throws although the file's
// mode is ERRORMODE_RETURN, and that mode must be in place again after the exception has left the
// call.
TEST(TextFile, WriteStringThrowsInEveryModeAndRestoresIt)
{
    TempDirectory dir;
    const std::string path = dir / "ro";
    WriteBytes(path, "x");
    TextFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    EXPECT_EQ("BinaryFileRWError(Write, 1, " + path + ", " + std::strerror(EBADF) + ")",
              ThrownBy([&] { file.WriteLine(); }));
    EXPECT_EQ(IFile::ERRORMODE_RETURN, file.GetErrorMode());
}

// Extend returns -1 even for 0 bytes and even under ERRORMODE_THROW. Each call logs one error and
// leaves the content alone.
TEST(TextFile, ExtendIsRefusedInBothModes)
{
    TempDirectory dir;
    const std::string path = dir / "t";
    WriteBytes(path, "abc");
    RecordingLogger log;
    TextFile file(quarn_wstring(path), OPENMODE_READWRITE, &log, true);
    EXPECT_EQ(-1, file.Extend(100));
    file.SetErrorMode(IFile::ERRORMODE_THROW);
    EXPECT_EQ(-1, file.Extend(0));
    EXPECT_EQ(2u, log.Texts("ERROR").size());
    EXPECT_NE(std::string::npos, log.Texts("ERROR")[0].find(path));
    EXPECT_EQ("abc", ReadBytes(path));
}

TEST(TextFile, FailedFormattedWriteEscapesTheFileName)
{
    if (0 != ::access("/dev/full", W_OK))
        GTEST_SKIP() << "no /dev/full";
    TempDirectory dir;
    const std::string link = dir / "a\"b";
    // Every write to /dev/full fails with ENOSPC. The link gives that device a name with a quote
    // in it, which the message must show with a backslash in front.
    ASSERT_EQ(0, ::symlink("/dev/full", link.c_str()));
    TextFile file(quarn_wstring(link), OPENMODE_WRITE_NEW, nullptr, true);
    // Larger than the stream's buffer, so the write reaches the device at once.
    EXPECT_EQ("VFPrintFError(" + dir.Path() + "/a\\\"b, " + std::strerror(ENOSPC) + ")",
              ThrownBy([&] { WriteFormatted(file, "%70000s", "x"); }));
}

TEST(TextFile, ClosedFileIsNeverTouched)
{
    TempDirectory dir;
    const std::string path = dir / "t";
    WriteBytes(path, "abc\n");
    TextFile file(quarn_wstring(path), OPENMODE_READONLY, nullptr, true);
    file.Close();
    // A second Close has no effect.
    file.Close();
    std::string line;
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, TextFile, ReadLine, " + path + ")",
              ThrownBy([&] { file.ReadLine(line); }));
    EXPECT_EQ("BinaryFileNotOpen(Quarn::Support, TextFile, WriteFormattedString, " + path + ")",
              ThrownBy([&] { WriteFormatted(file, "x"); }));
}
