#include "DataEngine/DRBatchQueue.h"

namespace Quarn {
namespace Orvan {

DRBatchQueue::DRBatchQueue(int in_slots)
    : m_slots((in_slots < 1) ? 1 : in_slots),
      m_usedSlots(0),
      m_isReleased(false),
      m_isHeld(false)
{
}

DRBatchQueue::Offer DRBatchQueue::EnqueueBatch(Raziv::RecordBatch* in_batch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_isReleased)
        return OFFER_REFUSED;
    ++m_usedSlots;
    m_entries.push_back(in_batch);
    m_changed.notify_all();
    // Past the slots only while the connection reads for a call that waits; each such batch
    // renews the hold.
    if (m_usedSlots < m_slots)
        return OFFER_QUEUED;
    m_isHeld = true;
    return OFFER_QUEUED_HOLD;
}

void DRBatchQueue::EnqueueEndMarker()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(nullptr);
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
    const auto hasEntry = [this] { return !m_entries.empty(); };
    if (std::chrono::steady_clock::time_point::max() == in_deadline)
        m_changed.wait(guard, hasEntry);
    else if (!m_changed.wait_until(guard, in_deadline, hasEntry))
        return false;
    Raziv::RecordBatch* entry = m_entries.front();
    m_entries.pop_front();
    if (nullptr != entry)
        --m_usedSlots;
    out_entry = entry;
    return true;
}

std::deque<Raziv::RecordBatch*> DRBatchQueue::TakeAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::deque<Raziv::RecordBatch*> entries;
    entries.swap(m_entries);
    m_usedSlots = 0;
    return entries;
}

bool DRBatchQueue::TakeResume()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_isHeld || !(m_isReleased || (m_usedSlots < m_slots)))
        return false;
    m_isHeld = false;
    return true;
}

std::size_t DRBatchQueue::Size() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

void DRBatchQueue::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_isReleased = true;
    m_changed.notify_all();
}

void DRBatchQueue::Rearm()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_isReleased = false;
    // A hold of the delivery before went with its query handle.
    m_isHeld = false;
}

}
}
