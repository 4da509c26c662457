/*
 * Writes a function's entry and exit to the trace and the log. An exception while logging is
 * caught and passed to LogSwallowedException, so it does not replace the function's own outcome.
 */
#include "CInterface/ProfileLogger.h"

#include "ODBCDiagnostics/SwallowedException.h"

namespace Quarn {
namespace ODBC {

namespace {
const char* const CLASS_NAME = "CInterface";
}

void ProfileLogger::LogEntrance()
{
    QUARN_TRACE(4, "Entering function");
    try
    {
        // Tested again because tracing alone also leads here, with the log below TRACE or null.
        if (m_log && (m_log->GetLogLevel() >= Support::LOG_TRACE))
            m_log->LogFunctionEntrance("", CLASS_NAME, m_functionName);
    }
    catch (...)
    {
        LogSwallowedException(m_log, "", CLASS_NAME, m_functionName);
    }
}

void ProfileLogger::LogExit()
{
    QUARN_TRACE(4, "----- exit -----");
    try
    {
        if (m_log && (m_log->GetLogLevel() >= Support::LOG_TRACE))
            m_log->LogTrace("", CLASS_NAME, m_functionName, "----- exit -----");
    }
    catch (...)
    {
        LogSwallowedException(m_log, "", CLASS_NAME, m_functionName);
    }
}

}
}
