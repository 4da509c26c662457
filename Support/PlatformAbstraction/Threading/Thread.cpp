#include "Support/Thread.h"

#include "Support/AutoPtr.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <pthread.h>
#include <unistd.h>

namespace Quarn {
namespace Support {

namespace {

struct ThreadParameters {
    void (*m_function)(void*);
    void* m_argument;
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
    QUARN_ASSERT(in_threadParameters);
    ThreadParameters* parameters = static_cast<ThreadParameters*>(in_threadParameters);
    void (*function)(void*) = parameters->m_function;
    void* argument = parameters->m_argument;
    delete parameters;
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
    AutoPtr<ThreadParameters> parameters(new ThreadParameters{in_function, in_argument});

    pthread_t thread;
    if (0 != pthread_create(&thread, attributes.Get(), ThreadEntryPoint, parameters.Get()))
        QUARN_THROW(ProductException(L"ThreadCreationFailed"));
    // The new thread owns the block now.
    parameters.Detach();
}

}  // namespace Support
}  // namespace Quarn
