#include "Task/ODBCTaskContainer.h"

#include "Support/QuarnAbort.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"
#include "Task/IODBCTask.h"

namespace Quarn {
namespace ODBC {

using Support::CriticalSectionGuard;

ODBCTaskContainer::ODBCTaskContainer()
    : m_asyncEnabled(false),
      m_operationExecutingSynchronously(false),
      m_callsInside(0),
      m_isReleasing(false)
{
}

ODBCTaskContainer::~ODBCTaskContainer()
{
}

IODBCTask* ODBCTaskContainer::SetTask(IODBCTask* in_task)
{
    QUARN_ASSERT(!m_operationExecutingSynchronously);
    Support::AutoPtr<IODBCTask> newTask(in_task);
    if (m_task.IsNull() && in_task)
        OnTaskStarted();
    else if (!m_task.IsNull() && !in_task)
        OnTaskFinished();
    m_task = std::move(newTask);
    return in_task;
}

void ODBCTaskContainer::DropTaskWhenFinished()
{
    CriticalSectionGuard guard(m_condition);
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
    CriticalSectionGuard guard(m_condition);
    if (m_isReleasing)
        return false;
    ++m_callsInside;
    return true;
}

void ODBCTaskContainer::LeaveCall()
{
    CriticalSectionGuard guard(m_condition);
    if (0 < m_callsInside)
        --m_callsInside;
}

bool ODBCTaskContainer::EnterCallMarkingSynchronous(bool in_mayRunAsynchronously, bool& out_marked)
{
    CriticalSectionGuard guard(m_condition);
    out_marked = false;
    if (m_isReleasing)
        return false;
    ++m_callsInside;
    if (!(in_mayRunAsynchronously && m_asyncEnabled) && m_task.IsNull() &&
        !m_operationExecutingSynchronously)
    {
        m_operationExecutingSynchronously = true;
        out_marked = true;
    }
    return true;
}

void ODBCTaskContainer::LeaveSynchronousCall()
{
    CriticalSectionGuard guard(m_condition);
    m_operationExecutingSynchronously = false;
    OnSynchronousCallFinished();
    m_condition.NotifyAll();
    if (0 < m_callsInside)
        --m_callsInside;
}

ODBCTaskContainer::ReleaseOutcome ODBCTaskContainer::BeginRelease()
{
    CriticalSectionGuard guard(m_condition);
    if (m_isReleasing)
        return RELEASE_UNDERWAY;
    // A finished task that was never collected runs no more: the release may drop it.
    if ((0 < m_callsInside) || IsCallRunning())
    {
        ++m_callsInside;
        return RELEASE_REFUSED;
    }
    m_isReleasing = true;
    return RELEASE_BEGUN;
}

void ODBCTaskContainer::CancelRelease()
{
    CriticalSectionGuard guard(m_condition);
    m_isReleasing = false;
}

bool ODBCTaskContainer::IsCallRunning() const
{
    return m_operationExecutingSynchronously || (!m_task.IsNull() && !m_task->IsFinished());
}

void ODBCTaskContainer::OnTaskStarted()
{
}

void ODBCTaskContainer::OnTaskFinished()
{
}

void ODBCTaskContainer::OnSynchronousCallFinished()
{
}

}
}
