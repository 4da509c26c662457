// The result set between its threads: cancels from another thread at any point of executing
// and fetching, closing, destroying and losing the connection while the listener or the fetch
// waits, two result sets of one connection used in turn on one thread, and rows or ends that
// cannot be held for want of memory. A watchdog fails a test that hangs instead of letting it
// run into the suite's time-out.
#include "Watchdog.h"
#include "ResultSetTestSupport.h"

#include "DSI/DSIStmtPropertyKey.h"
#include "DataEngine/DRBatchQueue.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DSIExceptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

using namespace ResultSetTest;
using Quarn::Orvan::DRResultSet;
using Quarn::Support::SqlData;
namespace ts = Raziv::TestServer;

namespace {

using Quarn::Test::Watchdog;

class ResultSetThreads : public ResultSetFixture {
protected:
    ResultSetThreads() { m_settings.m_numberOfPrefetchBuffers = 1; }

    // Reads every row; the number read.
    int Drain(DRResultSet& in_resultSet)
    {
        int rows = 0;
        while (Next(in_resultSet))
            ++rows;
        return rows;
    }

    // Another query on the same connection still runs to its end: the listener thread is free.
    void ExpectTheConnectionServes()
    {
        auto other = Make("SELECT n FROM numbers WHERE n <= 30");
        other->Execute();
        EXPECT_EQ(30, Drain(*other));
    }
};

TEST_F(ResultSetThreads, ACancelAtAnyPointEndsTheFetchOrLetsItFinish)
{
    Watchdog watchdog(std::chrono::seconds(120));
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(0, 4000);
    for (int round = 0; round < 25; ++round)
    {
        SetCanceled(false);
        auto resultSet = Make("SELECT n FROM numbers");
        const int wait = delay(random);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            SetCanceled(true);
            resultSet->Cancel();
        });
        int rows = 0;
        bool isCanceled = false;
        try
        {
            resultSet->Execute();
            rows = Drain(*resultSet);
        }
        catch (const Quarn::DSI::OperationCanceledException& error)
        {
            EXPECT_EQ("DRQueryCancel", Key(error));
            isCanceled = true;
        }

        canceller.join();
        EXPECT_TRUE(isCanceled || (250 == rows)) << rows;
        resultSet->CloseCursor();
    }
    SetCanceled(false);
    ExpectTheConnectionServes();
}

TEST_F(ResultSetThreads, CancellingWakesAFetchThatWaitsForABatch)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setQueryScript("slow", ts::QueryScript()
                                        .batches("SELECT n FROM numbers WHERE n <= 10")
                                        .delay(std::chrono::seconds(30))
                                        .completed());
    auto resultSet = Make("slow");
    resultSet->Execute();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Next(*resultSet));
    std::thread canceller([&] {
        // The fetch below is waiting, or about to: either way the wake-up reaches it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetCanceled(true);
        resultSet->Cancel();
    });
    EXPECT_EQ("DRQueryCancel", Key(Failure([&] { Next(*resultSet); })));
    canceller.join();
    resultSet->CloseCursor();
    SetCanceled(false);
    ExpectTheConnectionServes();
}

TEST_F(ResultSetThreads, ClosingOrDestroyingWhileTheListenerWaitsFreesIt)
{
    Watchdog watchdog(std::chrono::seconds(60));
    for (bool destroy : {false, true})
    {
        auto resultSet = Make("SELECT n FROM numbers");
        resultSet->Execute();
        ASSERT_TRUE(Next(*resultSet));
        // With one slot the listener now waits for the fetch with the next batch.
        if (destroy)
            resultSet.reset();
        else
            resultSet->CloseCursor();
        ExpectTheConnectionServes();
    }
}

TEST_F(ResultSetThreads, ALostConnectionEndsAFetchThatWaits)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setQueryScript("doomed", ts::QueryScript()
                                          .batches("SELECT n FROM numbers WHERE n <= 10")
                                          .delay(std::chrono::milliseconds(100))
                                          .dropConnection());
    auto resultSet = Make("doomed");
    resultSet->Execute();
    const auto error = Failure([&] { Drain(*resultSet); });
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, error.GetStateKey());
}

// Takes whatever a query freed at once still delivers.
class Discarding : public Quarn::Orvan::IQueryResultReceiver {
public:
    explicit Discarding(Quarn::Orvan::OrvanClient& in_client) : m_client(in_client) {}
    bool IsCanceled() override { return true; }
    bool IsCursorClosed() override { return true; }
    bool Update(void*, Raziv::RecordBatch* in_batch, Raziv::RazivClientError*) override
    {
        if (nullptr != in_batch)
            m_client.FreeRecordBatch(in_batch);
        return false;
    }
    Quarn::Support::ILogger* GetLog() override { return nullptr; }

private:
    Quarn::Orvan::OrvanClient& m_client;
};

TEST_F(ResultSetThreads, AQueryClosedBeforeItsIdArrivesLeavesTheConnectionServing)
{
    Watchdog watchdog(std::chrono::seconds(60));
    Discarding receiver(Client());
    for (int round = 0; round < 5; ++round)
    {
        void* handle = nullptr;
        Client().ExecuteStatementDirect(quarn_wstring("SELECT n FROM numbers"), &receiver, handle);
        Client().CloseStatement(handle);
    }
    ExpectTheConnectionServes();
}

TEST_F(ResultSetThreads, TwoResultSetsOfOneConnectionReadInTurnOnOneThread)
{
    Watchdog watchdog(std::chrono::seconds(120));
    // Whichever of the two the socket serves first, the other's wait must not hold it.
    for (int round = 0; round < 10; ++round)
    {
        auto first = Make("SELECT n FROM numbers ORDER BY n");
        auto second = Make("SELECT n FROM numbers ORDER BY n DESC");
        first->Execute();
        second->Execute();
        AutoPtr<SqlData> a = DataFor(*first, 0);
        AutoPtr<SqlData> b = DataFor(*second, 0);
        for (int n = 1; n <= 250; ++n)
        {
            ASSERT_TRUE(Next(*first));
            ASSERT_TRUE(Next(*second));
            first->RetrieveData(0, a.Get(), 0, -1);
            second->RetrieveData(0, b.Get(), 0, -1);
            ASSERT_EQ(n, *reinterpret_cast<std::int32_t*>(a->GetBuffer()));
            ASSERT_EQ(251 - n, *reinterpret_cast<std::int32_t*>(b->GetBuffer()));
        }
        EXPECT_FALSE(Next(*first));
        EXPECT_FALSE(Next(*second));
    }
}


// SQL_ATTR_QUERY_TIMEOUT shorter than the connection's QueryTimeout: the wait of the execution
// or of a fetch ends with HYT00, the server is asked to cancel, and the statement and the
// connection go on serving.
TEST_F(ResultSetThreads, StatementTimeOutEndsTheWaitAndCancelsOnTheServer)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setQueryScript("stalls", ts::QueryScript().delay(std::chrono::seconds(30)).completed());
    m_server.setQueryScript("stalls later", ts::QueryScript()
                                                .batches("SELECT n FROM numbers WHERE n <= 3")
                                                .delay(std::chrono::seconds(30))
                                                .completed());
    m_statement->SetProperty(Quarn::DSI::DSI_STMT_QUERY_TIMEOUT,
                             Quarn::Support::AttributeData::MakeNewUIntNativeAttributeData(1));
    struct Case
    {
        const char* m_sql;
        int m_rowsFirst;
    };
    for (const Case& test : {Case{"stalls", 0}, Case{"stalls later", 3}})
    {
        SCOPED_TRACE(test.m_sql);
        const size_t before = m_server.queries().size();
        auto resultSet = Make(test.m_sql);
        const auto error = Failure([&] {
            resultSet->Execute();
            for (int i = 0; i < test.m_rowsFirst; ++i)
                ASSERT_TRUE(Next(*resultSet));
            Next(*resultSet);
        });
        EXPECT_EQ("DRQueryTimeout", Key(error));
        EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
        ASSERT_EQ(2u, error.GetMessageParams().size());
        EXPECT_EQ("1", error.GetMessageParams()[1].GetAsUTF8());
        if (0 != test.m_rowsFirst)
        {
            // The rows that never came are not the end of the rows.
            EXPECT_EQ("DRQueryTimeout", Key(Failure([&] { Next(*resultSet); })));
        }
        const auto record = m_server.waitForQueryEnd(before, std::chrono::seconds(10));
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->cancelRequested);
        resultSet->CloseCursor();
        ExpectTheConnectionServes();
    }
}

// The connection's QueryTimeout is the smaller: the client's own time-out ends the wait, as a
// server that stopped answering, and the statement's longer one changes nothing.
TEST_F(ResultSetThreads, ShorterQueryTimeoutOfTheConnectionWins)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_settings.m_queryTimeout = 1;
    m_server.setQueryScript("stalls", ts::QueryScript().delay(std::chrono::seconds(30)).completed());
    m_statement->SetProperty(Quarn::DSI::DSI_STMT_QUERY_TIMEOUT,
                             Quarn::Support::AttributeData::MakeNewUIntNativeAttributeData(20));
    auto resultSet = Make("stalls");
    const auto start = std::chrono::steady_clock::now();
    const auto error = Failure([&] { resultSet->Execute(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ("DRQueryTimeout", Key(error));
    EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
    ASSERT_EQ(2u, error.GetMessageParams().size());
    EXPECT_EQ("1", error.GetMessageParams()[1].GetAsUTF8());
}

// A batch, or the end that reports a failure, that the result set cannot hold for want of
// memory: the fetch that waits for it fails with HY001 at once (no time-out is set, so a lost
// end would leave it waiting for ever), the result set goes without waiting for the listener,
// and the same result set and connection then read every row.
TEST_F(ResultSetThreads, ABatchThatCannotBeHeldFailsItsFetchAtOnceAndTheConnectionServes)
{
    Watchdog watchdog(std::chrono::seconds(60));
    const struct
    {
        const char* m_name;
        int m_rowsFirst;  // read before the holds fail
        int m_failingHolds;
    } cases[] = {
        {"the first batch", 0, 1},
        {"the first batch and the end that reports it", 0, 2},
        {"a later batch and its end", 15, 2},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        auto resultSet = Make("SELECT n FROM numbers");
        int rows = 0;
        std::chrono::steady_clock::duration waited{};
        const auto error = Failure([&] {
            if (0 == test.m_rowsFirst)
                Quarn::Orvan::DRBatchQueue::FailNextHolds(test.m_failingHolds);
            const auto start = std::chrono::steady_clock::now();
            resultSet->Execute();
            for (; rows < 250; ++rows)
            {
                if (rows == test.m_rowsFirst)
                    Quarn::Orvan::DRBatchQueue::FailNextHolds(test.m_failingHolds);
                if (!Next(*resultSet))
                    break;
            }
            waited = std::chrono::steady_clock::now() - start;
        });
        Quarn::Orvan::DRBatchQueue::FailNextHolds(0);
        EXPECT_EQ("DRClientOutOfMem", Key(error));
        EXPECT_EQ(Quarn::Support::DIAG_MEM_ALLOC_ERR, error.GetStateKey());
        EXPECT_LT(rows, 250);
        EXPECT_LT(waited, std::chrono::seconds(5));

        resultSet->CloseCursor();
        resultSet->Execute();
        EXPECT_EQ(250, Drain(*resultSet));
        resultSet.reset();
        ExpectTheConnectionServes();
    }
}

// A wait under the connection's QueryTimeout ends within it, whatever is lost on the way: the
// end the client's time-out delivers cannot be held (the first case), or the client's own
// deadline never comes (the connection was opened without one, while the statement reads the
// time-out of 1 second: the second case).
TEST_F(ResultSetThreads, AWaitUnderTheConnectionTimeOutEndsWithinItWhateverIsLost)
{
    Watchdog watchdog(std::chrono::seconds(60));
    m_server.setQueryScript("stalls", ts::QueryScript()
                                          .batches("SELECT n FROM numbers WHERE n <= 3")
                                          .delay(std::chrono::seconds(30))
                                          .completed());
    const struct
    {
        const char* m_name;
        std::int32_t m_clientTimeout;
        int m_failingHolds;
    } cases[] = {
        {"the client's time-out cannot be held", 1, 1},
        {"the client has no time-out", 0, 0},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        m_client.reset();
        m_settings.m_queryTimeout = test.m_clientTimeout;
        Client();
        m_settings.m_queryTimeout = 1;
        auto resultSet = Make("stalls");
        resultSet->Execute();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Next(*resultSet));
        Quarn::Orvan::DRBatchQueue::FailNextHolds(test.m_failingHolds);
        const auto start = std::chrono::steady_clock::now();
        const auto error = Failure([&] { Next(*resultSet); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        Quarn::Orvan::DRBatchQueue::FailNextHolds(0);
        EXPECT_EQ("DRQueryTimeout", Key(error));
        EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
        resultSet.reset();
    }
    // A wait the client did not end is cancelled on the server, and the connection serves.
    ExpectTheConnectionServes();
}

}
