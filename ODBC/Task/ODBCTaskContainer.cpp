#include "Task/ODBCTaskContainer.h"

#include "Support/QuarnAbort.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"
#include "Task/IODBCTask.h"

namespace Quarn {
namespace ODBC {

ODBCTaskContainer::TaskLock::TaskLock(ODBCTaskContainer& io_container)
    : m_container(io_container)
{
    // Counted before the lock is taken, so that no lock-free step starts while a holder waits
    // for the lock either.
    m_container.m_state.fetch_add(HOLDER);
    m_container.m_condition.Lock();
}

ODBCTaskContainer::TaskLock::~TaskLock()
{
    m_container.m_state.fetch_sub(HOLDER);
    m_container.m_condition.Unlock();
}

void ODBCTaskContainer::TaskLock::Wait()
{
    m_container.m_condition.Wait();
}

ODBCTaskContainer::ODBCTaskContainer()
    : m_state(0),
      m_lentLock(nullptr),
      m_holds(0)
{
}

void ODBCTaskContainer::LendLockToSynchronousCalls(Support::CriticalSection& io_lock)
{
    m_lentLock = &io_lock;
    io_lock.SetLender(this);
}

void ODBCTaskContainer::BeforeTake()
{
    // Counted first, so that no call borrows the lock from here on; one that holds it on loan
    // now sees the count when it ends, and wakes this thread.
    if (0 == (m_state.fetch_add(HOLDER) & LOCK_LENT))
        return;
    Support::CriticalSectionGuard guard(m_condition);
    while (0 != (m_state.load() & LOCK_LENT))
        m_condition.Wait();
}

void ODBCTaskContainer::AfterRelease()
{
    m_state.fetch_sub(HOLDER);
}

ODBCTaskContainer::~ODBCTaskContainer() {}

IODBCTask* ODBCTaskContainer::SetTask(IODBCTask* in_task)
{
    QUARN_ASSERT(!IsOperationExecutingSynchronously());
    Support::AutoPtr<IODBCTask> newTask(in_task);
    if (m_task.IsNull() && in_task)
        OnTaskStarted();
    else if (!m_task.IsNull() && !in_task)
        OnTaskFinished();
    m_task = std::move(newTask);
    SetFlag(TASK_PENDING, nullptr != in_task);
    // A flag for the task that ended is spent (OnTaskFinished saw it).
    if (nullptr == in_task)
        SetFlag(CALL_FLAGGED, false);
    return in_task;
}

void ODBCTaskContainer::DropTaskWhenFinished()
{
    TaskLock lock(*this);
    if (m_task.IsNull())
        return;
    // A task still in the pool's queue is withdrawn and never runs; one that a worker holds is
    // awaited, so that the task and its handle outlive its Run.
    using PoolSlot = Support::SingletonWrapperT<Support::ThreadPool>;
    const bool withdrawn = PoolSlot::HasInstance() && PoolSlot::GetInstance()->CancelTask(*m_task);
    if (!withdrawn)
        m_task->WaitUntilFinished();
    SetTask(nullptr);
}

bool ODBCTaskContainer::EnterCall()
{
    State state = m_state.load();
    while (0 == (state & (HOLDERS | RELEASING)))
    {
        if (m_state.compare_exchange_weak(state, state + CALL))
            return true;
    }
    TaskLock lock(*this);
    if (0 != (m_state.load() & RELEASING))
        return false;
    m_state.fetch_add(CALL);
    return true;
}

void ODBCTaskContainer::LeaveCall()
{
    // Only ever lowers the count, which no holder of the lock waits for: no lock needed.
    State state = m_state.load();
    while (0 != (state & CALLS))
    {
        if (m_state.compare_exchange_weak(state, state - CALL))
            return;
    }
}

bool ODBCTaskContainer::EnterHold()
{
    // Counted in and noted as a hold in one step, so that a release never sees one without the
    // other.
    TaskLock lock(*this);
    if (0 != (m_state.load() & RELEASING))
        return false;
    m_state.fetch_add(CALL);
    ++m_holds;
    return true;
}

void ODBCTaskContainer::LeaveHold()
{
    TaskLock lock(*this);
    QUARN_ASSERT(0 != m_holds);
    --m_holds;
    LeaveCall();
}

bool ODBCTaskContainer::EnterCallMarkingSynchronousLocked(bool in_mayRunAsynchronously,
                                                          bool& out_marked)
{
    out_marked = false;
    TaskLock lock(*this);
    const State state = m_state.load();
    if (0 != (state & RELEASING))
        return false;
    m_state.fetch_add(CALL);
    if (0 ==
        (state & (TASK_PENDING | SYNCHRONOUS_CALL | (in_mayRunAsynchronously ? ASYNC_ENABLED : 0))))
    {
        SetFlag(SYNCHRONOUS_CALL, true);
        out_marked = true;
    }
    return true;
}

bool ODBCTaskContainer::MarkCountedCallSynchronous()
{
    State state = m_state.load();
    while (0 == (state & (HOLDERS | TASK_PENDING | SYNCHRONOUS_CALL)))
    {
        if (m_state.compare_exchange_weak(state, state + SYNCHRONOUS_CALL))
            return true;
    }

    TaskLock lock(*this);
    for (;;)
    {
        if (!m_task.IsNull())
            return false;
        if (!IsOperationExecutingSynchronously())
        {
            SetFlag(SYNCHRONOUS_CALL, true);
            return true;
        }
        // Another synchronous call runs; a task may start once it has ended.
        lock.Wait();
    }
}

void ODBCTaskContainer::UnmarkCountedCall()
{
    EndSynchronousCall(false, *this);
}

void ODBCTaskContainer::EndSynchronousCallLocked(bool in_countsOut, State in_lent)
{
    TaskLock lock(*this);
    SetFlag(SYNCHRONOUS_CALL | CALL_FLAGGED | in_lent, false);
    OnSynchronousCallFinished();
    m_condition.NotifyAll();
    if (in_countsOut)
        LeaveCall();
}

ODBCTaskContainer::ReleaseOutcome ODBCTaskContainer::BeginRelease()
{
    TaskLock lock(*this);
    const State state = m_state.load();
    if (0 != (state & RELEASING))
        return RELEASE_UNDERWAY;
    // A finished task that was never collected runs no more: the release may drop it.
    if ((0 != (state & CALLS)) || IsCallRunning())
    {
        // A pending task, even a finished one, is a call whose result is still to be collected.
        const bool onlyHeld = (0 == (state & (SYNCHRONOUS_CALL | TASK_PENDING))) &&
                              ((state & CALLS) == m_holds * CALL);
        m_state.fetch_add(CALL);
        return onlyHeld ? RELEASE_HELD : RELEASE_REFUSED;
    }
    SetFlag(RELEASING, true);
    return RELEASE_BEGUN;
}

void ODBCTaskContainer::CancelRelease()
{
    TaskLock lock(*this);
    SetFlag(RELEASING, false);
}

bool ODBCTaskContainer::FlagRunningCall()
{
    if (!IsCallRunning())
        return false;
    SetFlag(CALL_FLAGGED, true);
    return true;
}

ODBCTaskContainer::CancelReach ODBCTaskContainer::ReachForCancel()
{
    if (FlagRunningCall())
        return CANCEL_RUNNING;
    // One counted call may be the cancel's own. A finished task waits for its collecting call.
    const State state = m_state.load();
    if (((state & CALLS) > CALL) || (0 != (state & TASK_PENDING)))
        return CANCEL_COUNTED;
    m_state.fetch_add(CALL + SYNCHRONOUS_CALL);
    return CANCEL_IDLE;
}

bool ODBCTaskContainer::IsAsyncEnabled() const
{
    return 0 != (m_state.load() & ASYNC_ENABLED);
}

void ODBCTaskContainer::SetAsyncEnabled(bool in_enabled)
{
    SetFlag(ASYNC_ENABLED, in_enabled);
}

bool ODBCTaskContainer::IsOperationExecutingSynchronously() const
{
    return 0 != (m_state.load() & SYNCHRONOUS_CALL);
}

void ODBCTaskContainer::SetOperationExecutingSynchronously(bool in_executing)
{
    SetFlag(SYNCHRONOUS_CALL, in_executing);
}

void ODBCTaskContainer::SetFlag(State in_flag, bool in_set)
{
    if (in_set)
        m_state.fetch_or(in_flag);
    else
        m_state.fetch_and(~in_flag);
}

bool ODBCTaskContainer::IsCallRunning() const
{
    return IsOperationExecutingSynchronously() || (!m_task.IsNull() && !m_task->IsFinished());
}

void ODBCTaskContainer::OnTaskStarted() {}

void ODBCTaskContainer::OnTaskFinished() {}

void ODBCTaskContainer::OnTaskRunning() {}

void ODBCTaskContainer::OnSynchronousCallFinished() {}

}
}
