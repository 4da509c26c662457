// A thread the driver starts has the per-thread data of every module the driver needs before its
// function runs: a block made later, at a first touch, could end the process when memory is
// short. A module the driver does not need (an application's plugin) is left alone. The
// preparation survives a plugin unloaded by another thread while it runs, and the memory it sets
// aside serves its own thread whatever the others take meanwhile; a thread too short of memory
// for that is refused, never ended.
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

// Starts a thread of the same arena that, once the preparation has given its first block back,
// limits the address space to what is mapped and takes all the memory there is, while the
// preparation waits.
std::thread TakeAllAtTheFirstGiveBack()
{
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
    return taking;
}

// Once the preparation is over; also when it gave up before its first block was given back.
void StopTaking(std::thread& io_taking)
{
    s_taking.Set();
    s_prepared.Set();
    io_taking.join();
}

// As the plugin's block is about to be made, another thread takes all memory.
int AnotherThreadTakesAllAfterTheGiveBack()
{
    mallopt(M_ARENA_MAX, 1);
    if (!UseTheDriversStandIn() || nullptr == dlopen(QUARN_THREAD_DATA_PLUGIN, RTLD_NOW))
        return 2;
    std::thread taking = TakeAllAtTheFirstGiveBack();
    const int outcome = PrepareOnANewThread();
    StopTaking(taking);
    return outcome;
}

ThreadingTest::Event s_go;

// A driver thread whose first allocation is its preparation's, as the listener's is, while the
// heap has room for what the preparation sets aside but not for the allocator's own cache of the
// thread, which the allocator makes at that first allocation. The blocks given back would then
// wait in the heap every thread shares; another thread takes all memory as the first is given
// back. The preparation may fail, but must not leave the C library to end the process.
int ThreadWithoutItsAllocatorCache()
{
    mallopt(M_ARENA_MAX, 1);
    if (!UseTheDriversStandIn())
        return 2;
    // Two pieces with room for the module vector and the module's block, kept apart by a third
    // one held so that they cannot join into room for the cache (640 bytes), and seven of their
    // size to fill this thread's own cache, so that the pieces go back to the shared heap.
    constexpr std::size_t PIECE_BYTES = 624;
    constexpr std::ptrdiff_t PIECE_SPAN = PIECE_BYTES + 16;
    char* first = static_cast<char*>(std::malloc(PIECE_BYTES));
    void* between = std::malloc(PIECE_BYTES);
    char* second = static_cast<char*>(std::malloc(PIECE_BYTES));
    void* fill[7] = {};
    for (void*& block : fill)
        block = std::malloc(PIECE_BYTES);
    if (nullptr == first || nullptr == between || nullptr == second || nullptr == fill[6] ||
        std::labs(second - first) <= PIECE_SPAN)
        return 2;
    bool isReady = false;
    std::thread preparing([&isReady] {
        s_go.Wait();
        Raziv::ThreadStartAnswer answer;
        isReady = answer.prepareAndAnswer();
    });
    std::thread taking = TakeAllAtTheFirstGiveBack();
    const rlimit limit = {ProcessSize(), RLIM_INFINITY};
    const bool isShort = 0 != limit.rlim_cur && 0 == setrlimit(RLIMIT_AS, &limit);
    if (isShort)
    {
        TakeAllFreeMemory();
        for (void* block : fill)
            std::free(block);
        std::free(first);
        std::free(second);
    }
    s_go.Set();
    preparing.join();
    StopTaking(taking);
    return !isShort ? 2 : isReady ? 0 : 1;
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
    // Too short to be prepared: refused, with nothing touched.
    EXPECT_EQ("exit 1", InChild(ThreadWithoutItsAllocatorCache));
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
