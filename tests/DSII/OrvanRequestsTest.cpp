// The adapter's requests and listeners with recording receivers, and the catalog-stripping
// expression from the server's catalogs, a given catalog or a failed request.
#include "OrvanTestSupport.h"

#include "API/OrvanClient.h"
#include "DSII/Settings.h"
#include "DriverSupport/DSCatalogStripUtil.h"
#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "Support/Exceptions/ErrorException.h"
#include "raziv/RazivClientError.h"
#include "raziv/RecordBatch.h"
#include "testserver/Fault.h"
#include "testserver/RequestContext.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using Quarn::Orvan::OrvanClient;
using Quarn::Orvan::Settings;
using Quarn::Support::quarn_wstring;
namespace ts = Raziv::TestServer;
using OrvanTest::Direct;

namespace {

// Runs an OrvanClient against an in-process server that the fixture fills with a three-row table.
// Queries and prepares are answered through recording receivers, which store each answer under a
// lock and wake the test, so a test must wait on the receiver before it reads the recorded fields.
// The catalog tests replace the server's handler or inject a fault, then look at the string
// SetRegexCatalogName leaves behind. PatternFor builds the expected string from plain names, so
// those tests check which names were chosen and not the pattern's syntax.
std::string PatternFor(const std::vector<const char*>& in_names)
{
    std::vector<quarn_wstring> names;
    for (const char* name : in_names)
        names.emplace_back(name);
    return Quarn::DriverSupport::DSCatalogStripUtil::GenerateCatalogPatterns(names, nullptr)
        .GetAsUTF8();
}

// Records what the listener hands over; the listener thread signals the end of the stream.
class RecordingResultSet : public Quarn::Orvan::IQueryResultReceiver {
public:
    explicit RecordingResultSet(OrvanClient& in_client) : m_client(in_client) {}

    // Cancel and cursor state are fixed at false, so this receiver never asks for a stream to be
    // cut short.
    bool IsCanceled() override { return false; }
    bool IsCursorClosed() override { return false; }
    Quarn::Support::ILogger* GetLog() override { return nullptr; }

    // A null batch marks the end of the stream, and only then is in_error looked at. For the
    // three-row query m_batches goes 1, 2, 3, then the null batch sets m_ended and leaves m_failed
    // false.
    bool Update(void*, Raziv::RecordBatch* in_batch, Raziv::RazivClientError* in_error) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (nullptr != in_batch)
        {
            ++m_batches;
            // The batch goes back through the client, which is why the receiver keeps a reference
            // to it. Only the count is kept, so nothing points into the batch afterwards.
            m_client.FreeRecordBatch(in_batch);
        }
        else
        {
            m_ended = true;
            // Set under the same lock as m_ended, so a thread woken by the end also sees whether
            // it was a failure.
            m_failed = (nullptr != in_error);
            m_signal.notify_all();
        }
        return false;
    }

    void WaitForEnd()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate covers an end that arrives before the wait begins, as well as spurious
        // wakeups.
        m_signal.wait(guard, [this] { return m_ended; });
    }

    OrvanClient& m_client;
    std::mutex m_lock;
    std::condition_variable m_signal;
    int m_batches = 0;
    bool m_ended = false;
    bool m_failed = false;
};

class RecordingDataEngine : public Quarn::Orvan::IPrepareReceiver {
public:
    // Reduces the answer to a flag and a copied message, so no pointer to the statement or the
    // error is kept after the call returns.
    void UpdatePrepareStatement(Raziv::PreparedStatement* in_statement,
                                Raziv::RazivClientError* in_error) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_prepared = (nullptr != in_statement);
        m_error = (nullptr != in_error) ? in_error->m_message : std::string();
        m_done = true;
        m_signal.notify_all();
    }

    void WaitForAnswer()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Returns at once if the answer came first, because m_done stays set.
        m_signal.wait(guard, [this] { return m_done; });
    }

    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_done = false;
    bool m_prepared = false;
    std::string m_error;
};

class OrvanRequests : public ::testing::Test {
protected:
    OrvanRequests()
    {
        m_server.setDataScript("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
        // One row per batch turns the three inserted rows into three batches, the count the stream
        // test expects.
        m_server.setBatchRows(1);
        m_server.start();
    }
    // Clients are locals of the test bodies, so they are destroyed before the server stops here.
    ~OrvanRequests() override { m_server.stop(); }

    ts::TestServer m_server;
};

TEST_F(OrvanRequests, QueryStreamReachesTheResultSetUntilItsEnd)
{
    Settings settings = Direct(m_server.port());
    OrvanClient client(nullptr, settings);
    RecordingResultSet resultSet(client);
    void* handle = nullptr;
    ASSERT_EQ(Raziv::QRY_SUCCESS,
              client.ExecuteStatementDirect(quarn_wstring("SELECT a FROM t"), &resultSet, handle));
    ASSERT_NE(nullptr, handle);
    // Without this wait the count could be read while batches are still arriving.
    resultSet.WaitForEnd();
    EXPECT_EQ(3, resultSet.m_batches);
    EXPECT_FALSE(resultSet.m_failed);
    client.CloseStatement(handle);
    // CloseStatement takes the handle by reference and has to reset it, so that a closed handle
    // can't be used again by mistake.
    EXPECT_EQ(nullptr, handle);
}

TEST_F(OrvanRequests, PrepareAnswerReachesTheDataEngine)
{
    Settings settings = Direct(m_server.port());
    OrvanClient client(nullptr, settings);
    RecordingDataEngine engine;
    void* handle = nullptr;
    ASSERT_EQ(Raziv::QRY_SUCCESS, client.PrepareQuery(quarn_wstring("SELECT a FROM t"), &engine, handle));
    engine.WaitForAnswer();
    EXPECT_TRUE(engine.m_prepared) << engine.m_error;
    client.CloseStatement(handle);

    // A null handle must give a failure status, and cancelling one only has to return.
    EXPECT_EQ(Raziv::QRY_FAILURE, client.GetQueryStatus(nullptr));
    client.CancelStatement(nullptr);
}

// Answers the catalog request with two named catalogs and one without a name.
void AnswerCatalogs(ts::RequestContext& io_context)
{
    exec::user::GetCatalogsResp response;
    response.set_status(exec::user::OK);
    response.add_catalogs()->set_catalog_name("Sales");
    // Placed between the two named entries: the expected list of Sales and dfs shows that a
    // nameless catalog is skipped and that the order of the others is kept.
    response.add_catalogs()->set_description("a catalog without a name");
    response.add_catalogs()->set_catalog_name("dfs");
    io_context.reply(exec::rpc::RESPONSE, exec::user::CATALOGS, response);
}

std::string ExpressionAfterConnect(const Settings& in_settings)
{
    // A new client for each call keeps one case's connection from affecting the next.
    OrvanClient client(nullptr, in_settings);
    // The marker text tells an expression that was left alone from one that was overwritten, even
    // with an empty string.
    std::string expression = "untouched";
    client.SetRegexCatalogName(expression);
    return expression;
}

TEST_F(OrvanRequests, CatalogExpressionFromTheServerAGivenCatalogOrTheDefault)
{
    m_server.setHandler(exec::user::GET_CATALOGS, &AnswerCatalogs);
    const Settings connection = Direct(m_server.port());
    EXPECT_EQ(PatternFor({"Sales", "dfs"}), ExpressionAfterConnect(connection));

    Settings given = connection;
    given.m_isCatalogGiven = true;
    // C3 AB is the UTF-8 form of a non-ASCII letter. The handler still offers Sales and dfs, so
    // the match also proves that the given catalog takes precedence.
    given.m_catalog = "Zo\xC3\xAB";
    EXPECT_EQ(PatternFor({"Zo\xC3\xAB"}), ExpressionAfterConnect(given));

    Settings queries = connection;
    queries.m_getMetadataWithQueries = 1;
    // The handler would still answer here, so the unchanged marker shows that this setting keeps
    // the call from filling in an expression.
    EXPECT_EQ("untouched", ExpressionAfterConnect(queries));

    // The server refuses the request on a live link: the default RAZIV pattern.
    m_server.setHandler(exec::user::GET_CATALOGS, [](ts::RequestContext& io_context) {
        exec::user::GetCatalogsResp response;
        response.set_status(exec::user::FAILED);
        response.mutable_error()->set_message("no catalogs here");
        io_context.reply(exec::rpc::RESPONSE, exec::user::CATALOGS, response);
    });
    EXPECT_EQ(PatternFor({"RAZIV"}), ExpressionAfterConnect(connection));
}

TEST_F(OrvanRequests, LinkLostAtTheCatalogRequestIsALostConnection)
{
    // The fault is tied to the catalog request, so the handshake still succeeds and the client is
    // built outside the try block.
    m_server.pushFault(ts::Fault::of(ts::FaultKind::CLOSE).forRpcType(exec::user::GET_CATALOGS));
    OrvanClient client(nullptr, Direct(m_server.port()));
    std::string expression = "untouched";
    try
    {
        client.SetRegexCatalogName(expression);
        ADD_FAILURE() << "the catalog request on a lost link succeeded";
    }
    catch (const Quarn::Support::ErrorException& error)
    {
        EXPECT_EQ("DRConnectLinkLost", error.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, error.GetStateKey());
    }
    // Besides raising the error, the adapter must itself know that the link is gone.
    EXPECT_FALSE(client.IsActive());
}

}
