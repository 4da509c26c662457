#include "Driver/ReadMostlyLock.h"

#include <chrono>
#include <thread>

namespace Quarn {
namespace ODBC {

bool ReadMostlyLock::AcquireRead()
{
    if (0 == (m_state.fetch_add(1) & WRITER))
        return true;
    // A writer is there: wait for it behind the system lock instead of spinning.
    m_state.fetch_sub(1);
    m_lock.AcquireRead();
    return false;
}

void ReadMostlyLock::ReleaseRead(bool in_counted)
{
    if (in_counted)
        m_state.fetch_sub(1);
    else
        m_lock.ReleaseRead();
}

void ReadMostlyLock::AcquireWrite()
{
    m_lock.AcquireWrite();
    m_state.fetch_or(WRITER);
    // Counted readers hold the lock only for a look-up and its acceptor, which may wait for a
    // handle's task lock: yield first, then sleep, rather than spin.
    for (unsigned int round = 0; 0 != (m_state.load() & ~WRITER); ++round)
    {
        if (round < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void ReadMostlyLock::ReleaseWrite()
{
    m_state.fetch_and(~WRITER);
    m_lock.ReleaseWrite();
}

}
}
