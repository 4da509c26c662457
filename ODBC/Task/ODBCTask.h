// The generic body of a task object: runs one ODBC function once on a pool worker and keeps
// its outcome until the application's next call of that function collects it.
#ifndef QUARN_ODBC_ODBCTASK_H
#define QUARN_ODBC_ODBCTASK_H

#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/ConditionVariable.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Task/EventHandlerHelper.h"
#include "Task/IODBCTask.h"
#include "Task/TaskHandleTraits.h"

#include <sqlext.h>

#include <new>

namespace Quarn {
namespace ODBC {

// THandle is the handle kind, TTask the task class itself, which provides:
//   static constexpr SQLUSMALLINT FUNCTION_ID   the SQL_API number, the same for both variants;
//   static constexpr const char* TASK_NAME      its class name without template arguments;
//   a TaskParameters record m_parameters and
//   static SQLRETURN DoSynchronously(THandle&, const TaskParameters&), which Run calls unless
//   TTask hides DoAsynchronously with an operation of its own.
template <typename THandle, typename TTask>
class ODBCTask : public IODBCTask {
public:
    explicit ODBCTask(THandle* in_handle)
        : m_handle(in_handle),
          m_result(SQL_STILL_EXECUTING),
          m_isFinished(false)
    {
    }

    // Never throws, and always finishes the task: a failure anywhere, also in reporting
    // another one, reaches the handle as SQL_ERROR with its record (HY001 when even the
    // record could not be made), never the thread pool, which cannot report it.
    void Run() override
    {
        using Traits = TaskHandleTraits<THandle>;
        SQLRETURN result = SQL_ERROR;
        try
        {
            m_handle->OnTaskRunning();
            EventHandlerHelper eventHelper(TTask::FUNCTION_ID, Traits::GetEventHandler(),
                                           Traits::GetLog());
            try
            {
                Traits::StartFunction(eventHelper, *m_handle);
                result = static_cast<TTask*>(this)->DoAsynchronously();
            }
            catch (Support::ErrorException& e)
            {
                LogErrorException(e);
            }
            catch (const std::bad_alloc&)
            {
                LogError(Support::DIAG_MEM_ALLOC_ERR, L"MemAllocErr");
            }
            catch (...)
            {
                Support::ErrorException exception = MakeGeneralError();
                LogErrorException(exception);
            }
        }
        catch (...)
        {
            LogSwallowedException(Traits::GetLog(), "", TTask::TASK_NAME, "Run");
            m_handle->GetDiagManager().PostShortage();
        }
        // The collecting call may destroy this object from here on.
        Finish(result);
    }

    SQLUSMALLINT GetODBCFunctionID() const override { return TTask::FUNCTION_ID; }

    bool IsFinished() const override
    {
        Support::CriticalSectionGuard guard(m_taskMutex);
        return m_isFinished;
    }

    SQLRETURN GetResult() const override
    {
        Support::CriticalSectionGuard guard(m_taskMutex);
        return m_result;
    }

    void WaitUntilFinished() const override
    {
        Support::CriticalSectionGuard guard(m_taskMutex);
        while (!m_isFinished)
            m_taskMutex.Wait();
    }

protected:
    // The operation Run performs; a task class hides it where its operation differs.
    SQLRETURN DoAsynchronously()
    {
        return TTask::DoSynchronously(*m_handle, static_cast<TTask*>(this)->m_parameters);
    }

    // Reports a failure of the operation: logged under the task's name, and the handle's
    // diagnostics replaced by it at once. Never throws.
    void LogErrorException(Support::ErrorException& in_exception)
    {
        using Traits = TaskHandleTraits<THandle>;
        Support::ILogger* log = Traits::GetLog();
        try
        {
            if (log)
                log->LogError("", TTask::TASK_NAME, "Run", in_exception);
            Traits::ClearDiagnostics(*m_handle);
            Traits::PostError(*m_handle, in_exception);
        }
        catch (...)
        {
            LogSwallowedException(log, "", TTask::TASK_NAME, "Run");
            // The record could not be made: the failure still has one.
            m_handle->GetDiagManager().PostShortage();
        }
    }

    // The key is built inside: a shortage in building it is reported like the failure.
    void LogError(Support::DiagState in_state, const wchar_t* in_key)
    {
        try
        {
            Support::ErrorException exception(in_state, Support::ODBC_ERROR,
                                              Support::quarn_wstring(in_key));
            LogErrorException(exception);
        }
        catch (...)
        {
            LogSwallowedException(TaskHandleTraits<THandle>::GetLog(), "", TTask::TASK_NAME, "Run");
            m_handle->GetDiagManager().PostShortage();
        }
    }

    // Not owned; outlives the task, whose container it is.
    THandle* m_handle;

private:
    void Finish(SQLRETURN in_result)
    {
        Support::CriticalSectionGuard guard(m_taskMutex);
        m_result = in_result;
        m_isFinished = true;
        m_taskMutex.NotifyAll();
    }

    // Guards the two fields below; its condition wakes a handle that waits to be freed.
    mutable Support::ConditionVariable m_taskMutex;
    SQLRETURN m_result;
    bool m_isFinished;
};

}
}

#endif
