#include "PlatformAbstraction/Files/FileReporting.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/EncodingInfo.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {
const char* const REPORTING_TRACE_FILE = "PlatformAbstraction/Files/FileReporting";
}

void ReportFileEvent(ILogger* in_log, int in_traceLevel, LogLevel in_logLevel,
                     const char* in_namespace, const char* in_class, const char* in_function,
                     const std::string& in_text)
{
    if (in_traceLevel > 0 && quarn_trace_mode)
        quarn_trace(in_traceLevel, in_function, REPORTING_TRACE_FILE, __LINE__, "%s",
                    in_text.c_str());

    if (nullptr == in_log)
        return;
    try
    {
        if (in_log->GetLogLevel() < in_logLevel)
            return;
        switch (in_logLevel)
        {
        case LOG_ERROR:
            in_log->LogError(in_namespace, in_class, in_function, "%s", in_text.c_str());
            break;
        case LOG_DEBUG:
            in_log->LogDebug(in_namespace, in_class, in_function, "%s", in_text.c_str());
            break;
        case LOG_TRACE:
            in_log->LogTrace(in_namespace, in_class, in_function, "%s", in_text.c_str());
            break;
        case LOG_WARNING:
            in_log->LogWarning(in_namespace, in_class, in_function, "%s", in_text.c_str());
            break;
        default:
            in_log->LogInfo(in_namespace, in_class, in_function, "%s", in_text.c_str());
            break;
        }
    }
    catch (...)
    {
        // A broken log must not turn a file operation into a failure.
        try
        {
            ErrorException::LogCurrentException(*in_log, in_namespace, in_class, in_function);
            QUARN_ERROR_TRACE();
        }
        catch (...)
        {
            if (quarn_trace_mode)
            {
                quarn_trace(1, in_function, REPORTING_TRACE_FILE, __LINE__, "%s",
                            "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
            }
        }
    }
}

ProductException FileException(const char* in_key, std::initializer_list<quarn_wstring> in_params)
{
    const std::vector<quarn_wstring> params(in_params);
    return ProductException(LocalizableDiagnostic(SUPPORT_ERROR, quarn_wstring(in_key), params));
}

std::string ToSystemFileName(const quarn_wstring& in_name)
{
    // A name that came in as narrow text was read in the application's set, which the settings
    // choose over the locale's: written back in it, the name is the bytes that were given. A
    // name that set cannot hold (wide text, a UTF-8 setting) would lose characters there and
    // name another file; UTF-8 holds every name.
    const EncodingType narrow = quarn_wstring::s_appCharEncoding;
    if ((ENC_INVALID == narrow) || (ENC_UTF8 == narrow) ||
        (1 != EncodingInfo::GetNumBytesInCodeUnit(narrow)))
        return in_name.GetAsUTF8();
    try
    {
        std::string bytes = in_name.GetAsAnsiString(narrow);
        const quarn_wstring back(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), narrow);
        if (back == in_name)
            return bytes;
    }
    catch (const ErrorException&)
    {
        // A converter that fails is no reason to refuse the file: UTF-8 cannot fail.
    }
    return in_name.GetAsUTF8();
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
