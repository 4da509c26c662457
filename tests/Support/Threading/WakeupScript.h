// Scripts what the calling thread's untimed condition waits do, so that a test can put a woken
// waiter and a late one in the order that matters: a woken waiter that is slow to take its lock
// back, or a wait that returns at once without cause. Both are legal behaviour of
// pthread_cond_wait; the script only makes them happen when the test needs them.
#ifndef QUARN_TESTS_WAKEUPSCRIPT_H
#define QUARN_TESTS_WAKEUPSCRIPT_H

#include "ThreadingTestUtils.h"

#include <atomic>

namespace WakeupScript {

enum class FirstWait
{
    // Once woken, gives the lock up again and takes it back only when the gate opens.
    HeldAfterWakeUp,
    // Returns at once, as if woken without cause.
    WakesSpuriously
};

// One thread's script and what it reports. Every wait after the first is a real one.
struct Probe
{
    explicit Probe(FirstWait in_firstWait) : m_firstWait(in_firstWait) {}

    const FirstWait m_firstWait;

    // HeldAfterWakeUp: the first wait was woken and its thread waits at the gate without the lock.
    ThreadingTest::Event m_woken;
    ThreadingTest::Event m_gate;

    // Set by the seam when a later wait begins (the lock is given up once that wait blocks), and
    // by the test when the thread's wait returns: either way the thread has settled.
    ThreadingTest::Event m_settled;

    std::atomic<int> m_waits{0};
};

// Applies the probe to the calling thread's waits from now on.
void Attach(Probe& io_probe);

} // namespace WakeupScript

#endif
