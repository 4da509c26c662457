// The client's own log: one process-wide logger writing prefixed lines to a file, gated by a
// level threshold; without a file it writes nothing. Each line is composed whole, then handed to
// the log's sink: its own file, or one the host opened (see LogSink).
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

class Logger {
 public:
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  /// Opens the log file for in_path, once per process: the first call with a non-null path
  /// switches the output to a file named from the path and a random number, opened by in_open
  /// (by the log itself when empty), and writes the start banner naming that file; nothing is
  /// written when the file cannot be opened. Later calls do nothing.
  void init(const char* in_path, const LogSinkFactory& in_open = LogSinkFactory());

  /// Starts a line with its prefix (time, level label, thread id) and returns the stream for the
  /// message. The caller holds the lock (see LogLine) and ends the line.
  std::ostream& log(logLevel_t in_level);

  /// The 7-character label of a level; any value outside the levels gives "ERROR  ".
  static const char* levelAsString(int32_t in_level);

  void setThreshold(logLevel_t in_level) { m_level.store(in_level, std::memory_order_relaxed); }
  int32_t getThreshold() const { return m_level.load(std::memory_order_relaxed); }

  /// Name of the open log file; empty while none is open.
  std::string getFilePath();

 private:
  friend class LogLine;

  /// Hands the line composed since log to the sink.
  void endLine();

  // Written under the configuration lock, read under m_logMutex: kept atomic for that reason.
  std::atomic<int32_t> m_level;
  std::mutex m_logMutex;
  // Null until a log is open.
  std::unique_ptr<LogSink> m_pSink;
  // The line being composed.
  std::ostringstream m_line;
  std::string m_filepath;
};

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

/// One log line: holds the logger's lock from construction to destruction so that lines never
/// interleave, and hands the line to the log's sink when it was written.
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
  Logger* m_pLogger;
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
