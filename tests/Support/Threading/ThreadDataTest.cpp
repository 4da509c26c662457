// A thread the driver starts has the per-thread data of every loaded module before its function
// runs: a block made later, at a first touch, could end the process when memory is short.
#include "Support/ITask.h"
#include "Support/Thread.h"
#include "Support/ThreadPool.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <string>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

// The modules with per-thread data whose block the calling thread does not have, by name.
std::string ModulesWithoutTheirBlock()
{
    std::string missing;
    dl_iterate_phdr(
        [](dl_phdr_info* in_info, size_t, void* io_missing) {
            if (in_info->dlpi_tls_modid != 0 && in_info->dlpi_tls_data == nullptr)
                *static_cast<std::string*>(io_missing) += std::string(in_info->dlpi_name) + " ";
            return 0;
        },
        &missing);
    return missing;
}

struct Observation {
    ThreadingTest::Event m_done;
    std::string m_missing = "not run";
};

void Observe(void* io_observation)
{
    Observation& observation = *static_cast<Observation*>(io_observation);
    observation.m_missing = ModulesWithoutTheirBlock();
    observation.m_done.Set();
}

class ObservingTask : public ITask {
public:
    void Run() override { Observe(&m_observation); }
    Observation m_observation;
};

class ThreadDataTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_module = dlopen(QUARN_THREAD_DATA_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, s_module) << dlerror();
    }

    static void* s_module;
};

void* ThreadDataTest::s_module = nullptr;

}  // namespace

TEST_F(ThreadDataTest, DetachedThreadAndPoolWorkerHaveEveryBlockBeforeTheyRun)
{
    ASSERT_NE(nullptr, s_module);
    Observation detached;
    Thread::StartDetachedThread(Observe, &detached);
    ASSERT_TRUE(detached.m_done.WaitFor(10s));
    EXPECT_EQ("", detached.m_missing);

    ThreadPool pool;
    pool.Start();
    ObservingTask task;
    pool.PostTask(task);
    ASSERT_TRUE(task.m_observation.m_done.WaitFor(10s));
    pool.Stop();
    EXPECT_EQ("", task.m_observation.m_missing);
}
