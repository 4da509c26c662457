// A logger that keeps every admitted line as text, for checking what was logged.
#ifndef QUARN_TESTS_DRIVERSUPPORT_RECORDINGLOGGER_H
#define QUARN_TESTS_DRIVERSUPPORT_RECORDINGLOGGER_H

#include "DSI/DSILogger.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QuarnTest {

class RecordingLogger : public Quarn::DSI::DSILogger {
public:
    explicit RecordingLogger(Quarn::Support::LogLevel in_level = Quarn::Support::LOG_TRACE)
        : DSILogger(in_level, "")
    {
    }

    // "LEVEL function: text" per line. Read it directly only when nothing logs any more; while
    // another thread may still log (a result set's listener thread does), read Lines().
    std::vector<std::string> m_lines;

    // The lines so far, read under the lock that guards their writing.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

protected:
    void LogLine(Quarn::Support::LogLevel in_level, const char*, const char*,
                 const char* in_function, const char* in_format, va_list in_args) override
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), in_format, in_args);
        std::string line = std::string(Quarn::Support::ConvertLogLevelToCString(in_level)) + " " +
                           in_function + ": " + text;
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(std::move(line));
    }

    // Loggers are shared by threads, as the driver's own are; this guards what is recorded.
    mutable std::mutex m_lock;
};

}  // namespace QuarnTest

#endif
