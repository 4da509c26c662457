// The process-wide pool of worker threads that runs asynchronous calls.
#ifndef QUARN_SUPPORT_THREADPOOL_H
#define QUARN_SUPPORT_THREADPOOL_H

#include "Support/AutoPtr.h"
#include "Support/ConditionVariable.h"
#include "Support/ITask.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Thread.h"

#include <cstdint>
#include <deque>

namespace Quarn {
namespace Support {

/// Runs posted tasks on detached worker threads, in the order posted. A post that finds no idle
/// worker free of an earlier queued task starts one, so every task gets a worker at once; idle
/// workers wait without a time limit while the pool is active.
/// The pool is inactive until Start(); nested Start() calls are counted, and the Stop() that
/// matches the first one waits until every queued task has run and every worker has ended.
class ThreadPool : public ITask::Runner {
public:
    ThreadPool();

    /// Queued tasks are not touched; delete only a stopped pool.
    ~ThreadPool() override;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Counts one more user of the pool; the first makes it accept tasks.
    void Start();

    /// Drops one user; the last one waits until the queue is drained and the workers ended.
    /// Must not be called from a task.
    void Stop();

    /// True when no Start() is outstanding and no Stop() is winding down.
    bool IsStopped() const;

    /// Queues the task. Throws ErrorException "CannotPostTaskToInactiveThreadPool" when the pool
    /// is not started or is stopping, and ProductException when a needed worker cannot start
    /// (the task is then not queued). May be called from a task.
    void PostTask(ITask& in_task) override;

    /// Withdraws a queued task so that it never runs; false when it is not queued.
    bool CancelTask(ITask& in_task) override;

    bool IsSynchronous() const override { return false; }

    /// Set once, before any worker starts.
    void SetThreadEventHandler(ThreadEventHandler in_handler) { m_threadEventHandler = in_handler; }

    ThreadEventHandler GetThreadEventHandler() const { return m_threadEventHandler; }

private:
    static void RunTaskThreadFunction(void* in_parameters);

    // Blocks until a task is queued, or returns null when the pool stops with an empty queue.
    ITask* GetNextTask();

    // New tasks go in at the front, workers take from the back; null marks a cancelled task.
    std::deque<ITask*> m_tasks;

    // Workers alive.
    std::uint32_t m_threadCount;

    // Workers waiting for a task.
    std::uint32_t m_idleThreads;

    // The lock of every field, the workers' wake-up and Stop()'s wait.
    AutoPtr<ConditionVariable> m_condition;

    // Start() calls not yet matched by Stop().
    std::uint32_t m_startCount;

    // True while the last Stop() winds the workers down.
    bool m_isStopping;

    ThreadEventHandler m_threadEventHandler;
};

}  // namespace Support
}  // namespace Quarn

#endif
