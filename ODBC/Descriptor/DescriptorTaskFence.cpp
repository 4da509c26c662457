/*
 * Keeps two counts under one lock, so that admitting a function and marking a task happen in a
 * definite order.
 */
#include "Descriptor/DescriptorTaskFence.h"

namespace Quarn {
namespace ODBC {

bool DescriptorTaskFence::AdmitFunction()
{
    Support::CriticalSectionGuard guard(m_lock);
    if (0 != m_tasks)
        return false;
    ++m_functions;
    return true;
}

void DescriptorTaskFence::EndFunction()
{
    Support::CriticalSectionGuard guard(m_lock);
    if (0 == --m_functions)
        m_lock.NotifyAll();
}

void DescriptorTaskFence::MarkTask()
{
    Support::CriticalSectionGuard guard(m_lock);
    ++m_tasks;
}

void DescriptorTaskFence::UnmarkTask()
{
    Support::CriticalSectionGuard guard(m_lock);
    // No wake-up is needed: waiters watch the function count alone.
    --m_tasks;
}

void DescriptorTaskFence::WaitForFunctions()
{
    Support::CriticalSectionGuard guard(m_lock);
    // A loop, since a wait may return while functions still run.
    while (0 != m_functions)
        m_lock.Wait();
}

}
}
