#include "Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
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

LogFile::LogFile(std::unique_ptr<LogSink> in_sink, const std::string& in_filepath)
    : m_pSink(std::move(in_sink)), m_filepath(in_filepath) {
  // Files are never destroyed; a listener holds this lock for each line.
  ForkGuard::guard(m_mutex);
}

LogFile* LogFile::open(const std::string& in_path, const LogSinkFactory& in_open) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  // Kept for the life of the process: connections and their threads hold plain pointers.
  static auto* const files = new std::map<std::string, LogFile*>();
  const auto found = files->find(in_path);
  if (found != files->end()) {
    return found->second;
  }
  const std::string name = makeLogFileName(in_path, Utils::s_randomNumber());
  std::unique_ptr<LogSink> sink = in_open ? in_open(name) : openAppendedLogFile(name);
  if (!sink) {
    // No log rather than lines in the application's output.
    return nullptr;
  }
  LogFile* file = new LogFile(std::move(sink), name);
  file->m_pSink->writeLine("Raziv Client Library");
  file->m_pSink->writeLine(std::string("Build info:") + BUILD_INFO);
  file->m_pSink->writeLine("Current process id is: " + Utils::to_string(::getpid()));
  // The file actually written, which carries the random number the path did not.
  file->m_pSink->writeLine("Initialized Logging to file (" + name + "). ");
  files->emplace(in_path, file);
  return file;
}

std::ostream& LogFile::begin(logLevel_t in_level) {
  m_line.str(std::string());
  m_line.clear();
  m_line << getTime() << " : " << Logger::levelAsString(in_level) << " : " << getTid() << " : ";
  return m_line;
}

void LogFile::endLine() {
  m_pSink->writeLine(m_line.str());
}

// Until a log file is open the client writes nowhere: the host's standard streams are the
// application's own output.
Logger::Logger() : m_level(LOG_ERROR), m_pFile(nullptr) {}

void Logger::init(const char* in_path, const LogSinkFactory& in_open) {
  if (in_path == nullptr) {
    return;
  }
  std::call_once(
      m_opened, [&] { m_pFile.store(LogFile::open(in_path, in_open), std::memory_order_release); });
}

const char* Logger::levelAsString(int32_t in_level) {
  static const char* const levelNames[] = {"TRACE  ", "DEBUG  ", "INFO   ",
                                           "WARNING", "ERROR  ", "FATAL  "};
  if (in_level < LOG_TRACE || in_level > LOG_FATAL) {
    return "ERROR  ";
  }
  return levelNames[in_level];
}

std::string Logger::getFilePath() const {
  const LogFile* open = file();
  return open != nullptr ? open->getFilePath() : std::string();
}

namespace {
thread_local const ConnectionLog* t_connectionLog = nullptr;
}  // namespace

LogScope::LogScope(const ConnectionLog* in_log) : m_pPrevious(t_connectionLog) {
  t_connectionLog = in_log;
}

LogScope::~LogScope() {
  t_connectionLog = m_pPrevious;
}

const ConnectionLog* LogScope::current() {
  return t_connectionLog;
}

logLevel_t currentLogLevel() {
  const ConnectionLog* scoped = LogScope::current();
  return scoped != nullptr ? scoped->level() : static_cast<logLevel_t>(getLogger()->getThreshold());
}

bool isLogWritten() {
  const ConnectionLog* scoped = LogScope::current();
  return (scoped != nullptr ? scoped->file() : getLogger()->file()) != nullptr;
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

LogLine::LogLine(logLevel_t in_level) : m_pFile(nullptr), m_pStream(nullptr) {
  const ConnectionLog* scoped = LogScope::current();
  LogFile* file = nullptr;
  int32_t threshold = LOG_FATAL;
  if (scoped != nullptr) {
    file = scoped->file();
    threshold = scoped->level();
  } else {
    const Logger* process = getLogger();
    file = process->file();
    threshold = process->getThreshold();
  }
  if (file == nullptr || in_level < threshold) {
    return;
  }
  m_lock = std::unique_lock<std::mutex>(file->m_mutex);
  m_pFile = file;
  m_pStream = &file->begin(in_level);
}

LogLine::~LogLine() {
  if (m_pStream != nullptr) {
    try {
      m_pFile->endLine();
    } catch (...) {
      // The copy of the line handed to the sink may fail for want of memory: the line is lost,
      // and what logged it goes on.
    }
  }
}

}  // namespace Raziv
