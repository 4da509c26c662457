// Thread primitives: the calling thread's id and detached threads.
#ifndef QUARN_SUPPORT_THREAD_H
#define QUARN_SUPPORT_THREAD_H

namespace Quarn {
namespace Support {

/// What a thread event handler is told about a worker thread.
enum ThreadEventID
{
    THREAD_EVENT_BEGIN = 0,
    THREAD_EVENT_END = 1
};

/// Called on a worker thread when it begins and when it ends; the pointer is always null.
typedef void (*ThreadEventHandler)(ThreadEventID in_event, void* in_data);

class Thread {
public:
    Thread() = delete;

    /// The kernel's id of the calling thread: stable for the thread's life and distinct between
    /// live threads.
    static int GetThreadId();

    /// Starts a detached thread that runs in_function(in_argument). Throws ProductException
    /// ("ThreadAttributeCreationFailed" or "ThreadCreationFailed") when the system refuses.
    static void StartDetachedThread(void (*in_function)(void*), void* in_argument);
};

}  // namespace Support
}  // namespace Quarn

#endif
