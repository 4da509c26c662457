// A reader-writer lock whose readers, while no writer comes, only mark themselves in a slot of
// their own thread.
#ifndef QUARN_ODBC_READMOSTLYLOCK_H
#define QUARN_ODBC_READMOSTLYLOCK_H

#include "Support/RWLock.h"

#include <atomic>

namespace Quarn {
namespace ODBC {

// For the handle maps: every call of the application reads one, while handles are allocated
// and freed rarely. A reader writes the lock's address into its thread's slot (one full fence)
// and a writer waits until no slot holds it, so that a reader pays one atomic exchange where a
// shared counter costs two read-modify-writes, and writers stay cheap; readers that come while
// a writer is there wait for it behind the system lock.
class ReadMostlyLock {
public:
    // A thread's mark that it reads a lock: the lock, or null.
    using ReaderMark = std::atomic<const ReadMostlyLock*>;

    // How a reader went in; ReleaseRead takes it back.
    struct ReadTicket {
        // The reader's marked slot, or null when it holds the system lock or reads nested.
        ReaderMark* m_mark;
        bool m_holdsSystemLock;
    };

    // Its writers' lock is taken around every fork while it lives: a writer of the parent must
    // not leave the child's map locked for good.
    ReadMostlyLock();
    ~ReadMostlyLock();

    ReadMostlyLock(const ReadMostlyLock&) = delete;
    ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

    // Inline while the thread has its slot and no writer comes: every look-up of a handle
    // passes here.
    ReadTicket AcquireRead()
    {
        ReaderMark* mark = t_mark;
        if ((nullptr != mark) && (nullptr == mark->load(std::memory_order_relaxed)) &&
            TryMark(*mark))
        {
            return {mark, false};
        }
        return AcquireReadSlowly();
    }

    void ReleaseRead(const ReadTicket& in_ticket)
    {
        if (nullptr != in_ticket.m_mark)
            in_ticket.m_mark->store(nullptr, std::memory_order_release);
        else if (in_ticket.m_holdsSystemLock)
            m_lock.ReleaseRead();
    }

    void AcquireWrite();
    void ReleaseWrite();

    // Whether a writer holds or awaits the lock: readers that come now wait for it.
    bool HasWriter() const { return m_hasWriter.load(std::memory_order_seq_cst); }

    // The calling thread's mark, once it has a slot; null before and after. Set and cleared
    // only by the slots' bookkeeping, on the thread itself. Defined here, constant-initialised,
    // so that a read needs no check for the variable's initialisation.
    static inline thread_local ReaderMark* t_mark = nullptr;

private:
    // Marks io_mark, a free mark of the calling thread, as reading this lock, unless a writer
    // holds or awaits it: one full fence (the store's exchange) instead of a counter's two
    // read-modify-writes, paired with the writer's flag store.
    bool TryMark(ReaderMark& io_mark)
    {
        io_mark.store(this, std::memory_order_seq_cst);
        if (!m_hasWriter.load(std::memory_order_seq_cst))
            return true;
        // A writer is there: the reader waits for it behind the system lock instead of spinning.
        io_mark.store(nullptr, std::memory_order_release);
        return false;
    }

    // AcquireRead's other cases: the thread's first read, a read nested in one of the same
    // lock or of another, and a read while a writer is there.
    ReadTicket AcquireReadSlowly();

    // True while a writer holds or awaits the lock.
    std::atomic<bool> m_hasWriter{false};

    // Writers, and the readers that came while a writer was there.
    Support::RWLock m_lock;
};

// Holds a reader of a ReadMostlyLock for a scope.
class ReadMostlyReadGuard {
public:
    explicit ReadMostlyReadGuard(ReadMostlyLock& io_lock)
        : m_lock(io_lock),
          m_ticket(io_lock.AcquireRead())
    {
    }

    ~ReadMostlyReadGuard() { m_lock.ReleaseRead(m_ticket); }

    ReadMostlyReadGuard(const ReadMostlyReadGuard&) = delete;
    ReadMostlyReadGuard& operator=(const ReadMostlyReadGuard&) = delete;

private:
    ReadMostlyLock& m_lock;
    const ReadMostlyLock::ReadTicket m_ticket;
};

}
}

#endif
