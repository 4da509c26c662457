// Tells the thread event handler that a worker thread begins, and later that it ends.
#ifndef QUARN_SUPPORT_AUTOTHREADEVENTHANDLER_H
#define QUARN_SUPPORT_AUTOTHREADEVENTHANDLER_H

#include "Support/Thread.h"

namespace Quarn {
namespace Support {

class ThreadPool;

/// Calls the handler (if any) with THREAD_EVENT_BEGIN when made and THREAD_EVENT_END when
/// destroyed, on the calling thread. The handler is the one current when it was made.
class AutoThreadEventHandler {
public:
    /// Uses the handler of the process-wide pool, which must be registered.
    AutoThreadEventHandler();

    /// Uses the handler of in_pool.
    explicit AutoThreadEventHandler(const ThreadPool& in_pool);

    ~AutoThreadEventHandler();

    AutoThreadEventHandler(const AutoThreadEventHandler&) = delete;
    AutoThreadEventHandler& operator=(const AutoThreadEventHandler&) = delete;

private:
    void Begin();

    ThreadEventHandler m_handler;
};

}  // namespace Support
}  // namespace Quarn

#endif
