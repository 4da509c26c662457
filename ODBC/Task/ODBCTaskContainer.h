// The part of a connection or statement handle that holds its pending asynchronous call.
#ifndef QUARN_ODBC_ODBCTASKCONTAINER_H
#define QUARN_ODBC_ODBCTASKCONTAINER_H

#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"

namespace Quarn {
namespace ODBC {

class IODBCTask;

// Locks: the condition variable's mutex is the handle's task lock. It guards the pending task
// and both flags, and is held only briefly: never while a task runs, and never while a handle
// lock is being taken.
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

    // Hooks around a pending task; nothing unless a handle overrides them.
    virtual void OnTaskStarted();
    virtual void OnTaskFinished();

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

private:
    Support::ConditionVariable m_condition;

    // Null when no call is pending.
    Support::AutoPtr<IODBCTask> m_task;

    bool m_asyncEnabled;
    bool m_operationExecutingSynchronously;
};

}
}

#endif
