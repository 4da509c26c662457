/*
 * Creates and destroys the pthread mutex behind a critical section, with its type set explicitly
 * to normal.
 */
#include "Support/CriticalSection.h"

#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

CriticalSection::CriticalSection()
{
    pthread_mutexattr_t attributes;
    int res = pthread_mutexattr_init(&attributes);
    if (0 == res)
    {
        res = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
        if (0 == res)
            res = pthread_mutex_init(&m_mutex, &attributes);
        // The attributes are needed only during initialization, so they go whether or not it
        // succeeded.
        pthread_mutexattr_destroy(&attributes);
    }
    QUARN_ASSERT(0 == res);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(&m_mutex);
}

}  // namespace Support
}  // namespace Quarn
