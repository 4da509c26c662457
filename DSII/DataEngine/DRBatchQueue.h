// The hand-over of record batches from the connection's listener thread to the fetching thread.
// Batches take one of a bounded number of prefetch slots, which the fetching thread gives back
// as it dequeues them; the null end marker never takes a slot, so the end of a query and its
// failure always arrive. The producer never waits here: a batch that takes the last slot tells
// it to hold its delivery (the listener then reads nothing more on the connection, holding no
// lock, unless a call waits for an answer there), and the hold ends when a slot comes back or
// when the queue is released (cancel, close, destruction). Whoever ends it resumes the
// delivery: TakeResume says who. While the connection reads for a waiting call, batches still
// come and are queued past the slots; the hold then ends only once the consumer has taken the
// queue back under its bound. The end never needs memory to arrive: an end marker that cannot be
// stored is owed, and the consumer takes it once the entries before it are gone.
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

    // What the producer is told about a batch it offers.
    enum Offer
    {
        // Released: nothing was enqueued, and the caller frees the batch.
        OFFER_REFUSED,
        OFFER_QUEUED,
        // Enqueued into the last free slot, or past the slots: the producer holds its delivery
        // until resumed.
        OFFER_QUEUED_HOLD
    };

    // Producer; never waits. Throws std::bad_alloc, nothing enqueued, when the batch cannot be
    // held. Wakes the consumer once the queue's lock is let go, so that the woken consumer does
    // not wait for it: the owner destroys the queue only once no such call is under way (the
    // result set waits for the listener's calls to end).
    Offer EnqueueBatch(Raziv::RecordBatch* in_batch);
    // Producer or cancel: appends a null entry at once; never throws.
    void EnqueueEndMarker() noexcept;

    // Consumer: waits for an entry, gives a batch's slot back.
    Raziv::RecordBatch* Dequeue();
    // The same, waiting no later than in_deadline: false, and nothing taken, when it passes.
    bool DequeueBefore(std::chrono::steady_clock::time_point in_deadline,
                       Raziv::RecordBatch*& out_entry);
    // Consumer: takes one queued entry without waiting, giving its slot back; false when none
    // is left. Allocates nothing, so that a result set can be emptied while memory is short.
    bool TakeAny(Raziv::RecordBatch*& out_entry);

    // True, once, when a held producer may deliver again (a slot is free, or the queue was
    // released): the caller then resumes the delivery.
    bool TakeResume();

    std::size_t Size() const;
    bool IsEmpty() const { return 0 == Size(); }

    // Every later batch is refused, until Rearm.
    void Release();
    void Rearm();

    // The seam tests inject a shortage with: the next in_count entries offered (batches or end
    // markers) cannot be held, as when the allocator fails.
    static void FailNextHolds(int in_count);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Raziv::RecordBatch*> m_entries;
    const int m_slots;
    int m_usedSlots;
    bool m_isReleased;
    // The producer was told to hold and has not been resumed.
    bool m_isHeld;
    // End markers that could not be stored: each comes after every stored entry.
    int m_owedEnds;

    // Throws std::bad_alloc when a failure is to be injected.
    static void CheckHold();
};

}
}

#endif
