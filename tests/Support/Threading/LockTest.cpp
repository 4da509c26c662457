/*
 * Runs a critical section, a reader-writer lock and a semaphore against real threads. To show that
 * a thread is blocked, the tests let it set an atomic flag just after its acquiring call: the main
 * thread sleeps for SETTLE, expects the flag to be false, releases, joins and expects it to be
 * true. The release has to come before the join, which would otherwise wait for a thread that
 * cannot finish. A correct lock passes however slow the machine is, because the flag cannot be set
 * before the release.
 */
#include "Support/CriticalSection.h"
#include "Support/RWLock.h"
#include "Support/Semaphore.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Quarn::Support;
using ThreadingTest::Event;
using namespace std::chrono_literals;

namespace {

// Long enough for a thread that could go on to have done so, short enough to keep tests fast.
constexpr auto SETTLE = 50ms;

} // namespace

TEST(CriticalSectionTest, RecursiveLockIsFreedOnlyByTheLastUnlock)
{
    CriticalSection lock;
    lock.Lock();
    lock.Lock();

    std::atomic<bool> acquired(false);
    std::thread other([&] {
        CriticalSectionGuard guard(lock);
        acquired = true;
    });

    // Two locks less one unlock leave the section held once, so the other thread must still be
    // kept out.
    lock.Unlock();
    std::this_thread::sleep_for(SETTLE);
    EXPECT_FALSE(acquired) << "another thread got the lock while it was still held once";

    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(CriticalSectionTest, GuardSerialisesUpdates)
{
    CriticalSection lock;
    // A plain long, so the lock alone keeps increments from being lost: 4 threads of 10000 rounds
    // must give exactly 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
            {
                CriticalSectionGuard outer(lock);
                // Taken again by the thread that already holds it; leaving the scope unlocks
                // twice, inner guard first.
                CriticalSectionGuard inner(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(40000, counter);
}

TEST(RWLockTest, ReadersShareAndAWriterExcludes)
{
    RWLock lock;
    lock.AcquireRead();

    // A second reader gets in while the first holds the lock.
    Event secondReaderIn;
    std::thread reader([&] {
        lock.AcquireRead();
        secondReaderIn.Set();
        lock.ReleaseRead();
    });
    // The main thread still holds its own read lock here, so the event can be set only if two
    // readers overlap.
    EXPECT_TRUE(secondReaderIn.WaitFor(5s));
    reader.join();

    // A writer waits for the remaining reader.
    std::atomic<bool> writerIn(false);
    std::thread writer([&] {
        lock.AcquireWrite();
        writerIn = true;
        lock.ReleaseWrite();
    });
    std::this_thread::sleep_for(SETTLE);
    EXPECT_FALSE(writerIn);
    lock.ReleaseRead();
    writer.join();
    EXPECT_TRUE(writerIn);

    // And a reader waits for a writer.
    lock.AcquireWrite();
    std::atomic<bool> readerIn(false);
    std::thread lateReader([&] {
        lock.AcquireRead();
        readerIn = true;
        lock.ReleaseRead();
    });
    std::this_thread::sleep_for(SETTLE);
    EXPECT_FALSE(readerIn);
    lock.ReleaseWrite();
    lateReader.join();
    EXPECT_TRUE(readerIn);
}

TEST(SemaphoreTest, InitialCountIsConsumedThenDownBlocksUntilUp)
{
    // Two calls to Down() use up the count of 2, and the third, on the waiter, has to block.
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.Down());
    EXPECT_TRUE(semaphore.Down());

    std::atomic<bool> passed(false);
    std::thread waiter([&] {
        EXPECT_TRUE(semaphore.Down());
        passed = true;
    });
    std::this_thread::sleep_for(SETTLE);
    EXPECT_FALSE(passed);

    semaphore.Up();
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(SemaphoreTest, UpsBeforeDownsAreCounted)
{
    Semaphore semaphore;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                semaphore.Up();
        });
    // Runs alongside the producers, so a call may find a count or have to wait for one. The 4 x
    // 250 ups match the 1000 downs; a lost up would leave the last call blocked.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(semaphore.Down());
    for (std::thread& producer : producers)
        producer.join();
}

namespace {

// At file scope because a handler is passed nothing but the signal number.
std::atomic<int> g_signalsHandled(0);

void CountSignal(int)
{
    ++g_signalsHandled;
}

} // namespace

TEST(SemaphoreTest, ASignalDoesNotEndTheWait)
{
    // Without SA_RESTART the system wait returns EINTR when the handler runs.
    struct sigaction action = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    struct sigaction previous;
    // Must precede the first pthread_kill, since the default action of SIGUSR1 ends the process.
    // The previous action is kept to be put back at the end.
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));

    Semaphore semaphore;
    std::atomic<bool> passed(false);
    std::thread waiter([&] {
        semaphore.Down();
        passed = true;
    });

    for (int i = 0; i < 3; ++i)
    {
        std::this_thread::sleep_for(SETTLE / 2);
        pthread_kill(waiter.native_handle(), SIGUSR1);
    }
    // One handled signal is enough: a signal sent while the same one is still pending is merged
    // with it, so three sends may run the handler fewer times.
    EXPECT_TRUE(ThreadingTest::WaitUntil([] { return g_signalsHandled >= 1; }));
    std::this_thread::sleep_for(SETTLE);
    EXPECT_FALSE(passed) << "Down() returned without an Up()";

    semaphore.Up();
    waiter.join();
    EXPECT_TRUE(passed);
    sigaction(SIGUSR1, &previous, nullptr);
}
