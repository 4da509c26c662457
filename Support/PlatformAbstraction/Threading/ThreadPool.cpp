#include "Support/ThreadPool.h"

#include "Support/AutoThreadEventHandler.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <cstdint>
#include <cstdlib>

#ifndef QUARN_UINT32_MAX
#define QUARN_UINT32_MAX UINT32_MAX
#endif

namespace Quarn {
namespace Support {

// The process-wide pool, registered by the bootstrap.
template class SingletonWrapperT<ThreadPool>;

namespace {

// A worker's own Stop() would wait for itself.
thread_local bool t_isPoolWorker = false;

// Keeps a worker counted as idle while it looks for a task.
class NotifyThreadIdle {
public:
    explicit NotifyThreadIdle(std::uint32_t& io_idleThreads)
        : m_idleThreads(io_idleThreads)
    {
        QUARN_ASSERT(QUARN_UINT32_MAX != m_idleThreads);
        ++m_idleThreads;
    }

    ~NotifyThreadIdle()
    {
        QUARN_ASSERT(m_idleThreads);
        --m_idleThreads;
    }

    NotifyThreadIdle(const NotifyThreadIdle&) = delete;
    NotifyThreadIdle& operator=(const NotifyThreadIdle&) = delete;

private:
    std::uint32_t& m_idleThreads;
};

// Inside a catch block: stops the process, naming the exception in flight.
[[noreturn]] void AbortOnUnexpectedException()
{
    bool isStatic = true;
    const char* text = quarn_getCurrentExceptionMessageNoFail(&isStatic);
    quarn_abort(__func__, __FILE__, __LINE__, "Unexpected exception occurred: %s",
                text ? text : "");
}

}  // namespace

ThreadPool::ThreadPool()
    : m_threadCount(0),
      m_idleThreads(0),
      m_condition(new ConditionVariable()),
      m_startCount(0),
      m_isStopping(false),
      m_threadEventHandler(nullptr)
{
}

ThreadPool::~ThreadPool() {}

void ThreadPool::Start()
{
    CriticalSectionGuard guard(*m_condition);
    QUARN_ASSERT(QUARN_UINT32_MAX != m_startCount);
    ++m_startCount;
}

void ThreadPool::Stop()
{
    CriticalSectionGuard guard(*m_condition);
    QUARN_ASSERT(m_startCount);
    --m_startCount;
    if (0 != m_startCount)
        return;

    m_isStopping = true;
    if (0 != m_threadCount)
        QUARN_ASSERT(!t_isPoolWorker);
    while (0 != m_threadCount)
    {
        // The idle workers wait on the condition Stop() waits on: every one of them is woken to
        // see the stop, and the last worker to leave wakes Stop().
        m_condition->NotifyAll();
        m_condition->Wait();
    }
    m_isStopping = false;
}

bool ThreadPool::IsStopped() const
{
    CriticalSectionGuard guard(*m_condition);
    return (0 == m_startCount) && !m_isStopping;
}

void ThreadPool::PostTask(ITask& in_task)
{
    CriticalSectionGuard guard(*m_condition);
    if (m_isStopping || (0 == m_startCount))
    {
        QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR,
                                   L"CannotPostTaskToInactiveThreadPool"));
    }

    // An idle worker woken for a queued task but not yet running it is taken: each queued
    // task claims one idle worker, so a task that finds none claimed-free starts a thread of
    // its own instead of waiting behind the tasks posted before it.
    if (m_tasks.size() >= m_idleThreads)
    {
        Thread::StartDetachedThread(RunTaskThreadFunction, this);
        ++m_threadCount;
    }

    m_tasks.push_front(&in_task);

    if (0 != m_idleThreads)
        m_condition->Notify();
}

bool ThreadPool::CancelTask(ITask& in_task)
{
    CriticalSectionGuard guard(*m_condition);
    for (ITask*& task : m_tasks)
    {
        if (task == &in_task)
        {
            task = nullptr;
            return true;
        }
    }
    return false;
}

ITask* ThreadPool::GetNextTask()
{
    CriticalSectionGuard guard(*m_condition);
    NotifyThreadIdle idle(m_idleThreads);
    for (;;)
    {
        while (!m_tasks.empty())
        {
            ITask* task = m_tasks.back();
            m_tasks.pop_back();
            if (task)
                return task;
        }
        if (m_isStopping)
            return nullptr;
        m_condition->Wait();
    }
}

void ThreadPool::RunTaskThreadFunction(void* in_parameters)
{
    QUARN_ASSERT(in_parameters);
    ThreadPool* pool = static_cast<ThreadPool*>(in_parameters);
    t_isPoolWorker = true;
    try
    {
        {
            // Ends before the worker is uncounted, so that no end event runs after Stop().
            AutoThreadEventHandler eventHandler(*pool);
            while (ITask* task = pool->GetNextTask())
            {
                try
                {
                    task->Run();
                }
                catch (...)
                {
                    QUARN_TRACE(1, "ITask::Run() threw an exception!");
                    AbortOnUnexpectedException();
                }
            }
        }

        CriticalSectionGuard guard(*pool->m_condition);
        QUARN_ASSERT(pool->m_threadCount);
        --pool->m_threadCount;
        if (0 == pool->m_threadCount)
            pool->m_condition->Notify();
        // The pool may be deleted as soon as the lock is released.
    }
    catch (...)
    {
        AbortOnUnexpectedException();
    }
}

}  // namespace Support
}  // namespace Quarn

#undef QUARN_UINT32_MAX
