/*
 * Records the exception being handled, for callers that then drop it. It belongs inside a catch
 * block, since it reads the current exception, and it writes to the log if there is one and
 * separately to the trace. An exception thrown while recording is caught here and only traced.
 */
#include "CInterface/SwallowedException.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace ODBC {

void LogSwallowedException(Support::ILogger* in_log, const char* in_namespace,
                           const char* in_class, const char* in_function)
{
    try
    {
        if (in_log)
            Support::ErrorException::LogCurrentException(*in_log, in_namespace, in_class,
                                                         in_function);
        if (quarn_trace_mode > 0)
        {
            const Support::ErrorException exception =
                Support::ErrorException::GetCurrentExceptionAsErrorException(0);
            Support::Impl::TraceError(in_function, __FILE__, __LINE__, exception);
        }
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
}

}
}
