// Logs the entry to and the exit from one exported function.
#ifndef QUARN_ODBC_PROFILELOGGER_H
#define QUARN_ODBC_PROFILELOGGER_H

#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace ODBC {

// A local object of an export: traces both ends and, when the log is at TRACE, logs them
// under the class "CInterface". Never throws.
class ProfileLogger {
public:
    // in_functionName must outlive the object (a literal); in_log may be null.
    ProfileLogger(const char* in_functionName, Support::ILogger* in_log)
        : m_functionName(in_functionName),
          m_log(in_log)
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

    // Whether a call with in_log would be traced or logged.
    static bool IsWrittenTo(const Support::ILogger* in_log)
    {
        return (0 != quarn_trace_mode) ||
               ((nullptr != in_log) && (in_log->GetLogLevel() >= Support::LOG_TRACE));
    }

    ProfileLogger(const ProfileLogger&) = delete;
    ProfileLogger& operator=(const ProfileLogger&) = delete;

private:
    bool IsWritten() const { return IsWrittenTo(m_log); }

    void LogEntrance();
    void LogExit();

    const char* m_functionName;
    Support::ILogger* m_log;
};

}
}

#endif
