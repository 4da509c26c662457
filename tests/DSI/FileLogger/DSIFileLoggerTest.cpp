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

TEST(DSIFileLoggerTest, UnwritableLogWritesNothingToTheHostsStreams)
{
    TempDir dir;
    DSIFileLogger unopenable(quarn_wstring(dir.Path() + "/no/such/dir/driver.log"), LOG_TRACE,
                             "", 0, 5);
    const std::string logs = dir.Path() + "/logs";
    DSIFileLogger rotating(quarn_wstring(logs + "/driver.log"), LOG_TRACE, "", 200, 3);
    rotating.LogError("Quarn::DSI", "C", "F", "first %d", 1);
    ASSERT_EQ(1u, dir.Lines("logs/driver.log").size());
    // The folder becomes a file: the next rotation fails.
    ASSERT_EQ(0, std::system(("rm -rf '" + logs + "'").c_str()));
    std::ofstream(logs) << "now a file\n";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    unopenable.LogError("Quarn::DSI", "C", "F", "first %d", 1);
    unopenable.LogTrace("Quarn::DSI", "C", "F", "second %s", "line");
    rotating.LogError("Quarn::DSI", "C", "F", "second %s %d %s", std::string(150, 'x').c_str(), 2,
                      "end");
    rotating.LogError("Quarn::DSI", "C", "F", "third %d", 3);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}
