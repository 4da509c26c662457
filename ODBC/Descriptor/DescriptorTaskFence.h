// Keeps the functions on an application-allocated descriptor apart from the asynchronous calls
// of the statements that use it as APD or ARD, whose workers may hold the descriptor's lock
// while they wait for the server.
#ifndef QUARN_ODBC_DESCRIPTORTASKFENCE_H
#define QUARN_ODBC_DESCRIPTORTASKFENCE_H

#include "Support/ConditionVariable.h"

#include <cstdint>

namespace Quarn {
namespace ODBC {

// A descriptor function is refused while such a call is pending; a call that becomes pending
// while functions run lets them end before its worker starts.
//
// Why an admitted function never waits for a worker that waits for the server: the admission
// and a task's mark take the same lock, so one of them comes first. A task marked first refuses
// the function before the function touches the descriptor's lock. A function admitted first
// ends before the task's worker begins its operation (WaitForFunctions), so before the worker
// takes the descriptor's lock. A mark lasts until the task is collected, after its worker is
// done, so whatever worker holds the descriptor's lock belongs to a marked task.
class DescriptorTaskFence {
public:
    DescriptorTaskFence() = default;

    DescriptorTaskFence(const DescriptorTaskFence&) = delete;
    DescriptorTaskFence& operator=(const DescriptorTaskFence&) = delete;

    // A descriptor function's entry, before it takes the descriptor's lock: false, with nothing
    // admitted, while a task is marked. EndFunction ends an admitted function.
    bool AdmitFunction();
    void EndFunction();

    // By a statement that uses the descriptor, under its task lock: when a task starts there,
    // and when the task is collected or the statement stops using the descriptor.
    void MarkTask();
    void UnmarkTask();

    // On a marked task's worker, before its operation: waits until the functions admitted
    // before the mark have ended. No function is admitted while the mark stays, so the wait
    // ends.
    void WaitForFunctions();

private:
    // Guards the counts; nothing is taken under it.
    Support::ConditionVariable m_lock;
    std::uint32_t m_tasks = 0;
    std::uint32_t m_functions = 0;
};

}
}

#endif
