// The part of a connection or statement handle that holds its pending asynchronous call.
#ifndef QUARN_ODBC_ODBCTASKCONTAINER_H
#define QUARN_ODBC_ODBCTASKCONTAINER_H

#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

class IODBCTask;

// Locks: the condition variable's mutex is the handle's task lock. It guards the pending task,
// the flags and the count of calls, and is held only briefly: never while a task runs, and
// never while a handle lock or a handle map's lock is being taken.
class ODBCTaskContainer {
public:
    ODBCTaskContainer();

    // Destroys a pending task without reporting it; the handle must have called
    // DropTaskWhenFinished first if a worker may still run it.
    virtual ~ODBCTaskContainer();

    ODBCTaskContainer(const ODBCTaskContainer&) = delete;
    ODBCTaskContainer& operator=(const ODBCTaskContainer&) = delete;

    // Installs in_task (owned from here on) or, with null, drops the pending one; returns
    // in_task. Calls OnTaskStarted when a task arrives where there was none and OnTaskFinished
    // when the task is removed. Must not be called while a synchronous call runs. When a hook
    // throws, in_task is destroyed, the pending task stays and the exception passes on.
    IODBCTask* SetTask(IODBCTask* in_task);

    // For the handle's destructor, after it has cancelled its operation: withdraws a pending
    // task that no worker has taken yet, waits for one that runs, then drops it with SetTask.
    // Takes the task lock itself.
    void DropTaskWhenFinished();

    // Hooks around a pending task and after a synchronous call, under the task lock; nothing
    // unless a handle overrides them.
    virtual void OnTaskStarted();
    virtual void OnTaskFinished();
    virtual void OnSynchronousCallFinished();

    // The application's calls and the handle's release exclude each other: a call counts itself
    // in for as long as it uses the handle, and a release begins only when no call is counted
    // and no pending task still runs. Each takes the task lock itself; the handle maps call
    // EnterCall and BeginRelease while the handle is still registered, so that the object
    // cannot be deleted in between.

    // Counts a call in; false once a release has begun (the handle is then as good as freed).
    bool EnterCall();
    void LeaveCall();

    // The common case of a task-based call in one take of the task lock instead of two: counts
    // the call in like EnterCall and, when no task is pending, no synchronous call runs and the
    // call stays off the pool (it goes there only when in_mayRunAsynchronously and the handle
    // has asynchronous execution on), also marks it as running synchronously and sets
    // out_marked. False once a release has begun.
    bool EnterCallMarkingSynchronous(bool in_mayRunAsynchronously, bool& out_marked);

    // Ends a synchronous call and counts it out in one take of the task lock: clears the mark,
    // calls OnSynchronousCallFinished and wakes the callers that wait for the handle.
    void LeaveSynchronousCall();

    enum ReleaseOutcome {
        RELEASE_BEGUN,      // nothing runs; calls are refused from now on
        RELEASE_REFUSED,    // a call or a running task uses the handle; a call has been counted
                            // in for the refusal's report, to be left with LeaveCall
        RELEASE_UNDERWAY,   // another release has begun already
    };
    ReleaseOutcome BeginRelease();

    // Undoes BeginRelease when the release failed and the handle stays.
    void CancelRelease();

    // The task lock and the condition on which callers wait for a synchronous call.
    Support::ConditionVariable& GetTaskCondition() { return m_condition; }

    // The fields below are read and written only under the task lock.
    IODBCTask* GetTask() const { return m_task.Get(); }
    bool IsAsyncEnabled() const { return m_asyncEnabled; }
    void SetAsyncEnabled(bool in_enabled) { m_asyncEnabled = in_enabled; }
    bool IsOperationExecutingSynchronously() const { return m_operationExecutingSynchronously; }
    void SetOperationExecutingSynchronously(bool in_executing)
    {
        m_operationExecutingSynchronously = in_executing;
    }

    // Whether a synchronous call or an unfinished task runs on the handle now.
    bool IsCallRunning() const;

private:
    Support::ConditionVariable m_condition;

    // Null when no call is pending.
    Support::AutoPtr<IODBCTask> m_task;

    bool m_asyncEnabled;
    bool m_operationExecutingSynchronously;

    // The application's calls inside the handle now, and whether its release has begun.
    std::uint32_t m_callsInside;
    bool m_isReleasing;
};

}
}

#endif
