// A handle kind for the dispatcher's tests: a task container with its own registry, a
// recording diagnostics area and scripted test tasks, so that no driver object is needed.
#ifndef QUARN_TESTS_ODBC_TASKTESTHANDLE_H
#define QUARN_TESTS_ODBC_TASKTESTHANDLE_H

#include "FakeMessageSource.h"

#include "CInterface/AsyncConfig.h"
#include "Driver/LogLevelReader.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Task/EventHandlerHelper.h"
#include "Task/ODBCTask.h"
#include "Task/ODBCTaskContainer.h"
#include "Task/TaskHandleTraits.h"

#include <sqlext.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TaskTest {

// One diagnostic record as the application reads it.
struct Record {
    std::string m_state;
    std::string m_text;

    bool operator==(const Record& in_other) const
    {
        return (m_state == in_other.m_state) && (m_text == in_other.m_text);
    }
};

inline std::ostream& operator<<(std::ostream& io_stream, const Record& in_record)
{
    return io_stream << in_record.m_state << " " << in_record.m_text;
}

// Texts of the keys the dispatcher posts.
class TaskMessageSource : public Quarn::ODBCTest::FakeMessageSource {
public:
    TaskMessageSource()
    {
        SetEntry(L"MemAllocErr", L"Memory allocation error.", 1602);
        SetEntry(L"InvalidStrOrBuffLen", L"Invalid string or buffer length.", 1603);
        SetEntry(L"CannotPostTaskToInactiveThreadPool", L"The thread pool is not running.", 3000);
        SetEntry(L"FuncSeqErr", L"Function sequence error.", 1206);
    }
};

class TestHandle : public Quarn::ODBC::ODBCTaskContainer {
public:
    TestHandle() : m_diagManager(m_messageSource, EMPTY, EMPTY)
    {
        LendLockToSynchronousCalls(m_handleLock);
    }

    void OnTaskStarted() override
    {
        if (m_refuseTasks)
            throw std::overflow_error("Too many async statements.");
        ++m_tasksStarted;
    }

    void OnTaskFinished() override { ++m_tasksFinished; }

    // As a statement undoes a cancel that a holder of the task lock marked for the running call.
    // m_onCallFinished, when set, runs once first: a test's way in between the hook and the
    // call's count-out.
    void OnSynchronousCallFinished() override
    {
        m_markedForRunningCall = false;
        if (std::function<void()> once = std::exchange(m_onCallFinished, nullptr))
            once();
    }

    // Marks the running call as a holder of the task lock does; false when no call runs.
    bool MarkRunningCall()
    {
        if (!FlagRunningCall())
            return false;
        m_markedForRunningCall = true;
        return true;
    }

    Quarn::ODBC::DiagManager& GetDiagManager() { return m_diagManager; }

    // Every message look-up of the handle's area fails while set.
    void FailMessageLoads(bool in_fail) { m_messageSource.m_fail = in_fail; }

    // The records, read back as the application reads them.
    std::vector<Record> Records()
    {
        SQLINTEGER count = 0;
        m_diagManager.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        std::vector<Record> records;
        for (SQLSMALLINT number = 1; number <= count; ++number)
        {
            SQLWCHAR state[6] = {};
            SQLWCHAR text[256] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            m_diagManager.SQLGetDiagRecW(number, state, &native, text, 256, &length);
            Record record;
            for (SQLWCHAR c : state)
                if (c)
                    record.m_state += static_cast<char>(c);
            for (SQLSMALLINT i = 0; (i < 256) && text[i]; ++i)
                record.m_text += static_cast<char>(text[i]);
            records.push_back(record);
        }
        return records;
    }

    // The handle's own lock, as a statement's, lent to the calls of borrowing tasks.
    Quarn::Support::CriticalSection m_handleLock;

    bool m_refuseTasks = false;
    std::atomic<int> m_tasksStarted{0};
    std::atomic<int> m_tasksFinished{0};
    std::atomic<bool> m_markedForRunningCall{false};
    std::function<void()> m_onCallFinished;

private:
    static inline const Quarn::Support::quarn_wstring EMPTY{L""};

    TaskMessageSource m_messageSource;
    Quarn::ODBC::DiagManager m_diagManager;
};

// The handles the traits map, and the events the callback saw.
struct Registry {
    std::mutex m_lock;
    std::map<void*, TestHandle*> m_handles;
    std::vector<std::pair<int, std::uintptr_t>> m_events;
};

inline Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

inline void RecordEvent(Quarn::Support::ThreadEventID in_event, void* in_data)
{
    std::lock_guard<std::mutex> lock(GetRegistry().m_lock);
    GetRegistry().m_events.emplace_back(static_cast<int>(in_event),
                                        reinterpret_cast<std::uintptr_t>(in_data));
}

// Counts task objects alive, so that a leaked or doubly destroyed task shows.
inline std::atomic<int>& LiveTasks()
{
    static std::atomic<int> count{0};
    return count;
}

// A task of function ID whose operation is the record's function; the row decides whether the
// dispatcher may post it, and BORROWS whether a synchronous call borrows the handle's lock.
template <SQLUSMALLINT ID, Quarn::ODBC::AsyncConfig::Row ROW, bool BORROWS = false>
class TestTask : public Quarn::ODBC::ODBCTask<TestHandle, TestTask<ID, ROW, BORROWS>> {
public:
    static constexpr bool BORROWS_HANDLE_LOCK = BORROWS;
    using HandleType = TestHandle;
    struct TaskParameters {
        std::function<SQLRETURN()>* m_operation;
    };
    static constexpr SQLUSMALLINT FUNCTION_ID = ID;
    static constexpr const char* TASK_NAME = "TestTask";
    static constexpr Quarn::ODBC::AsyncConfig::Row ASYNC_CONFIG_ROW = ROW;

    TestTask(TestHandle* in_handle, const TaskParameters& in_parameters)
        : Quarn::ODBC::ODBCTask<TestHandle, TestTask<ID, ROW, BORROWS>>(in_handle),
          m_parameters(in_parameters)
    {
        ++LiveTasks();
    }

    ~TestTask() override { --LiveTasks(); }

    static SQLRETURN DoSynchronously(TestHandle&, const TaskParameters& in_parameters)
    {
        return (*in_parameters.m_operation)();
    }

    TaskParameters m_parameters;
};

// Two functions that may run on the pool and one that never does.
using ExecTask = TestTask<SQL_API_SQLEXECDIRECT, Quarn::ODBC::AsyncConfig::ROW_SQLEXECDIRECT>;
using FetchTask = TestTask<SQL_API_SQLFETCH, Quarn::ODBC::AsyncConfig::ROW_SQLFETCH>;
using PrepareTask = TestTask<SQL_API_SQLPREPARE, Quarn::ODBC::AsyncConfig::ROW_SQLPREPARE>;
// As SQLGetData's: never on the pool, and its synchronous calls borrow the handle's lock.
using GetDataTask =
    TestTask<SQL_API_SQLGETDATA, Quarn::ODBC::AsyncConfig::ROW_SQLGETDATA, true>;

// As SQLGetData's, with a short road: its script returns whether it completes the call, and
// the operation runs on the whole road.
class ShortRoadTask : public Quarn::ODBC::ODBCTask<TestHandle, ShortRoadTask> {
public:
    static constexpr bool BORROWS_HANDLE_LOCK = true;
    using HandleType = TestHandle;
    struct TaskParameters {
        std::function<SQLRETURN()>* m_operation;
        std::function<bool(SQLRETURN&)>* m_shortRoad;
    };
    static constexpr SQLUSMALLINT FUNCTION_ID = SQL_API_SQLGETDATA;
    static constexpr const char* TASK_NAME = "ShortRoadTask";
    static constexpr Quarn::ODBC::AsyncConfig::Row ASYNC_CONFIG_ROW =
        Quarn::ODBC::AsyncConfig::ROW_SQLGETDATA;

    ShortRoadTask(TestHandle* in_handle, const TaskParameters& in_parameters)
        : Quarn::ODBC::ODBCTask<TestHandle, ShortRoadTask>(in_handle),
          m_parameters(in_parameters)
    {
        ++LiveTasks();
    }

    ~ShortRoadTask() override { --LiveTasks(); }

    static SQLRETURN DoSynchronously(TestHandle&, const TaskParameters& in_parameters)
    {
        return (*in_parameters.m_operation)();
    }

    static bool TryShortRoad(TestHandle&, const TaskParameters& in_parameters,
                             SQLRETURN& out_result)
    {
        return (*in_parameters.m_shortRoad)(out_result);
    }

    TaskParameters m_parameters;
};

}

namespace Quarn {
namespace ODBC {

template <>
struct TaskHandleTraits<TaskTest::TestHandle> {
    static constexpr const char* INVALID_HANDLE_MESSAGE = "Invalid test handle.";

    static TaskTest::TestHandle* MapHandle(void* in_handle)
    {
        TaskTest::Registry& registry = TaskTest::GetRegistry();
        std::lock_guard<std::mutex> lock(registry.m_lock);
        auto found = registry.m_handles.find(in_handle);
        return (registry.m_handles.end() == found) ? nullptr : found->second;
    }

    static TaskTest::TestHandle* MapHandleIf(
        void* in_handle, const std::function<bool(TaskTest::TestHandle&)>& in_accept)
    {
        TaskTest::Registry& registry = TaskTest::GetRegistry();
        std::lock_guard<std::mutex> lock(registry.m_lock);
        auto found = registry.m_handles.find(in_handle);
        if ((registry.m_handles.end() == found) || !in_accept(*found->second))
            return nullptr;
        return found->second;
    }

    static Support::ILogger* GetLog() { return nullptr; }
    static const LogLevelReader& GetLogLevelReader()
    {
        static const LogLevelReader s_none;
        return s_none;
    }

    static Support::ThreadEventHandler GetEventHandler() { return TaskTest::RecordEvent; }

    static void StartFunction(EventHandlerHelper& io_helper, TaskTest::TestHandle& in_handle)
    {
        io_helper.StartStatementFunction(reinterpret_cast<DSI::IStatement*>(&in_handle));
    }

    static void ClearDiagnostics(TaskTest::TestHandle& io_handle)
    {
        io_handle.GetDiagManager().Clear();
    }

    static void PostError(TaskTest::TestHandle& io_handle, Support::ErrorException& in_exception)
    {
        io_handle.GetDiagManager().PostError(in_exception);
    }

    static void PostShortage(TaskTest::TestHandle& io_handle) noexcept
    {
        io_handle.GetDiagManager().PostShortage();
    }
};

}
}

#endif
