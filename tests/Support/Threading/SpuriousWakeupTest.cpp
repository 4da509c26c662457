// Behaviour that must hold however often the system wakes a waiting thread without cause.
#include "Support/ConditionVariable.h"
#include "Support/ITask.h"
#include "Support/ThreadPool.h"

#include "SpuriousWakeups.h"
#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

class CountingTask : public ITask
{
public:
    explicit CountingTask(std::atomic<int>& io_runs) : m_runs(io_runs) {}
    void Run() override { ++m_runs; }

private:
    std::atomic<int>& m_runs;
};

class SpuriousWakeupTest : public ::testing::Test
{
protected:
    void SetUp() override { SpuriousWakeups::Enable(); }
    void TearDown() override { SpuriousWakeups::Disable(); }
};

} // namespace

TEST_F(SpuriousWakeupTest, WaitReturnsOnlyWhenNotified)
{
    ConditionVariable condition;
    std::atomic<bool> entered(false);
    std::atomic<bool> returned(false);
    std::thread waiter([&] {
        CriticalSectionGuard guard(condition);
        entered = true;
        condition.Wait();
        returned = true;
    });
    ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return entered.load(); }));
    const long before = SpuriousWakeups::Count();
    ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return SpuriousWakeups::Count() > before + 10; }));
    EXPECT_FALSE(returned);

    {
        CriticalSectionGuard guard(condition);
        condition.Notify();
    }
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST_F(SpuriousWakeupTest, StopUnderLoadNeverHangs)
{
    ThreadingTest::RunWithDeadline(
        [] {
            for (int round = 0; round < 150; ++round)
            {
                ThreadPool pool;
                pool.Start();
                std::atomic<int> runs(0);
                std::vector<CountingTask> tasks(12, CountingTask(runs));

                // Posted from two threads, so that several workers start and then go idle.
                std::thread helper([&] {
                    for (size_t i = 0; i < tasks.size(); i += 2)
                        pool.PostTask(tasks[i]);
                });
                for (size_t i = 1; i < tasks.size(); i += 2)
                    pool.PostTask(tasks[i]);
                helper.join();

                // Half the rounds stop with idle workers, half while tasks may still run.
                if (round % 2)
                {
                    ASSERT_TRUE(ThreadingTest::WaitUntil([&] { return 12 == runs; }));
                }
                pool.Stop();
                ASSERT_EQ(12, runs) << "round " << round;
                ASSERT_TRUE(pool.IsStopped());
            }
        },
        // Generous: 150 rounds of thread start-up under the thread sanitizer on a busy two-core
        // machine take well over 10 s; only a real hang should trip this.
        120s, "ThreadPool::Stop");
    EXPECT_GT(SpuriousWakeups::Count(), 0);
}
