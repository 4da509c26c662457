// The driver log and each connection log: a levelled logger that writes through a file logger
// it owns and rebuilds when a connection's settings name logging keys, so that one
// connection's log can move, rotate differently or change level while lines keep coming.
#ifndef QUARN_DRIVERSUPPORT_DSLOGGER_H
#define QUARN_DRIVERSUPPORT_DSLOGGER_H

#include "DSI/DSILogger.h"
#include "DriverSupport/DSSettingsMap.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace DriverSupport {

class DSFileLogger;

class DSLogger : public DSI::DSILogger {
public:
    // Level, filter and file location from the settings reader; the file is the driver's log
    // prefix followed by in_logFileName.
    explicit DSLogger(const Support::quarn_wstring& in_logFileName);
    ~DSLogger() override;

    // Rebuilds the file logger from "LogLevel", "UseLogPrefix", "LogPath", "LogFileCount" and
    // "LogFileSize"; without "LogLevel" nothing changes.
    void UpdateLoggingConfigs(const DSSettingsMap& in_settings);

    // Back to the level, prefix and file it was made with, when UpdateLoggingConfigs changed
    // them: a connect whose keys name no level logs as the settings file says, not as an
    // earlier connect asked.
    void RestoreConfigs();

    // The file size "LogFileSize" asks for: a number with an optional K, M or G and an optional
    // B; in_default for anything unreadable, saturated at the largest 64-bit size.
    static std::uint64_t ParseLogFileSize(const std::string& in_text, std::uint64_t in_default);

protected:
    void LogLine(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_class,
                 const char* in_function, const char* in_format, va_list in_args) override
        __attribute__((format(printf, 6, 0)));

private:
    DSLogger(const DSLogger&) = delete;
    DSLogger& operator=(const DSLogger&) = delete;

    Support::quarn_wstring m_logFileName;
    Support::quarn_wstring m_logPrefix;
    Support::AutoPtr<DSFileLogger> m_fileLogger;
    // UpdateLoggingConfigs rebuilt the file logger from a connection's keys.
    bool m_isConfiguredByKeys = false;
    Support::ForkGuardedCriticalSection m_lock{"DSLogger"};
};

}
}

#endif
