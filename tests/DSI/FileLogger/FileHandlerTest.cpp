#include "Support/Exceptions/SupportException.h"
#include "Support/FileHandler.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

using namespace Quarn::Support;

namespace {

const std::uint64_t DEFAULT_SIZE = 20971520;

class TempDir : public QuarnTest::TempDirectory {
public:
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        DIR* dir = opendir(Path().c_str());
        while (const dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
        return names;
    }

    std::string Read(const std::string& in_name) const
    {
        std::ifstream in(*this / in_name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Write(const std::string& in_name, const std::string& in_text) const
    {
        std::ofstream(*this / in_name) << in_text;
    }
};

bool WriteLine(FileHandler& io_handler, const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    const bool written = io_handler.WriteFormattedLine(in_format, args, false);
    va_end(args);
    return written;
}

}

TEST(FileHandlerTest, SizeTexts)
{
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* m_text;
        std::uint64_t m_expected;
    } cases[] = {
        {"20M", 20971520},
        {"20 mb", 20971520},
        {"1.5G", 1610612736},
        {"512", 512},
        {"10KB", 10240},
        {"10 k \t", 10240},
        {"0", 0},
        {"", DEFAULT_SIZE},
        {"-5", DEFAULT_SIZE},
        {"abc", DEFAULT_SIZE},
        {"M", DEFAULT_SIZE},
        {"  B", DEFAULT_SIZE},
        {"NaN", DEFAULT_SIZE},
        {"INFINITY", max},
        // 2^64 and above must saturate, not convert out of range.
        {"18446744073709551616", max},
        {"17179869184G", max},
        {"17179869183G", 17179869183ULL * 1073741824ULL},
        {"18014398509481984K", max},
        {"18014398509481982K", 18446744073709549568ULL},
        {"1e30", max},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_expected, FileHandler::ConvertStringToMaxFileSize(c.m_text, DEFAULT_SIZE))
            << "text: '" << c.m_text << "'";
    }
}

TEST(FileHandlerTest, CountTexts)
{
    const struct {
        const char* m_text;
        std::uint32_t m_expected;
    } cases[] = {
        {"3", 3}, {"0", 50}, {"", 50}, {"x", 50}, {"-1", 50}, {"4294967296", 50}, {"7 ", 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_expected, FileHandler::ConvertStringToMaxFileCount(c.m_text, 50)) << c.m_text;
}

TEST(FileHandlerTest, FileIndexOfDirectoryEntries)
{
    const struct {
        const char* m_entry;
        std::uint32_t m_expected;
    } cases[] = {
        {"driver.7.log", 7},
        {"driver.123.log", 123},
        {"driver.log", 0},
        {"driver.x.log", 0},
        {"driver.7x.log", 7},
        {"driver.-3.log", 0},
        {"driver.99999999999.log", 0},
        {"other.7.log", 0},
        {"driver.7.txt", 0},
        {"driver.7", 0},
        {"dri\\ver.7.log", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_expected, FileHandler::GetFileIndex(quarn_wstring(c.m_entry),
                                                          quarn_wstring("driver"),
                                                          quarn_wstring(".log")))
            << c.m_entry;
    }
}

TEST(FileHandlerTest, ZeroCountIsRefused)
{
    EXPECT_THROW(FileHandler(quarn_wstring("/tmp/x.log"), 10, 0), InvalidArgumentException);
}

TEST(FileHandlerTest, OpensLazilyAndAppends)
{
    TempDir dir;
    dir.Write("driver.log", "old\n");
    {
        FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), 0, 3);
        EXPECT_EQ("old\n", dir.Read("driver.log"));
        EXPECT_TRUE(handler.CanWrite());
        EXPECT_TRUE(WriteLine(handler, "%s %d", "new", 1));
    }
    EXPECT_EQ("old\nnew 1\n", dir.Read("driver.log"));
}

// Each line reaches the size limit, so each write rotates.
TEST(FileHandlerTest, RotatesAndKeepsCountFiles)
{
    TempDir dir;
    FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), 4, 3);

    ASSERT_TRUE(WriteLine(handler, "one"));
    EXPECT_EQ((std::set<std::string>{"driver.log", "driver.1.log"}), dir.Entries());
    EXPECT_EQ("", dir.Read("driver.log"));
    EXPECT_EQ("one\n", dir.Read("driver.1.log"));

    ASSERT_TRUE(WriteLine(handler, "two"));
    EXPECT_EQ((std::set<std::string>{"driver.log", "driver.1.log", "driver.2.log"}),
              dir.Entries());
    EXPECT_EQ("two\n", dir.Read("driver.1.log"));
    EXPECT_EQ("one\n", dir.Read("driver.2.log"));

    ASSERT_TRUE(WriteLine(handler, "three"));
    EXPECT_EQ((std::set<std::string>{"driver.log", "driver.1.log", "driver.2.log"}),
              dir.Entries());
    EXPECT_EQ("three\n", dir.Read("driver.1.log"));
    EXPECT_EQ("two\n", dir.Read("driver.2.log"));
}

TEST(FileHandlerTest, SmallLinesRotateOnlyAtTheLimit)
{
    TempDir dir;
    FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), 6, 2);
    ASSERT_TRUE(WriteLine(handler, "ab"));
    EXPECT_EQ((std::set<std::string>{"driver.log"}), dir.Entries());
    ASSERT_TRUE(WriteLine(handler, "cd"));
    EXPECT_EQ("ab\ncd\n", dir.Read("driver.1.log"));
    EXPECT_EQ("", dir.Read("driver.log"));
}

// Below the process's file-size limit the log rotates before a line would cross it, and a line
// longer than the limit is not written: no write ever raises SIGXFSZ.
TEST(FileHandlerTest, StaysBelowTheProcessFileSizeLimit)
{
    TempDir dir;
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit lowered = saved;
    lowered.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lowered));
    EXPECT_EQ(100u, FileHandler::GetFileSizeLimit());
    bool written = true;
    bool tooLong = true;
    {
        FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), DEFAULT_SIZE, 2);
        for (int i = 0; i < 10; ++i)
            written = WriteLine(handler, "line %d of thirty bytes......", i) && written;
        tooLong = WriteLine(handler, "%s", std::string(100, 'x').c_str());
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(written);
    EXPECT_FALSE(tooLong);
    EXPECT_EQ((std::set<std::string>{"driver.log", "driver.1.log"}), dir.Entries());
    // 29 bytes a line: three fit below 100, the fourth starts a new file.
    EXPECT_EQ("line 9 of thirty bytes......\n", dir.Read("driver.log"));
    EXPECT_EQ(87u, dir.Read("driver.1.log").size());
}

TEST(FileHandlerTest, CountOfOneTruncatesTheLiveFile)
{
    TempDir dir;
    FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), 4, 1);
    ASSERT_TRUE(WriteLine(handler, "one"));
    ASSERT_TRUE(WriteLine(handler, "tw"));
    EXPECT_EQ((std::set<std::string>{"driver.log"}), dir.Entries());
    EXPECT_EQ("tw\n", dir.Read("driver.log"));
}

TEST(FileHandlerTest, ContinuesFromTheHighestExistingIndex)
{
    TempDir dir;
    dir.Write("driver.7.log", "seven\n");
    dir.Write("driver.x.log", "x\n");
    dir.Write("other.9.log", "other\n");
    FileHandler handler(quarn_wstring(dir.Path() + "/driver.log"), 4, 50);
    ASSERT_TRUE(WriteLine(handler, "new"));
    EXPECT_EQ((std::set<std::string>{"driver.log", "driver.1.log", "driver.8.log",
                                     "driver.x.log", "other.9.log"}),
              dir.Entries());
    EXPECT_EQ("seven\n", dir.Read("driver.8.log"));
    EXPECT_EQ("new\n", dir.Read("driver.1.log"));
}

TEST(FileHandlerTest, ExtensionlessLogRotatesButIsNotRecognisedOnScan)
{
    TempDir dir;
    const quarn_wstring path(dir.Path() + "/trace");
    {
        FileHandler handler(path, 2, 3);
        ASSERT_TRUE(WriteLine(handler, "a"));
        ASSERT_TRUE(WriteLine(handler, "b"));
        EXPECT_EQ((std::set<std::string>{"trace", "trace.1", "trace.2"}), dir.Entries());
    }
    // A new handler scans no index, so its first rotation overwrites trace.1.
    FileHandler handler(path, 2, 3);
    ASSERT_TRUE(WriteLine(handler, "c"));
    EXPECT_EQ("c\n", dir.Read("trace.1"));
    EXPECT_EQ("a\n", dir.Read("trace.2"));
}

TEST(FileHandlerTest, UnwritableDirectoryRefusesEveryLine)
{
    TempDir dir;
    // The missing grandparent cannot be created, so the file never opens.
    FileHandler handler(quarn_wstring(dir.Path() + "/missing/deeper/driver.log"), 0, 3);
    EXPECT_FALSE(handler.CanWrite());
    // The file classes report the missing directory by throwing; the logger catches that.
    bool written = true;
    try
    {
        written = WriteLine(handler, "lost");
    }
    catch (const ErrorException&)
    {
        written = false;
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(handler.CanWrite());
}

// The log directory turns into a plain file after the first line. With older files to keep,
// the scan at the rotation fails with "GetFileErr"; with a single file the reopen fails
// quietly. Either way the live file is gone and every later line is refused.
TEST(FileHandlerTest, LostDirectoryAtRotationRefusesLaterLines)
{
    for (const std::uint32_t count : {1u, 3u})
    {
        TempDir dir;
        const std::string logs = dir.Path() + "/logs";
        ASSERT_EQ(0, mkdir(logs.c_str(), 0755));
        const quarn_wstring path(logs + "/driver.log");
        FileHandler handler(path, 8, count);
        ASSERT_TRUE(WriteLine(handler, "ab")) << count;

        ASSERT_EQ(0, std::system(("rm -rf '" + logs + "'").c_str()));
        dir.Write("logs", "now a file\n");

        if (1 == count)
        {
            EXPECT_TRUE(WriteLine(handler, "cdefgh"));
        }
        else
        {
            try
            {
                WriteLine(handler, "cdefgh");
                ADD_FAILURE() << "the directory scan did not fail";
            }
            catch (const ProductException& e)
            {
                EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
                EXPECT_EQ(quarn_wstring("GetFileErr"), e.GetMessageKeyOrText());
                ASSERT_EQ(2u, e.GetMessageParams().size());
                EXPECT_EQ(path, e.GetMessageParams()[0]);
                EXPECT_EQ(quarn_wstring(std::strerror(ENOTDIR)), e.GetMessageParams()[1]);
            }
        }
        EXPECT_FALSE(handler.CanWrite()) << count;
        EXPECT_FALSE(WriteLine(handler, "lost")) << count;
        EXPECT_EQ("now a file\n", dir.Read("logs")) << count;
    }
}

// A bare file name lives in the current directory, and so do its rotated files.
TEST(FileHandlerTest, BareFileNameRotatesInTheCurrentDirectory)
{
    TempDir dir;
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    dir.Write("bare.4.log", "four\n");
    FileHandler handler(quarn_wstring("bare.log"), 4, 10);
    ASSERT_TRUE(WriteLine(handler, "one"));
    EXPECT_EQ((std::set<std::string>{"bare.log", "bare.1.log", "bare.5.log"}), dir.Entries());
    EXPECT_EQ("one\n", dir.Read("bare.1.log"));
    EXPECT_EQ("four\n", dir.Read("bare.5.log"));
}

// Something planted at a log's name in a shared folder: a link is not followed (the file it
// points at stays as it was), a FIFO, with or without a reader, is not waited on, and a file that
// is someone else's (another user's, or a hard link to a file with another name) is left as it
// is. The log is then not written, as where the folder cannot be written.
TEST(FileHandlerTest, PlantedLinkOrFifoIsNeitherFollowedNorWaitedOn)
{
    enum class Plant { LINK, DANGLING_LINK, FIFO, FIFO_WITH_READER, HARD_LINK, OTHER_USERS_FILE };
    for (const Plant plant : {Plant::LINK, Plant::DANGLING_LINK, Plant::FIFO, Plant::FIFO_WITH_READER,
                              Plant::HARD_LINK, Plant::OTHER_USERS_FILE})
    {
        TempDir dir;
        dir.Write("victim", "precious\n");
        const std::string log = dir.Path() + "/driver.log";
        const std::string victim = dir.Path() + "/victim";
        int reader = -1;
        switch (plant)
        {
        case Plant::HARD_LINK:
            ASSERT_EQ(0, ::link(victim.c_str(), log.c_str()));
            break;
        case Plant::OTHER_USERS_FILE:
            // Created beforehand by another user in a world-writable sticky folder, for all.
            ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 01777));
            ASSERT_EQ(0, ::rename(victim.c_str(), log.c_str()));
            ASSERT_EQ(0, ::chmod(log.c_str(), 0666));
            if (0 != ::chown(log.c_str(), 65534, 65534))
                GTEST_SKIP() << "another user's file needs root to plant";
            break;
        case Plant::LINK:
            ASSERT_EQ(0, ::symlink((dir.Path() + "/victim").c_str(), log.c_str()));
            break;
        case Plant::DANGLING_LINK:
            ASSERT_EQ(0, ::symlink((dir.Path() + "/created").c_str(), log.c_str()));
            break;
        case Plant::FIFO:
        case Plant::FIFO_WITH_READER:
            ASSERT_EQ(0, ::mkfifo(log.c_str(), 0600));
            if (Plant::FIFO_WITH_READER == plant)
                reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
            break;
        }
        {
            FileHandler handler(quarn_wstring(log), 0, 3);
            EXPECT_FALSE(handler.CanWrite()) << static_cast<int>(plant);
            EXPECT_FALSE(WriteLine(handler, "secret")) << static_cast<int>(plant);
        }
        EXPECT_EQ("precious\n", dir.Read(Plant::OTHER_USERS_FILE == plant ? "driver.log" : "victim"))
            << static_cast<int>(plant);
        EXPECT_EQ(0u, dir.Entries().count("created"));
        if (reader >= 0)
        {
            char byte = 0;
            EXPECT_EQ(0, ::read(reader, &byte, 1)) << "the FIFO received a line";
            ::close(reader);
        }
    }
}

// A link put in place of the live file while it is open: the reopen after rotation does not
// truncate what the link points at, and the lines after it are refused.
TEST(FileHandlerTest, LinkPlantedBeforeARotationIsNotFollowed)
{
    TempDir dir;
    dir.Write("victim", "precious\n");
    const std::string log = dir.Path() + "/driver.log";
    FileHandler handler(quarn_wstring(log), 8, 1);
    ASSERT_TRUE(WriteLine(handler, "ab"));
    ASSERT_EQ(0, ::unlink(log.c_str()));
    ASSERT_EQ(0, ::symlink((dir.Path() + "/victim").c_str(), log.c_str()));
    // Reaches the size: the single file is reopened anew.
    ASSERT_TRUE(WriteLine(handler, "cdefgh"));
    EXPECT_FALSE(WriteLine(handler, "secret"));
    EXPECT_EQ("precious\n", dir.Read("victim"));
}
