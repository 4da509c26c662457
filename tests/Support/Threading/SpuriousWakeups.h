// Makes the process's untimed condition waits wake up spuriously, as POSIX allows, so that code
// relying on the absence of spurious wake-ups shows its fault.
#ifndef QUARN_TESTS_SPURIOUSWAKEUPS_H
#define QUARN_TESTS_SPURIOUSWAKEUPS_H

namespace SpuriousWakeups {

// From now on a thread blocked in pthread_cond_wait wakes about every millisecond.
void Enable();

void Disable();

// Spurious wake-ups made so far.
long Count();

} // namespace SpuriousWakeups

#endif
