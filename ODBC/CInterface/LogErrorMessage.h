// Turns a failure at the call interface into the handle's one diagnostic record.
#ifndef QUARN_ODBC_LOGERRORMESSAGE_H
#define QUARN_ODBC_LOGERRORMESSAGE_H

#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Task/TaskHandleTraits.h"

#include <new>

namespace Quarn {
namespace ODBC {

// Logs the exception under the class "CInterface" and the function, maps the handle again
// (it may have been freed meanwhile) and, when it still maps, replaces its diagnostics by the
// exception, or by the fixed HY001 record when that record runs short of memory. Never throws.
template <typename THandle>
void LogErrorMessage(void* in_handle, Support::ErrorException& in_exception,
                     const char* in_functionName)
{
    using Traits = TaskHandleTraits<THandle>;
    Support::ILogger* log = Traits::GetLog();
    try
    {
        if (log)
            log->LogError("", "CInterface", in_functionName, in_exception);
    }
    catch (...)
    {
        LogSwallowedException(log, "", "CInterface", in_functionName);
    }
    THandle* handle = nullptr;
    try
    {
        handle = Traits::MapHandle(in_handle);
        if (handle)
        {
            Traits::ClearDiagnostics(*handle);
            Traits::PostError(*handle, in_exception);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The record could not be made: the call still fails with one, the fixed HY001.
        if (handle)
            Traits::PostShortage(*handle);
        else
            LogSwallowedException(log, "", "CInterface", in_functionName);
    }
    catch (...)
    {
        LogSwallowedException(log, "", "CInterface", in_functionName);
    }
}

// The same for a failure named by a state and a key of the ODBC layer, without parameters.
template <typename THandle>
void LogErrorMessage(void* in_handle, Support::DiagState in_state,
                     const Support::quarn_wstring& in_key, const char* in_functionName)
{
    try
    {
        Support::ErrorException exception(in_state, Support::ODBC_ERROR, in_key);
        LogErrorMessage<THandle>(in_handle, exception, in_functionName);
    }
    catch (...)
    {
        LogSwallowedException(TaskHandleTraits<THandle>::GetLog(), "", "CInterface",
                              in_functionName);
    }
}

}
}

#endif
