// The part of a connection or statement handle that holds its pending asynchronous call.
#ifndef QUARN_ODBC_ODBCTASKCONTAINER_H
#define QUARN_ODBC_ODBCTASKCONTAINER_H

#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace ODBC {

class IODBCTask;

// Locks: the handle's task lock (TaskLock) guards the pending task, the flags and the count of
// calls, and is held only briefly: never while a task runs, and never while a handle lock or a
// handle map's lock is being taken. The common synchronous call (counted in and marked, then
// unmarked and counted out) takes no lock while nobody holds or waits for the task lock: the
// flags and the count live in one atomic word, which a holder of the lock sees change only
// through calls counting themselves out.
//
// A handle may also lend its own lock (the statement lock) to those synchronous calls: the call
// that is marked in one step holds the handle lock from then until it is counted out, without
// taking it. Every other taker of that lock counts itself among the holders first (so that no
// call borrows it meanwhile) and waits until no call holds it on loan.
class ODBCTaskContainer : private Support::CriticalSection::Lender {
public:
    class TaskLock;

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

    // Hooks around a pending task, under the task lock; nothing unless a handle overrides them.
    virtual void OnTaskStarted();
    virtual void OnTaskFinished();

    // Hook at the end of every synchronous call, before the call is counted out; nothing unless
    // a handle overrides it. It may run without the task lock, so it may only undo with atomics
    // what a holder of the task lock did while the call ran; when a holder took the lock in
    // between, it runs again under the lock.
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
    // out_marked. False once a release has begun. With in_borrowsLock, a call marked without
    // the task lock also holds the lent handle lock until LeaveSynchronousCall.
    bool EnterCallMarkingSynchronous(bool in_mayRunAsynchronously, bool in_borrowsLock,
                                     bool& out_marked);

    // Ends a synchronous call and counts it out in one take of the task lock: clears the mark,
    // gives a borrowed handle lock back, calls OnSynchronousCallFinished and wakes the callers
    // that wait for the handle.
    void LeaveSynchronousCall();

    // Lends io_lock (the handle's own lock, a member of the handle) to the synchronous calls
    // that borrow it; called once, from the handle's constructor.
    void LendLockToSynchronousCalls(Support::CriticalSection& io_lock);

    enum ReleaseOutcome {
        RELEASE_BEGUN,      // nothing runs; calls are refused from now on
        RELEASE_REFUSED,    // a call or a running task uses the handle; a call has been counted
                            // in for the refusal's report, to be left with LeaveCall
        RELEASE_UNDERWAY,   // another release has begun already
    };
    ReleaseOutcome BeginRelease();

    // Undoes BeginRelease when the release failed and the handle stays.
    void CancelRelease();

    // The fields below are read and written only under the task lock.
    IODBCTask* GetTask() const { return m_task.Get(); }
    bool IsAsyncEnabled() const;
    void SetAsyncEnabled(bool in_enabled);
    bool IsOperationExecutingSynchronously() const;
    void SetOperationExecutingSynchronously(bool in_executing);

    // Whether a synchronous call or an unfinished task runs on the handle now.
    bool IsCallRunning() const;

private:
    // The state word: flags in the low byte, then the holders of the task lock (those waiting
    // on its condition included) and of the lent handle lock, the calls inside the handle, and a count of the lock's takes
    // that tells a lock-free step whether a holder came and went since it read the word.
    using State = std::uint64_t;
    static constexpr State SYNCHRONOUS_CALL = 1;  // a synchronous call runs
    static constexpr State TASK_PENDING = 2;      // m_task is set
    static constexpr State ASYNC_ENABLED = 4;
    static constexpr State RELEASING = 8;           // the release has begun
    static constexpr State LOCK_LENT = 16;          // the synchronous call holds the handle lock
    static constexpr State HOLDER = State(1) << 8;  // 16 bits
    static constexpr State HOLDERS = State(0xFFFF) << 8;
    static constexpr State CALL = State(1) << 24;  // 16 bits
    static constexpr State CALLS = State(0xFFFF) << 24;
    static constexpr State TAKE = State(1) << 40;  // 24 bits, wrapping

    // Sets or clears in_flag in the state word.
    void SetFlag(State in_flag, bool in_set);

    // Lender: a taker of the handle lock counts as a holder of the task lock while it waits
    // for the lock and holds it.
    void BeforeTake() override;
    void AfterRelease() override;

    Support::ConditionVariable m_condition;

    // Null when no call is pending.
    Support::AutoPtr<IODBCTask> m_task;

    std::atomic<State> m_state;

    // The handle lock lent to synchronous calls, or null.
    const Support::CriticalSection* m_lentLock;
};

// Holds the handle's task lock for its scope, and keeps the lock-free steps off meanwhile.
class ODBCTaskContainer::TaskLock {
public:
    explicit TaskLock(ODBCTaskContainer& io_container);
    ~TaskLock();

    TaskLock(const TaskLock&) = delete;
    TaskLock& operator=(const TaskLock&) = delete;

    // Waits for a notification on the handle's condition (a synchronous call ending), holding
    // off the lock-free steps still, so that the call that ends takes the lock and notifies.
    void Wait();

private:
    ODBCTaskContainer& m_container;
};
}
}

#endif
