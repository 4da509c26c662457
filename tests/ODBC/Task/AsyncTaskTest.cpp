// Asynchronous execution and fetching through the dispatcher with handles from the driver
// object: polls to the end, the functions that never run on the pool, other functions while a
// call is pending, and SQLCancel from another moment. Every wait is bounded.
#include "TaskHandleFixture.h"

#include "CInterface/DescriptionTasks.h"
#include "CInterface/ExecutionTasks.h"
#include "CInterface/ResultSetTasks.h"

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace TaskHandleTest;
using Quarn::ODBCTest::g_knobs;
using Quarn::ODBCTest::TestColumn;
using Quarn::ODBCTest::TestQuery;
using Quarn::ODBCTest::TestResult;

namespace {

class AsyncTaskTest : public TaskHandleFixture {
protected:
    void SetUp() override
    {
        TaskHandleFixture::SetUp();
        TestQuery rows;
        rows.m_results = {TestResult::Rows({TestColumn{"n", SQL_INTEGER}}, {{1}, {2}, {3}})};
        g_knobs.m_queries["SELECT n"] = rows;
        TestQuery blocked;
        blocked.m_blockExecute = true;
        g_knobs.m_queries["BLOCK"] = blocked;
        SetAsync(true);
    }

    void TearDown() override
    {
        // A task left blocked would hold the statement's teardown.
        Quarn::ODBCTest::ReleaseBlockedExecute();
        TaskHandleFixture::TearDown();
    }

    SQLRETURN ExecDirectW(std::vector<SQLWCHAR>& io_text)
    {
        SQLExecDirectTask<true>::TaskParameters parameters{io_text.data(), SQL_NTS};
        return DoTask<SQLExecDirectTask<true>>("SQLExecDirectW", m_handle, parameters);
    }

    // Polls T with in_parameters until it stops executing; its result.
    template <typename T>
    SQLRETURN Poll(typename T::TaskParameters in_parameters = {})
    {
        SQLRETURN result = SQL_STILL_EXECUTING;
        EXPECT_TRUE(QuarnTest::eventually([&] {
            result = DoTask<T>("SQLTest", m_handle, in_parameters);
            return SQL_STILL_EXECUTING != result;
        })) << "still executing";
        return result;
    }

    std::vector<std::string> PreparedTexts()
    {
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        return g_statementRecord.m_preparedTexts;
    }
};

}

TEST_F(AsyncTaskTest, ExecuteAndFetchPolledToTheEnd)
{
    std::vector<SQLWCHAR> text = Wide("SELECT n");
    ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
    // The task runs its own copy: the application's buffer is free at once.
    std::fill(text.begin(), text.end() - 1, SQLWCHAR('Z'));
    EXPECT_EQ(SQL_SUCCESS, Poll<SQLExecDirectTask<true>>());
    EXPECT_EQ(std::vector<std::string>{"SELECT n"}, PreparedTexts());

    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, &value, 0, &indicator));
    std::vector<SQLINTEGER> values;
    for (;;)
    {
        SQLFetchTask::TaskParameters none{};
        ASSERT_EQ(SQL_STILL_EXECUTING, DoTask<SQLFetchTask>("SQLFetch", m_handle, none));
        const SQLRETURN result = Poll<SQLFetchTask>();
        if (SQL_NO_DATA == result)
            break;
        ASSERT_EQ(SQL_SUCCESS, result);
        values.push_back(value);
    }
    EXPECT_EQ((std::vector<SQLINTEGER>{1, 2, 3}), values);
}

// With asynchronous execution on, an answer at hand needs no poll: the calls the statement
// refuses, and every fetch of a result that holds its rows and its end. Counted: no answer is
// SQL_STILL_EXECUTING but the execution's, which goes to the server.
TEST_F(AsyncTaskTest, AnswersAtHandAreGivenAtOnce)
{
    TestQuery held;
    held.m_results = {TestResult::Rows({TestColumn{"n", SQL_INTEGER}}, {{1}, {2}, {3}})};
    held.m_results[0].m_isHeld = true;
    g_knobs.m_queries["SELECT held"] = held;

    SQLExecuteTask::TaskParameters execute{};
    SQLFetchTask::TaskParameters fetch{};
    SQLExecDirectTask<true>::TaskParameters noText{nullptr, SQL_NTS};
    const struct {
        const char* m_what;
        std::function<SQLRETURN()> m_call;
        const char* m_state;
    } refusals[] = {
        {"execute of nothing prepared",
         [&] { return DoTask<SQLExecuteTask>("SQLExecute", m_handle, execute); }, "HY010"},
        {"fetch without a cursor", [&] { return DoTask<SQLFetchTask>("SQLFetch", m_handle, fetch); },
         "HY010"},
        {"execution of no text",
         [&] { return DoTask<SQLExecDirectTask<true>>("SQLExecDirectW", m_handle, noText); },
         "HY009"},
    };
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE(refusal.m_what);
        EXPECT_EQ(SQL_ERROR, refusal.m_call());
        EXPECT_EQ(std::vector<std::string>{refusal.m_state}, StatementStates());
    }

    std::vector<SQLWCHAR> text = Wide("SELECT held");
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, m_statement->SQLBindCol(1, SQL_C_SLONG, &value, 0, &indicator));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
        ASSERT_EQ(SQL_SUCCESS, Poll<SQLExecDirectTask<true>>());
        std::vector<SQLINTEGER> values;
        SQLRETURN result = SQL_SUCCESS;
        while (SQL_SUCCESS == (result = DoTask<SQLFetchTask>("SQLFetch", m_handle, fetch)))
            values.push_back(value);
        EXPECT_EQ(SQL_NO_DATA, result);
        EXPECT_EQ((std::vector<SQLINTEGER>{1, 2, 3}), values);
        // Past the end, the end is known whatever the result says.
        SQLFetchScrollTask::TaskParameters next{SQL_FETCH_NEXT, 0};
        EXPECT_EQ(SQL_NO_DATA, DoTask<SQLFetchScrollTask>("SQLFetchScroll", m_handle, next));
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLCloseCursor());
    }
}

TEST_F(AsyncTaskTest, OnlyExecutionsFetchesAndCatalogsRunOnThePool)
{
    // These finish on the calling thread even with asynchronous execution on.
    std::vector<SQLCHAR> text = Narrow("SELECT n");
    SQLPrepareTask<false>::TaskParameters prepare{text.data(), SQL_NTS};
    EXPECT_EQ(SQL_SUCCESS, DoTask<SQLPrepareTask<false>>("SQLPrepare", m_handle, prepare));
    SQLSMALLINT count = 0;
    SQLNumResultColsTask::TaskParameters numResultCols{&count};
    EXPECT_EQ(SQL_SUCCESS,
              DoTask<SQLNumResultColsTask>("SQLNumResultCols", m_handle, numResultCols));
    EXPECT_EQ(1, count);
    SQLCHAR name[8] = {};
    SQLSMALLINT nameLength = 0;
    SQLDescribeColTask<false>::TaskParameters describe{1, name, 8, &nameLength, nullptr,
                                                        nullptr, nullptr, nullptr};
    EXPECT_EQ(SQL_SUCCESS, DoTask<SQLDescribeColTask<false>>("SQLDescribeCol", m_handle, describe));
    EXPECT_STREQ("n", reinterpret_cast<char*>(name));
    // SQLExecute does.
    SQLExecuteTask::TaskParameters none{};
    EXPECT_EQ(SQL_STILL_EXECUTING, DoTask<SQLExecuteTask>("SQLExecute", m_handle, none));
    EXPECT_EQ(SQL_SUCCESS, Poll<SQLExecuteTask>());
}

TEST_F(AsyncTaskTest, OtherFunctionsRefusedWhilePending)
{
    std::vector<SQLWCHAR> text = Wide("BLOCK");
    ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
    ASSERT_TRUE(Quarn::ODBCTest::WaitUntilExecuteBlocked());
    // A poll through the narrow form, whose arguments are not read.
    SQLExecDirectTask<false>::TaskParameters narrowPoll{nullptr, -77};
    EXPECT_EQ(SQL_STILL_EXECUTING,
              DoTask<SQLExecDirectTask<false>>("SQLExecDirect", m_handle, narrowPoll));

    SQLFetchTask::TaskParameters fetch{};
    EXPECT_EQ(SQL_ERROR, DoTask<SQLFetchTask>("SQLFetch", m_handle, fetch));
    std::vector<SQLCHAR> other = Narrow("SELECT n");
    SQLPrepareTask<false>::TaskParameters prepare{other.data(), SQL_NTS};
    EXPECT_EQ(SQL_ERROR, DoTask<SQLPrepareTask<false>>("SQLPrepare", m_handle, prepare));
    SQLExecuteTask::TaskParameters execute{};
    EXPECT_EQ(SQL_ERROR, DoTask<SQLExecuteTask>("SQLExecute", m_handle, execute));
    EXPECT_EQ(std::vector<std::string>{"HY010"}, StatementStates());

    // A row count of 0 is SQL_NO_DATA, handed back unchanged.
    Quarn::ODBCTest::ReleaseBlockedExecute();
    EXPECT_EQ(SQL_NO_DATA, Poll<SQLExecDirectTask<true>>());
    // Collected once: the statement is free again.
    EXPECT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
    EXPECT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
    EXPECT_EQ(SQL_NO_DATA, Poll<SQLExecDirectTask<true>>());
}

TEST_F(AsyncTaskTest, CancelEndsABlockedExecution)
{
    std::vector<SQLWCHAR> text = Wide("BLOCK");
    ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
    ASSERT_TRUE(Quarn::ODBCTest::WaitUntilExecuteBlocked());
    EXPECT_TRUE(SQL_SUCCEEDED(m_statement->SQLCancel()));
    EXPECT_EQ(SQL_ERROR, Poll<SQLExecDirectTask<true>>());
    EXPECT_EQ(std::vector<std::string>{"HY008"}, StatementStates());
}

TEST_F(AsyncTaskTest, CancelAtRandomMoments)
{
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(0, 1500);
    std::vector<SQLWCHAR> text = Wide("SELECT n");
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(SQL_SUCCESS, m_statement->SQLFreeStmt(SQL_CLOSE));
        ASSERT_EQ(SQL_STILL_EXECUTING, ExecDirectW(text));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        EXPECT_TRUE(SQL_SUCCEEDED(m_statement->SQLCancel()));
        // The next poll that ends gives the finished result or the cancellation.
        const SQLRETURN result = Poll<SQLExecDirectTask<true>>();
        if (SQL_ERROR == result)
            EXPECT_EQ(std::vector<std::string>{"HY008"}, StatementStates());
        else
            EXPECT_EQ(SQL_SUCCESS, result);
    }
}
