// Logs the entry to and the exit from one exported function.
#ifndef QUARN_ODBC_PROFILELOGGER_H
#define QUARN_ODBC_PROFILELOGGER_H

#include "Driver/LogLevelReader.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace ODBC {

// A local object of an export: traces both ends and, when the log is at TRACE, logs them
// under the class "CInterface". Never throws.
class ProfileLogger {
public:
    // in_functionName must outlive the object (a literal); in_log may be null; in_level reads
    // in_log's level. The reader is copied: the driver that holds it may end, at the process's
    // exit, between the end of the call's hold on its handle and this object's end, which
    // still reads the log as it always did.
    ProfileLogger(const char* in_functionName, Support::ILogger* in_log,
                  const LogLevelReader& in_level)
        : m_functionName(in_functionName),
          m_log(in_log),
          m_level(in_level)
    {
        // Inline: the common case, nothing traced or logged, is paid on every call.
        if (IsWritten())
            LogEntrance();
    }

    ~ProfileLogger()
    {
        if (IsWritten())
            LogExit();
    }

    // Whether a call with the log whose level in_level reads would be traced or logged.
    static bool IsWrittenTo(const LogLevelReader& in_level)
    {
        return (0 != quarn_trace_mode) || in_level.Writes(Support::LOG_TRACE);
    }

    ProfileLogger(const ProfileLogger&) = delete;
    ProfileLogger& operator=(const ProfileLogger&) = delete;

private:
    bool IsWritten() const { return IsWrittenTo(m_level); }

    void LogEntrance();
    void LogExit();

    const char* m_functionName;
    Support::ILogger* m_log;
    const LogLevelReader m_level;
};

}
}

#endif
