// The hand-over of record batches from the connection's listener thread to the fetching thread.
// Batches take one of a bounded number of prefetch slots, which the fetching thread gives back
// as it dequeues them; the null end marker never takes a slot, so the end of a query and its
// failure always arrive. A waiting producer is woken by Release (cancel, close, destruction) and
// by Unbound (another statement of the connection needs the listener thread).
#ifndef QUARN_DSII_DRBATCHQUEUE_H
#define QUARN_DSII_DRBATCHQUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace Raziv {
class RecordBatch;
}

namespace Quarn {
namespace Orvan {

class DRBatchQueue {
public:
    // in_slots below 1 counts as 1.
    explicit DRBatchQueue(int in_slots);

    // Producer. Waits for a free slot unless the bound is lifted; returns false without
    // enqueueing when Release was called meanwhile (the caller then frees the batch).
    bool EnqueueBatch(Raziv::RecordBatch* in_batch);
    // Producer or cancel: appends a null entry at once.
    void EnqueueEndMarker();

    // Consumer: waits for an entry, gives a batch's slot back.
    Raziv::RecordBatch* Dequeue();
    // The same, waiting no later than in_deadline: false, and nothing taken, when it passes.
    bool DequeueBefore(std::chrono::steady_clock::time_point in_deadline,
                       Raziv::RecordBatch*& out_entry);
    // Consumer: takes every queued entry without waiting, giving their slots back.
    std::deque<Raziv::RecordBatch*> TakeAll();

    std::size_t Size() const;
    bool IsEmpty() const { return 0 == Size(); }

    // A waiting producer gives up and every later batch is refused, until Rearm.
    void Release();
    void Rearm();
    // Batches no longer wait for slots for the rest of this delivery (until Rearm).
    void Unbound();
    bool IsBounded() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Raziv::RecordBatch*> m_entries;
    const int m_slots;
    int m_usedSlots;
    bool m_isReleased;
    bool m_isUnbounded;
};

}
}

#endif
