// Logs the entry to and the exit from one exported function.
#ifndef QUARN_ODBC_PROFILELOGGER_H
#define QUARN_ODBC_PROFILELOGGER_H

namespace Quarn {
namespace Support {
class ILogger;
}
namespace ODBC {

// A local object of an export: traces both ends and, when the log is at TRACE, logs them
// under the class "CInterface". Never throws.
class ProfileLogger {
public:
    // in_functionName must outlive the object (a literal); in_log may be null.
    ProfileLogger(const char* in_functionName, Support::ILogger* in_log);

    ~ProfileLogger();

    ProfileLogger(const ProfileLogger&) = delete;
    ProfileLogger& operator=(const ProfileLogger&) = delete;

private:
    const char* m_functionName;
    Support::ILogger* m_log;
};

}
}

#endif
