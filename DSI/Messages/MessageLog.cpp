/*
 * Formats a printf-style line once and hands the finished text to the developer trace, the
 * driver's log, or both. The driver's log is looked up anew at each call, so one that appears
 * later is picked up without any setup. No text is formatted when neither target wants the line.
 * Whatever is thrown on the way ends in the catch-all, so the caller carries on without the line.
 */
#include "Messages/MessageLog.h"

#include "DSI/DSIDriverSingleton.h"
#include "Support/FormatText.h"
#include "Support/QuarnTrace.h"

#include <cstdarg>
#include <new>
#include <string>

namespace Quarn {
namespace DSI {
namespace Impl {

using Support::ILogger;
using Support::LogLevel;

ILogger* GetDriverLog()
{
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    return (nullptr == driver) ? nullptr : driver->GetDriverLog();
}

void LogMessageEvent(LogLevel in_level, const char* in_namespace, const char* in_class,
                     const char* in_function, const char* in_format, ...)
{
    try
    {
        ILogger* log = GetDriverLog();
        // A larger level value admits more, so a line passes when its own level is not above the
        // log's.
        const bool toLog = (nullptr != log) && (log->GetLogLevel() >= in_level);
        if (!toLog && !quarn_trace_mode)
            return;

        std::string text;
        bool isMade = false;
        QUARN_TRY_FORMAT_ARGS(isMade, text, in_format);
        // Caught below: the line is dropped, and at most a trace tells of it.
        if (!isMade)
            throw std::bad_alloc();

        if (quarn_trace_mode)
        {
            quarn_trace((in_level <= Support::LOG_ERROR) ? 1 : 3, in_function, in_class, __LINE__,
                        "%s", text.c_str());
        }
        // The log may be null here, when only the trace wanted the line.
        if (!toLog)
            return;
        switch (in_level)
        {
        case Support::LOG_FATAL:
            log->LogFatal(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        case Support::LOG_ERROR:
            log->LogError(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        case Support::LOG_WARNING:
            log->LogWarning(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        case Support::LOG_INFO:
            log->LogInfo(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        case Support::LOG_DEBUG:
            log->LogDebug(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        default:
            log->LogTrace(in_namespace, in_class, in_function, "%s", text.c_str());
            break;
        }
    }
    catch (...)
    {
        if (quarn_trace_mode)
        {
            quarn_trace(1, in_function, in_class, __LINE__, "%s",
                        "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
        }
    }
}

}
}
}
