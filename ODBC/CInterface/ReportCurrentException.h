// The one catch chain of the call interface: how an exception that reaches an export or the
// task dispatcher becomes the handle's diagnostic record.
#ifndef QUARN_ODBC_REPORTCURRENTEXCEPTION_H
#define QUARN_ODBC_REPORTCURRENTEXCEPTION_H

#include "CInterface/LogErrorMessage.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Task/TaskHandleTraits.h"

#include <sqltypes.h>

#include <new>

namespace Quarn {
namespace ODBC {

// Whether an exhausted allocation is reported as such ("MemAllocErr") or as a general error:
// only the exports whose own steps allocate (the narrow conversions) report it as such.
enum AllocFailureReport { REPORT_ALLOC_AS_GENERAL, REPORT_ALLOC_AS_MEMORY };

// Only inside a catch block: reports the exception in flight on the handle and never throws.
template <typename THandle>
void ReportCurrentException(SQLHANDLE in_handle, const char* in_functionName,
                            AllocFailureReport in_allocReport)
{
    try
    {
        try
        {
            // Bare on purpose: re-raises the exception in flight only to sort it by type.
            throw;
        }
        catch (Support::ErrorException& e)
        {
            LogErrorMessage<THandle>(in_handle, e, in_functionName);
        }
        catch (const std::bad_alloc&)
        {
            if (REPORT_ALLOC_AS_MEMORY != in_allocReport)
                QUARN_RETHROW();
            LogErrorMessage<THandle>(in_handle, Support::DIAG_MEM_ALLOC_ERR, L"MemAllocErr",
                                     in_functionName);
        }
    }
    catch (...)
    {
        try
        {
            Support::ErrorException exception = MakeGeneralError();
            LogErrorMessage<THandle>(in_handle, exception, in_functionName);
        }
        catch (...)
        {
            LogSwallowedException(TaskHandleTraits<THandle>::GetLog(), "", "CInterface",
                                  in_functionName);
            LogErrorMessage<THandle>(in_handle, Support::DIAG_GENERAL_ERROR, L"GenErr",
                                     in_functionName);
        }
    }
}

}
}

#endif
