#include "Support/AutoThreadEventHandler.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ITask.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Thread.h"
#include "Support/ThreadPool.h"

#include "ThreadingTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::Support;
using ThreadingTest::Event;
using ThreadingTest::WaitUntil;
using namespace std::chrono_literals;

namespace {

constexpr auto POOL_SETTLE = 50ms;

// The thread event handler is a plain function, so what it sees lives here. It counts events
// and can hold new workers at their start, before they look for a task, so that tests can keep
// tasks queued.
struct HandlerState
{
    std::atomic<int> m_begins{0};
    std::atomic<int> m_ends{0};
    std::atomic<int> m_badData{0};
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_permits = -1;  // workers allowed past their start; -1 for all
};

HandlerState* g_handler = nullptr;

void GatedHandler(ThreadEventID in_event, void* in_data)
{
    if (in_data)
        ++g_handler->m_badData;
    if (THREAD_EVENT_END == in_event)
    {
        ++g_handler->m_ends;
        return;
    }
    ++g_handler->m_begins;
    std::unique_lock<std::mutex> lock(g_handler->m_mutex);
    g_handler->m_condition.wait(lock, [] { return 0 != g_handler->m_permits; });
    if (g_handler->m_permits > 0)
        --g_handler->m_permits;
}

// Lets in_count more held workers through (-1: all, from now on).
void OpenGate(int in_count)
{
    std::lock_guard<std::mutex> lock(g_handler->m_mutex);
    g_handler->m_permits = (in_count < 0) ? -1 : g_handler->m_permits + in_count;
    g_handler->m_condition.notify_all();
}

class ThreadPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_handler.reset(new HandlerState());
        g_handler = m_handler.get();
    }

    // Installs the handler with the gate closed.
    void HoldNewWorkers(ThreadPool& io_pool)
    {
        g_handler->m_permits = 0;
        io_pool.SetThreadEventHandler(GatedHandler);
    }

    std::unique_ptr<HandlerState> m_handler;
};

// Records the order in which tasks start.
class Journal
{
public:
    void Record(char in_name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries += in_name;
    }

    std::string Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::string m_entries;
};

class RecordingTask : public ITask
{
public:
    RecordingTask(Journal& io_journal, char in_name, Event* in_release = nullptr)
        : m_journal(io_journal), m_name(in_name), m_release(in_release)
    {
    }

    void Run() override
    {
        m_journal.Record(m_name);
        m_started.Set();
        if (m_release)
            m_release->Wait();
        m_done.Set();
    }

    Event m_started;
    Event m_done;

private:
    Journal& m_journal;
    char m_name;
    Event* m_release;
};

class ThrowingTask : public ITask
{
public:
    void Run() override { throw std::runtime_error("task failure"); }
};

// Posting must fail with the pool's own error, and leave the task unqueued.
void ExpectPostRefused(ThreadPool& io_pool, ITask& io_task)
{
    try
    {
        io_pool.PostTask(io_task);
        ADD_FAILURE() << "posting to an inactive pool succeeded";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
        EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
        EXPECT_TRUE(quarn_wstring(L"CannotPostTaskToInactiveThreadPool") ==
                    e.GetMessageKeyOrText());
        EXPECT_EQ(-1, e.GetRowNumber());
        EXPECT_EQ(-1, e.GetColumnNumber());
    }
}

} // namespace

TEST_F(ThreadPoolTest, PostsAreAcceptedOnlyWhileStarted)
{
    ThreadPool pool;
    Journal journal;
    RecordingTask refused(journal, 'x');
    EXPECT_TRUE(pool.IsStopped());
    EXPECT_FALSE(pool.IsSynchronous());
    ExpectPostRefused(pool, refused);

    // Start calls nest: the first Stop leaves the pool active.
    pool.Start();
    pool.Start();
    pool.Stop();
    EXPECT_FALSE(pool.IsStopped());
    RecordingTask first(journal, 'a');
    pool.PostTask(first);
    EXPECT_TRUE(first.m_done.WaitFor(5s));

    pool.Stop();
    EXPECT_TRUE(pool.IsStopped());
    ExpectPostRefused(pool, refused);

    // A stopped pool starts new workers when started again.
    pool.Start();
    RecordingTask second(journal, 'b');
    pool.PostTask(second);
    EXPECT_TRUE(second.m_done.WaitFor(5s));
    pool.Stop();
    EXPECT_EQ("ab", journal.Entries());
}

TEST_F(ThreadPoolTest, TasksStartInTheOrderPosted)
{
    ThreadPool pool;
    HoldNewWorkers(pool);
    pool.Start();
    Journal journal;
    RecordingTask a(journal, 'A'), b(journal, 'B'), c(journal, 'C');
    pool.PostTask(a);
    pool.PostTask(b);
    pool.PostTask(c);
    // No worker was idle for any of the posts, so each started one.
    ASSERT_TRUE(WaitUntil([] { return 3 == g_handler->m_begins; }));

    // A single released worker takes the whole queue, oldest first.
    OpenGate(1);
    ASSERT_TRUE(c.m_done.WaitFor(5s));
    EXPECT_EQ("ABC", journal.Entries());

    OpenGate(-1);
    pool.Stop();
    EXPECT_EQ(3, g_handler->m_ends);
    EXPECT_EQ(0, g_handler->m_badData);
}

TEST_F(ThreadPoolTest, PostWhileAWorkerIsIdleStartsNone)
{
    // Whether the worker is idle yet cannot be observed, so each round waits longer for it; a
    // pool that starts a worker per post fails every round.
    bool reused = false;
    for (auto settle : {20ms, 100ms, 400ms, 1000ms})
    {
        m_handler->m_begins = 0;
        ThreadPool pool;
        pool.SetThreadEventHandler(GatedHandler);
        pool.Start();
        Journal journal;
        RecordingTask first(journal, '1'), second(journal, '2');
        pool.PostTask(first);
        ASSERT_TRUE(first.m_done.WaitFor(5s));
        std::this_thread::sleep_for(settle);
        pool.PostTask(second);
        ASSERT_TRUE(second.m_done.WaitFor(5s));
        pool.Stop();
        if (1 == m_handler->m_begins)
        {
            reused = true;
            break;
        }
    }
    EXPECT_TRUE(reused);
}

TEST_F(ThreadPoolTest, OnlyQueuedTasksCanBeCancelled)
{
    ThreadPool pool;
    HoldNewWorkers(pool);
    pool.Start();
    Journal journal;
    RecordingTask cancelled(journal, 'x'), finished(journal, 'f'), never(journal, 'n');
    Event release;
    RecordingTask running(journal, 'r', &release);

    pool.PostTask(cancelled);
    EXPECT_TRUE(pool.CancelTask(cancelled));
    EXPECT_FALSE(pool.CancelTask(cancelled));
    EXPECT_FALSE(pool.CancelTask(never));

    OpenGate(-1);
    pool.PostTask(finished);
    ASSERT_TRUE(finished.m_done.WaitFor(5s));
    EXPECT_FALSE(pool.CancelTask(finished));

    pool.PostTask(running);
    ASSERT_TRUE(running.m_started.WaitFor(5s));
    EXPECT_FALSE(pool.CancelTask(running));
    release.Set();

    pool.Stop();
    EXPECT_EQ("fr", journal.Entries());
}

TEST_F(ThreadPoolTest, StopRunsQueuedTasksAndEndsWorkersBeforeReturning)
{
    ThreadPool pool;
    HoldNewWorkers(pool);
    pool.Start();
    Journal journal;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (char name = 'a'; name <= 'e'; ++name)
    {
        tasks.emplace_back(new RecordingTask(journal, name));
        pool.PostTask(*tasks.back());
    }

    std::atomic<bool> stopped(false);
    std::thread stopper([&] {
        pool.Stop();
        stopped = true;
    });

    // Posting is refused as soon as the stop has begun; a post that slipped in before it is
    // just one more task to run.
    bool refused = false;
    ASSERT_TRUE(WaitUntil([&] {
        tasks.emplace_back(new RecordingTask(journal, 'z'));
        try
        {
            pool.PostTask(*tasks.back());
            return false;
        }
        catch (const ErrorException&)
        {
            tasks.pop_back();
            refused = true;
            return true;
        }
    }));
    EXPECT_TRUE(refused);
    std::this_thread::sleep_for(POOL_SETTLE);
    EXPECT_FALSE(stopped) << "Stop() returned while tasks were queued";
    EXPECT_EQ("", journal.Entries());

    OpenGate(-1);
    stopper.join();
    for (const std::unique_ptr<RecordingTask>& task : tasks)
        EXPECT_TRUE(task->m_done.IsSet());
    EXPECT_EQ(tasks.size(), journal.Entries().size());
    EXPECT_TRUE(pool.IsStopped());
    EXPECT_EQ(g_handler->m_begins, g_handler->m_ends);
}

TEST_F(ThreadPoolTest, TasksMayPostFromAWorker)
{
    ThreadPool pool;
    pool.Start();
    Journal journal;
    RecordingTask inner(journal, 'i');
    struct Poster : ITask
    {
        ThreadPool* m_pool;
        ITask* m_task;
        void Run() override { m_pool->PostTask(*m_task); }
    } outer;
    outer.m_pool = &pool;
    outer.m_task = &inner;
    pool.PostTask(outer);
    EXPECT_TRUE(inner.m_done.WaitFor(5s));
    pool.Stop();
}

TEST_F(ThreadPoolTest, EveryPostedTaskGetsAWorkerAtOnce)
{
    // Eight tasks that each wait until all eight run: a task left queued behind a busy worker
    // would hold up all of them. An idle worker, woken for the first post but not yet running
    // it, must not count as free for the next ones.
    constexpr int TASKS = 8;
    struct Rendezvous : ITask
    {
        std::mutex* m_mutex;
        std::condition_variable* m_condition;
        int* m_running;
        bool* m_giveUp;
        Event m_done;
        void Run() override
        {
            {
                std::unique_lock<std::mutex> lock(*m_mutex);
                ++*m_running;
                m_condition->notify_all();
                m_condition->wait(lock, [this] { return TASKS <= *m_running || *m_giveUp; });
            }
            m_done.Set();
        }
    };
    std::mutex mutex;
    std::condition_variable condition;
    int running = 0;
    bool giveUp = false;

    ThreadPool pool;
    pool.Start();
    Journal journal;
    RecordingTask warmUp(journal, 'w');
    pool.PostTask(warmUp);
    ASSERT_TRUE(warmUp.m_done.WaitFor(5s));
    std::this_thread::sleep_for(POOL_SETTLE);  // lets the worker become idle

    std::vector<std::unique_ptr<Rendezvous>> tasks;
    for (int i = 0; i < TASKS; ++i)
    {
        tasks.emplace_back(new Rendezvous());
        tasks.back()->m_mutex = &mutex;
        tasks.back()->m_condition = &condition;
        tasks.back()->m_running = &running;
        tasks.back()->m_giveUp = &giveUp;
    }
    for (auto& task : tasks)
        pool.PostTask(*task);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(condition.wait_for(lock, 10s, [&] { return TASKS <= running; }))
            << running << " of " << TASKS << " tasks started";
        giveUp = true;
        condition.notify_all();
    }
    for (auto& task : tasks)
        EXPECT_TRUE(task->m_done.WaitFor(10s));
    pool.Stop();
}

TEST_F(ThreadPoolTest, EventHandlerComesFromTheRegisteredPool)
{
    ThreadPool* pool = new ThreadPool();
    pool->SetThreadEventHandler(GatedHandler);
    SingletonWrapperT<ThreadPool>::SetInstance(pool);
    {
        AutoThreadEventHandler events;
        EXPECT_EQ(1, g_handler->m_begins);
        EXPECT_EQ(0, g_handler->m_ends);
    }
    EXPECT_EQ(1, g_handler->m_ends);
    SingletonWrapperT<ThreadPool>::DestroyInstance();
}

TEST(ThreadPoolDeathTest, BrokenUseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadPool pool;
            pool.Start();
            ThrowingTask task;
            pool.PostTask(task);
            std::this_thread::sleep_for(10s);
        },
        "Unexpected exception occurred: .*task failure");
    EXPECT_DEATH(
        {
            ThreadPool pool;
            pool.Stop();
        },
        "Assertion Failed: m_startCount");
    // Worker start-up reads the handler of the registered pool, which must exist.
    EXPECT_DEATH({ AutoThreadEventHandler events; }, "Assertion Failed: s_instance");
}

namespace {

struct ThreadIds
{
    Event m_done;
    int m_first = 0;
    int m_second = 0;
};

// Outlives the detached thread, which may still be leaving Set() when the test ends.
ThreadIds g_ids;

} // namespace

TEST(ThreadTest, DetachedThreadRunsTheFunctionWithItsArgument)
{
    Thread::StartDetachedThread(
        [](void* in_argument) {
            ThreadIds* ids = static_cast<ThreadIds*>(in_argument);
            ids->m_first = Thread::GetThreadId();
            ids->m_second = Thread::GetThreadId();
            ids->m_done.Set();
        },
        &g_ids);
    ASSERT_TRUE(g_ids.m_done.WaitFor(5s));
    EXPECT_EQ(g_ids.m_first, g_ids.m_second);
    EXPECT_NE(Thread::GetThreadId(), g_ids.m_first);
    EXPECT_GT(g_ids.m_first, 0);
}
