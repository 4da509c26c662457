// The executor between threads against the in-process test server: a cancel from a second
// thread at any point of an execution ends it without a hang, and two statements of one
// connection used in turn on one thread never wait for each other. A watchdog fails a hang
// instead of letting the test wait for ever.
#include "RazivStatementFixture.h"

#include "DSI/DSIResultTypes.h"
#include "DSI/IQueryExecutor.h"
#include "DSI/IResult.h"
#include "DSI/IResults.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace Quarn::DSI;
using Quarn::Support::AutoPtr;
using Quarn::Support::ErrorException;
using Quarn::DSI::OperationCanceledException;
using Quarn::Support::quarn_wstring;

namespace {

const char COUNT_TO_250[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 250) "
    "SELECT x FROM c";

// Runs in_body; aborts the process with in_what when it has not ended within the limit.
void WithWatchdog(const char* in_what, const std::function<void()>& in_body)
{
    std::mutex lock;
    std::condition_variable ended;
    bool isDone = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!ended.wait_for(guard, std::chrono::seconds(60), [&] { return isDone; }))
        {
            std::fprintf(stderr, "hang: %s\n", in_what);
            std::abort();
        }
    });
    auto stop = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            isDone = true;
        }
        ended.notify_one();
        watchdog.join();
    };
    try
    {
        in_body();
    }
    catch (...)
    {
        stop();
        throw;
    }
    stop();
}

std::string Describe(const ErrorException& in_error)
{
    return in_error.GetMessageKeyOrText().GetAsUTF8() + ": " +
           (in_error.HasMessageParams() ? in_error.GetMessageParams()[0].GetAsUTF8()
                                        : std::string());
}

class ExecutorThreads : public QuarnTest::RazivStatementFixture {
protected:
    struct Statement
    {
        AutoPtr<IStatement> m_statement;
        AutoPtr<IDataEngine> m_engine;
        AutoPtr<IQueryExecutor> m_executor;
    };

    Statement Direct(const char* in_sql)
    {
        Statement statement;
        statement.m_statement = m_connection->CreateStatement();
        statement.m_engine = statement.m_statement->CreateDataEngine();
        statement.m_engine->SetDirectExecute();
        statement.m_executor = statement.m_engine->Prepare(quarn_wstring(in_sql));
        return statement;
    }

    // Executes and reads every row; the count, or 0 after a failure, which is reported.
    static std::size_t RunAll(Statement& io_statement)
    {
        std::size_t rows = 0;
        try
        {
            io_statement.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
            while (Current(io_statement)->Move(DSI_DIR_NEXT, 0))
                ++rows;
        }
        catch (const ErrorException& error)
        {
            ADD_FAILURE() << Describe(error);
        }
        return rows;
    }

    static IResult* Current(Statement& in_statement)
    {
        return in_statement.m_executor->GetResults()->GetCurrentResult();
    }
};

TEST_F(ExecutorThreads, CancelAtAnyPointEndsTheExecutionWithoutAHang)
{
    Connect({{"AdvancedProperties", "NumberOfPrefetchBuffers=1"}});
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pause(0, 3000);
    int canceledRounds = 0;
    WithWatchdog("cancel during execution", [&] {
        for (int round = 0; round < 30; ++round)
        {
            Statement statement = Direct(COUNT_TO_250);
            const int micros = pause(random);
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(micros));
                statement.m_executor->CancelExecute();
            });
            std::size_t rows = 0;
            bool isCanceled = false;
            try
            {
                statement.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
                while (Current(statement)->Move(DSI_DIR_NEXT, 0))
                    ++rows;
            }
            catch (const OperationCanceledException& error)
            {
                EXPECT_EQ("DRQueryCancel", error.GetMessageKeyOrText().GetAsUTF8());
                isCanceled = true;
            }
            catch (const ErrorException& error)
            {
                ADD_FAILURE() << Describe(error);
            }
            canceller.join();
            canceledRounds += isCanceled ? 1 : 0;
            // A cancel that came after the last row leaves a complete result.
            if (!isCanceled)
            {
                EXPECT_EQ(250u, rows) << "round " << round;
            }

            // Cancelled stays cancelled until cleared; then the statement runs again whole.
            statement.m_executor->ClearCancel();
            EXPECT_EQ(250u, RunAll(statement)) << "round " << round;
        }
    });
    EXPECT_LT(0, canceledRounds);
}

TEST_F(ExecutorThreads, CancelBeforeExecuteSubmitsNothing)
{
    Connect();
    Statement statement = Direct("select id from departments");
    statement.m_executor->CancelExecute();
    EXPECT_THROW(statement.m_executor->Execute(nullptr, nullptr, nullptr, nullptr),
                 OperationCanceledException);
    EXPECT_TRUE(m_server.queries().empty());
}

TEST_F(ExecutorThreads, TwoStatementsUsedInTurnOnOneThreadNeverWait)
{
    Connect({{"AdvancedProperties", "NumberOfPrefetchBuffers=1"}});
    WithWatchdog("two statements in turn", [&] {
        Statement first = Direct(COUNT_TO_250);
        Statement second = Direct(COUNT_TO_250);
        first.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
        // The first statement's unread batches hold its slot while the second one runs.
        second.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
        std::size_t firstRows = 0;
        std::size_t secondRows = 0;
        bool firstMoved = true;
        bool secondMoved = true;
        while (firstMoved || secondMoved)
        {
            if (firstMoved && (firstMoved = Current(first)->Move(DSI_DIR_NEXT, 0)))
                ++firstRows;
            if (secondMoved && (secondMoved = Current(second)->Move(DSI_DIR_NEXT, 0)))
                ++secondRows;
        }
        EXPECT_EQ(250u, firstRows);
        EXPECT_EQ(250u, secondRows);

        // A third statement prepared while the first one still receives.
        first.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
        Statement third = Direct("select id from departments");
        third.m_executor->Execute(nullptr, nullptr, nullptr, nullptr);
        std::size_t thirdRows = 0;
        while (Current(third)->Move(DSI_DIR_NEXT, 0))
            ++thirdRows;
        EXPECT_EQ(3u, thirdRows);
    });
}

}
