// A child forked while another thread of its parent is being given its per-thread data starts
// threads of its own: the preparation looks through the loader's module list under the loader's
// lock, which the child must not inherit held.
#include "raziv/ThreadData.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

using IterateFunction = int (*)(int (*)(dl_phdr_info*, size_t, void*), void*);

// Armed, the next look through the module list on the preparing thread stops inside it (the
// loader's lock held) until released.
std::atomic<bool> s_isArmed{false};
ThreadingTest::Event s_inside;
ThreadingTest::Event s_released;

struct HeldLook {
    int (*m_callback)(dl_phdr_info*, size_t, void*);
    void* m_data;
    bool m_isHeld;
};

int HoldAtFirstModule(dl_phdr_info* in_info, size_t in_size, void* io_look)
{
    HeldLook& look = *static_cast<HeldLook*>(io_look);
    if (!look.m_isHeld)
    {
        look.m_isHeld = true;
        s_inside.Set();
        s_released.Wait();
    }
    return look.m_callback(in_info, in_size, look.m_data);
}

}  // namespace

// Stands in for the C library's, in this program only.
extern "C" int dl_iterate_phdr(int (*in_callback)(dl_phdr_info*, size_t, void*), void* io_data)
{
    static const auto real = reinterpret_cast<IterateFunction>(dlsym(RTLD_NEXT, "dl_iterate_phdr"));
    if (!s_isArmed.exchange(false))
        return real(in_callback, io_data);
    HeldLook look = {in_callback, io_data, false};
    return real(HoldAtFirstModule, &look);
}

TEST(ThreadDataFork, AChildForkedDuringAnotherThreadsPreparationPreparesItsOwnThreads)
{
    s_isArmed = true;
    std::thread preparing([] { EXPECT_TRUE(Raziv::prepareThreadData()); });
    ASSERT_TRUE(s_inside.WaitFor(10s));

    // Let the preparation finish only once the fork is asked for: a fork that does not wait
    // for it copies the loader's lock held.
    std::atomic<bool> isForking{false};
    std::thread releaser([&isForking] {
        while (!isForking)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms);
        s_released.Set();
    });
    isForking = true;
    const pid_t child = fork();
    if (0 == child)
    {
        alarm(10);  // the default action ends a child that waits for ever
        bool isReady = false;
        std::thread own([&isReady] { isReady = Raziv::prepareThreadData(); });
        own.join();
        _exit(isReady ? 0 : 1);
    }
    ASSERT_NE(-1, child);
    releaser.join();
    preparing.join();
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status))
    {
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
}
