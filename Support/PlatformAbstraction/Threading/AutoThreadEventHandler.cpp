/*
 * Reports a thread's begin event on construction and its end event on destruction, through the
 * handler of the given pool or of the process-wide one; without a handler both are skipped.
 */
#include "Support/AutoThreadEventHandler.h"

#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"

namespace Quarn {
namespace Support {

AutoThreadEventHandler::AutoThreadEventHandler()
    : m_handler(SingletonWrapperT<ThreadPool>::GetInstance()->GetThreadEventHandler())
{
    Begin();
}

AutoThreadEventHandler::AutoThreadEventHandler(const ThreadPool& in_pool)
    : m_handler(in_pool.GetThreadEventHandler())
{
    Begin();
}

// If the handler throws here, construction fails and no end event follows.
void AutoThreadEventHandler::Begin()
{
    if (m_handler)
        m_handler(THREAD_EVENT_BEGIN, nullptr);
}

AutoThreadEventHandler::~AutoThreadEventHandler()
{
    if (m_handler)
        m_handler(THREAD_EVENT_END, nullptr);
}

}  // namespace Support
}  // namespace Quarn
