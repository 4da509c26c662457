// A log's level where it is asked on every call of the application.
#ifndef QUARN_ODBC_LOGLEVELREADER_H
#define QUARN_ODBC_LOGLEVELREADER_H

#include "DSI/DSILogger.h"
#include "Support/ILogger.h"
#include "Support/LogLevel.h"

namespace Quarn {
namespace ODBC {

// The level of a DSI log, the kind the driver's layers log to, is read in place; any other
// log's through its virtual GetLogLevel. Made for one log and kept beside it: made again when
// the log is replaced.
class LogLevelReader {
public:
    LogLevelReader() = default;

    explicit LogLevelReader(const Support::ILogger* in_log)
        : m_log(in_log),
          m_dsiLog(dynamic_cast<const DSI::DSILogger*>(in_log))
    {
    }

    // Whether the log writes at in_level; false without a log.
    bool Writes(Support::LogLevel in_level) const
    {
        if (nullptr != m_dsiLog)
            return m_dsiLog->GetLogLevel() >= in_level;
        return (nullptr != m_log) && (m_log->GetLogLevel() >= in_level);
    }

private:
    const Support::ILogger* m_log = nullptr;
    // m_log when it is a DSI log, whose GetLogLevel is final: a call of it is a load.
    const DSI::DSILogger* m_dsiLog = nullptr;
};

}
}

#endif
