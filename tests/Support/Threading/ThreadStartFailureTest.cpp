// What happens when the system refuses to start a thread. The program defines the thread
// functions that the library calls, so that they fail on demand, and otherwise passes each call
// on to the system.
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ITask.h"
#include "Support/Thread.h"
#include "Support/ThreadPool.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

using namespace Quarn::Support;
using namespace std::chrono_literals;

namespace {

// While set, the replacement below returns EINVAL without calling the system. The flags are atomic
// because any thread of the process can enter the replaced functions while a test switches them.
std::atomic<bool> g_refuseDetaching(false);
std::atomic<bool> g_refuseCreation(false);
// What a refused creation answers: EAGAIN is the system's "no resources" (no room for a stack).
std::atomic<int> g_creationError(EINVAL);
// Both counters run for the whole process and are not reset, so the tests compare them with each
// other instead of with fixed numbers.
std::atomic<int> g_attributesMade(0);
std::atomic<int> g_attributesDestroyed(0);

// RTLD_NEXT starts the search after the object that holds this code, so it yields the system's
// function. A plain lookup could find the replacement itself, which would then call itself without
// end.
template <typename TFunction>
TFunction Next(const char* in_name)
{
    void* symbol = dlsym(RTLD_NEXT, in_name);
    if (!symbol)
    {
        std::fprintf(stderr, "%s not found\n", in_name);
        std::abort();
    }
    return reinterpret_cast<TFunction>(symbol);
}

} // namespace

extern "C" int pthread_attr_init(pthread_attr_t* out_attributes)
{
    // The static is resolved on the first call only, and its initialisation is safe when several
    // threads arrive together.
    static auto s_next = Next<int (*)(pthread_attr_t*)>("pthread_attr_init");
    const int res = s_next(out_attributes);
    // A failed initialisation leaves nothing to destroy, so only successes count.
    if (0 == res)
        ++g_attributesMade;
    return res;
}

extern "C" int pthread_attr_destroy(pthread_attr_t* io_attributes)
{
    static auto s_next = Next<int (*)(pthread_attr_t*)>("pthread_attr_destroy");
    ++g_attributesDestroyed;
    return s_next(io_attributes);
}

extern "C" int pthread_attr_setdetachstate(pthread_attr_t* io_attributes, int in_state)
{
    static auto s_next = Next<int (*)(pthread_attr_t*, int)>("pthread_attr_setdetachstate");
    // The attributes stay initialised after this refusal, so the caller still has to destroy them;
    // the counters show whether it does.
    if (g_refuseDetaching)
        return EINVAL;
    return s_next(io_attributes, in_state);
}

extern "C" int pthread_create(pthread_t* out_thread, const pthread_attr_t* in_attributes,
                              void* (*in_function)(void*), void* in_argument)
{
    static auto s_next =
        Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
            "pthread_create");
    // Thread functions return their error number directly, so errno is left alone. No thread
    // exists after this return and out_thread is not written.
    if (g_refuseCreation)
        return g_creationError;
    return s_next(out_thread, in_attributes, in_function, in_argument);
}

namespace {

void ExpectProductError(const ErrorException& in_error, const wchar_t* in_key)
{
    EXPECT_EQ(DIAG_GENERAL_ERROR, in_error.GetStateKey());
    EXPECT_EQ(SUPPORT_ERROR, in_error.GetComponentId());
    EXPECT_TRUE(quarn_wstring(in_key) == in_error.GetMessageKeyOrText())
        << "expected key " << quarn_wstring(in_key).GetAsUTF8();
}

// Shared by the tests that start CountRun; each expects it to be still 0.
std::atomic<int> g_functionRuns(0);

void CountRun(void*)
{
    ++g_functionRuns;
}

class CountingTask : public ITask
{
public:
    void Run() override { ++m_runs; }
    // Atomic because a worker increments it while the test's thread may read it.
    std::atomic<int> m_runs{0};
};

} // namespace

TEST(ThreadStartFailureTest, RefusedThreadIsReportedWithItsKey)
{
    struct Case
    {
        std::atomic<bool>* m_refusal;
        const wchar_t* m_key;
    };
    // The second case relies on g_creationError being EINVAL; with EAGAIN the same refusal
    // surfaces as std::bad_alloc.
    const Case cases[] = {
        {&g_refuseDetaching, L"ThreadAttributeCreationFailed"},
        {&g_refuseCreation, L"ThreadCreationFailed"},
    };
    for (const Case& c : cases)
    {
        *c.m_refusal = true;
        try
        {
            Thread::StartDetachedThread(CountRun, nullptr);
            ADD_FAILURE() << "no failure reported";
        }
        catch (const ProductException& e)
        {
            ExpectProductError(e, c.m_key);
        }
        *c.m_refusal = false;
        // The attributes are given back however the start ends.
        EXPECT_EQ(g_attributesMade, g_attributesDestroyed);
    }
    EXPECT_EQ(0, g_functionRuns);
}

TEST(ThreadStartFailureTest, ThreadWithoutResourcesIsAShortageOfMemory)
{
    g_creationError = EAGAIN;
    g_refuseCreation = true;
    EXPECT_THROW(Thread::StartDetachedThread(CountRun, nullptr), std::bad_alloc);
    g_refuseCreation = false;
    // Restored because the other tests expect a refused creation to give ThreadCreationFailed.
    g_creationError = EINVAL;
    EXPECT_EQ(g_attributesMade, g_attributesDestroyed);
    EXPECT_EQ(0, g_functionRuns);
}

TEST(ThreadStartFailureTest, PostThatCannotStartAWorkerQueuesNothing)
{
    ThreadingTest::RunWithDeadline(
        [] {
            ThreadPool pool;
            pool.Start();
            CountingTask refused, accepted;

            // Set inside the body, when the thread that RunWithDeadline creates for it is already
            // running and so cannot be refused.
            g_refuseCreation = true;
            try
            {
                pool.PostTask(refused);
                ADD_FAILURE() << "the post succeeded without a worker";
            }
            catch (const ErrorException& e)
            {
                ExpectProductError(e, L"ThreadCreationFailed");
            }
            // CancelTask succeeds only for a queued task, so false shows that the failed post left
            // nothing behind. The check comes before the next post, whose worker could otherwise
            // take the task first.
            EXPECT_FALSE(pool.CancelTask(refused)) << "the refused task was queued";
            g_refuseCreation = false;

            pool.PostTask(accepted);
            // A worker counted for the failed start would keep Stop() waiting for ever.
            pool.Stop();
            EXPECT_TRUE(pool.IsStopped());
            // Stop() returns after queued tasks have run, so the count is final here without
            // waiting on an event.
            EXPECT_EQ(1, accepted.m_runs);
            EXPECT_EQ(0, refused.m_runs);
        },
        10s, "ThreadPool::Stop after a failed worker start");
}
