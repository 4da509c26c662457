#include "CInterface/DoTask.h"
#include "Support/DMCharacteristics.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"
#include "Support/ThreadPool.h"

#include "Eventually.h"
#include "TaskTestHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <new>
#include <thread>

using namespace TaskTest;
using Quarn::ODBC::DoTask;
using Quarn::Support::DiagState;
using Quarn::Support::ErrorException;
using Quarn::Support::SingletonWrapperT;
using Quarn::Support::ThreadPool;
using namespace std::chrono_literals;

namespace {

// A gate that scripted operations wait at until the test opens it.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }

    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_condition.notify_all();
        m_condition.wait(lock, [this] { return m_open; });
    }

    bool WaitForArrival()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, 5s, [this] { return 0 < m_waiting; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    int m_waiting = 0;
};

class DoTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Quarn::Support::quarn_wstring::s_driverManagerEncoding = Quarn::Support::ENC_UTF16_LE;
        Quarn::Support::Platform::InitializePlatform(false);
        SingletonWrapperT<ThreadPool>::SetInstance(new ThreadPool());
        SingletonWrapperT<ThreadPool>::GetInstance()->Start();
        std::lock_guard<std::mutex> lock(GetRegistry().m_lock);
        GetRegistry().m_handles[m_handleValue] = &m_handle;
        GetRegistry().m_events.clear();
    }

    void TearDown() override
    {
        m_handle.DropTaskWhenFinished();
        {
            std::lock_guard<std::mutex> lock(GetRegistry().m_lock);
            GetRegistry().m_handles.clear();
        }
        ThreadPool* pool = SingletonWrapperT<ThreadPool>::GetInstance();
        pool->Stop();
        SingletonWrapperT<ThreadPool>::DestroyInstance();
        EXPECT_EQ(0, LiveTasks());
        SingletonWrapperT<Quarn::Support::DMCharacteristics>::DestroyInstance();
        Quarn::Support::Platform::UninitializePlatform();
    }

public:
    // Public: a test's table of steps takes its address, and a test (a class derived from the
    // fixture) may take a protected member's address only through its own class.
    template <typename T>
    SQLRETURN Call(std::function<SQLRETURN()>& in_operation, void* in_handle = nullptr)
    {
        typename T::TaskParameters parameters{&in_operation};
        return DoTask<T>("SQLTest", in_handle ? in_handle : m_handleValue, parameters);
    }

protected:

    // Calls until the pending task of T has been collected; its result.
    template <typename T>
    SQLRETURN Collect(std::function<SQLRETURN()>& in_operation)
    {
        SQLRETURN result = SQL_STILL_EXECUTING;
        EXPECT_TRUE(QuarnTest::eventually([&] {
            result = Call<T>(in_operation);
            return SQL_STILL_EXECUTING != result;
        }));
        return result;
    }

    void SetAsync(bool in_enabled)
    {
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(m_handle);
        m_handle.SetAsyncEnabled(in_enabled);
    }

    void* m_handleValue = reinterpret_cast<void*>(7);
    TestHandle m_handle;
};

// A record of an earlier call, which a new call's failure or posting replaces.
void PostEarlierRecord(TestHandle& io_handle)
{
    io_handle.GetDiagManager().PostError(Quarn::Support::DIAG_GENERAL_ERROR,
                                         Quarn::Support::ODBC_ERROR, L"Plain", -1, -1);
}

}

TEST_F(DoTaskTest, ResultsOfOneHandleThroughACycleOfCalls)
{
    Gate gate;
    int runs = 0;
    std::function<SQLRETURN()> blocking = [&] {
        ++runs;
        gate.Pass();
        return SQLRETURN(SQL_SUCCESS_WITH_INFO);
    };
    std::function<SQLRETURN()> noData = [] { return SQLRETURN(SQL_NO_DATA); };
    std::function<SQLRETURN()> unexpected = [] {
        ADD_FAILURE() << "an operation ran while a task of another function was pending";
        return SQLRETURN(SQL_SUCCESS);
    };
    PostEarlierRecord(m_handle);

    // Unknown handles: nothing runs, no diagnostics change.
    EXPECT_EQ(SQL_INVALID_HANDLE, Call<ExecTask>(unexpected, reinterpret_cast<void*>(8)));
    typename ExecTask::TaskParameters none{&unexpected};
    EXPECT_EQ(SQL_INVALID_HANDLE, DoTask<ExecTask>("SQLTest", nullptr, none));
    EXPECT_EQ(1u, m_handle.Records().size());

    // Synchronous calls hand back the operation's result unchanged.
    EXPECT_EQ(SQL_NO_DATA, Call<ExecTask>(noData));
    EXPECT_EQ(1u, m_handle.Records().size());

    // With asynchronous execution on, a call that may run on the pool is posted: the handle's
    // records are cleared, and every call of the same function polls until the result is
    // handed back once.
    SetAsync(true);
    EXPECT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(blocking));
    EXPECT_TRUE(m_handle.Records().empty());
    ASSERT_TRUE(gate.WaitForArrival());
    PostEarlierRecord(m_handle);
    // The first refusal adds one HY010 record to those the task may have posted, and later
    // ones add none; a poll withdraws it (the refused calls have returned), and leaves the
    // task's own.
    const std::vector<Record> earlier = m_handle.Records();
    std::vector<Record> refused = earlier;
    refused.push_back({"HY010", "Function sequence error."});
    const struct {
        const char* m_what;
        SQLRETURN (DoTaskTest::*m_call)(std::function<SQLRETURN()>&, void*);
        SQLRETURN m_expected;
        const std::vector<Record>& m_records;
    } whilePending[] = {
        {"poll", &DoTaskTest::Call<ExecTask>, SQL_STILL_EXECUTING, earlier},
        {"another function that may run on the pool", &DoTaskTest::Call<FetchTask>, SQL_ERROR,
         refused},
        {"a function that never does", &DoTaskTest::Call<PrepareTask>, SQL_ERROR, refused},
        {"poll again", &DoTaskTest::Call<ExecTask>, SQL_STILL_EXECUTING, earlier},
        {"a refusal after the poll", &DoTaskTest::Call<PrepareTask>, SQL_ERROR, refused},
    };
    for (const auto& step : whilePending)
    {
        SCOPED_TRACE(step.m_what);
        EXPECT_EQ(step.m_expected, (this->*step.m_call)(unexpected, nullptr));
        EXPECT_EQ(step.m_records, m_handle.Records());
    }
    EXPECT_EQ(1, m_handle.m_tasksStarted);
    EXPECT_EQ(0, m_handle.m_tasksFinished);

    gate.Open();
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Collect<ExecTask>(unexpected));
    EXPECT_EQ(1, runs);
    EXPECT_EQ(1, m_handle.m_tasksFinished);
    EXPECT_EQ(0, LiveTasks());

    // The next call starts a new task; a function that never runs on the pool runs at once.
    EXPECT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(blocking));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Collect<ExecTask>(unexpected));
    EXPECT_EQ(2, runs);
    EXPECT_EQ(SQL_NO_DATA, Call<PrepareTask>(noData));

    // The worker reported the start on the handle and the end with the function's number.
    std::lock_guard<std::mutex> lock(GetRegistry().m_lock);
    const std::vector<std::pair<int, std::uintptr_t>> expected{
        {4, reinterpret_cast<std::uintptr_t>(&m_handle)},
        {5, SQL_API_SQLEXECDIRECT},
        {4, reinterpret_cast<std::uintptr_t>(&m_handle)},
        {5, SQL_API_SQLEXECDIRECT}};
    EXPECT_EQ(expected, GetRegistry().m_events);
}

TEST_F(DoTaskTest, EachFailureBecomesTheHandlesOnlyRecord)
{
    struct {
        const char* m_what;
        std::function<SQLRETURN()> m_operation;
        Record m_record;
    } cases[] = {
        {"error exception",
         [] {
             throw ErrorException(Quarn::Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                                  Quarn::Support::ODBC_ERROR, L"InvalidStrOrBuffLen");
             return SQLRETURN(SQL_SUCCESS);
         },
         {"HY090", "Invalid string or buffer length."}},
        {"exhausted allocation",
         [] {
             throw std::bad_alloc();
             return SQLRETURN(SQL_SUCCESS);
         },
         {"HY001", "Memory allocation error."}},
        {"standard exception",
         [] {
             throw std::runtime_error("disk on fire");
             return SQLRETURN(SQL_SUCCESS);
         },
         {"HY000", "General error: disk on fire"}},
    };
    std::function<SQLRETURN()> fine = [] { return SQLRETURN(SQL_SUCCESS); };
    for (bool async : {false, true})
    {
        SetAsync(async);
        for (auto& test : cases)
        {
            SCOPED_TRACE(std::string(test.m_what) + (async ? ", on the pool" : ", synchronous"));
            PostEarlierRecord(m_handle);
            const SQLRETURN first = Call<ExecTask>(test.m_operation);
            if (async)
            {
                EXPECT_EQ(SQL_STILL_EXECUTING, first);
                // The record is there before the application polls.
                EXPECT_TRUE(QuarnTest::eventually([&] { return !m_handle.Records().empty(); }));
                EXPECT_EQ(SQL_ERROR, Collect<ExecTask>(fine));
            }
            else
            {
                EXPECT_EQ(SQL_ERROR, first);
            }
            EXPECT_EQ(std::vector<Record>{test.m_record}, m_handle.Records());
            // The handle is free again: the next call runs.
            SetAsync(false);
            EXPECT_EQ(SQL_SUCCESS, Call<PrepareTask>(fine));
            SetAsync(async);
        }
    }
}

TEST_F(DoTaskTest, ATaskThatCannotStartOrBePostedLeavesNothingPending)
{
    std::function<SQLRETURN()> fine = [] { return SQLRETURN(SQL_SUCCESS); };
    SetAsync(true);

    // The handle refuses one more task.
    m_handle.m_refuseTasks = true;
    EXPECT_EQ(SQL_ERROR, Call<ExecTask>(fine));
    EXPECT_EQ((std::vector<Record>{{"HY000", "General error: Too many async statements."}}),
              m_handle.Records());
    EXPECT_EQ(nullptr, m_handle.GetTask());
    EXPECT_EQ(0, LiveTasks());
    m_handle.m_refuseTasks = false;

    // The pool takes no task: the error is reported and the task uninstalled, so the next
    // call does not poll a task that never runs.
    SingletonWrapperT<ThreadPool>::GetInstance()->Stop();
    EXPECT_EQ(SQL_ERROR, Call<ExecTask>(fine));
    EXPECT_EQ((std::vector<Record>{{"HY000", "The thread pool is not running."}}),
              m_handle.Records());
    EXPECT_EQ(nullptr, m_handle.GetTask());
    EXPECT_EQ(1, m_handle.m_tasksStarted);
    EXPECT_EQ(1, m_handle.m_tasksFinished);
    SetAsync(false);
    EXPECT_EQ(SQL_SUCCESS, Call<ExecTask>(fine));
    SingletonWrapperT<ThreadPool>::GetInstance()->Start();
}

TEST_F(DoTaskTest, FreeingAHandleWaitsForItsRunningTask)
{
    Gate gate;
    std::atomic<bool> finished{false};
    std::function<SQLRETURN()> blocking = [&] {
        gate.Pass();
        finished = true;
        return SQLRETURN(SQL_SUCCESS);
    };
    SetAsync(true);
    ASSERT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(blocking));
    ASSERT_TRUE(gate.WaitForArrival());

    std::atomic<bool> dropped{false};
    std::thread freeing([&] {
        m_handle.DropTaskWhenFinished();
        dropped = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(dropped) << "the task was dropped while its operation ran";
    gate.Open();
    freeing.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(nullptr, m_handle.GetTask());
    EXPECT_EQ(1, m_handle.m_tasksFinished);
    EXPECT_EQ(0, LiveTasks());
}

TEST_F(DoTaskTest, ManyThreadsOnOneHandleNeverOverlap)
{
    // Synchronous calls of one function and posted calls of another, from eight threads: at
    // most one operation runs on the handle at any time, each posted task is collected once,
    // and no task is installed over another.
    std::atomic<int> inFlight{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    std::function<SQLRETURN()> operation = [&] {
        if (0 != inFlight++)
            ++overlaps;
        ++runs;
        std::this_thread::yield();
        --inFlight;
        return SQLRETURN(SQL_SUCCESS);
    };
    SetAsync(true);
    std::atomic<int> collected{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
            {
                if (0 == (t + i) % 3)
                {
                    SQLRETURN result;
                    while (SQL_STILL_EXECUTING == (result = Call<ExecTask>(operation)))
                        std::this_thread::yield();
                    if (SQL_SUCCESS == result)
                        ++collected;
                    else if (SQL_ERROR != result)
                        ++unexpected;
                }
                else
                {
                    const SQLRETURN result = Call<PrepareTask>(operation);
                    if ((SQL_SUCCESS != result) && (SQL_ERROR != result))
                        ++unexpected;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, overlaps);
    EXPECT_EQ(0, unexpected);
    EXPECT_EQ(nullptr, m_handle.GetTask());
    EXPECT_EQ(m_handle.m_tasksStarted, m_handle.m_tasksFinished);
    EXPECT_EQ(m_handle.m_tasksStarted, collected);
    EXPECT_LT(0, m_handle.m_tasksStarted);
    // What a refused call posted, and nothing else.
    for (const Record& record : m_handle.Records())
        EXPECT_EQ("HY010", record.m_state);
}

TEST_F(DoTaskTest, WhatAHolderMarksForARunningCallEndsWithTheCall)
{
    // Synchronous calls end without the task lock while nobody holds it. A holder that marks
    // something for the running call (as SQLCancel does) must find it undone by that call's end,
    // also when the call ends while the holder is there or just gone; and a holder never sees a
    // call marked running while none is.
    std::atomic<bool> stop{false};
    std::atomic<int> marks{0};
    std::atomic<int> strays{0};
    // The first calls wait until the holder has seen one running, so that a fast machine
    // cannot end every call between two of the holder's looks.
    std::function<SQLRETURN()> operation = [&] {
        while (0 == marks)
            std::this_thread::yield();
        return SQLRETURN(SQL_SUCCESS);
    };
    std::thread holder([&] {
        while (!stop)
        {
            Quarn::ODBC::ODBCTaskContainer::TaskLock lock(m_handle);
            if (m_handle.MarkRunningCall())
                ++marks;
            else if (m_handle.m_markedForRunningCall)
            {
                ++strays;
            }
        }
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
    {
        callers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                EXPECT_EQ(SQL_SUCCESS, Call<PrepareTask>(operation));
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    stop = true;
    holder.join();
    EXPECT_EQ(0, strays);
    EXPECT_FALSE(m_handle.m_markedForRunningCall);
    EXPECT_LT(0, marks);
    // Every call was counted out: the handle can be released.
    EXPECT_EQ(Quarn::ODBC::ODBCTaskContainer::RELEASE_BEGUN, m_handle.BeginRelease());
    m_handle.CancelRelease();
}

TEST_F(DoTaskTest, AMarkForTheRunningCallOutlivesAnyNumberOfLaterTakesOfTheTaskLock)
{
    // The interleaving the lock-free end of a call must survive: its hook has run, and before
    // the call counts itself out a holder marks it, then the task lock is taken 2^24 times more
    // (as many as would bring a 24-bit count of takes back where it was). The mark must still
    // be undone by the call's end.
    std::function<SQLRETURN()> operation = [] { return SQLRETURN(SQL_SUCCESS); };
    bool marked = false;
    m_handle.m_onCallFinished = [&] {
        std::thread holder([&] {
            {
                Quarn::ODBC::ODBCTaskContainer::TaskLock lock(m_handle);
                marked = m_handle.MarkRunningCall();
            }
            for (std::uint32_t take = 1; take < (std::uint32_t(1) << 24); ++take)
                Quarn::ODBC::ODBCTaskContainer::TaskLock lock(m_handle);
        });
        holder.join();
    };
    EXPECT_EQ(SQL_SUCCESS, Call<PrepareTask>(operation));
    EXPECT_TRUE(marked);
    EXPECT_FALSE(m_handle.m_markedForRunningCall);
    Quarn::ODBC::ODBCTaskContainer::TaskLock lock(m_handle);
    EXPECT_FALSE(m_handle.IsCallRunning());
}

TEST_F(DoTaskTest, AHandleIsReleasedOnlyWhenNoCallRunsOnIt)
{
    using Container = Quarn::ODBC::ODBCTaskContainer;
    Gate gate;
    std::function<SQLRETURN()> blocking = [&] {
        gate.Pass();
        return SQLRETURN(SQL_SUCCESS);
    };
    std::function<SQLRETURN()> fine = [] { return SQLRETURN(SQL_SUCCESS); };

    // A synchronous call inside the handle, and a task that a worker runs, keep it.
    std::thread synchronous([&] { EXPECT_EQ(SQL_SUCCESS, Call<PrepareTask>(blocking)); });
    ASSERT_TRUE(gate.WaitForArrival());
    EXPECT_EQ(Container::RELEASE_REFUSED, m_handle.BeginRelease());
    m_handle.LeaveCall();
    gate.Open();
    synchronous.join();

    Gate taskGate;
    std::function<SQLRETURN()> blockingTask = [&] {
        taskGate.Pass();
        return SQLRETURN(SQL_SUCCESS);
    };
    SetAsync(true);
    ASSERT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(blockingTask));
    ASSERT_TRUE(taskGate.WaitForArrival());
    EXPECT_EQ(Container::RELEASE_REFUSED, m_handle.BeginRelease());
    m_handle.LeaveCall();
    taskGate.Open();
    // A finished task that nobody collected runs no more: the release may drop it.
    EXPECT_TRUE(QuarnTest::eventually([&] {
        Quarn::ODBC::ODBCTaskContainer::TaskLock guard(m_handle);
        return !m_handle.IsCallRunning();
    }));
    EXPECT_EQ(Container::RELEASE_BEGUN, m_handle.BeginRelease());

    // Once the release has begun the handle is as good as freed, and only one release runs.
    EXPECT_EQ(SQL_INVALID_HANDLE, Call<ExecTask>(fine));
    EXPECT_EQ(SQL_INVALID_HANDLE, Call<PrepareTask>(fine));
    EXPECT_EQ(Container::RELEASE_UNDERWAY, m_handle.BeginRelease());

    // A release that failed gives the handle back, pending task and all.
    m_handle.CancelRelease();
    EXPECT_EQ(SQL_SUCCESS, Call<ExecTask>(fine));
    EXPECT_EQ(0, LiveTasks());
}

TEST_F(DoTaskTest, ABorrowedHandleLockExcludesItsOtherTakers)
{
    // Calls whose synchronous road borrows the handle's lock, from three threads, against two
    // threads that take the lock themselves: at most one of them is inside at any time, and
    // everything ends. A call takes the lock as a statement's frame does: a call that borrowed
    // it finds itself the holder and goes on, one that did not (another thread held the lock
    // when it came) waits for it.
    const Quarn::Support::CriticalSection& lock = m_handle.m_handleLock;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto enter = [&] {
        if (0 != inside++)
            ++overlaps;
    };
    std::function<SQLRETURN()> operation = [&] {
        Quarn::Support::CriticalSectionGuard frame(lock);
        enter();
        std::this_thread::yield();
        --inside;
        return SQLRETURN(SQL_SUCCESS);
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back([&] {
            do
            {
                Quarn::Support::CriticalSectionGuard guard(lock);
                enter();
                std::this_thread::yield();
                --inside;
            } while (!stop);
        });
    }
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
    {
        callers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                EXPECT_EQ(SQL_SUCCESS, Call<GetDataTask>(operation));
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, overlaps);

    // Nothing is left held or lent: another thread takes the lock, and the handle can go.
    std::thread([&] { Quarn::Support::CriticalSectionGuard guard(lock); }).join();
    EXPECT_EQ(Quarn::ODBC::ODBCTaskContainer::RELEASE_BEGUN, m_handle.BeginRelease());
    m_handle.CancelRelease();
}

TEST_F(DoTaskTest, ACallThatBorrowsTheHandleLockAndATakerOfItWaitForEachOther)
{
    const Quarn::Support::CriticalSection& lock = m_handle.m_handleLock;

    // A taker waits until the call that holds the lock on loan has ended.
    Gate gate;
    std::function<SQLRETURN()> blocking = [&] {
        gate.Pass();
        return SQLRETURN(SQL_SUCCESS);
    };
    std::thread call([&] { EXPECT_EQ(SQL_SUCCESS, Call<GetDataTask>(blocking)); });
    ASSERT_TRUE(gate.WaitForArrival());
    std::atomic<bool> taken{false};
    std::thread taker([&] {
        Quarn::Support::CriticalSectionGuard guard(lock);
        taken = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken) << "the lock was taken while a call held it on loan";
    gate.Open();
    call.join();
    taker.join();
    EXPECT_TRUE(taken);

    // A call that comes while a taker holds the lock does not borrow it: the call's own take
    // waits for the taker.
    std::atomic<bool> ran{false};
    std::function<SQLRETURN()> locking = [&] {
        Quarn::Support::CriticalSectionGuard nested(lock);
        ran = true;
        return SQLRETURN(SQL_SUCCESS);
    };
    std::thread later;
    {
        Quarn::Support::CriticalSectionGuard guard(lock);
        later = std::thread([&] { EXPECT_EQ(SQL_SUCCESS, Call<GetDataTask>(locking)); });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(ran) << "the call went in while another thread held the lock";
    }
    later.join();
    EXPECT_TRUE(ran);
}

TEST_F(DoTaskTest, AShortRoadIsOfferedTheCallMarkedToRunSynchronouslyAndNothingElse)
{
    int operations = 0;
    std::function<SQLRETURN()> operation = [&] {
        ++operations;
        return SQLRETURN(SQL_SUCCESS);
    };
    int offers = 0;
    bool takes = true;
    std::atomic<bool> tookLock{false};
    std::thread taker;
    std::function<bool(SQLRETURN&)> shortRoad = [&](SQLRETURN& out_result) {
        ++offers;
        // The call is marked and holds the handle's lock, as the whole road's would: another
        // taker waits until the call has ended.
        EXPECT_TRUE(m_handle.IsOperationExecutingSynchronously());
        taker = std::thread([&] {
            Quarn::Support::CriticalSectionGuard guard(m_handle.m_handleLock);
            tookLock = true;
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(tookLock);
        out_result = SQL_SUCCESS_WITH_INFO;
        return takes;
    };
    const auto call = [&](void* in_handle) {
        ShortRoadTask::TaskParameters parameters{&operation, &shortRoad};
        const SQLRETURN result = DoTask<ShortRoadTask>("SQLTest", in_handle, parameters);
        if (taker.joinable())
            taker.join();
        return result;
    };

    for (const bool taken : {true, false})
    {
        SCOPED_TRACE(taken ? "taken" : "declined");
        takes = taken;
        tookLock = false;
        const int offersBefore = offers;
        const int operationsBefore = operations;
        // Taken, the operation never runs; declined, the whole road runs it once. Nothing of
        // the call is left either way.
        EXPECT_EQ(taken ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, call(m_handleValue));
        EXPECT_EQ(offersBefore + 1, offers);
        EXPECT_EQ(operationsBefore + (taken ? 0 : 1), operations);
        EXPECT_TRUE(tookLock);
        EXPECT_FALSE(m_handle.IsCallRunning());
    }
    takes = true;

    // An unknown handle and a call while another function's task is pending are the whole
    // road's: not offered.
    EXPECT_EQ(SQL_INVALID_HANDLE, call(reinterpret_cast<void*>(8)));
    Gate gate;
    std::function<SQLRETURN()> blocking = [&] {
        gate.Pass();
        return SQLRETURN(SQL_SUCCESS);
    };
    SetAsync(true);
    ASSERT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(blocking));
    ASSERT_TRUE(gate.WaitForArrival());
    EXPECT_EQ(SQL_ERROR, call(m_handleValue));
    EXPECT_EQ((std::vector<Record>{{"HY010", "Function sequence error."}}), m_handle.Records());
    gate.Open();
    EXPECT_EQ(SQL_SUCCESS, Collect<ExecTask>(blocking));
    SetAsync(false);
    EXPECT_EQ(2, offers);
    EXPECT_EQ(1, operations);
}

TEST_F(DoTaskTest, WhatAHolderMarksForACallWhoseShortRoadDeclinesReachesItsWholeRoad)
{
    // A cancel that finds the call marked before its short road declines (a statement whose log
    // writes the call) is that call's: the whole road must find it still marked, not undone by
    // an end of the call in between.
    bool marked = false;
    std::function<bool(SQLRETURN&)> shortRoad = [&](SQLRETURN&) {
        std::thread holder([&] {
            Quarn::ODBC::ODBCTaskContainer::TaskLock lock(m_handle);
            marked = m_handle.MarkRunningCall();
        });
        holder.join();
        return false;
    };
    bool found = false;
    std::function<SQLRETURN()> operation = [&] {
        found = m_handle.m_markedForRunningCall;
        return SQLRETURN(SQL_SUCCESS_WITH_INFO);
    };
    ShortRoadTask::TaskParameters parameters{&operation, &shortRoad};
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, DoTask<ShortRoadTask>("SQLTest", m_handleValue, parameters));
    EXPECT_TRUE(marked);
    EXPECT_TRUE(found) << "the whole road ran as another call";
    // The call's own end undid it.
    EXPECT_FALSE(m_handle.m_markedForRunningCall);
    EXPECT_FALSE(m_handle.IsCallRunning());
}

// A task whose failure cannot be reported as itself (its text cannot be looked up) still
// finishes with SQL_ERROR and a record, and the handle serves the next call.
TEST_F(DoTaskTest, ATaskWhoseReportFailsStillLeavesARecord)
{
    std::function<SQLRETURN()> failing = [] {
        throw ErrorException(Quarn::Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                             Quarn::Support::ODBC_ERROR, L"InvalidStrOrBuffLen");
        return SQLRETURN(SQL_SUCCESS);
    };
    std::function<SQLRETURN()> fine = [] { return SQLRETURN(SQL_SUCCESS); };
    SetAsync(true);
    m_handle.FailMessageLoads(true);
    EXPECT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(failing));
    EXPECT_EQ(SQL_ERROR, Collect<ExecTask>(fine));
    m_handle.FailMessageLoads(false);
    const std::vector<Record> records = m_handle.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY001", records[0].m_state);
    EXPECT_EQ(SQL_STILL_EXECUTING, Call<ExecTask>(fine));
    EXPECT_EQ(SQL_SUCCESS, Collect<ExecTask>(fine));
}
