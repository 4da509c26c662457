// A unit of work that a runner executes, and the runner interface.
#ifndef QUARN_SUPPORT_ITASK_H
#define QUARN_SUPPORT_ITASK_H

namespace Quarn {
namespace Support {

/// A unit of work. The runner never owns a task: whoever posts it keeps it alive until it has
/// run or was cancelled. Run() must not throw; a task catches its own failures.
class ITask {
public:
    virtual ~ITask() {}

    virtual void Run() = 0;

    /// Something that runs tasks.
    class Runner {
    public:
        virtual ~Runner() {}

        /// Withdraws a task that has not started; false when it runs, has run or was never
        /// posted.
        virtual bool CancelTask(ITask& in_task) = 0;

        /// True when PostTask runs the task before returning.
        virtual bool IsSynchronous() const = 0;

        /// Schedules the task.
        virtual void PostTask(ITask& in_task) = 0;
    };
};

}  // namespace Support
}  // namespace Quarn

#endif
