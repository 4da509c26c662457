#include "Logger.h"

#include <unistd.h>

#include <ctime>
#include <iostream>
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

}  // namespace

// Until a log file is open the client writes nowhere: the host's standard streams are the
// application's own output.
Logger::Logger() : m_level(LOG_ERROR), m_pOutStream(nullptr) {
  // The process-wide logger is never destroyed; a listener holds its lock for each line.
  ForkGuard::guard(m_logMutex);
}

void Logger::init(const char* in_path) {
  static bool initialized = false;
  std::lock_guard<std::mutex> lock(m_logMutex);
  if (initialized || in_path == nullptr) {
    return;
  }
  m_filepath = makeLogFileName(in_path, Utils::s_randomNumber());
  m_pOutFileStream.reset(
      new std::ofstream(m_filepath.c_str(), std::ios_base::out | std::ios_base::app));
  if (!m_pOutFileStream->is_open()) {
    // No log rather than lines in the application's output.
    m_filepath.clear();
    m_pOutFileStream.reset();
  }
  initialized = true;
  m_pOutStream = m_pOutFileStream.get();
  if (m_pOutStream == nullptr) {
    return;
  }
  *m_pOutStream << "Raziv Client Library" << std::endl;
  *m_pOutStream << "Build info:" << BUILD_INFO << std::endl;
  *m_pOutStream << "Current process id is: " << ::getpid() << std::endl;
  *m_pOutStream << "Initialized Logging to file (" << in_path << "). " << std::endl;
}

std::ostream& Logger::log(logLevel_t in_level) {
  *m_pOutStream << getTime() << " : " << levelAsString(in_level) << " : " << getTid() << " : ";
  return *m_pOutStream;
}

const char* Logger::levelAsString(int32_t in_level) {
  static const char* const levelNames[] = {"TRACE  ", "DEBUG  ", "INFO   ",
                                           "WARNING", "ERROR  ", "FATAL  "};
  if (in_level < LOG_TRACE || in_level > LOG_FATAL) {
    return "ERROR  ";
  }
  return levelNames[in_level];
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

LogLine::LogLine(logLevel_t in_level) : m_pStream(nullptr) {
  Logger* logger = getLogger();
  m_lock = std::unique_lock<std::mutex>(logger->m_logMutex);
  if (logger->m_pOutStream != nullptr && in_level >= logger->getThreshold()) {
    m_pStream = &logger->log(in_level);
  } else {
    m_lock.unlock();
  }
}

LogLine::~LogLine() {
  if (m_pStream != nullptr) {
    *m_pStream << std::endl;
  }
}

}  // namespace Raziv
