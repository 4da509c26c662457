/*
 * Checks objects that carry their own reference count, first through direct Retain and Release
 * calls and then through SharedPtr. A new object starts with no holder, and the release that
 * brings the count back to 0 calls a hook whose default is to delete the object. Tracked makes
 * that deletion visible by adding to a counter owned by the test, so each test can tell too early,
 * too late and repeated deletion apart.
 */
#include "Support/SharedPtr.h"
#include "Support/ThreadSafeSharedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Quarn::Support;

namespace {

// Counts its deletions in a counter that outlives it.
class Tracked : public ThreadSafeSharedObject
{
public:
    explicit Tracked(std::atomic<int>& io_deletions) : m_deletions(io_deletions) {}
    ~Tracked() override { ++m_deletions; }

private:
    // Atomic because the destructor runs on whichever thread lets go last.
    std::atomic<int>& m_deletions;
};

class TrackedChild : public Tracked
{
public:
    using Tracked::Tracked;
};

// Keeps itself alive past the last release, to show that the hook replaces the deletion.
class Recycled : public ThreadSafeSharedObject
{
public:
    // Mutable because the hook that counts here is const.
    mutable int m_finalReleases = 0;

protected:
    void OnFinalRelease() const override { ++m_finalReleases; }
};

} // namespace

TEST(ThreadSafeSharedObjectTest, DeletedExactlyOnceOnTheLastRelease)
{
    std::atomic<int> deletions(0);
    // The count goes 0, 1, 2 with the retains, then 1 and 0 with the releases; only the last step
    // may delete.
    Tracked* object = new Tracked(deletions);
    object->Retain();
    object->Retain();
    object->Release();
    EXPECT_EQ(0, deletions);
    object->Release();
    EXPECT_EQ(1, deletions);
}

TEST(ThreadSafeSharedObjectTest, OnFinalReleaseRunsInsteadOfDeletion)
{
    // Can live on the stack only because the overridden hook does not delete it.
    Recycled object;
    object.Retain();
    object.Release();
    EXPECT_EQ(1, object.m_finalReleases);
    // The count is back at 0, so the object may be reused and destroyed normally.
    object.Retain();
    object.Release();
    EXPECT_EQ(2, object.m_finalReleases);
}

TEST(ThreadSafeSharedObjectTest, ConcurrentHoldersDeleteOnce)
{
    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> deletions(0);
        SharedPtr<Tracked> original(new Tracked(deletions));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            // The capture is copied on the main thread while original still holds the object, so
            // each thread starts with a reference of its own.
            threads.emplace_back([copy = original]() mutable {
                for (int i = 0; i < 200; ++i)
                {
                    SharedPtr<Tracked> local(copy);
                    copy = local;
                }
            });
        }
        // Dropped while the threads may still be copying, so the last release can fall to any of
        // them.
        original = nullptr;
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(1, deletions) << "round " << round;
    }
}

TEST(SharedPtrTest, HoldersRetainAndReleaseTheirObject)
{
    std::atomic<int> deletions(0);
    {
        SharedPtr<Tracked> first(new Tracked(deletions));
        SharedPtr<Tracked> second(first);
        SharedPtr<Tracked> third;
        third = second;
        third = third;  // self-assignment keeps the reference
        // The count is 3 before and after the move: first, third and now moved. Clearing first and
        // moved leaves 1, held by third until the scope ends.
        SharedPtr<Tracked> moved(std::move(second));
        EXPECT_TRUE(second.IsNull());
        EXPECT_EQ(first, moved);
        first = nullptr;
        moved.Reset();
        EXPECT_EQ(0, deletions);
        EXPECT_FALSE(third.IsNull());
    }
    EXPECT_EQ(1, deletions);

    // Replacing the held object releases the previous one; a derived holder converts to a base.
    std::atomic<int> replaced(0);
    std::atomic<int> replacement(0);
    SharedPtr<Tracked> holder(new Tracked(replaced));
    SharedPtr<TrackedChild> child(new TrackedChild(replacement));
    // The first object loses its sole holder and is deleted, while the second now has two:
    // clearing child leaves one, and emptying holder deletes it.
    holder = child;
    EXPECT_EQ(1, replaced);
    child = nullptr;
    EXPECT_EQ(0, replacement);
    holder = SharedPtr<Tracked>();
    EXPECT_EQ(1, replacement);
}

TEST(ThreadSafeSharedObjectDeathTest, BrokenCountingStopsTheProcess)
{
    // This style runs the binary anew for each death check, so the deletions happen in a child
    // process and leave this counter alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::atomic<int> deletions(0);
    EXPECT_DEATH(
        {
            Tracked* held = new Tracked(deletions);
            held->Retain();
            delete held;
        },
        "Assertion Failed: !m_refCount");
    // A release with no matching retain, on a count that is already 0.
    EXPECT_DEATH(
        {
            Tracked unheld(deletions);
            unheld.Release();
        },
        "Assertion Failed");
}
