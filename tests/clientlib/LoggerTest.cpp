/*
 * Lines go in through RAZIV_LOG and are checked in the file read back, in a substitute sink's
 * vector, or by their absence from stdout and stderr. The log and its threshold are process-wide,
 * and a second initLogging keeps the first file, so a test that expects its own file needs a
 * process where no earlier test has started the log. LINE_PATTERN parses prefixed lines; the
 * banner's lines do not match it, so tests skip them by count or by a failed match. Files are read
 * while the log is open, so a line must reach the file before its statement ends.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include "Logger.h"
#include "RpcMessage.h"
#include "User.pb.h"
#include "raziv/RazivClient.h"
#include "raziv/RazivClientConfig.h"

namespace {

using Raziv::RazivClientConfig;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A final newline adds no empty element: two lines that each end in a newline give two, and an
// unfinished last line is still returned. The exact line counts asserted below, such as 9 and 807,
// depend on this.
std::vector<std::string> splitLines(const std::string& in_text) {
  std::vector<std::string> lines;
  std::istringstream stream(in_text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string readFile(const std::string& in_path) {
  std::ifstream file(in_path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fresh directory for one test's log files, removed with everything in it at the end.
class TempDir {
 public:
  // The pattern must end in XXXXXX: mkdtemp replaces those characters in place, which is why the
  // name is copied into a writable, null-terminated buffer. If that fails, the failure is recorded
  // and the path stays empty.
  explicit TempDir(const char* in_pattern) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + in_pattern;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* dir = mkdtemp(buffer.data());
    EXPECT_NE(dir, nullptr);
    m_path = dir != nullptr ? dir : "";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// "<date> <time> : <label> : <thread id> : <message>" with the label 7 characters wide.
const std::regex LINE_PATTERN(
    R"(^(\d{4})-([A-Z][a-z]{2})-(\d{2}) \d{2}:\d{2}:\d{2} : (.{7}) : ([0-9a-f]+) : (.*)$)");

// Gives the date as the log's prefix writes it, in local time. tm_year counts from 1900 and tm_mon
// from 0, so year 121, month 5, day 1 becomes "2021-Jun-01"; to_string gives no leading zero, so
// the day is padded by hand.
std::string dateText(std::time_t in_time) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&in_time, &local);
  return std::to_string(local.tm_year + 1900) + "-" + MONTHS[local.tm_mon] + "-" +
         (local.tm_mday < 10 ? "0" : "") + std::to_string(local.tm_mday);
}

// No initLogging call comes first, so the log has no file. The lowest threshold rules out the
// level as the reason for the silence: all six statements pass it, yet none may print or even
// evaluate its operands.
TEST(ClientLog, WithoutAFileNothingReachesTheHostsStreams) {
  RazivClientConfig::setLogLevel(Raziv::LOG_TRACE);
  int evaluated = 0;
  CaptureStdout();
  CaptureStderr();
  for (int level = Raziv::LOG_TRACE; level <= Raziv::LOG_FATAL; ++level) {
    RAZIV_LOG(static_cast<Raziv::logLevel_t>(level)) << "level " << ++evaluated;
  }
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(evaluated, 0);
}

// The threshold stays at its default, which must lie above DEBUG and no higher than ERROR for the
// count to be exactly 1. Code must not rely on side effects in a streamed operand, since they
// vanish with the line.
TEST(ClientLog, MessagePartsAreNotEvaluatedBelowThreshold) {
  const TempDir temp("razivlog.XXXXXX");
  RazivClientConfig::initLogging((temp.path() + "/eval.log").c_str());
  int evaluated = 0;
  auto count = [&evaluated]() { return ++evaluated; };
  RAZIV_LOG(Raziv::LOG_DEBUG) << count();
  RAZIV_LOG(Raziv::LOG_ERROR) << count();
  EXPECT_EQ(evaluated, 1);
}

// All cases write to one file, so "seen" marks where the previous case, or at first the banner,
// ended. Each case sends one line per level and expects labels from its threshold upward: ERROR
// leaves two of the six, and 9, above LOG_FATAL, leaves none.
TEST(ClientLog, ThresholdFollowsConfiguredLevelAndLinesHaveTheirPrefix) {
  struct Case {
    Raziv::logLevel_t threshold;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {Raziv::LOG_TRACE, {"TRACE  ", "DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  "}},
      {Raziv::LOG_ERROR, {"ERROR  ", "FATAL  "}},
      {Raziv::LOG_FATAL, {"FATAL  "}},
      {static_cast<Raziv::logLevel_t>(9), {}},
  };
  const TempDir temp("razivlog.XXXXXX");
  RazivClientConfig::initLogging((temp.path() + "/levels.log").c_str());
  const std::string name = Raziv::getLogger()->getFilePath();
  size_t seen = splitLines(readFile(name)).size();
  for (const Case& c : cases) {
    RazivClientConfig::setLogLevel(c.threshold);
    // The clock is read on both sides of the writes, so a run that crosses midnight may match
    // either date.
    const std::time_t before = std::time(nullptr);
    for (int level = Raziv::LOG_TRACE; level <= Raziv::LOG_FATAL; ++level) {
      RAZIV_LOG(static_cast<Raziv::logLevel_t>(level)) << "level " << level;
    }
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> lines = splitLines(readFile(name));
    std::vector<std::string> labels;
    for (size_t i = seen; i < lines.size(); ++i) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[i], match, LINE_PATTERN)) << lines[i];
      const std::string date = match[1].str() + "-" + match[2].str() + "-" + match[3].str();
      EXPECT_TRUE(date == dateText(before) || date == dateText(after)) << date;
      labels.push_back(match[4].str());
    }
    seen = lines.size();
    EXPECT_EQ(labels, c.labels) << "threshold " << c.threshold;
  }
}

// Labels are padded to seven characters, the width LINE_PATTERN demands. Values outside 0 to 5,
// here -1, 6 and 7, fall back to the ERROR label.
TEST(ClientLog, LevelLabels) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "TRACE  "}, {1, "DEBUG  "},  {2, "INFO   "}, {3, "WARNING"},
      {4, "ERROR  "}, {5, "FATAL  "}, {6, "ERROR  "}, {-1, "ERROR  "}, {7, "ERROR  "}};
  for (const auto& c : cases) {
    EXPECT_STREQ(Raziv::Logger::levelAsString(c.first), c.second) << c.first;
  }
}

// Checks the banner written when logging starts, given the name of the file written to.
void expectBanner(const std::vector<std::string>& in_lines, const std::string& in_fileName) {
  ASSERT_GE(in_lines.size(), 7u);
  EXPECT_EQ(in_lines[0], "Raziv Client Library");
  EXPECT_EQ(in_lines[1], "Build info:");
  // Commit, description and date are build values pinned as literals, so a new build stamp means
  // new text here; only the author is left open. The trailing spaces are part of the expected
  // lines.
  EXPECT_EQ(in_lines[2], "Commit: 7c41e0d9a2b35f86e1d04c9b7a6f2e5d8c3b1a90 ");
  EXPECT_EQ(in_lines[3], "Description: prepare release raziv-1 19 0 ");
  EXPECT_TRUE(std::regex_match(in_lines[4],
                               std::regex("Author: .+ Date: 2021-06-01 12:00:00 \\+0000")))
      << in_lines[4];
  EXPECT_EQ(in_lines[5], "Current process id is: " + std::to_string(getpid()));
  EXPECT_EQ(in_lines[6], "Initialized Logging to file (" + in_fileName + "). ");
}

// The number goes between stem and extension: raziv.log becomes raziv-, one to ten digits, then
// .log, so the real name has to come from getFilePath. The second initLogging must change nothing:
// seven banner lines and both messages make nine in the first file.
TEST(ClientLog, InitOpensNumberedFileOnceAndWritesBanner) {
  const TempDir temp("razivlog.XXXXXX");
  const std::string& dir = temp.path();
  const std::string path = dir + "/raziv.log";
  CaptureStdout();
  RazivClientConfig::initLogging(path.c_str());
  RAZIV_LOG(Raziv::LOG_ERROR) << "into the file";
  RazivClientConfig::initLogging((dir + "/second.log").c_str());
  RAZIV_LOG(Raziv::LOG_ERROR) << "still the first file";
  EXPECT_EQ(GetCapturedStdout(), "");

  const std::string name = Raziv::getLogger()->getFilePath();
  EXPECT_TRUE(std::regex_match(name, std::regex(dir + "/raziv-\\d{1,10}\\.log"))) << name;
  const std::vector<std::string> lines = splitLines(readFile(name));
  expectBanner(lines, name);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(std::regex_search(lines[7], std::regex(" : ERROR   : .* : into the file$")));
  EXPECT_TRUE(std::regex_search(lines[8], std::regex(" : still the first file$")));
  EXPECT_EQ(access((dir + "/second.log").c_str(), F_OK), -1);
}

// A host's sink gets the file name the log chose and every line whole, banner included.
TEST(ClientLog, AHostsSinkTakesWholeLinesUnderTheChosenName) {
  // Refers to the test's vector because the log takes ownership of the sink, and lines stored
  // inside it would be out of the test's reach. The vector must exist for as long as lines may be
  // written.
  struct Recorder : Raziv::LogSink {
    explicit Recorder(std::vector<std::string>& io_lines) : lines(io_lines) {}
    void writeLine(const std::string& in_line) override { lines.push_back(in_line); }
    std::vector<std::string>& lines;
  };
  std::vector<std::string> written;
  std::string opened;
  RazivClientConfig::initLogging("/logs/client.log", [&](const std::string& in_fileName) {
    opened = in_fileName;
    return std::make_unique<Recorder>(written);
  });
  RAZIV_LOG(Raziv::LOG_ERROR) << "first " << 1;
  RAZIV_LOG(Raziv::LOG_FATAL) << "second";

  EXPECT_TRUE(std::regex_match(opened, std::regex("/logs/client-\\d{1,10}\\.log"))) << opened;
  EXPECT_EQ(Raziv::getLogger()->getFilePath(), opened);
  // Six calls: four for the banner and one for each message. The four banner calls must yield at
  // least seven lines, since one call may carry line breaks inside its text, so they are joined
  // and split again before the check.
  ASSERT_EQ(written.size(), 6u);
  expectBanner(splitLines(written[0] + "\n" + written[1] + "\n" + written[2] + "\n" + written[3]),
               opened);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(written[4], match, LINE_PATTERN)) << written[4];
  EXPECT_EQ(match[6].str(), "first 1");
  ASSERT_TRUE(std::regex_match(written[5], match, LINE_PATTERN)) << written[5];
  EXPECT_EQ(match[6].str(), "second");
}

TEST(ClientLog, FileNameWithoutExtensionGetsLogSuffix) {
  const TempDir temp("razivlog.XXXXXX");
  const std::string& dir = temp.path();
  RazivClientConfig::initLogging((dir + "/clientlog").c_str());
  const std::string name = Raziv::getLogger()->getFilePath();
  EXPECT_TRUE(std::regex_match(name, std::regex(dir + "/clientlog-\\d{1,10}\\.log"))) << name;
}

// The directory's name has dots and the file's has none. Splitting at the last dot of the whole
// path would put the number inside the directory name and point to a directory that does not
// exist, so only the last path component may be split.
TEST(ClientLog, DotInDirectoryNameDoesNotMoveTheFile) {
  const TempDir temp("raziv.log.XXXXXX");
  const std::string& dir = temp.path();
  RazivClientConfig::initLogging((dir + "/trace").c_str());
  const std::string name = Raziv::getLogger()->getFilePath();
  EXPECT_TRUE(std::regex_match(name, std::regex(dir + "/trace-\\d{1,10}\\.log"))) << name;
  EXPECT_EQ(access(name.c_str(), F_OK), 0);
}

// What the application's protobuf log handler received: the client never reports through it.
std::vector<std::string> s_applicationLines;

void applicationLogHandler(google::protobuf::LogLevel, const char*, int,
                           const std::string& in_message) {
  s_applicationLines.push_back(in_message);
}

// Three ways out are watched during each parse: the application's protobuf handler, stdout and
// stderr. All must stay empty while the complaint appears in the client log under the ERROR label.
TEST(ClientLog, DamagedBodiesAreReportedInTheClientLogAlone) {
  struct Case {
    const char* m_name;
    Raziv::logLevel_t m_level;
    std::vector<char> m_body;
    bool m_parses;
    std::vector<const char*> m_logged;
  };
  const Case cases[] = {
      // A string field holding a byte that is no UTF-8: reported, and the value kept.
      {"invalid text",
       Raziv::LOG_TRACE,
       {0x1A, 0x01, static_cast<char>(0xFF)},
       true,
       {" : ERROR   : .* : protobuf String field 'exec\\.user\\.SchemaMetadata\\.owner' contains "
        "invalid UTF-8 data when parsing"}},
      // A required field left out: the body is refused.
      {"missing required field",
       Raziv::LOG_TRACE,
       {0x12, 0x00},
       false,
       {" : ERROR   : .* : protobuf Can't parse message of type \"exec\\.user\\."
        "QueryPlanFragments\" because it is missing required fields: status"}},
      // Both, in a log of errors alone: the copy that names the missing field holds the text
      // too.
      {"missing required field beside invalid text",
       Raziv::LOG_ERROR,
       {0x22, 0x03, 0x22, 0x01, static_cast<char>(0xFF)},
       false,
       {" : ERROR   : .* : protobuf String field 'exec\\.shared\\.RazivPBError\\.message' "
        "contains invalid UTF-8 data when parsing",
        " : ERROR   : .* : protobuf Can't parse message of type \"exec\\.user\\."
        "QueryPlanFragments\" because it is missing required fields: status"}},
  };
  Raziv::RazivClient client;
  // The process's one client log.
  const TempDir temp("razivlog.XXXXXX");
  RazivClientConfig::initLogging((temp.path() + "/protobuf.log").c_str());
  for (const Case& damaged : cases) {
    SCOPED_TRACE(damaged.m_name);
    RazivClientConfig::setLogLevel(damaged.m_level);
    s_applicationLines.clear();
    // SetLogHandler returns the handler it replaces. That one is put back right after the parse,
    // so protobuf messages from elsewhere do not reach this recorder.
    google::protobuf::LogHandler* const previous =
        google::protobuf::SetLogHandler(&applicationLogHandler);
    CaptureStdout();
    CaptureStderr();
    Raziv::rpc::InBoundRpcMessage body;
    body.m_pbody.assign(damaged.m_body.begin(), damaged.m_body.end());
    bool parsed = false;
    // m_parses is both the expected result and the choice of message type: the case that must
    // parse is read as SchemaMetadata, the others as QueryPlanFragments. A new case has to fit
    // that pairing.
    if (damaged.m_parses) {
      exec::user::SchemaMetadata schema;
      parsed = Raziv::rpc::parseBody(body, schema);
    } else {
      exec::user::QueryPlanFragments fragments;
      parsed = Raziv::rpc::parseBody(body, fragments);
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");
    google::protobuf::SetLogHandler(previous);
    EXPECT_EQ(parsed, damaged.m_parses);
    // The streamed front() is evaluated only when the expectation fails, which is when there is an
    // element to show.
    EXPECT_TRUE(s_applicationLines.empty()) << s_applicationLines.front();
    const std::string log = readFile(Raziv::getLogger()->getFilePath());
    for (const char* logged : damaged.m_logged) {
      EXPECT_TRUE(std::regex_search(log, std::regex(logged))) << log;
    }
  }
}

// The directory does not exist, so opening fails. Logging must then go on without an exception and
// without falling back to stdout or stderr, and the empty file path tells that nothing was opened.
TEST(ClientLog, UnopenableFileWritesNowhere) {
  const std::string path = "/nonexistent-raziv-dir/raziv.log";
  CaptureStdout();
  CaptureStderr();
  RazivClientConfig::initLogging(path.c_str());
  RAZIV_LOG(Raziv::LOG_ERROR) << "lost";
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(Raziv::getLogger()->getFilePath(), "");
}

// Four threads write 200 lines each, so with seven banner lines the file must hold exactly 807.
// The count catches lost lines, the full match of prefix and body catches mixed ones. The
// threshold moves to DEBUG meanwhile, which still admits ERROR lines and so cannot alter the
// count.
TEST(ClientLog, LinesFromManyThreadsStayWhole) {
  const TempDir temp("razivlog.XXXXXX");
  const std::string& dir = temp.path();
  RazivClientConfig::initLogging((dir + "/threads.log").c_str());
  constexpr int THREADS = 4;
  constexpr int LINES = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < LINES; ++i) {
        RAZIV_LOG(Raziv::LOG_ERROR) << "thread " << t << " line " << i << " end";
      }
    });
  }
  // Changing the threshold while lines are written must be safe.
  RazivClientConfig::setLogLevel(Raziv::LOG_DEBUG);
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<std::string> lines = splitLines(readFile(Raziv::getLogger()->getFilePath()));
  ASSERT_EQ(lines.size(), 7u + THREADS * LINES);
  const std::regex body(R"(thread \d line \d+ end)");
  for (size_t i = 7; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, LINE_PATTERN)) << lines[i];
    EXPECT_TRUE(std::regex_match(match[6].str(), body)) << lines[i];
  }
}

}  // namespace

// The log's own file in a folder others may write to: a link planted at its name is not
// followed, a FIFO is not waited on, and neither gets a line; a regular file is appended to.
TEST(ClientLog, OwnFileIsOnlyARegularFile) {
  const TempDir temp("razivlog.XXXXXX");
  const std::string victim = temp.path() + "/victim";
  std::ofstream(victim) << "precious\n";
  const std::string link = temp.path() + "/link.log";
  const std::string fifo = temp.path() + "/fifo.log";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // This reader makes the FIFO case strict. Without one, a non-blocking open for writing fails by
  // itself with ENXIO; with one it could succeed, so the null result has to come from refusing the
  // FIFO. O_NONBLOCK lets this open return without waiting for a writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Raziv::openAppendedLogFile(link), nullptr);
  EXPECT_EQ(Raziv::openAppendedLogFile(fifo), nullptr);
  EXPECT_EQ(readFile(victim), "precious\n");
  char byte = 0;
  // A result of 0 is end of file: no byte was written and no writer still holds the FIFO. A
  // written line would give 1, an open but silent writer -1.
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);

  const std::string plain = temp.path() + "/plain.log";
  std::ofstream(plain) << "old\n";
  std::unique_ptr<Raziv::LogSink> sink = Raziv::openAppendedLogFile(plain);
  ASSERT_NE(sink, nullptr);
  // The sink adds the line break itself, and the text must be in the file while the sink is still
  // open.
  sink->writeLine("new");
  EXPECT_EQ(readFile(plain), "old\nnew\n");
}

// A connection's scope decides where its thread's lines go and at which level: its own file
// (shared by everyone naming the same path), nowhere for a connection without a log, and the
// process-wide log again once the scope ends.
TEST(ClientLog, AConnectionsScopeDecidesTheTargetOfItsLines) {
  const TempDir temp("razivlog.XXXXXX");
  RazivClientConfig::initLogging((temp.path() + "/process.log").c_str());
  RazivClientConfig::setLogLevel(Raziv::LOG_TRACE);
  // With an empty factory the log writes a real file, read back below. The test does not delete
  // the pointer; a second open of the same path must return the same object, which is how
  // connections share a file.
  Raziv::LogFile* own = Raziv::LogFile::open(temp.path() + "/own.log", Raziv::LogSinkFactory());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Raziv::LogFile::open(temp.path() + "/own.log", Raziv::LogSinkFactory()), own);
  // TRACE would let every line pass, so the null file alone has to make this connection silent.
  const Raziv::ConnectionLog silent(nullptr, Raziv::LOG_TRACE);
  const Raziv::ConnectionLog logged(own, Raziv::LOG_ERROR);
  {
    // The scope replaces the process-wide level as well as the target: the process accepts TRACE,
    // yet the DEBUG line below is dropped because this connection starts at ERROR. A scope is
    // given the address of its ConnectionLog, which is declared outside the block and so outlives
    // it.
    const Raziv::LogScope outer(&logged);
    RAZIV_LOG(Raziv::LOG_DEBUG) << "below the connection's level";
    RAZIV_LOG(Raziv::LOG_ERROR) << "the logged connection's";
    {
      // Scopes nest: when this one ends, the outer target returns, as the line with "again" shows.
      const Raziv::LogScope inner(&silent);
      EXPECT_FALSE(Raziv::isLogWritten());
      RAZIV_LOG(Raziv::LOG_FATAL) << "the silent connection's";
    }
    // Another thread is outside every scope: the process-wide log.
    std::thread([] { RAZIV_LOG(Raziv::LOG_DEBUG) << "another thread's"; }).join();
    RAZIV_LOG(Raziv::LOG_ERROR) << "the logged connection's again";
  }
  RAZIV_LOG(Raziv::LOG_DEBUG) << "the process's";

  auto messages = [](const std::string& in_path) {
    std::vector<std::string> found;
    for (const std::string& line : splitLines(readFile(in_path))) {
      std::smatch match;
      if (std::regex_match(line, match, LINE_PATTERN)) {
        found.push_back(match[6].str());
      }
    }
    return found;
  };
  EXPECT_EQ(messages(own->getFilePath()),
            (std::vector<std::string>{"the logged connection's", "the logged connection's again"}));
  EXPECT_EQ(messages(Raziv::getLogger()->getFilePath()),
            (std::vector<std::string>{"another thread's", "the process's"}));
}

// A line the sink cannot take for want of memory is lost alone: the thread that wrote it goes
// on, and the next line, on any thread, is written.
TEST(ClientLog, ALineTheSinkCannotTakeIsDroppedAndLoggingGoesOn) {
  struct Refusing : Raziv::LogSink {
    explicit Refusing(std::vector<std::string>& io_lines) : lines(io_lines) {}
    void writeLine(const std::string& in_line) override {
      if (in_line.find("refused") != std::string::npos) {
        throw std::bad_alloc();
      }
      lines.push_back(in_line);
    }
    std::vector<std::string>& lines;
  };
  std::vector<std::string> written;
  Raziv::LogFile* file = Raziv::LogFile::open(
      "/logs/refusing.log", [&](const std::string&) { return std::make_unique<Refusing>(written); });
  ASSERT_NE(file, nullptr);
  // Drops whatever opening the file sent to the sink, because the loop below demands the prefix on
  // every line.
  written.clear();
  const Raziv::ConnectionLog log(file, Raziv::LOG_TRACE);
  const Raziv::LogScope scope(&log);
  RAZIV_LOG(Raziv::LOG_ERROR) << "refused";
  RAZIV_LOG(Raziv::LOG_ERROR) << "kept";
  // A scope covers only the thread that creates it, so the new thread opens its own on the same
  // log. The immediate join fixes the order of the lines.
  std::thread([&log] {
    const Raziv::LogScope other(&log);
    RAZIV_LOG(Raziv::LOG_ERROR) << "another thread's";
  }).join();

  std::vector<std::string> messages;
  for (const std::string& line : written) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, LINE_PATTERN)) << line;
    messages.push_back(match[6].str());
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"kept", "another thread's"}));
}
