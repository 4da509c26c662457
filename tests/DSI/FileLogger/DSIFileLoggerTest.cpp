#include "DSI/DSIFileLogger.h"
#include "Support/QuarnSettingReader.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::Support;
using namespace Quarn::DSI;

namespace {

class TempDir : public QuarnTest::TempDirectory {
public:
    std::vector<std::string> Lines(const std::string& in_name) const
    {
        std::ifstream in(*this / in_name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}

TEST(DSIFileLoggerTest, LineFormat)
{
    TempDir dir;
    {
        DSIFileLogger logger(quarn_wstring(dir.Path() + "/driver.log"), LOG_TRACE, "", 0, 5);
        logger.LogError("Quarn::DSI", "Widget", "Turn", "value %d of %s", 7, "ten");
        logger.LogWarning("Quarn::DSI", "Widget", "Odd%sName", "%s", "kept");
    }
    const std::vector<std::string> lines = dir.Lines("driver.log");
    ASSERT_EQ(2u, lines.size());

    const std::regex pattern(R"(^([A-Z][a-z]{2}) (\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) )"
                             R"(ERROR (\d+) Quarn::DSI::Widget::Turn: value 7 of ten$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];

    // The stamp is local time, within a minute of now.
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(MONTHS[local.tm_mon], match[1].str());
    EXPECT_EQ(local.tm_mday, std::stoi(match[2].str()));
    EXPECT_EQ(std::to_string(syscall(SYS_gettid)), match[7].str());

    // A percent sign in a code name is text, not a conversion.
    EXPECT_NE(std::string::npos, lines[1].find(" WARN  ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("Quarn::DSI::Widget::Odd%sName: kept")) << lines[1];
}

TEST(DSIFileLoggerTest, LevelFilterStillApplies)
{
    TempDir dir;
    {
        DSIFileLogger logger(quarn_wstring(dir.Path() + "/driver.log"), LOG_ERROR, "", 0, 5);
        logger.LogInfo("Quarn::DSI", "C", "F", "%s", "hidden");
        logger.LogError("Quarn::DSI", "C", "F", "%s", "shown");
    }
    const std::vector<std::string> lines = dir.Lines("driver.log");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("shown"));
}

TEST(DSIFileLoggerTest, UnopenableFileFallsBackToStandardError)
{
    TempDir dir;
    DSIFileLogger logger(quarn_wstring(dir.Path() + "/no/such/dir/driver.log"), LOG_TRACE, "", 0,
                         5);
    testing::internal::CaptureStderr();
    logger.LogError("Quarn::DSI", "C", "F", "first %d", 1);
    logger.LogError("Quarn::DSI", "C", "F", "second %s", "line");
    const std::string text = testing::internal::GetCapturedStderr();

    const std::regex pattern(R"([A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\.\d{3} ERROR \d+ )"
                             R"(Quarn::DSI::C::F: first 1\n)"
                             R"([A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\.\d{3} ERROR \d+ )"
                             R"(Quarn::DSI::C::F: second line\n)");
    EXPECT_TRUE(std::regex_search(text, pattern)) << text;
}

TEST(DSIFileLoggerTest, ConcurrentLinesStayWholeAcrossRotation)
{
    TempDir dir;
    const int threads = 4;
    const int perThread = 200;
    {
        DSIFileLogger logger(quarn_wstring(dir.Path() + "/driver.log"), LOG_TRACE, "", 4096, 100);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
        {
            workers.emplace_back([&logger, t] {
                for (int i = 0; i < perThread; ++i)
                    logger.LogInfo("Quarn::DSI", "C", "F", "thread %d line %d end", t, i);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    int total = 0;
    const std::regex whole(R"(.* INFO  \d+ Quarn::DSI::C::F: thread \d line \d+ end$)");
    for (int index = 0; index < 100; ++index)
    {
        const std::string name =
            (0 == index) ? std::string("driver.log") : "driver." + std::to_string(index) + ".log";
        for (const std::string& line : dir.Lines(name))
        {
            EXPECT_TRUE(std::regex_match(line, whole)) << line;
            ++total;
        }
    }
    EXPECT_EQ(threads * perThread, total);
}

TEST(DSIFileLoggerTest, SettingsChooseTheFileAndItsLimits)
{
    TempDir dir;
    {
        std::ofstream ini(dir.Path() + "/logger.ini");
        ini << "[Driver]\nLogLevel=Info\nLogPath=" << dir.Path()
            << "/logs\nLogFileSize=100 b\nLogFileCount=2\n";
    }
    setenv("QUARN_FILELOGGER_TEST_INI", (dir.Path() + "/logger.ini").c_str(), 1);
    QuarnSettingReader::Finalize();
    QuarnSettingReader::InitializeInstance(quarn_wstring("logger.ini"),
                                           quarn_wstring("QUARN_FILELOGGER_TEST_INI"),
                                           quarn_wstring("Driver"));
    {
        DSIFileLogger logger(quarn_wstring("driver.log"));
        for (int i = 0; i < 10; ++i)
            logger.LogInfo("Quarn::DSI", "C", "F", "line %d", i);
        logger.LogDebug("Quarn::DSI", "C", "F", "%s", "below the level");
    }
    // Each line is longer than 50 bytes, so every second line rotates; two files are kept.
    const std::vector<std::string> live = dir.Lines("logs/driver.log");
    const std::vector<std::string> older = dir.Lines("logs/driver.1.log");
    EXPECT_TRUE(live.empty());
    ASSERT_EQ(2u, older.size());
    EXPECT_NE(std::string::npos, older[1].find("line 9"));
    EXPECT_TRUE(dir.Lines("logs/driver.2.log").empty());
}

// The directory scan of a rotation fails after the line went to the file: that line and every
// later one reach standard error, formatted from untouched arguments.
TEST(DSIFileLoggerTest, FailedRotationFallsBackToStandardError)
{
    TempDir dir;
    const std::string logs = dir.Path() + "/logs";
    DSIFileLogger logger(quarn_wstring(logs + "/driver.log"), LOG_TRACE, "", 200, 3);
    logger.LogError("Quarn::DSI", "C", "F", "first %d", 1);
    ASSERT_EQ(1u, dir.Lines("logs/driver.log").size());

    ASSERT_EQ(0, std::system(("rm -rf '" + logs + "'").c_str()));
    std::ofstream(logs) << "now a file\n";

    testing::internal::CaptureStderr();
    logger.LogError("Quarn::DSI", "C", "F", "second %s %d %s", std::string(150, 'x').c_str(), 2,
                    "end");
    logger.LogError("Quarn::DSI", "C", "F", "third %d", 3);
    const std::string text = testing::internal::GetCapturedStderr();

    const std::regex pattern(R"(ERROR \d+ Quarn::DSI::C::F: second x{150} 2 end\n)"
                             R"([A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\.\d{3} ERROR \d+ )"
                             R"(Quarn::DSI::C::F: third 3\n)");
    EXPECT_TRUE(std::regex_search(text, pattern)) << text;
}
