#include "Support/Thread.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include "raziv/ThreadData.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace Quarn {
namespace Support {

namespace {

// Lives on the starting thread's stack until the new thread has said whether it can run.
struct ThreadParameters {
    void (*m_function)(void*);
    void* m_argument;
    Raziv::ThreadStartAnswer m_answer;
};

// Destroys the attributes on every way out of StartDetachedThread.
class ThreadAttributes {
public:
    ThreadAttributes()
        : m_isInitialized(0 == pthread_attr_init(&m_attributes))
    {
    }

    ~ThreadAttributes()
    {
        if (m_isInitialized)
            pthread_attr_destroy(&m_attributes);
    }

    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    bool IsInitialized() const { return m_isInitialized; }

    pthread_attr_t* Get() { return &m_attributes; }

private:
    pthread_attr_t m_attributes;
    bool m_isInitialized;
};

extern "C" void* ThreadEntryPoint(void* in_threadParameters)
{
    ThreadParameters& parameters = *static_cast<ThreadParameters*>(in_threadParameters);
    void (*function)(void*) = parameters.m_function;
    void* argument = parameters.m_argument;
    // Before anything that can throw: a thread without its per-thread data would end the process
    // at its first exception. One that cannot have it runs nothing, and its starter fails.
    // The parameters are gone once it is answered.
    if (parameters.m_answer.prepareAndAnswer())
        function(argument);
    return nullptr;
}

}  // namespace

int Thread::GetThreadId()
{
    return static_cast<int>(gettid());
}

void Thread::StartDetachedThread(void (*in_function)(void*), void* in_argument)
{
    ThreadAttributes attributes;
    if (!attributes.IsInitialized())
        QUARN_THROW(ProductException(L"ThreadAttributeCreationFailed"));
    if (0 != pthread_attr_setdetachstate(attributes.Get(), PTHREAD_CREATE_DETACHED))
        QUARN_THROW(ProductException(L"ThreadAttributeCreationFailed"));

    QUARN_ASSERT(in_function);
    ThreadParameters parameters{in_function, in_argument, {}};

    pthread_t thread;
    const int result = pthread_create(&thread, attributes.Get(), ThreadEntryPoint, &parameters);
    // No room for the thread's stack or its bookkeeping is a shortage of memory.
    if ((EAGAIN == result) || (ENOMEM == result))
        QUARN_THROW(std::bad_alloc());
    if (0 != result)
        QUARN_THROW(ProductException(L"ThreadCreationFailed"));

    if (!parameters.m_answer.await())
        QUARN_THROW(std::bad_alloc());
}

}  // namespace Support
}  // namespace Quarn
