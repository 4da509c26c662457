/*
 * Passes batch pointers between threads through a deque guarded by one mutex, with a condition
 * variable to wake the reader. Beside the deque it counts used slots and owed end markers, and two
 * flags record a release and a pending hold. Enqueuing raises the slot count and may set the hold;
 * dequeuing lowers it, after which TakeResume can clear the hold.
 */
#include "DataEngine/DRBatchQueue.h"

#include "Support/QuarnThrow.h"

#include <atomic>
#include <new>

namespace Quarn {
namespace Orvan {

namespace {

// Shared by all queues of the process, so an injected failure hits whichever queue enqueues next.
std::atomic<int> s_failingHolds(0);

}

void DRBatchQueue::FailNextHolds(int in_count)
{
    s_failingHolds.store(in_count);
}

void DRBatchQueue::CheckHold()
{
    // Read first: an atomic read-modify-write on every batch would cost the common path.
    if (0 == s_failingHolds.load(std::memory_order_relaxed))
        return;
    // A failed exchange reloads left, so the loop ends at zero or with one failure claimed, and
    // left then still holds the count before the decrement. With a count of 1 and two threads, one
    // swaps 1 for 0 and throws; the other reloads 0 and passes.
    int left = s_failingHolds.load();
    while ((left > 0) && !s_failingHolds.compare_exchange_weak(left, left - 1))
    {
    }
    if (left > 0)
        QUARN_THROW(std::bad_alloc());
}

DRBatchQueue::DRBatchQueue(int in_slots)
    : m_slots((in_slots < 1) ? 1 : in_slots),
      m_usedSlots(0),
      m_isReleased(false),
      m_isHeld(false),
      m_owedEnds(0)
{
}

DRBatchQueue::Offer DRBatchQueue::EnqueueBatch(Raziv::RecordBatch* in_batch)
{
    Offer offer = OFFER_QUEUED;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_isReleased)
            return OFFER_REFUSED;
        // Anything that throws comes before the slot is counted, so a failed call leaves the queue
        // as it was.
        CheckHold();
        m_entries.push_back(in_batch);
        ++m_usedSlots;
        // Past the slots only while the connection reads for a call that waits; each such batch
        // renews the hold.
        if (m_usedSlots >= m_slots)
        {
            m_isHeld = true;
            offer = OFFER_QUEUED_HOLD;
        }
    }
    m_changed.notify_all();
    return offer;
}

void DRBatchQueue::EnqueueEndMarker() noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    try
    {
        CheckHold();
        // Behind an owed end it would overtake it.
        if (0 == m_owedEnds)
            m_entries.push_back(nullptr);
        else
            ++m_owedEnds;
    }
    catch (const std::bad_alloc&)
    {
        // The reader waits for this end and nothing else may come: it is owed instead.
        ++m_owedEnds;
    }
    // Notified under the lock: the reader cannot take this end before the call has finished with
    // the condition variable.
    m_changed.notify_all();
}

Raziv::RecordBatch* DRBatchQueue::Dequeue()
{
    Raziv::RecordBatch* entry = nullptr;
    DequeueBefore(std::chrono::steady_clock::time_point::max(), entry);
    return entry;
}

bool DRBatchQueue::DequeueBefore(std::chrono::steady_clock::time_point in_deadline,
                                 Raziv::RecordBatch*& out_entry)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const auto hasEntry = [this] { return !m_entries.empty() || (0 != m_owedEnds); };
    if (std::chrono::steady_clock::time_point::max() == in_deadline)
        m_changed.wait(guard, hasEntry);
    else if (!m_changed.wait_until(guard, in_deadline, hasEntry))
        return false;
    // The wait ended with no stored entry, so at least one end is owed and the count cannot drop
    // below zero.
    if (m_entries.empty())
    {
        --m_owedEnds;
        out_entry = nullptr;
        return true;
    }
    Raziv::RecordBatch* entry = m_entries.front();
    m_entries.pop_front();
    if (nullptr != entry)
        --m_usedSlots;
    out_entry = entry;
    return true;
}

bool DRBatchQueue::TakeAny(Raziv::RecordBatch*& out_entry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    out_entry = nullptr;
    // Owed ends are discarded here, not reported. A stored end marker does come out, as null with
    // a true result, so a draining loop must test the result and not the pointer.
    if (m_entries.empty())
    {
        m_usedSlots = 0;
        m_owedEnds = 0;
        return false;
    }
    out_entry = m_entries.front();
    m_entries.pop_front();
    if (m_entries.empty())
        m_usedSlots = 0;
    else if (nullptr != out_entry)
        --m_usedSlots;
    return true;
}

bool DRBatchQueue::TakeResume()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With 5 slots, the fifth batch sets the hold and one dequeue, leaving 4, ends it. With 7
    // batches queued, three must be taken first.
    if (!m_isHeld || !(m_isReleased || (m_usedSlots < m_slots)))
        return false;
    m_isHeld = false;
    return true;
}

std::size_t DRBatchQueue::Size() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size() + static_cast<std::size_t>(m_owedEnds);
}

void DRBatchQueue::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_isReleased = true;
    m_changed.notify_all();
}

void DRBatchQueue::Rearm()
{
    // Entries and the slot count are left alone, so batches still queued keep their slots in the
    // next delivery.
    std::lock_guard<std::mutex> guard(m_lock);
    m_isReleased = false;
    // A hold of the delivery before went with its query handle.
    m_isHeld = false;
}

}
}
