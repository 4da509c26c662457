// A reader-writer lock whose readers, while no writer comes, only count themselves in and out.
#ifndef QUARN_ODBC_READMOSTLYLOCK_H
#define QUARN_ODBC_READMOSTLYLOCK_H

#include "Support/RWLock.h"

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace ODBC {

// For the handle maps: every call of the application reads one, while handles are allocated
// and freed rarely. A reader costs two atomic steps instead of a system lock; a writer takes
// the system lock, turns new readers to it, and waits until the counted readers are out.
class ReadMostlyLock {
public:
    ReadMostlyLock() = default;

    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    // True when the reader was counted, false when it holds the system lock: ReleaseRead takes
    // the answer back.
    bool AcquireRead();
    void ReleaseRead(bool in_counted);

    void AcquireWrite();
    void ReleaseWrite();

private:
    static constexpr std::uint64_t WRITER = std::uint64_t(1) << 63;

    // The counted readers, and WRITER while a writer holds or awaits the lock.
    std::atomic<std::uint64_t> m_state{0};

    // Writers, and the readers that came while a writer was there.
    Support::RWLock m_lock;
};

// Holds a reader of a ReadMostlyLock for a scope; knows which way the reader went in.
class ReadMostlyReadGuard {
public:
    explicit ReadMostlyReadGuard(ReadMostlyLock& io_lock)
        : m_lock(io_lock),
          m_counted(io_lock.AcquireRead())
    {
    }
    ~ReadMostlyReadGuard() { m_lock.ReleaseRead(m_counted); }

    ReadMostlyReadGuard(const ReadMostlyReadGuard&) = delete;
    ReadMostlyReadGuard& operator=(const ReadMostlyReadGuard&) = delete;

private:
    ReadMostlyLock& m_lock;
    const bool m_counted;
};

}
}

#endif
