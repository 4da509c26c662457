// The dispatcher of every task-based ODBC function on a connection or a statement.
#ifndef QUARN_ODBC_DOTASK_H
#define QUARN_ODBC_DOTASK_H

#include "CInterface/AsyncConfig.h"
#include "CInterface/LogErrorMessage.h"
#include "CInterface/ProfileLogger.h"
#include "CInterface/ReportCurrentException.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"
#include "Task/HandleCall.h"
#include "Task/IODBCTask.h"
#include "Task/ODBCTaskContainer.h"
#include "Task/TaskHandleTraits.h"

#include <sqlext.h>

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace Quarn {
namespace ODBC {

namespace DoTaskImpl {

// Detects the wide tasks that hand their outputs to the collecting call's buffers.
template <typename T, typename = void>
struct HasGetResults : std::false_type {
};

template <typename T>
struct HasGetResults<T, std::void_t<decltype(std::declval<T&>().GetResults(
                            std::declval<typename T::TaskParameters&>()))>> : std::true_type {
};

// The finished task's result for the collecting call.
template <typename T>
SQLRETURN CollectResult(IODBCTask& io_task, typename T::TaskParameters& io_parameters)
{
    if constexpr (HasGetResults<T>::value)
    {
        // The other variant of the function may have started the task; its outputs have
        // another form, so only the result is taken then.
        if (T* task = dynamic_cast<T*>(&io_task))
            return task->GetResults(io_parameters);
    }
    return io_task.GetResult();
}

// Detects the tasks that can tell that a call needs nothing to wait for, with a
// static bool CompletesAtOnce(HandleType&, const TaskParameters&): true when the call's answer
// is at hand (a refusal, rows already held), so that it runs on the caller's thread even where
// it could go to the pool. Asked with no lock of the dispatcher held: it may take the handle's.
template <typename T, typename = void>
struct HasCompletesAtOnce : std::false_type {
};

template <typename T>
struct HasCompletesAtOnce<
    T, std::void_t<decltype(T::CompletesAtOnce(std::declval<typename T::HandleType&>(),
                                               std::declval<const typename T::TaskParameters&>()))>>
    : std::true_type {
};

// Detects the tasks whose synchronous calls borrow the handle's lent lock (see
// ODBCTaskContainer): those whose frames take the handle lock and no lock that comes before it.
template <typename T, typename = void>
struct BorrowsHandleLock : std::false_type {
};

template <typename T>
struct BorrowsHandleLock<T, std::void_t<decltype(T::BORROWS_HANDLE_LOCK)>>
    : std::integral_constant<bool, T::BORROWS_HANDLE_LOCK> {
};

// Detects the tasks with a short road for their common call, a static
// bool TryShortRoad(HandleType&, const TaskParameters&, SQLRETURN& out_result): it is given
// only a call marked as running synchronously that the log and the trace would not write,
// never throws, and either completes the call (true) or does nothing (false), leaving the call
// to DoSynchronously on the same mark. Only a call paid once per cell has one: its frame costs
// as much as its work.
template <typename T, typename = void>
struct HasShortRoad : std::false_type {
};

template <typename T>
struct HasShortRoad<
    T, std::void_t<decltype(T::TryShortRoad(std::declval<typename T::HandleType&>(),
                                            std::declval<const typename T::TaskParameters&>(),
                                            std::declval<SQLRETURN&>()))>> : std::true_type {
};

// Whether a call of T may go to the thread pool.
template <typename T>
bool MayRunAsynchronously()
{
    return std::is_base_of<IODBCTask, T>::value && AsyncConfig::IsAsyncAllowed(T::ASYNC_CONFIG_ROW);
}

// A call of another function while a task is pending: HY010, unless the caller names another
// condition. The record is added to the handle's, which the task may be filling meanwhile, so
// nothing is cleared, and it does not count as the task's own failure; the task's next poll
// withdraws it, so that the call that ends the task reports the task's records alone.
template <typename THandle>
SQLRETURN RefuseWhileTaskPending(THandle& io_handle, const char* in_functionName,
                                 Support::DiagState in_state = Support::DIAG_FUNC_SQNCE_ERR,
                                 const wchar_t* in_key = L"FuncSeqErr")
{
    using Traits = TaskHandleTraits<THandle>;
    Support::ErrorException refusal(in_state, Support::ODBC_ERROR, in_key);
    try
    {
        if (Support::ILogger* log = Traits::GetLog())
            log->LogError("", "CInterface", in_functionName, refusal);
        io_handle.GetDiagManager().PostRefusal(refusal);
    }
    catch (...)
    {
        LogSwallowedException(Traits::GetLog(), "", "CInterface", in_functionName);
    }
    return SQL_ERROR;
}

// Under the task lock: clears the handle's diagnostics, installs a task of T for the call and
// posts it to the thread pool; SQL_STILL_EXECUTING.
template <typename T>
SQLRETURN StartTask(ODBCTaskContainer& io_container, typename T::HandleType& io_handle,
                    const typename T::TaskParameters& in_parameters)
{
    TaskHandleTraits<typename T::HandleType>::ClearDiagnostics(io_handle);
    IODBCTask* task = io_container.SetTask(new T(&io_handle, in_parameters));
    try
    {
        Support::SingletonWrapperT<Support::ThreadPool>::GetInstance()->PostTask(*task);
    }
    catch (...)
    {
        // A task that never runs must not stay pending for ever.
        io_container.SetTask(nullptr);
        QUARN_RETHROW();
    }
    return SQL_STILL_EXECUTING;
}

// One task-based call's hold on its handle (see HandleCall). The common synchronous call is
// counted in and marked as running synchronously in one step, and is ended and counted out in
// one step, without the task lock while nobody holds it: these steps are paid on every
// SQLGetData and SQLFetch.
template <typename THandle>
class TaskCall {
public:
    TaskCall(void* in_handle, bool in_mayRunAsynchronously, bool in_borrowsLock)
        : m_isSynchronous(false),
          m_object(TaskHandleTraits<THandle>::MapHandleIf(in_handle, [&](THandle& io_object) {
              return io_object.EnterCallMarkingSynchronous(in_mayRunAsynchronously, in_borrowsLock,
                                                           m_isSynchronous);
          }))
    {
    }

    // Also when the call throws: the mark is cleared and the waiters are woken. Inline, with
    // the handle's own hook (see LeaveSynchronousCallOf): the short road pays it on every call.
    [[gnu::always_inline]] ~TaskCall()
    {
        if (nullptr == m_object)
            return;
        ODBCTaskContainer& container = *m_object;
        if (m_isSynchronous)
            container.LeaveSynchronousCallOf(*m_object);
        else
            container.LeaveCall();
    }

    TaskCall(const TaskCall&) = delete;
    TaskCall& operator=(const TaskCall&) = delete;

    // Null when the handle does not map to a live object of the kind.
    THandle* Get() const { return m_object; }

    // Whether the call holds the synchronous mark.
    bool IsSynchronous() const { return m_isSynchronous; }

    // Under the task lock: sets the mark, which the call then holds.
    void MarkSynchronous()
    {
        m_object->SetOperationExecutingSynchronously(true);
        m_isSynchronous = true;
    }

private:
    // Before m_object: the look-up sets it.
    bool m_isSynchronous;
    THandle* m_object;
};

// The whole road's synchronous call on a call already marked, for a short road that declined
// it: reports what the call throws on the handle, which the mark still holds. Out of line: the
// short road pays nothing for it.
template <typename T>
[[gnu::noinline]] SQLRETURN DoMarkedSynchronously(const char* in_functionName, void* in_handle,
                                                  typename T::HandleType& io_handle,
                                                  const typename T::TaskParameters& in_parameters)
{
    try
    {
        return T::DoSynchronously(io_handle, in_parameters);
    }
    catch (...)
    {
        ReportCurrentException<typename T::HandleType>(in_handle, in_functionName);
    }
    return SQL_ERROR;
}

// T's short road (see HasShortRoad) for a call that the look-up marks as running synchronously:
// true when it completed the call. A road that does not fit hands the call to the whole road's
// synchronous call on the same mark, which completes it too: ending the mark and marking again
// would undo what a holder of the task lock left meanwhile for the running call (a cancel), and
// the call marked next would not find it. Anything else (an unknown handle, a call that has to
// wait or may go to the pool, a failed look-up) returns false, having done nothing, for the
// whole road, which reports what there is to report.
// Inline in DoTask, for the same reason.
template <typename T>
[[gnu::always_inline]] inline bool TakeShortRoad(const char* in_functionName, void* in_handle,
                                                 const typename T::TaskParameters& in_parameters,
                                                 SQLRETURN& out_result)
{
    try
    {
        TaskCall<typename T::HandleType> call(in_handle, MayRunAsynchronously<T>(),
                                              BorrowsHandleLock<T>::value);
        typename T::HandleType* handle = call.Get();
        if ((nullptr == handle) || !call.IsSynchronous())
            return false;
        if (!T::TryShortRoad(*handle, in_parameters, out_result))
            out_result =
                DoMarkedSynchronously<T>(in_functionName, in_handle, *handle, in_parameters);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// DoTask's whole road. A function of its own, so that the short road does not pay for setting
// it up.
template <typename T>
SQLRETURN Dispatch(const char* in_functionName, void* in_handle,
                   typename T::TaskParameters& io_parameters)
{
    using Handle = typename T::HandleType;
    using Traits = TaskHandleTraits<Handle>;
    ProfileLogger profileLogger(in_functionName, Traits::GetLog(), Traits::GetLogLevelReader());
    // Held until the failure below is reported, so that the handle outlives the report.
    std::optional<TaskCall<Handle>> call;
    try
    {
        call.emplace(in_handle, MayRunAsynchronously<T>(), BorrowsHandleLock<T>::value);
        Handle* handle = call->Get();
        if (!handle)
        {
            try
            {
                if (Support::ILogger* log = Traits::GetLog())
                    log->LogError("", "CInterface", in_functionName, "%s",
                                  Traits::INVALID_HANDLE_MESSAGE);
            }
            catch (...)
            {
                LogSwallowedException(Traits::GetLog(), "", "CInterface", in_functionName);
            }
            return SQL_INVALID_HANDLE;
        }

        if (call->IsSynchronous())
            return T::DoSynchronously(*handle, io_parameters);

        ODBCTaskContainer& container = *handle;
        // Whether the call completes at once (HasCompletesAtOnce), asked outside the task lock
        // the first time the call could go to the pool, and again after a wait for another
        // call, which may have changed the answer.
        bool isAnswerKnown = false;
        bool completesAtOnce = false;
        for (;;)
        {
            {
                ODBCTaskContainer::TaskLock taskLock(container);
                // A caller that waited for a synchronous call looks again for a pending task,
                // which another waiter may have installed meanwhile.
                for (;;)
                {
                    if (IODBCTask* pending = container.GetTask())
                    {
                        if (pending->GetODBCFunctionID() != T::FUNCTION_ID)
                            return RefuseWhileTaskPending<Handle>(*handle, in_functionName);
                        // A poll: the calls refused meanwhile have returned, and their record
                        // must not stand before the task's own.
                        handle->GetDiagManager().WithdrawRefusal();
                        if (!pending->IsFinished())
                            return SQL_STILL_EXECUTING;
                        const SQLRETURN result = CollectResult<T>(*pending, io_parameters);
                        container.SetTask(nullptr);
                        return result;
                    }
                    if (!container.IsOperationExecutingSynchronously())
                        break;
                    QUARN_TRACE(2, "Waiting for synchronous operation to finish...");
                    taskLock.Wait();
                    isAnswerKnown = false;
                }

                bool mustAsk = false;
                if constexpr (std::is_base_of<IODBCTask, T>::value)
                {
                    if (AsyncConfig::IsAsyncAllowed(T::ASYNC_CONFIG_ROW) &&
                        container.IsAsyncEnabled())
                    {
                        if (HasCompletesAtOnce<T>::value && !isAnswerKnown)
                            mustAsk = true;
                        else if (!completesAtOnce)
                            return StartTask<T>(container, *handle, io_parameters);
                    }
                }
                if (!mustAsk)
                {
                    call->MarkSynchronous();
                    break;
                }
            }
            if constexpr (HasCompletesAtOnce<T>::value)
                completesAtOnce = T::CompletesAtOnce(*handle, io_parameters);
            isAnswerKnown = true;
        }
        return T::DoSynchronously(*handle, io_parameters);
    }
    catch (...)
    {
        ReportCurrentException<Handle>(in_handle, in_functionName);
    }
    return SQL_ERROR;
}

}

// Runs the function of task class T on the handle: answers the polls of a pending task of
// the same function, refuses other functions while one is pending (HY010), waits for a
// synchronous call on the same handle, posts T to the thread pool where the function and the
// handle allow it and the call's answer is not at hand already (HasCompletesAtOnce), and
// otherwise runs T::DoSynchronously on the calling thread. No exception leaves it.
//
// T provides HandleType (a class derived from ODBCTaskContainer, with TaskHandleTraits),
// TaskParameters, FUNCTION_ID, ASYNC_CONFIG_ROW and
// static SQLRETURN DoSynchronously(HandleType&, const TaskParameters&); when T is an IODBCTask
// it is built as T(HandleType*, const TaskParameters&) for the pool, a T with
// GetResults(TaskParameters&) hands its outputs to the collecting call, and a T with a short
// road (HasShortRoad) is offered its common call first, before anything else is set up.
//
// Inline in the export: with a short road its own frame would cost as much as a step of the
// road, and without one it only forwards.
template <typename T>
[[gnu::always_inline]] inline SQLRETURN DoTask(const char* in_functionName, void* in_handle,
                                               typename T::TaskParameters& io_parameters)
{
    if constexpr (DoTaskImpl::HasShortRoad<T>::value)
    {
        SQLRETURN result = SQL_ERROR;
        if (!ProfileLogger::IsWrittenTo(
                TaskHandleTraits<typename T::HandleType>::GetLogLevelReader()) &&
            DoTaskImpl::TakeShortRoad<T>(in_functionName, in_handle, io_parameters, result))
        {
            return result;
        }
    }
    return DoTaskImpl::Dispatch<T>(in_functionName, in_handle, io_parameters);
}
}
}

#endif
