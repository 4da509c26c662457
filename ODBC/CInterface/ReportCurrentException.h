// How an exception that reaches an export or the task dispatcher becomes the handle's
// diagnostic record.
#ifndef QUARN_ODBC_REPORTCURRENTEXCEPTION_H
#define QUARN_ODBC_REPORTCURRENTEXCEPTION_H

#include "CInterface/LogErrorMessage.h"
#include "ODBCDiagnostics/PostCurrentException.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Task/TaskHandleTraits.h"

#include <sqltypes.h>

namespace Quarn {
namespace ODBC {

// The handle named by its ODBC handle as the target: mapped again when the record is posted,
// since it may have been freed meanwhile, and its earlier records replaced.
template <typename THandle>
class CInterfaceRecordTarget : public IExceptionRecordTarget {
public:
    CInterfaceRecordTarget(SQLHANDLE in_handle, const char* in_functionName)
        : m_handle(in_handle),
          m_functionName(in_functionName)
    {
    }

    void Post(Support::ErrorException& io_record) override
    {
        LogErrorMessage<THandle>(m_handle, io_record, m_functionName);
    }

    bool PostShortage() noexcept override
    {
        using Traits = TaskHandleTraits<THandle>;
        try
        {
            THandle* handle = Traits::MapHandle(m_handle);
            if (nullptr == handle)
                return false;
            Traits::ClearDiagnostics(*handle);
            Traits::PostShortage(*handle);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    void OnReportFailed() override
    {
        LogSwallowedException(TaskHandleTraits<THandle>::GetLog(), "", "CInterface",
                              m_functionName);
    }

private:
    SQLHANDLE m_handle;
    const char* m_functionName;
};

// Only inside a catch block: reports the exception in flight on the handle and never throws.
template <typename THandle>
void ReportCurrentException(SQLHANDLE in_handle, const char* in_functionName)
{
    CInterfaceRecordTarget<THandle> target(in_handle, in_functionName);
    ExceptionReportOptions options;
    options.m_fallback = FALL_BACK_TO_PLAIN_GENERAL;
    PostCurrentException(target, options);
}
}
}

#endif
