#include "Support/ConditionVariable.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

constexpr auto CONDITION_SETTLE = 50ms;

// Threads that each enter one wait on a shared condition. Entering is counted under the
// condition's own lock, which the wait releases atomically: once the lock is free again after
// the count reached n, all n threads are blocked in the wait.
class Waiters
{
public:
    explicit Waiters(ConditionVariable& io_condition) : m_condition(io_condition) {}

    ~Waiters()
    {
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // in_milliseconds as for ConditionVariable::Wait; -1 for the untimed wait.
    void Start(int in_count, long in_milliseconds = -1)
    {
        for (int i = 0; i < in_count; ++i)
        {
            m_threads.emplace_back([this, in_milliseconds] {
                bool notified = true;
                {
                    CriticalSectionGuard guard(m_condition);
                    ++m_entered;
                    if (in_milliseconds < 0)
                        m_condition.Wait();
                    else
                        notified = m_condition.Wait(static_cast<unsigned int>(in_milliseconds));
                    ++m_returned;
                }
                if (notified)
                    ++m_notified;
                else
                    ++m_timedOut;
            });
        }
        const int expected = static_cast<int>(m_threads.size());
        ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return m_entered == expected; }));
        // Taking the lock once proves that they are all inside the wait.
        CriticalSectionGuard guard(m_condition);
    }

    void Join()
    {
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    int Notified() const { return m_notified; }
    int TimedOut() const { return m_timedOut; }
    // Counted under the condition's lock as each wait returns: read by a thread that holds the
    // lock, it tells whether a waiter is still inside its wait.
    int Returned() const { return m_returned; }

private:
    ConditionVariable& m_condition;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_entered{0};
    std::atomic<int> m_notified{0};
    std::atomic<int> m_timedOut{0};
    std::atomic<int> m_returned{0};
};

void Notify(ConditionVariable& io_condition)
{
    CriticalSectionGuard guard(io_condition);
    io_condition.Notify();
}

void NotifyAll(ConditionVariable& io_condition)
{
    CriticalSectionGuard guard(io_condition);
    io_condition.NotifyAll();
}

bool TimedWait(ConditionVariable& io_condition, unsigned int in_milliseconds)
{
    CriticalSectionGuard guard(io_condition);
    return io_condition.Wait(in_milliseconds);
}

} // namespace

TEST(ConditionVariableTest, NotificationWithoutWaiterIsLost)
{
    ConditionVariable condition;
    Notify(condition);
    EXPECT_FALSE(TimedWait(condition, 100));

    // The timed-out wait left no waiter counted behind, so this notification is lost too.
    Notify(condition);
    EXPECT_FALSE(TimedWait(condition, 50));
}

TEST(ConditionVariableTest, NotifyReleasesOneWaiterAtATime)
{
    ConditionVariable condition;
    Waiters waiters(condition);
    waiters.Start(3);

    for (int released = 1; released <= 3; ++released)
    {
        Notify(condition);
        ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return waiters.Notified() == released; }));
        std::this_thread::sleep_for(CONDITION_SETTLE);
        EXPECT_EQ(released, waiters.Notified());
    }
}

TEST(ConditionVariableTest, NotifyAllReleasesEveryCurrentWaiterOnly)
{
    ConditionVariable condition;
    Waiters waiters(condition);
    waiters.Start(1);
    waiters.Start(1, 10000);
    NotifyAll(condition);
    waiters.Join();
    EXPECT_EQ(2, waiters.Notified());

    // NotifyAll with nobody waiting leaves nothing for a later waiter.
    NotifyAll(condition);
    EXPECT_FALSE(TimedWait(condition, 50));
}

TEST(ConditionVariableTest, ZeroTimeoutWaitsUntilNotified)
{
    ConditionVariable condition;
    Waiters waiters(condition);
    waiters.Start(1, 0);
    std::this_thread::sleep_for(CONDITION_SETTLE);
    EXPECT_EQ(0, waiters.Notified() + waiters.TimedOut());

    Notify(condition);
    waiters.Join();
    EXPECT_EQ(1, waiters.Notified());
}

TEST(ConditionVariableTest, TimedWaitReturnsFalseAfterItsTimeout)
{
    ConditionVariable condition;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TimedWait(condition, 120));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 110ms);
}

TEST(ConditionVariableTest, NotificationArrivingAsTheWaitTimesOutIsConsumed)
{
    // The waiter must still be inside its wait when the lock is taken from it. On a busy machine
    // it may time out and leave before this thread gets the lock; the scene is then set again.
    ConditionVariable condition;
    for (int attempt = 1;; ++attempt)
    {
        Waiters waiters(condition);
        waiters.Start(1, 30);
        {
            // Keep the waiter from getting back its lock until its deadline has passed, then
            // notify it: the wait ends by time-out with a notification pending for it.
            CriticalSectionGuard guard(condition);
            if (waiters.Returned() != 0)
            {
                ASSERT_LT(attempt, 100) << "the waiter never stayed in its wait long enough";
                continue;
            }
            std::this_thread::sleep_for(150ms);
            condition.Notify();
        }
        waiters.Join();
        EXPECT_EQ(1, waiters.Notified()) << "a consumed notification must be reported";
        break;
    }

    // No token is left over for a waiter nobody notified.
    EXPECT_FALSE(TimedWait(condition, 50));
    Waiters later(condition);
    later.Start(2);
    Notify(condition);
    ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return later.Notified() == 1; }));
    std::this_thread::sleep_for(CONDITION_SETTLE);
    EXPECT_EQ(1, later.Notified());
    Notify(condition);
}

TEST(ConditionVariableTest, AWaitGivesTheLockUpWholeAndTakesItBackAsItWasHeld)
{
    // The waiter holds the lock twice: the wait lets the notifier in, and after it the waiter
    // holds it as often as before, locks it again without blocking on itself, and frees it only
    // with its last unlock. Both waits, untimed and timed.
    for (const long milliseconds : {-1L, 10000L})
    {
        ConditionVariable condition;
        std::atomic<bool> waiting{false};
        std::atomic<bool> resumed{false};
        std::atomic<bool> released{false};
        std::thread waiter([&] {
            condition.Lock();
            condition.Lock();
            waiting = true;
            if (milliseconds < 0)
                condition.Wait();
            else
                EXPECT_TRUE(condition.Wait(static_cast<unsigned int>(milliseconds)));
            resumed = true;
            {
                CriticalSectionGuard nested(condition);
            }
            condition.Unlock();
            std::this_thread::sleep_for(CONDITION_SETTLE);
            released = true;
            condition.Unlock();
        });
        EXPECT_TRUE(ThreadingTest::WaitUntil([&] { return waiting.load(); }));
        Notify(condition);
        EXPECT_TRUE(ThreadingTest::WaitUntil([&] { return resumed.load(); }));
        {
            CriticalSectionGuard guard(condition);
            EXPECT_TRUE(released) << "the lock was free while the waiter still held it once";
        }
        waiter.join();
    }
}

TEST(ConditionVariableTest, StressEveryWaiterWakesForEachRoundAmongLateTimedWaiters)
{
    // Each round is announced with NotifyAll and then waited for by every waiter, some with a
    // timed wait; meanwhile other threads keep starting short timed waits that run out. A
    // waiter whose notification was taken sleeps for good and the round never completes.
    constexpr int WAITERS = 6;
    constexpr int NOISE = 2;
    constexpr int ROUNDS = 300;
    ThreadingTest::RunWithDeadline(
        [&] {
            ConditionVariable condition;
            int round = 0;
            bool stop = false;

            std::mutex ackMutex;
            std::condition_variable ackCondition;
            int acks = 0;

            std::vector<std::thread> threads;
            for (int i = 0; i < WAITERS; ++i)
            {
                threads.emplace_back([&, i] {
                    for (int seen = 0; seen < ROUNDS; ++seen)
                    {
                        {
                            CriticalSectionGuard guard(condition);
                            while (round == seen)
                            {
                                if (0 == i % 2)
                                    condition.Wait();
                                else
                                    condition.Wait(5);
                            }
                        }
                        std::lock_guard<std::mutex> lock(ackMutex);
                        ++acks;
                        ackCondition.notify_one();
                    }
                });
            }
            for (int i = 0; i < NOISE; ++i)
            {
                threads.emplace_back([&] {
                    CriticalSectionGuard guard(condition);
                    while (!stop)
                        condition.Wait(1);
                });
            }

            for (int r = 1; r <= ROUNDS; ++r)
            {
                {
                    CriticalSectionGuard guard(condition);
                    round = r;
                    condition.NotifyAll();
                }
                std::unique_lock<std::mutex> lock(ackMutex);
                ackCondition.wait(lock, [&] { return acks == r * WAITERS; });
            }
            {
                CriticalSectionGuard guard(condition);
                stop = true;
            }
            for (std::thread& thread : threads)
                thread.join();
        },
        120s, "a round of NotifyAll");
}

TEST(ConditionVariableTest, StressEveryItemIsTakenByTimedAndUntimedConsumers)
{
    // One Notify per item; consumers wait with and without a time limit. Every item is taken,
    // and the consumers still waiting at the end leave on the closing NotifyAll.
    constexpr int CONSUMERS = 4;
    constexpr int ITEMS = 5000;
    ThreadingTest::RunWithDeadline(
        [&] {
            ConditionVariable condition;
            int items = 0;
            int taken = 0;
            bool closed = false;

            std::vector<std::thread> consumers;
            for (int i = 0; i < CONSUMERS; ++i)
            {
                consumers.emplace_back([&, i] {
                    CriticalSectionGuard guard(condition);
                    for (;;)
                    {
                        while (0 == items && !closed)
                        {
                            if (0 == i % 2)
                                condition.Wait();
                            else
                                condition.Wait(1);
                        }
                        if (0 == items)
                            return;
                        --items;
                        ++taken;
                    }
                });
            }
            for (int i = 0; i < ITEMS; ++i)
            {
                CriticalSectionGuard guard(condition);
                ++items;
                condition.Notify();
            }
            {
                CriticalSectionGuard guard(condition);
                closed = true;
                condition.NotifyAll();
            }
            for (std::thread& consumer : consumers)
                consumer.join();
            EXPECT_EQ(ITEMS, taken);
        },
        120s, "consumers of notified items");
}
