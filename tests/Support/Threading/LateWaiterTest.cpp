// A waiter that began after a notification never takes it from the waiter it was meant for,
// whichever way the late one wakes: its time runs out, or it wakes without cause.
#include "Support/ConditionVariable.h"

#include "ThreadingTestUtils.h"
#include "WakeupScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

struct LateWaiterCase
{
    const char* m_name;
    bool m_notifyAll;
    // The late waiter's time runs out; otherwise it waits without a limit and wakes spuriously.
    bool m_lateWaitIsTimed;
};

void PrintTo(const LateWaiterCase& in_case, std::ostream* out_stream)
{
    *out_stream << in_case.m_name;
}

} // namespace

class LateWaiterTest : public ::testing::TestWithParam<LateWaiterCase>
{
};

TEST_P(LateWaiterTest, NeverTakesTheNotificationOfAnEarlierWaiter)
{
    const LateWaiterCase testCase = GetParam();
    ThreadingTest::RunWithDeadline(
        [&] {
            ConditionVariable condition;

            // The early waiter is notified, woken, and then held before it takes the lock back.
            WakeupScript::Probe early(WakeupScript::FirstWait::HeldAfterWakeUp);
            ThreadingTest::Event earlyEntered;
            std::atomic<bool> earlyReturned{false};
            std::thread earlyThread([&] {
                WakeupScript::Attach(early);
                CriticalSectionGuard guard(condition);
                earlyEntered.Set();
                condition.Wait();
                earlyReturned = true;
                early.m_settled.Set();
            });
            earlyEntered.Wait();
            {
                // The lock is free again only once the early waiter blocks in its wait.
                CriticalSectionGuard guard(condition);
                if (testCase.m_notifyAll)
                    condition.NotifyAll();
                else
                    condition.Notify();
            }
            early.m_woken.Wait();

            // Meanwhile a late waiter begins and wakes.
            std::atomic<bool> lateNotified{false};
            WakeupScript::Probe late(WakeupScript::FirstWait::WakesSpuriously);
            std::thread lateThread([&] {
                if (!testCase.m_lateWaitIsTimed)
                    WakeupScript::Attach(late);
                CriticalSectionGuard guard(condition);
                if (testCase.m_lateWaitIsTimed)
                {
                    lateNotified = condition.Wait(1);
                }
                else
                {
                    condition.Wait();
                    lateNotified = true;
                }
                late.m_settled.Set();
            });
            late.m_settled.Wait();

            early.m_gate.Set();
            early.m_settled.Wait();
            EXPECT_TRUE(earlyReturned) << "the early waiter went back to sleep, its notification "
                                          "taken by a waiter that began after it";
            EXPECT_FALSE(lateNotified);

            // Whoever still waits is blocked now; release them.
            {
                CriticalSectionGuard guard(condition);
                condition.NotifyAll();
            }
            earlyThread.join();
            lateThread.join();
        },
        30s, testCase.m_name);
}

INSTANTIATE_TEST_SUITE_P(
    Interleavings, LateWaiterTest,
    ::testing::Values(LateWaiterCase{"NotifyThenLateTimeOut", false, true},
                      LateWaiterCase{"NotifyThenLateSpuriousWakeUp", false, false},
                      LateWaiterCase{"NotifyAllThenLateTimeOut", true, true},
                      LateWaiterCase{"NotifyAllThenLateSpuriousWakeUp", true, false}),
    [](const ::testing::TestParamInfo<LateWaiterCase>& in_info) { return in_info.param.m_name; });
