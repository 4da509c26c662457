// What the file classes share for reporting: failures and routine events go to the trace and
// to the file's logger, and a failing logger never makes a file operation fail.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_FILES_FILEREPORTING_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_FILES_FILEREPORTING_H

#include "Support/Exceptions/SupportException.h"
#include "Support/FormatText.h"
#include "Support/LogLevel.h"
#include "Support/quarn_wstring.h"

#include <initializer_list>
#include <string>

namespace Quarn {
namespace Support {

class ILogger;

namespace Impl {

using Support::FormatText;

// One trace line at in_traceLevel and, when the logger's level admits in_logLevel, one log
// line at that level; a throwing logger is logged, traced and swallowed. A trace level of 0
// writes no trace line.
void ReportFileEvent(ILogger* in_log, int in_traceLevel, LogLevel in_logLevel,
                     const char* in_namespace, const char* in_class, const char* in_function,
                     const std::string& in_text);

// A failure: trace at level 1, log at ERROR.
inline void ReportFileError(ILogger* in_log, const char* in_namespace, const char* in_class,
                            const char* in_function, const std::string& in_text)
{
    ReportFileEvent(in_log, 1, LOG_ERROR, in_namespace, in_class, in_function, in_text);
}

// The ProductException of the support library with a message key and its parameters.
ProductException FileException(const char* in_key, std::initializer_list<quarn_wstring> in_params);

// A file name as the system wants it: narrow text in the default ANSI encoding.
std::string ToSystemFileName(const quarn_wstring& in_name);

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
