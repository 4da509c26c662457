// The frame that every exported ODBC function shares: the driver-state gate, errno and the
// floating-point hold, and the guarded call of one ODBC-layer operation on a mapped handle.
#ifndef QUARN_ODBC_EXPORTFRAME_H
#define QUARN_ODBC_EXPORTFRAME_H

#include "CInterface/CInterfaceStatics.h"
#include "CInterface/DoTask.h"
#include "CInterface/ExportHandleTraits.h"
#include "CInterface/FPExceptionDisabler.h"
#include "CInterface/LogErrorMessage.h"
#include "CInterface/ProfileLogger.h"
#include "CInterface/ReportCurrentException.h"
#include "ODBCDiagnostics/SwallowedException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Task/EventHandlerHelper.h"
#include "Task/HandleCall.h"
#include "Task/ODBCTaskContainer.h"
#include "raziv/ThreadData.h"

#include <sqlext.h>

#include <cerrno>
#include <new>
#include <optional>

// Gives an exported ODBC function C linkage and lets it leave the library; nothing else does.
#define QUARN_ODBC_EXPORT extern "C" __attribute__((visibility("default")))

namespace Quarn {
namespace ODBC {

// Makes the calling thread's per-thread data (see raziv/ThreadData.h) before the driver can
// throw on it. False when memory is too short for it: the call must then fail at once, with no
// diagnostic record (making one would need that data), and leave nothing changed.
[[gnu::always_inline]] inline bool EnterCallingThread()
{
    return Raziv::ensureThreadData();
}

// CheckDriverState's refusal in in_state, a state other than DRIVER_INITIALIZED: false.
bool RefuseInDriverState(const char* in_functionName, int in_state);

// Unless the driver is initialised, writes why the call is refused on standard error (naming
// in_functionName) and returns false. False too when the calling thread cannot enter the driver
// (EnterCallingThread). Inline: every export's entry pays it.
[[gnu::always_inline]] inline bool CheckDriverState(const char* in_functionName)
{
    const int state = CInterfaceStatics::s_driverState.load();
    if (DRIVER_INITIALIZED == state)
        return EnterCallingThread();
    return RefuseInDriverState(in_functionName, state);
}

// True when a release or disconnect may succeed silently: the driver is not initialised and
// relaxed reporting during unload is on.
bool IsRelaxedRelease();

// Logs "in_message" at ERROR for a handle that maps to nothing. Never throws.
void LogInvalidHandle(Support::ILogger* in_log, const char* in_functionName,
                      const char* in_message);

// Nothing to write when a handle does not map.
struct NoOutputsOnInvalidHandle {
    void operator()() const {}
};

// Everything of a direct export after the floating-point hold: entry log, event bracket,
// handle lookup (in_onInvalidHandle writes the outputs an unknown handle still gets), the call
// in_body(THandle&) and the reporting of every exception on the handle. Never throws.
template <typename THandle, typename TBody, typename TOnInvalid = NoOutputsOnInvalidHandle>
SQLRETURN CallOnHandle(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHANDLE in_handle,
                       TBody&& in_body, TOnInvalid&& in_onInvalidHandle = TOnInvalid())
{
    using Traits = TaskHandleTraits<THandle>;
    Support::ILogger* log = Traits::GetLog();
    ProfileLogger profileLogger(in_functionName, log, Traits::GetLogLevelReader());
    // Every handle is held for the call (HandleCall), until a failure is reported, so that the
    // handle outlives the report.
    std::optional<HandleCall<THandle>> hold;
    try
    {
        EventHandlerHelper eventHelper(in_functionId, Traits::GetEventHandler(), log);
        hold.emplace(in_handle);
        THandle* object = hold->Get();
        if (!object)
        {
            LogInvalidHandle(log, in_functionName, Traits::INVALID_HANDLE_MESSAGE);
            in_onInvalidHandle();
            return SQL_INVALID_HANDLE;
        }
        Traits::StartFunction(eventHelper, *object);
        return in_body(*object);
    }
    catch (...)
    {
        ReportCurrentException<THandle>(in_handle, in_functionName);
    }
    return SQL_ERROR;
}

// A whole direct export: the state gate, errno, the floating-point hold and CallOnHandle.
template <typename THandle, typename TBody, typename TOnInvalid = NoOutputsOnInvalidHandle>
SQLRETURN DirectExport(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHANDLE in_handle,
                       TBody&& in_body, TOnInvalid&& in_onInvalidHandle = TOnInvalid())
{
    if (!CheckDriverState(in_functionName))
        return SQL_ERROR;
    // Clears errno too.
    FPExceptionDisabler fpDisabler;
    return CallOnHandle<THandle>(in_functionName, in_functionId, in_handle, in_body,
                                 in_onInvalidHandle);
}

// The condition of a call refused while a task is pending on its handle: HY010 unless the
// function's state table says otherwise.
struct TaskPendingRefusal {
    Support::DiagState m_state = Support::DIAG_FUNC_SQNCE_ERR;
    const wchar_t* m_key = L"FuncSeqErr";
};

template <typename THandle>
struct RefuseWithFunctionSequenceError {
    TaskPendingRefusal operator()(THandle&) const { return TaskPendingRefusal(); }
};

// A whole direct export of a function that the state tables refuse while an asynchronous call
// is pending on the handle: DirectExport, with in_body run as the handle's synchronous call, so
// that no task starts under it. While a task is pending (running, or finished and not yet
// collected) the call is refused at once with in_refusal's condition: it must not wait for the
// handle's lock, which the task's worker holds while it waits for the server.
template <typename THandle, typename TBody, typename TOnInvalid = NoOutputsOnInvalidHandle,
          typename TRefusal = RefuseWithFunctionSequenceError<THandle>>
SQLRETURN MarkedExport(const char* in_functionName, SQLUSMALLINT in_functionId, SQLHANDLE in_handle,
                       TBody&& in_body, TOnInvalid&& in_onInvalidHandle = TOnInvalid(),
                       TRefusal&& in_refusal = TRefusal())
{
    return DirectExport<THandle>(
        in_functionName, in_functionId, in_handle,
        [&](THandle& io_object) -> SQLRETURN {
            if (!io_object.MarkCountedCallSynchronous())
            {
                const TaskPendingRefusal refusal = in_refusal(io_object);
                return DoTaskImpl::RefuseWhileTaskPending(io_object, in_functionName,
                                                          refusal.m_state, refusal.m_key);
            }
            struct Unmark {
                THandle& m_object;
                ~Unmark() { m_object.UnmarkCountedCall(); }
            } unmark{io_object};
            return in_body(io_object);
        },
        in_onInvalidHandle);
}

// A whole task-based export: the state gate, errno, the floating-point hold and DoTask, which
// does the rest. The task's parameter record is built from in_arguments, the export's
// arguments after the handle in the order of its signature. Inline in the export, as DoTask is
// in it: a frame of its own would cost the short road as much as one of its steps.
template <typename TTask, typename... TArguments>
[[gnu::always_inline]] inline SQLRETURN TaskExport(const char* in_functionName, SQLHANDLE in_handle,
                                                   TArguments... in_arguments)
{
    typename TTask::TaskParameters parameters{in_arguments...};
    if (!CheckDriverState(in_functionName))
        return SQL_ERROR;
    // Clears errno too.
    FPExceptionDisabler fpDisabler;
    return DoTask<TTask>(in_functionName, in_handle, parameters);
}

// The same for a record built by the caller: one that extends another record takes its
// base's part in braces of its own, which a flat list of arguments cannot give.
template <typename TTask>
SQLRETURN TaskExportOf(const char* in_functionName, SQLHANDLE in_handle,
                       typename TTask::TaskParameters in_parameters)
{
    if (!CheckDriverState(in_functionName))
        return SQL_ERROR;
    // Clears errno too.
    FPExceptionDisabler fpDisabler;
    return DoTask<TTask>(in_functionName, in_handle, in_parameters);
}

}
}

#endif
