/*
 * Wraps an unnamed POSIX semaphore shared by the threads of one process. Up() adds a unit and
 * Down() waits for one and takes it; errors other than an interrupted wait abort.
 */
#include "Support/Semaphore.h"

#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <cerrno>
#include <climits>
#include <new>

namespace Quarn {
namespace Support {

Semaphore::Semaphore()
    : Semaphore(0)
{
}

Semaphore::Semaphore(unsigned int in_count)
{
    // The range is tested first, so an initial count above SEM_VALUE_MAX never reaches sem_init().
    if (in_count > static_cast<unsigned int>(SEM_VALUE_MAX) ||
        0 != sem_init(&m_semaphore, 0, in_count))
    {
        QUARN_TRACE(1, "sem_init() failed:");
        QUARN_THROW(std::bad_alloc());
    }
}

Semaphore::~Semaphore()
{
    sem_destroy(&m_semaphore);
}

void Semaphore::Up() const
{
    if (0 != sem_post(&m_semaphore))
    {
        // errno is saved first, since later calls may change it.
        const int error = errno;
        quarn_abort(__func__, __FILE__, __LINE__, "sem_post() failed: (%d) %s", error,
                    quarn_strerror(error).c_str());
    }
}

bool Semaphore::Down() const
{
    // A signal handler interrupting the wait is not a reason to give up.
    while (0 != sem_wait(&m_semaphore))
    {
        const int error = errno;
        if (EINTR != error)
        {
            quarn_abort(__func__, __FILE__, __LINE__, "sem_wait() failed: (%d) %s", error,
                        quarn_strerror(error).c_str());
        }
    }
    // Reached only with a unit taken, so the result is always true.
    return true;
}

}  // namespace Support
}  // namespace Quarn
