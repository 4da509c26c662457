// Helpers that several of the driver layer's source files share.
#ifndef QUARN_DSII_DRSHARED_H
#define QUARN_DSII_DRSHARED_H

#include "DSII/DRConstants.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"
#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Orvan {

// The client library's texts are UTF-8.
inline Support::quarn_wstring FromUtf8(const std::string& in_text)
{
    return Support::quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                                  static_cast<int>(in_text.size()), Support::ENC_UTF8);
}

// in_text without the leading and trailing blanks (" \t\n\v\f\r").
inline std::string Trimmed(const std::string& in_text)
{
    const char* const BLANKS = " \t\n\v\f\r";
    const std::string::size_type first = in_text.find_first_not_of(BLANKS);
    if (std::string::npos == first)
        return std::string();
    return in_text.substr(first, in_text.find_last_not_of(BLANKS) - first + 1);
}

// Logs the entrance of in_class::in_function; the log may be absent. Destructors log so too:
// an entry that cannot be written for want of memory is dropped, never thrown.
inline void LogEntrance(Support::ILogger* in_log, const char* in_class,
                        const char* in_function) noexcept
{
    try
    {
        if (nullptr != in_log)
            in_log->LogFunctionEntrance(DR_LOG_NAMESPACE, in_class, in_function);
    }
    catch (...)
    {
    }
}

// Traces and logs the entrance of in_class::in_function.
inline void TraceEntrance(Support::ILogger* in_log, const char* in_class, const char* in_function)
{
    QUARN_TRACE(4, "Entering function");
    LogEntrance(in_log, in_class, in_function);
}

}
}

#endif
