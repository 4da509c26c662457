/*
 * Tests two ways of holding a single instance: a static slot that is handed its object, and a lazy
 * holder that makes one through a creation hook on the first call. Service counts its
 * constructions and destructions in two globals, from which the tests read how many instances were
 * made and who deleted them. The fixture clears these counters before each test, but not the slot,
 * so the test that fills the slot also empties it. Misuse is checked in death tests, whose child
 * processes keep their changes to themselves.
 */
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadSafeLazy.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quarn::Support;

namespace {

// Atomic because a lazy instance is constructed on whichever thread calls first.
std::atomic<int> g_created(0);
std::atomic<int> g_deleted(0);

struct Service
{
    explicit Service(int in_value = 0) : m_value(in_value) { ++g_created; }
    ~Service() { ++g_deleted; }
    int m_value;
};

class SingletonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_created = 0;
        g_deleted = 0;
    }
};

// Builds its instance slowly, so that concurrent first callers overlap; fails on request.
class LazyService : public ThreadSafeLazy<Service, LazyService>
{
public:
    std::atomic<int> m_failuresLeft{0};

protected:
    InstancePtr DoCreateInstance() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_failuresLeft > 0)
        {
            --m_failuresLeft;
            // Thrown before a Service is constructed, so a failed attempt leaves g_created
            // unchanged.
            throw std::runtime_error("not yet");
        }
        return InstancePtr(new Service(7));
    }
};

struct ServiceSettings
{
    int m_value;
};

class ConfiguredService
    : public ThreadSafeLazy<Service, ConfiguredService, AutoPtr_DefaultDeallocator<Service>,
                            ServiceSettings>
{
protected:
    InstancePtr DoCreateInstance(const ServiceSettings* in_settings) override
    {
        // Reads the settings without a null check, so the first GetInstance call must pass a valid
        // pointer.
        return InstancePtr(new Service(in_settings->m_value));
    }
};

// Leaves the hook out, so the base's own version runs and stops the process.
class Unimplemented : public ThreadSafeLazy<Service, Unimplemented>
{
};

class UnimplementedWithCreator
    : public ThreadSafeLazy<Service, UnimplementedWithCreator, AutoPtr_DefaultDeallocator<Service>,
                            ServiceSettings>
{
};

} // namespace

TEST_F(SingletonTest, SlotOwnsItsInstance)
{
    EXPECT_FALSE(SingletonWrapperT<Service>::HasInstance());
    SingletonWrapperT<Service>::SetInstance(new Service(1));
    EXPECT_EQ(1, SingletonWrapperT<Service>::GetInstance()->m_value);

    AutoPtr<Service> replacement(new Service(2));
    SingletonWrapperT<Service>::SetInstance(replacement);
    // Passing an AutoPtr hands over ownership and empties the caller's pointer, so the object has
    // one owner.
    EXPECT_TRUE(replacement.IsNull());
    EXPECT_EQ(1, g_deleted) << "the previous instance is deleted";
    EXPECT_EQ(2, SingletonWrapperT<Service>::GetInstance()->m_value);

    SingletonWrapperT<Service>::DestroyInstance();
    EXPECT_FALSE(SingletonWrapperT<Service>::HasInstance());
    EXPECT_EQ(2, g_deleted);
}

TEST(SingletonDeathTest, MisuseOfTheSlotStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Relies on the slot being empty when the child starts; nothing set by one of these checks
    // reaches the next.
    EXPECT_DEATH(SingletonWrapperT<Service>::GetInstance(), "Assertion Failed: s_instance");
    // The cast selects the raw-pointer overload rather than the one taking an AutoPtr.
    EXPECT_DEATH(SingletonWrapperT<Service>::SetInstance(static_cast<Service*>(nullptr)),
                 "Assertion Failed: in_instance");
    EXPECT_DEATH(
        {
            AutoPtr<Service> empty;
            SingletonWrapperT<Service>::SetInstance(empty);
        },
        "Assertion Failed: !in_instance.IsNull\\(\\)");
    // Replacing an instance deletes the previous one, so accepting the same pointer twice would
    // leave the slot holding a deleted object.
    EXPECT_DEATH(
        {
            Service* service = new Service();
            SingletonWrapperT<Service>::SetInstance(service);
            SingletonWrapperT<Service>::SetInstance(service);
        },
        "Assertion Failed: in_instance != s_instance");
}

TEST_F(SingletonTest, ConcurrentFirstCallsCreateOneInstance)
{
    LazyService lazy;
    // One element for each thread, and the vector is not resized while they run, so the writes
    // need no lock.
    std::vector<Service*> seen(8, nullptr);
    std::vector<std::thread> threads;
    ThreadingTest::Event go;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        threads.emplace_back([&, i] {
            // Holds the threads back until all eight exist, so that their first calls collide.
            go.Wait();
            seen[i] = lazy.GetInstance();
        });
    }
    go.Set();
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(1, g_created);
    for (Service* service : seen)
        EXPECT_EQ(seen[0], service);
    // Takes the instance without creating one, which is allowed here because the joined threads
    // have already made it.
    EXPECT_EQ(7, lazy.GetInstanceUnlocked()->m_value);

    lazy.DestroyInstance();
    EXPECT_EQ(1, g_deleted);
}

TEST_F(SingletonTest, FailedCreationIsRetried)
{
    LazyService lazy;
    // With one failure left, the first call lowers it to 0 and throws; the second finds 0 and
    // builds the instance. The throw must therefore leave the holder empty and still usable.
    lazy.m_failuresLeft = 1;
    EXPECT_THROW(lazy.GetInstance(), std::runtime_error);
    EXPECT_EQ(0, g_created);
    ASSERT_NE(nullptr, lazy.GetInstance());
    EXPECT_EQ(1, g_created);
}

TEST_F(SingletonTest, CreatorIsPassedToTheCreationHook)
{
    ConfiguredService lazy;
    const ServiceSettings settings{42};
    // The first call fixes the value at 42, and the 5 passed later must not replace it.
    EXPECT_EQ(42, lazy.GetInstance(&settings)->m_value);
    // Created once: a later creator is not used.
    const ServiceSettings other{5};
    EXPECT_EQ(42, lazy.GetInstance(&other)->m_value);
}

TEST(ThreadSafeLazyDeathTest, MissingCreationHookStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Unimplemented lazy;
            lazy.GetInstance();
        },
        "Implement DoCreateInstance\\(\\) in your ThreadSafeLazy subclass");
    // The variant with a creator type has a hook of its own and a message of its own; the
    // parentheses and the star are escaped because the text is matched as a regular expression.
    EXPECT_DEATH(
        {
            UnimplementedWithCreator lazy;
            const ServiceSettings settings{1};
            lazy.GetInstance(&settings);
        },
        "Implement DoCreateInstance\\(const TConcreteCreator\\*\\) in your ThreadSafeLazy "
        "subclass");
    // Without a previous GetInstance call there is nothing to return, and this accessor asserts
    // instead of creating.
    EXPECT_DEATH(
        {
            Unimplemented lazy;
            lazy.GetInstanceUnlocked();
        },
        "Assertion Failed: !this->m_instance.IsNull\\(\\)");
}
