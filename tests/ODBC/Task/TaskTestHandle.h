// A handle kind for the dispatcher's tests: a task container with its own registry, a
// recording diagnostics area and scripted test tasks, so that no driver object is needed.
#ifndef QUARN_TESTS_ODBC_TASKTESTHANDLE_H
#define QUARN_TESTS_ODBC_TASKTESTHANDLE_H

#include "CInterface/EventHandlerHelper.h"
#include "Support/Exceptions/ErrorException.h"
#include "Task/AsyncConfig.h"
#include "Task/ODBCTask.h"
#include "Task/ODBCTaskContainer.h"
#include "Task/TaskHandleTraits.h"

#include <sqlext.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace TaskTest {

// One posted diagnostic, as the handle's area would hold it.
struct Record {
    Quarn::Support::DiagState m_state;
    std::int32_t m_component;
    std::string m_key;
    std::vector<std::string> m_params;
};

class TestHandle : public Quarn::ODBC::ODBCTaskContainer {
public:
    void OnTaskStarted() override
    {
        if (m_refuseTasks)
            throw std::overflow_error("Too many async statements.");
        ++m_tasksStarted;
    }

    void OnTaskFinished() override { ++m_tasksFinished; }

    std::vector<Record> Records()
    {
        std::lock_guard<std::mutex> lock(m_diagLock);
        return m_records;
    }

    void Post(const Record& in_record)
    {
        std::lock_guard<std::mutex> lock(m_diagLock);
        m_records.push_back(in_record);
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_diagLock);
        m_records.clear();
    }

    bool m_refuseTasks = false;
    std::atomic<int> m_tasksStarted{0};
    std::atomic<int> m_tasksFinished{0};

private:
    std::mutex m_diagLock;
    std::vector<Record> m_records;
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

inline std::string Narrow(const Quarn::Support::quarn_wstring& in_text)
{
    return in_text.GetAsUTF8();
}

// Counts task objects alive, so that a leaked or doubly destroyed task shows.
inline std::atomic<int>& LiveTasks()
{
    static std::atomic<int> count{0};
    return count;
}

// A task of function ID whose operation is the record's function; the row decides whether the
// dispatcher may post it.
template <SQLUSMALLINT ID, Quarn::ODBC::AsyncConfig::Row ROW>
class TestTask : public Quarn::ODBC::ODBCTask<TestHandle, TestTask<ID, ROW>> {
public:
    using HandleType = TestHandle;
    struct TaskParameters {
        std::function<SQLRETURN()>* m_operation;
    };
    static constexpr SQLUSMALLINT FUNCTION_ID = ID;
    static constexpr const char* TASK_NAME = "TestTask";
    static constexpr Quarn::ODBC::AsyncConfig::Row ASYNC_CONFIG_ROW = ROW;

    TestTask(TestHandle* in_handle, const TaskParameters& in_parameters)
        : Quarn::ODBC::ODBCTask<TestHandle, TestTask<ID, ROW>>(in_handle),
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

    static Support::ILogger* GetLog() { return nullptr; }

    static Support::ThreadEventHandler GetEventHandler() { return TaskTest::RecordEvent; }

    static void StartFunction(EventHandlerHelper& io_helper, TaskTest::TestHandle& in_handle)
    {
        io_helper.StartStatementFunction(reinterpret_cast<DSI::IStatement*>(&in_handle));
    }

    static void ClearDiagnostics(TaskTest::TestHandle& io_handle) { io_handle.Clear(); }

    static void PostError(TaskTest::TestHandle& io_handle, Support::ErrorException& in_exception)
    {
        TaskTest::Record record{in_exception.GetStateKey(), in_exception.GetComponentId(),
                                TaskTest::Narrow(in_exception.GetMessageKeyOrText()), {}};
        for (const Support::quarn_wstring& parameter : in_exception.GetMessageParams())
            record.m_params.push_back(TaskTest::Narrow(parameter));
        io_handle.Post(record);
    }
};

}
}

#endif
