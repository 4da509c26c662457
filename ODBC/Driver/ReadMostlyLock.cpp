#include "Driver/ReadMostlyLock.h"

#include "Support/ForkGuardLocks.h"

#include <pthread.h>

#include <chrono>
#include <new>
#include <thread>

namespace Quarn {
namespace ODBC {

namespace {

// A thread's reader slot: the lock it reads now, or null. Slots are kept in one list that
// writers scan; a thread that ends leaves its slot to the next new thread, so the list is as
// long as the most threads that ever read at once.
struct ReaderSlot {
    ReadMostlyLock::ReaderMark m_reading{nullptr};
    bool m_isTaken = true;
    ReaderSlot* m_next = nullptr;
};

// Plain data, initialised before anything runs and never destroyed, so that a thread that
// ends while the library is being unloaded still finds it.
pthread_mutex_t s_slotsMutex = PTHREAD_MUTEX_INITIALIZER;
ReaderSlot* s_firstSlot = nullptr;
pthread_key_t s_slotKey;
bool s_hasSlotKey = false;

thread_local ReaderSlot* t_slot = nullptr;

// In a child only the forking thread lives: the other threads' slots are free for the child's
// new threads, and a look-up one of them was making at the fork must not keep the child's
// writers waiting for ever.
void FreeOtherThreadsSlotsInChild()
{
    for (ReaderSlot* slot = s_firstSlot; nullptr != slot; slot = slot->m_next)
    {
        if (slot != t_slot)
        {
            slot->m_reading.store(nullptr, std::memory_order_relaxed);
            slot->m_isTaken = false;
        }
    }
}

const bool s_isSlotsMutexGuarded =
    Raziv::ForkGuard::guard(s_slotsMutex, &FreeOtherThreadsSlotsInChild);

class SlotsLock {
public:
    SlotsLock() { pthread_mutex_lock(&s_slotsMutex); }
    ~SlotsLock() { pthread_mutex_unlock(&s_slotsMutex); }
    SlotsLock(const SlotsLock&) = delete;
    SlotsLock& operator=(const SlotsLock&) = delete;
};

// At a thread's end, on that thread: its slot is free for the next thread. A look-up from a
// later thread-end hook of the same thread takes a slot again.
void ReleaseSlot(void* in_slot)
{
    t_slot = nullptr;
    ReadMostlyLock::t_mark = nullptr;
    SlotsLock lock;
    static_cast<ReaderSlot*>(in_slot)->m_isTaken = false;
}

// When the library is unloaded its thread-end hook must go before its code does; no call runs
// in the driver then. The slots stay: a handle map torn down later may still be read.
bool s_isUnloading = false;

// A finaliser of the library rather than a static object's destructor: it runs when the library
// is unloaded, and at process exit only after every exit handler and static destructor of the
// application, which may still read handles through the slots.
__attribute__((destructor)) void DeleteSlotKey()
{
    SlotsLock lock;
    if (s_hasSlotKey)
        pthread_key_delete(s_slotKey);
    s_hasSlotKey = false;
    s_isUnloading = true;
}

// The calling thread's slot, taken on its first read; null when none can be had (the reader
// then takes the system lock).
ReaderSlot* ThreadSlot()
{
    if (nullptr != t_slot)
        return t_slot;
    SlotsLock lock;
    if (s_isUnloading)
        return nullptr;
    if (!s_hasSlotKey)
        s_hasSlotKey = (0 == pthread_key_create(&s_slotKey, &ReleaseSlot));
    if (!s_hasSlotKey)
        return nullptr;
    ReaderSlot* slot = s_firstSlot;
    while ((nullptr != slot) && slot->m_isTaken)
        slot = slot->m_next;
    if (nullptr == slot)
    {
        slot = new (std::nothrow) ReaderSlot;
        if (nullptr == slot)
            return nullptr;
        slot->m_next = s_firstSlot;
        s_firstSlot = slot;
    }
    if (0 != pthread_setspecific(s_slotKey, slot))
    {
        slot->m_isTaken = false;
        return nullptr;
    }
    slot->m_isTaken = true;
    t_slot = slot;
    ReadMostlyLock::t_mark = &slot->m_reading;
    return slot;
}

bool IsReadInAnySlot(const ReadMostlyLock* in_lock)
{
    SlotsLock lock;
    for (const ReaderSlot* slot = s_firstSlot; nullptr != slot; slot = slot->m_next)
    {
        if (in_lock == slot->m_reading.load(std::memory_order_seq_cst))
            return true;
    }
    return false;
}

}

ReadMostlyLock::ReadMostlyLock()
{
    Raziv::ForkGuard::guard(m_lock);
}

ReadMostlyLock::~ReadMostlyLock()
{
    Raziv::ForkGuard::forget(&m_lock);
}

ReadMostlyLock::ReadTicket ReadMostlyLock::AcquireReadSlowly()
{
    if (ReaderSlot* slot = ThreadSlot())
    {
        const ReadMostlyLock* reading = slot->m_reading.load(std::memory_order_relaxed);
        // A read nested in one of the same lock is covered by the outer read.
        if (this == reading)
            return {nullptr, false};
        if ((nullptr == reading) && TryMark(slot->m_reading))
            return {&slot->m_reading, false};
    }
    m_lock.AcquireRead();
    return {nullptr, true};
}

void ReadMostlyLock::AcquireWrite()
{
    m_lock.AcquireWrite();
    m_hasWriter.store(true, std::memory_order_seq_cst);
    // Slot readers hold the lock only for a look-up and its acceptor, which may wait for a
    // handle's task lock: yield first, then sleep, rather than spin.
    for (unsigned int round = 0; IsReadInAnySlot(this); ++round)
    {
        if (round < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void ReadMostlyLock::ReleaseWrite()
{
    m_hasWriter.store(false, std::memory_order_release);
    m_lock.ReleaseWrite();
}

}
}
