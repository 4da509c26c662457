// A thread the driver starts has the per-thread data of every module the driver needs before its
// function runs: a block made later, at a first touch, could end the process when memory is
// short. A module the driver does not need (an application's plugin) is left alone. The
// preparation survives a plugin unloaded by another thread while it runs, and the memory it sets
// aside serves its own thread whatever the others take meanwhile.
#include "Support/ITask.h"
#include "Support/Thread.h"
#include "Support/ThreadPool.h"

#include "raziv/ThreadData.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

const char* const PLUGIN_FILE_NAME = std::strrchr(QUARN_THREAD_DATA_PLUGIN, '/') + 1;

// Whether the calling thread has the block of the loaded module of that file name.
bool HasBlock(const char* in_fileName)
{
    struct Look {
        const char* m_fileName;
        bool m_hasBlock;
    } look = {in_fileName, false};
    dl_iterate_phdr(
        [](dl_phdr_info* in_info, size_t, void* io_look) {
            Look& look = *static_cast<Look*>(io_look);
            const char* slash = std::strrchr(in_info->dlpi_name, '/');
            if (nullptr != slash && 0 == std::strcmp(slash + 1, look.m_fileName))
                look.m_hasBlock = nullptr != in_info->dlpi_tls_data;
            return 0;
        },
        &look);
    return look.m_hasBlock;
}

// Loads the library that stands in for the driver, and prepares threads for what it needs.
bool UseTheDriversStandIn()
{
    void* user = dlopen(QUARN_THREAD_DATA_USER, RTLD_NOW);
    void* inside = nullptr == user ? nullptr : dlsym(user, "ThreadDataUserBlock");
    if (nullptr == inside)
        return false;
    Raziv::setThreadDataRoot(inside);
    return true;
}

struct Observation {
    ThreadingTest::Event m_done;
    bool m_hasNeededBlock = false;
    bool m_hasPluginBlock = true;
};

void Observe(void* io_observation)
{
    Observation& observation = *static_cast<Observation*>(io_observation);
    observation.m_hasNeededBlock = HasBlock(QUARN_THREAD_DATA_MODULE);
    observation.m_hasPluginBlock = HasBlock(PLUGIN_FILE_NAME);
    observation.m_done.Set();
}

class ObservingTask : public ITask {
public:
    void Run() override { Observe(&m_observation); }
    Observation m_observation;
};


// Runs in_body in a child of its own and describes how the child ended.
std::string InChild(int (*in_body)())
{
    const pid_t child = fork();
    if (0 == child)
    {
        alarm(20);  // the default action ends a child that waits for ever
        _exit(in_body());
    }
    int status = 0;
    if (child < 0 || child != waitpid(child, &status, 0))
        return "no child";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Prepares a new thread; 0 when it could be prepared.
int PrepareOnANewThread()
{
    bool isReady = false;
    std::thread preparing([&isReady] { isReady = Raziv::prepareThreadData(); });
    preparing.join();
    return isReady ? 0 : 1;
}

void* s_plugin = nullptr;

// Another thread unloads the plugin between the census and the making of its block.
int UnloadedAfterTheCensus()
{
    if (!UseTheDriversStandIn())
        return 2;
    s_plugin = dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_NOW);
    if (nullptr == s_plugin)
        return 2;
    Raziv::setThreadDataStepHook([](Raziv::ThreadDataStep in_step) {
        if (Raziv::ThreadDataStep::CensusTaken == in_step && nullptr != s_plugin)
        {
            std::thread unloading([] { dlclose(s_plugin); });
            unloading.join();
            s_plugin = nullptr;
        }
    });
    const int outcome = PrepareOnANewThread();
    // Passed over, and not kept loaded by the preparation.
    if (0 == outcome && nullptr != dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_LAZY | RTLD_NOLOAD))
        return 3;
    return outcome;
}

// The process's size now, read without allocating.
rlim_t ProcessSize()
{
    char status[8192] = {};
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t length = read(fd, status, sizeof(status) - 1);
    close(fd);
    const char* size = length > 0 ? std::strstr(status, "VmSize:") : nullptr;
    return nullptr == size ? 0 : std::strtoull(size + 7, nullptr, 10) * 1024;
}

// Every block the allocator had free and could get, kept for the child's life.
void* s_heldBlocks[100000];

void TakeAllFreeMemory()
{
    std::size_t count = 0;
    for (std::size_t block = 1 << 20; block >= 16 && count < 100000;)
    {
        void* taken = std::malloc(block);
        if (nullptr == taken)
            block /= 2;
        else
            s_heldBlocks[count++] = taken;
    }

}

ThreadingTest::Event s_taking;
ThreadingTest::Event s_taken;
ThreadingTest::Event s_prepared;

// As the plugin's block is about to be made, another thread of the same arena limits the address
// space to what is mapped and takes all the memory there is.
int AnotherThreadTakesAllAfterTheGiveBack()
{
    mallopt(M_ARENA_MAX, 1);
    if (!UseTheDriversStandIn() || nullptr == dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_NOW))
        return 2;
    std::thread taking([] {
        s_taking.Wait();
        const rlimit limit = {ProcessSize(), RLIM_INFINITY};
        if (0 != limit.rlim_cur && 0 == setrlimit(RLIMIT_AS, &limit))
            TakeAllFreeMemory();
        s_taken.Set();
        // Its end would give its own cache back to all.
        s_prepared.Wait();
    });
    Raziv::setThreadDataStepHook([](Raziv::ThreadDataStep in_step) {
        if (Raziv::ThreadDataStep::BlockGivenBack == in_step && !s_taking.IsSet())
        {
            s_taking.Set();
            s_taken.Wait();
        }
    });
    const int outcome = PrepareOnANewThread();
    s_prepared.Set();
    taking.join();
    return outcome;
}

bool s_isStartedInConstructor = false;

// A driver thread started, and waited for, from a library's constructor, while a plugin with
// per-thread data is loaded.
int StartedFromAConstructor()
{
    if (!UseTheDriversStandIn() || nullptr == dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_NOW))
        return 2;
    return nullptr != dlopen(QUARN_THREAD_DATA_STARTER, RTLD_NOW) && s_isStartedInConstructor ? 0
                                                                                              : 1;
}

}  // namespace

class ThreadDataTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseTheDriversStandIn()) << dlerror();
        ASSERT_NE(nullptr, dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_NOW)) << dlerror();
    }
};

// Called by the starter library's constructor, with the loader's lock held.
extern "C" __attribute__((visibility("default"))) void ThreadDataTestStart()
{
    Observation observation;
    Thread::StartDetachedThread(Observe, &observation);
    s_isStartedInConstructor = observation.m_done.WaitFor(10s) && observation.m_hasNeededBlock;
}

TEST(ThreadDataPlugin, PreparationSurvivesWhatOtherThreadsAndTheLoaderDo)
{
    // name, what the other threads or the loader do during the preparation
    const std::pair<const char*, int (*)()> cases[] = {
        {"unloaded after the census", UnloadedAfterTheCensus},
        {"all memory taken after the give-back", AnotherThreadTakesAllAfterTheGiveBack},
        {"a thread started from a library's constructor", StartedFromAConstructor},
    };
    for (const auto& c : cases)
        EXPECT_EQ("exit 0", InChild(c.second)) << c.first;
}

TEST_F(ThreadDataTest, DetachedThreadAndPoolWorkerHaveTheBlocksTheDriverNeedsBeforeTheyRun)
{
    Observation detached;
    Thread::StartDetachedThread(Observe, &detached);
    ASSERT_TRUE(detached.m_done.WaitFor(10s));
    EXPECT_TRUE(detached.m_hasNeededBlock);
    // Its code never runs there: its block would only take room.
    EXPECT_FALSE(detached.m_hasPluginBlock);

    ThreadPool pool;
    pool.Start();
    ObservingTask task;
    pool.PostTask(task);
    ASSERT_TRUE(task.m_observation.m_done.WaitFor(10s));
    pool.Stop();
    EXPECT_TRUE(task.m_observation.m_hasNeededBlock);
    EXPECT_FALSE(task.m_observation.m_hasPluginBlock);
}
