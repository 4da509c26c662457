// The client's own log. Lines go to log files shared by name (LogFile); each connection may
// have a log of its own (ConnectionLog: its file and level, or no log at all), which a LogScope
// makes the target of the lines its thread writes. Lines written outside any scope go to the
// process-wide log (Logger). Without a file nothing is written. Each line is composed whole,
// then handed to its file's sink: the log's own file, or one the host opened (see LogSink).
#ifndef RAZIV_LOGGER_H
#define RAZIV_LOGGER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

#include "raziv/LogSink.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

/// One open log file. Opened at the first ask for a path (named from the path and a random
/// number, with a start banner naming it) and shared by everyone who asks for the same path
/// later; kept open for the life of the process.
class LogFile {
 public:
  /// The file for in_path, opened through in_open (by the log itself when empty) at the first
  /// ask; null when it cannot be opened (asked again, it is tried again).
  static LogFile* open(const std::string& in_path, const LogSinkFactory& in_open);

  /// Name of the file written.
  const std::string& getFilePath() const { return m_filepath; }

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  friend class LogLine;

  LogFile(std::unique_ptr<LogSink> in_sink, const std::string& in_filepath);

  /// Starts a line with its prefix (time, level label, thread id); the caller holds m_mutex.
  std::ostream& begin(logLevel_t in_level);
  /// Hands the line composed since begin to the sink.
  void endLine();

  std::mutex m_mutex;
  const std::unique_ptr<LogSink> m_pSink;
  const std::string m_filepath;
  // The line being composed.
  std::ostringstream m_line;
};

/// The process-wide log: the target of lines written outside any connection's scope.
class Logger {
 public:
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  /// Opens the log file for in_path, once per process: the first call with a non-null path
  /// switches the output to the file for that path (see LogFile::open); nothing is written when
  /// the file cannot be opened. Later calls do nothing.
  void init(const char* in_path, const LogSinkFactory& in_open = LogSinkFactory());

  /// The 7-character label of a level; any value outside the levels gives "ERROR  ".
  static const char* levelAsString(int32_t in_level);

  void setThreshold(logLevel_t in_level) { m_level.store(in_level, std::memory_order_relaxed); }
  int32_t getThreshold() const { return m_level.load(std::memory_order_relaxed); }

  /// Name of the open log file; empty while none is open.
  std::string getFilePath() const;

  /// The open file; null while none is.
  LogFile* file() const { return m_pFile.load(std::memory_order_acquire); }

 private:
  // Written under the configuration lock, read by every line: kept atomic for that reason.
  std::atomic<int32_t> m_level;
  std::atomic<LogFile*> m_pFile;
  std::once_flag m_opened;
};

/// What one connection's lines go to: a file at a level, or nowhere (null file). Fixed once
/// made: the connection's threads read it without a lock.
class ConnectionLog {
 public:
  ConnectionLog(LogFile* in_file, logLevel_t in_level) : m_pFile(in_file), m_level(in_level) {}

  LogFile* file() const { return m_pFile; }
  logLevel_t level() const { return m_level; }

 private:
  LogFile* const m_pFile;
  const logLevel_t m_level;
};

/// Makes in_log the target of the lines this thread writes until the scope ends, then restores
/// the one before; null: the process-wide log. in_log must outlive the scope.
class LogScope {
 public:
  explicit LogScope(const ConnectionLog* in_log);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

  /// The log in effect on this thread; null: the process-wide log.
  static const ConnectionLog* current();

 private:
  const ConnectionLog* m_pPrevious;
};

/// The level of the log this thread writes to, and whether that log has a file at all.
logLevel_t currentLogLevel();
bool isLogWritten();

/// The log's own sink when the host gives none: in_fileName appended to, never rotated. Null
/// when it cannot be opened as a regular file: a symbolic link at the name is not followed and a
/// FIFO is not waited on, for logs in folders others may write to.
std::unique_ptr<LogSink> openAppendedLogFile(const std::string& in_fileName);

/// The process-wide logger, created on first use and never destroyed.
Logger* getLogger();

/// Local time now, as 2024-Mar-05 14:07:09.
std::string getTime();

/// The current thread's id as the thread library writes it (hexadecimal).
std::string getTid();

/// One log line: holds its file's lock from construction to destruction so that lines never
/// interleave, and hands the line to the file's sink when it was written.
class LogLine {
 public:
  explicit LogLine(logLevel_t in_level);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  bool isActive() const { return m_pStream != nullptr; }
  std::ostream& stream() { return *m_pStream; }

 private:
  std::unique_lock<std::mutex> m_lock;
  LogFile* m_pFile;
  std::ostream* m_pStream;
};

}  // namespace Raziv

/// RAZIV_LOG(Raziv::LOG_DEBUG) << "text" << value; The message parts are evaluated only when the
/// line is written.
#define RAZIV_LOG(in_level)                                                  \
  if (::Raziv::LogLine razivLogLine_{in_level}; !razivLogLine_.isActive()) { \
  } else                                                                     \
    razivLogLine_.stream()

#endif  // RAZIV_LOGGER_H
