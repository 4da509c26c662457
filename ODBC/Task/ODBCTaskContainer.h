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
// flags and the counts live in one atomic word, which a holder of the lock sees change only
// through calls counting themselves out. A holder that leaves something for the running call's
// end to undo says so in the word too (FlagRunningCall), so a call that ends without the lock
// never misses it, however many holders came and went meanwhile.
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

    // Hook on the pool's worker, before the task's operation begins and with no lock held;
    // nothing unless a handle overrides it. It may wait, but must not throw.
    virtual void OnTaskRunning();

    // Hook at the end of every synchronous call, before the call is counted out; nothing unless
    // a handle overrides it. It may run without the task lock, so it may only undo with atomics
    // what a holder of the task lock did while the call ran, and the holder must have called
    // FlagRunningCall: the hook then runs again under the lock, after the holder is gone.
    virtual void OnSynchronousCallFinished();

    // Under the task lock: whether a synchronous call or an unfinished task runs. When one
    // does, its end goes the locked road, so that OnSynchronousCallFinished (for a task,
    // OnTaskFinished) sees whatever the holder sets for it.
    bool FlagRunningCall();

    // The application's calls and the handle's release exclude each other: a call counts itself
    // in for as long as it uses the handle, and a release begins only when no call is counted
    // and no pending task still runs. Each takes the task lock itself; the handle maps call
    // EnterCall and BeginRelease while the handle is still registered, so that the object
    // cannot be deleted in between.

    // Counts a call in; false once a release has begun (the handle is then as good as freed).
    bool EnterCall();
    void LeaveCall();

    // Counts in, as EnterCall, an operation of another handle that keeps this one from being
    // released while it runs, without running anything on it (a descriptor's free): a release
    // refused only because of such holds says so (RELEASE_HELD).
    bool EnterHold();
    void LeaveHold();

    // The common case of a task-based call in one take of the task lock instead of two: counts
    // the call in like EnterCall and, when no task is pending, no synchronous call runs and the
    // call stays off the pool (it goes there only when in_mayRunAsynchronously and the handle
    // has asynchronous execution on), also marks it as running synchronously and sets
    // out_marked. False once a release has begun. With in_borrowsLock, a call marked without
    // the task lock also holds the lent handle lock until LeaveSynchronousCall.
    // Inline: the lock-free step is paid on every SQLGetData and SQLFetch.
    bool EnterCallMarkingSynchronous(bool in_mayRunAsynchronously, bool in_borrowsLock,
                                     bool& out_marked)
    {
        const State lent = (in_borrowsLock && (nullptr != m_lentLock)) ? LOCK_LENT : 0;
        // The call goes to the locked road when it may have to wait, go to the pool or be
        // refused.
        const State busy = HOLDERS | RELEASING | TASK_PENDING | SYNCHRONOUS_CALL |
                           (in_mayRunAsynchronously ? ASYNC_ENABLED : 0);
        State state = m_state.load();
        while (0 == (state & busy))
        {
            if (m_state.compare_exchange_weak(state, state + CALL + SYNCHRONOUS_CALL + lent))
            {
                // Nobody holds or awaits the handle lock, and nobody can take it before the
                // call gives it back.
                if (0 != lent)
                    m_lentLock->AdoptLentHold();
                out_marked = true;
                return true;
            }
        }
        return EnterCallMarkingSynchronousLocked(in_mayRunAsynchronously, out_marked);
    }

    // Ends a synchronous call and counts it out in one take of the task lock: clears the mark,
    // gives a borrowed handle lock back, calls OnSynchronousCallFinished and wakes the callers
    // that wait for the handle. Inline, as its entry is.
    void LeaveSynchronousCall() { EndSynchronousCall(true, *this); }

    // The same for a call that knows the handle's own class (io_self is this object as a
    // THandle): where THandle's hook is final, it is called directly, not through the table,
    // which every SQLGetData and SQLFetch pays otherwise.
    template <typename THandle>
    void LeaveSynchronousCallOf(THandle& io_self)
    {
        EndSynchronousCall(true, io_self);
    }

    // For a call counted in already (EnterCall) that runs outside the dispatcher: marks it as
    // running synchronously, as the dispatcher marks its own calls, once no other synchronous
    // call runs, so that no task starts under it. False, with nothing marked, while a task is
    // pending (finished or not): the call is then to be refused, not to wait for the task.
    bool MarkCountedCallSynchronous();

    // Ends what MarkCountedCallSynchronous began, as LeaveSynchronousCall does, but leaves the
    // call counted in.
    void UnmarkCountedCall();

    // Lends io_lock (the handle's own lock, a member of the handle) to the synchronous calls
    // that borrow it; called once, from the handle's constructor.
    void LendLockToSynchronousCalls(Support::CriticalSection& io_lock);

    enum ReleaseOutcome
    {
        RELEASE_BEGUN,     // nothing runs; calls are refused from now on
        RELEASE_REFUSED,   // a call or a running task uses the handle; a call has been counted
                           // in for the refusal's report, to be left with LeaveCall
        RELEASE_HELD,      // refused too, though no call runs and no task is pending: only
                           // holds (EnterHold) keep the handle; counted in as for a refusal
        RELEASE_UNDERWAY,  // another release has begun already
    };
    ReleaseOutcome BeginRelease();

    // Undoes BeginRelease when the release failed and the handle stays.
    void CancelRelease();

    // Under the task lock: what a cancel that found no function inside its cancelable part may
    // do to the handle. The cancel itself may be counted in once.
    enum CancelReach
    {
        CANCEL_IDLE,     // no other call runs or is counted: the caller now holds a synchronous
                         // call's mark, which keeps every task-based call waiting, until it
                         // calls LeaveSynchronousCall
        CANCEL_RUNNING,  // a synchronous call or an unfinished task runs, now flagged (see
                         // FlagRunningCall)
        CANCEL_COUNTED,  // calls are counted in but none is marked yet, or a finished task
                         // waits for its collecting call: nothing was done
    };
    CancelReach ReachForCancel();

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
    // on its condition included) and of the lent handle lock, and the calls inside the handle.
    // A lock-free step compares the whole word, so it fails when a holder is there, or left a
    // flag behind; a holder that came and went and left nothing changed nothing the step
    // depends on. No count wraps back to an old word.
    using State = std::uint64_t;
    static constexpr State SYNCHRONOUS_CALL = 1;  // a synchronous call runs
    static constexpr State TASK_PENDING = 2;      // m_task is set
    static constexpr State ASYNC_ENABLED = 4;
    static constexpr State RELEASING = 8;           // the release has begun
    static constexpr State LOCK_LENT = 16;          // the synchronous call holds the handle lock
    static constexpr State CALL_FLAGGED = 32;       // see FlagRunningCall
    static constexpr State HOLDER = State(1) << 8;  // 24 bits
    static constexpr State HOLDERS = State(0xFFFFFF) << 8;
    static constexpr State CALL = State(1) << 32;  // 24 bits
    static constexpr State CALLS = State(0xFFFFFF) << 32;

    // Sets or clears in_flag in the state word.
    void SetFlag(State in_flag, bool in_set);

    // EnterCallMarkingSynchronous under the task lock, when the lock-free step cannot be taken.
    bool EnterCallMarkingSynchronousLocked(bool in_mayRunAsynchronously, bool& out_marked);

    // LeaveSynchronousCall, or UnmarkCountedCall without in_countsOut; io_self is this object,
    // whose hook it calls.
    template <typename THandle>
    void EndSynchronousCall(bool in_countsOut, THandle& io_self)
    {
        State state = m_state.load();
        // Only this call sets and clears the flag.
        const State lent = state & LOCK_LENT;
        if (0 != lent)
            m_lentLock->EndLentHold();
        const State call = in_countsOut ? CALL : 0;
        if (0 == (state & (HOLDERS | CALL_FLAGGED)))
        {
            io_self.OnSynchronousCallFinished();
            // Fails when anything changed since the load: a holder came (it may wait for this
            // call to end) or flagged the call (it set what the hook undoes, maybe after the
            // hook ran).
            if (m_state.compare_exchange_strong(state, state - call - SYNCHRONOUS_CALL - lent))
                return;
        }
        EndSynchronousCallLocked(in_countsOut, lent);
    }

    // EndSynchronousCall's end under the task lock; in_lent: the loan it gave back.
    void EndSynchronousCallLocked(bool in_countsOut, State in_lent);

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

    // The holds among the calls counted in (EnterHold); under the task lock.
    State m_holds;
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
