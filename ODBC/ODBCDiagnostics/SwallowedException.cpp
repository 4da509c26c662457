/*
 * Reports an exception that is already being handled, either as a general error built from its
 * text or as log and trace entries.
 */
#include "ODBCDiagnostics/SwallowedException.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

#include <vector>

namespace Quarn {
namespace ODBC {

Support::ErrorException MakeGeneralError()
{
    const std::vector<Support::quarn_wstring> parameters{
        Support::ErrorException::GetCurrentExceptionMessage()};
    return Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, L"GenErr1",
                                   parameters);
}

void LogSwallowedException(Support::ILogger* in_log, const char* in_namespace, const char* in_class,
                           const char* in_function)
{
    try
    {
        // Log and trace share one try block, so a logger that throws also skips the trace of the
        // original exception.
        if (in_log)
            Support::ErrorException::LogCurrentException(*in_log, in_namespace, in_class,
                                                         in_function);
        if (quarn_trace_mode > 0)
        {
            const Support::ErrorException exception =
                Support::ErrorException::GetCurrentExceptionAsErrorException(0);
            // The trace names in_function but gives the file and line of this call, not those of
            // the catch block.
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
