#include "Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include <boost/thread/thread.hpp>

#include "Utils.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

std::mutex g_logMutex;
[[maybe_unused]] const bool g_isLogMutexGuarded = ForkGuard::guard(g_logMutex);
Logger* g_logger = nullptr;

const char* const BUILD_INFO =
    "\nCommit: 7c41e0d9a2b35f86e1d04c9b7a6f2e5d8c3b1a90 "
    "\nDescription: prepare release raziv-1 19 0 "
    "\nAuthor: Nadia Korvel Date: 2021-06-01 12:00:00 +0000";

/// The path with "-" and the random number inserted before the extension of its file name, or
/// appended with ".log" when the file name has none. Only the last path component is looked at:
/// a dot in a directory name must not move the file into a directory that does not exist.
std::string makeLogFileName(const std::string& in_path, int32_t in_random) {
  const std::string suffix = "-" + Utils::to_string(in_random);
  const size_t slash = in_path.find_last_of('/');
  const size_t dot = in_path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return in_path + suffix + ".log";
  }
  return in_path.substr(0, dot) + suffix + in_path.substr(dot);
}

// The log's own file, appended to and never rotated: for hosts that keep no log files of their
// own (see openAppendedLogFile).
class AppendedFile : public LogSink {
 public:
  static std::unique_ptr<LogSink> open(const std::string& in_fileName) {
    const int fd = ::open(
        in_fileName.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      return nullptr;
    }
    struct stat status;
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    // Only the process's own file with a single name: not one another user planted, nor a
    // hard link to someone else's.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_nlink == 1 && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
      file = ::fdopen(fd, "a");
    }
    if (file == nullptr) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<LogSink>(new AppendedFile(file));
  }

  ~AppendedFile() override { std::fclose(m_file); }

  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  void writeLine(const std::string& in_line) override {
    std::fwrite(in_line.data(), 1, in_line.size(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
  }

 private:
  explicit AppendedFile(std::FILE* in_file) : m_file(in_file) {}

  std::FILE* m_file;
};

}  // namespace

std::unique_ptr<LogSink> openAppendedLogFile(const std::string& in_fileName) {
  return AppendedFile::open(in_fileName);
}

// Until a log file is open the client writes nowhere: the host's standard streams are the
// application's own output.
Logger::Logger() : m_level(LOG_ERROR) {
  // The process-wide logger is never destroyed; a listener holds its lock for each line.
  ForkGuard::guard(m_logMutex);
}

void Logger::init(const char* in_path, const LogSinkFactory& in_open) {
  static bool initialized = false;
  std::lock_guard<std::mutex> lock(m_logMutex);
  if (initialized || in_path == nullptr) {
    return;
  }
  initialized = true;
  const std::string name = makeLogFileName(in_path, Utils::s_randomNumber());
  std::unique_ptr<LogSink> sink = in_open ? in_open(name) : openAppendedLogFile(name);
  if (!sink) {
    // No log rather than lines in the application's output.
    return;
  }
  m_pSink = std::move(sink);
  m_filepath = name;
  m_pSink->writeLine("Raziv Client Library");
  m_pSink->writeLine(std::string("Build info:") + BUILD_INFO);
  m_pSink->writeLine("Current process id is: " + Utils::to_string(::getpid()));
  // The file actually written, which carries the random number the path did not.
  m_pSink->writeLine("Initialized Logging to file (" + m_filepath + "). ");
}

std::ostream& Logger::log(logLevel_t in_level) {
  m_line.str(std::string());
  m_line.clear();
  m_line << getTime() << " : " << levelAsString(in_level) << " : " << getTid() << " : ";
  return m_line;
}

const char* Logger::levelAsString(int32_t in_level) {
  static const char* const levelNames[] = {"TRACE  ", "DEBUG  ", "INFO   ",
                                           "WARNING", "ERROR  ", "FATAL  "};
  if (in_level < LOG_TRACE || in_level > LOG_FATAL) {
    return "ERROR  ";
  }
  return levelNames[in_level];
}

void Logger::endLine() {
  m_pSink->writeLine(m_line.str());
}

std::string Logger::getFilePath() {
  std::lock_guard<std::mutex> lock(m_logMutex);
  return m_filepath;
}

Logger* getLogger() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logger == nullptr) {
    g_logger = new Logger();
  }
  return g_logger;
}

std::string getTime() {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) {
    return std::string();
  }
  // Month names are fixed English: the application may have changed the C locale.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                MONTHS[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string getTid() {
  std::ostringstream text;
  text << boost::this_thread::get_id();
  return text.str();
}

LogLine::LogLine(logLevel_t in_level) : m_pLogger(getLogger()), m_pStream(nullptr) {
  m_lock = std::unique_lock<std::mutex>(m_pLogger->m_logMutex);
  if (m_pLogger->m_pSink && in_level >= m_pLogger->getThreshold()) {
    m_pStream = &m_pLogger->log(in_level);
  } else {
    m_lock.unlock();
  }
}

LogLine::~LogLine() {
  if (m_pStream != nullptr) {
    m_pLogger->endLine();
  }
}

}  // namespace Raziv
