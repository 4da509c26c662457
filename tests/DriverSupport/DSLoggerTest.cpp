// The driver and connection logs: the size rule and rebuilding from a connection's settings.
#include "TempDirectory.h"

#include "DriverSupport/DSLogger.h"
#include "DriverSupport/DSLoggerFactory.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/Platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using Quarn::DriverSupport::DSLogger;
using Quarn::DriverSupport::DSSettingsMap;
using Quarn::Support::quarn_wstring;

namespace {

// Passed to ParseLogFileSize as the fallback, 20 * 1024 * 1024 bytes. No row of the table below is
// a real size of this value, so a result equal to it can only mean that the text was refused.
const std::uint64_t DEFAULT_SIZE = 20971520;

TEST(LogFileSize, ReadsNumbersWithUnits)
{
    // Units are powers of 1024 in either case, with an optional "B" and optional blanks: "1.5g" is
    // 1.5 * 1073741824 = 1610612736. "0" is a size of its own and does not select the fallback; a
    // negative number, a bare unit or an unknown unit does. At the upper end, 17179869184G is 2^34
    // * 2^30 = 2^64, one too many, and saturates, while 17179869183G is 2^64 - 2^30 and must come
    // back exactly.
    const struct {
        const char* m_text;
        std::uint64_t m_expected;
    } cases[] = {
        {"10M", 10485760},
        {"10 MB", 10485760},
        {"1.5g", 1610612736},
        {"512b", 512},
        {"512", 512},
        {"2k", 2048},
        {"2KB \t", 2048},
        {"0", 0},
        {"-1", DEFAULT_SIZE},
        {"abc", DEFAULT_SIZE},
        {"", DEFAULT_SIZE},
        {" ", DEFAULT_SIZE},
        {"M", DEFAULT_SIZE},
        {"nan", DEFAULT_SIZE},
        {"10X", DEFAULT_SIZE},
        // The largest size, and everything beyond it, saturates.
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", UINT64_MAX},
        {"17179869184G", UINT64_MAX},
        {"17179869183G", 18446744072635809792ULL},
        {"1e300", UINT64_MAX},
        {"inf", UINT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_expected, DSLogger::ParseLogFileSize(c.m_text, DEFAULT_SIZE)) << c.m_text;
}

// A file that cannot be opened reads as "", the same as an empty one, so a test may ask for a log
// that was never created.
std::string ReadAll(const std::string& in_path)
{
    std::ifstream in(in_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the map that UpdateLoggingConfigs takes, with each value held as a string Variant.
// Assignment through operator[] means that a repeated key keeps its last value.
DSSettingsMap Settings(const std::vector<std::pair<const char*, std::string>>& in_entries)
{
    DSSettingsMap settings;
    for (const auto& entry : in_entries)
        settings[quarn_wstring(entry.first)] = Quarn::Support::Variant(entry.second);
    return settings;
}

// Gives each test a logger for "conn_1.log" and a directory of its own; the tests then drive the
// logger through UpdateLoggingConfigs and read back what reached the disk.
class ConnectionLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log starts in the working directory: keep it out of the build tree.
        ASSERT_EQ(0, ::chdir(m_directory.Path().c_str()));
        // The identity file named here does not exist, so the vendor name stays the registered
        // "Quarn", which a test below looks for in the log.
        Quarn::DriverSupport::DSProductHelper::SetProductInfo(
            quarn_wstring("no-such-identity.did"), quarn_wstring("Driver"), quarn_wstring("1.0"),
            "Product", nullptr, nullptr, quarn_wstring("Quarn"));
        // The fixture owns the logger. The name given here is the file name the tests expect in
        // whichever folder the log moves to.
        m_logger.reset(Quarn::DriverSupport::DSLoggerFactory::CreateLogger(quarn_wstring("conn_1.log")));
    }

    // Writes at error level, which the ERROR and DEBUG levels used by the tests both let through.
    // The text goes in as an argument of "%s", so a percent sign in it is not taken as a format.
    void Log(const char* in_text)
    {
        m_logger->LogError("Quarn::DriverSupport", "ConnectionLogTest", "Log", "%s", in_text);
    }

    // Declared before m_logger and therefore destroyed after it: the logger is gone before the
    // directory that holds its file.
    QuarnTest::TempDirectory m_directory;
    std::unique_ptr<DSLogger> m_logger;
};

TEST_F(ConnectionLog, WithoutLogLevelNothingChanges)
{
    // A level that writes, so that a log moved or switched off by the second update shows.
    m_logger->UpdateLoggingConfigs(
        Settings({{"LogLevel", "ERROR"}, {"LogPath", m_directory / "first"}}));
    // There is no LogLevel among these settings, so the new path must be ignored along with the
    // rest.
    m_logger->UpdateLoggingConfigs(
        Settings({{"LogPath", m_directory / "moved"}, {"LogFileSize", "1k"}}));
    EXPECT_EQ(Quarn::Support::LOG_ERROR, m_logger->GetLogLevel());
    Log("stays");
    EXPECT_NE(std::string::npos, ReadAll(m_directory / "first/conn_1.log").find("stays"));
    // Holds both when the file was never created and when it is empty, since ReadAll gives "" for
    // either.
    EXPECT_EQ("", ReadAll(m_directory / "moved/conn_1.log"));
}

TEST_F(ConnectionLog, LinesReachTheNewPathAfterAnUpdate)
{
    // The key is in lower case and the path ends with a slash; both must work like "LogLevel" and
    // a path without the slash.
    m_logger->UpdateLoggingConfigs(
        Settings({{"loglevel", "DEBUG"}, {"LogPath", m_directory / "moved/"}}));
    EXPECT_EQ(Quarn::Support::LOG_DEBUG, m_logger->GetLogLevel());
    Log("after the update");
    const std::string text = ReadAll(m_directory / "moved/conn_1.log");
    // The test does not log this line itself: the product information has to appear in the log at
    // DEBUG level as a result of the update.
    EXPECT_NE(std::string::npos, text.find("Vendor name: Quarn")) << text;
    EXPECT_NE(std::string::npos, text.find("after the update")) << text;

    // A level it does not know, or an empty one, leaves the log as it was (the connection warns
    // of the unknown one); an absent path is the working directory.
    for (const char* level : {"chatty", "", " "})
    {
        m_logger->UpdateLoggingConfigs(Settings({{"LogLevel", level}}));
        EXPECT_EQ(Quarn::Support::LOG_DEBUG, m_logger->GetLogLevel()) << level;
    }
    // Without a LogPath the log leaves "moved" for the working directory, which SetUp made the
    // test's own directory. A file count of "0" must not stop lines from being written.
    m_logger->UpdateLoggingConfigs(Settings({{"LogLevel", "ERROR"}, {"LogFileCount", "0"}}));
    Log("in the working directory");
    EXPECT_NE(std::string::npos, ReadAll(m_directory / "conn_1.log").find("in the working directory"));
}

TEST_F(ConnectionLog, UseLogPrefixNamesUserAndProcess)
{
    // The platform has to be initialized before GetInstance is used and is released at the end of
    // the test. The checks in between are EXPECTs, which carry on after a failure, so the release
    // is still reached.
    Quarn::Support::Platform::InitializePlatform(false);
    const Quarn::Support::Platform* platform = Quarn::Support::Platform::GetInstance();
    // User "ana" in process 4711 would give "ana_4711_", and so the log file
    // "ana_4711_conn_1.log".
    const std::string prefix = platform->GetCurrentUserName().GetAsUTF8() + "_" +
                               platform->GetDriverProcessId().GetAsUTF8() + "_";
    m_logger->UpdateLoggingConfigs(
        Settings({{"LogLevel", "ERROR"}, {"UseLogPrefix", "true"}, {"LogPath", m_directory.Path()}}));
    Log("prefixed");
    EXPECT_NE(std::string::npos, ReadAll(m_directory / (prefix + "conn_1.log")).find("prefixed"));

    // The path is the same as before, so the switch from "true" to "0" alone decides that the file
    // name loses its prefix.
    m_logger->UpdateLoggingConfigs(
        Settings({{"LogLevel", "ERROR"}, {"UseLogPrefix", "0"}, {"LogPath", m_directory.Path()}}));
    Log("plain");
    EXPECT_NE(std::string::npos, ReadAll(m_directory / "conn_1.log").find("plain"));
    Quarn::Support::Platform::UninitializePlatform();
}

// Lines from two threads while a third moves the log: every line lands whole in one file.
TEST_F(ConnectionLog, ThreadsLogWhileTheLogMoves)
{
    // Level and folder are set before any thread starts, so lines written ahead of the mover's
    // first update already land where they are counted.
    m_logger->UpdateLoggingConfigs(Settings({{"LogLevel", "ERROR"}, {"LogPath", m_directory / "a"}}));
    // A constant with a constant initializer, which the lambda below can read without capturing
    // it.
    const int LINES = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
    {
        // The thread number is captured by value because the loop variable changes, and then ends,
        // while the thread is still running.
        writers.emplace_back([this, t] {
            for (int i = 0; i < LINES; ++i)
                m_logger->LogError("Quarn::DriverSupport", "ConnectionLogTest", "Log",
                                   "writer %d line %d end", t, i);
        });
    }
    // Even rounds go to "b" and odd ones to "a". As the log starts in "a", each of the 20 updates
    // really changes the folder.
    std::thread mover([this] {
        for (int i = 0; i < 20; ++i)
            m_logger->UpdateLoggingConfigs(Settings(
                {{"LogLevel", "ERROR"}, {"LogPath", m_directory / (i % 2 ? "a" : "b")}}));
    });
    // Both the writers and the mover must have finished before the files are read, or the count
    // would miss lines still to come.
    for (std::thread& writer : writers)
        writer.join();
    mover.join();

    int lines = 0;
    for (const char* folder : {"a", "b"})
    {
        std::istringstream text(ReadAll(m_directory / (std::string(folder) + "/conn_1.log")));
        std::string line;
        while (std::getline(text, line))
        {
            // Only the writers' lines count; whatever else the log holds is passed over.
            if (line.find("writer ") == std::string::npos)
                continue;
            ++lines;
            // "end" closes each message, so a line without it was cut short.
            EXPECT_NE(std::string::npos, line.find(" end")) << line;
        }
    }
    // Two writers of 300 lines make 600 over both folders. A lost line, or two run together,
    // lowers the count; a line written twice raises it.
    EXPECT_EQ(2 * LINES, lines);
}

}  // namespace
