// A logger that keeps every admitted line as text, for checking what was logged.
#ifndef QUARN_TESTS_DRIVERSUPPORT_RECORDINGLOGGER_H
#define QUARN_TESTS_DRIVERSUPPORT_RECORDINGLOGGER_H

#include "DSI/DSILogger.h"

#include <cstdio>
#include <string>
#include <vector>

namespace QuarnTest {

class RecordingLogger : public Quarn::DSI::DSILogger {
public:
    explicit RecordingLogger(Quarn::Support::LogLevel in_level = Quarn::Support::LOG_TRACE)
        : DSILogger(in_level, "")
    {
    }

    // "LEVEL function: text" per line.
    std::vector<std::string> m_lines;

protected:
    void LogLine(Quarn::Support::LogLevel in_level, const char*, const char*,
                 const char* in_function, const char* in_format, va_list in_args) override
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), in_format, in_args);
        m_lines.push_back(std::string(Quarn::Support::ConvertLogLevelToCString(in_level)) + " " +
                          in_function + ": " + text);
    }
};

}  // namespace QuarnTest

#endif
