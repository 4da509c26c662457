// How a client-API catalog source ends: a failed request raised at the first move by its
// status, a lost connection marked, a request that could not be sent, and a source closed or
// destroyed while its answer is still on the way, an answer whose listener runs short of memory,
// and a wait that outlasts the query time-out.
#include "ClientMetadataTestSupport.h"
#include "ListenerShortLogger.h"
#include "Watchdog.h"

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "Support/Exceptions/ErrorException.h"
#include "raziv/RazivClientError.h"
#include "testserver/Fault.h"
#include "testserver/SampleData.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ClientMetadataTest;
using Quarn::Orvan::DRTableMetadataClientAPI;
using Quarn::Support::ErrorException;
namespace ts = Raziv::TestServer;

namespace {

typedef Quarn::Orvan::DRClientMetadataSource<Raziv::meta::TableMetadata> TableSource;

struct Failure {
    std::string m_key;
    Quarn::Support::DiagState m_state;
    std::vector<std::string> m_parameters;
};

// The failure that Move raises, or an empty key when it raises none.
Failure MoveFailure(DSIMetadataSource& io_source)
{
    try
    {
        io_source.Move(DSI_DIR_NEXT, 1);
    }
    catch (const ErrorException& e)
    {
        Failure failure{e.GetMessageKeyOrText().GetAsUTF8(), e.GetStateKey(), {}};
        for (const quarn_wstring& parameter : e.GetMessageParams())
            failure.m_parameters.push_back(parameter.GetAsUTF8());
        EXPECT_EQ(101, e.GetComponentId());
        return failure;
    }
    return Failure{"", Quarn::Support::DIAG_GENERAL_ERROR, {}};
}

class ClientMetadataFailures : public ClientSourceFixture {
protected:
    ClientMetadataFailures() { Start(ts::sampleDataScript()); }

    bool IsConnectionDead()
    {
        return 1 == m_connection.GetProperty(DSI_CONN_CONNECTION_DEAD)->GetUInt32Value();
    }
    void Revive()
    {
        m_connection.SetProperty(DSI_CONN_CONNECTION_DEAD,
                                 Quarn::Support::AttributeData::MakeNewUInt32AttributeData(0));
    }

    // A table source whose answer is held back, so that the test decides the outcome.
    std::unique_ptr<DRTableMetadataClientAPI> HeldBackSource()
    {
        m_server.pushFault(
            ts::Fault::slow(std::chrono::seconds(5)).forRpcType(exec::user::GET_TABLES));
        DSIMetadataRestrictions restrictions;
        return std::unique_ptr<DRTableMetadataClientAPI>(
            new DRTableMetadataClientAPI(Context(), restrictions, false));
    }
};

TEST_F(ClientMetadataFailures, StatusesBecomeTheirErrors)
{
    using namespace Quarn::Support;
    m_settings.m_queryTimeout = 180;
    const std::string lost = "[30014] Session expired.";
    const std::string zookeeper = "[30006] Zookeeper error. gone";
    struct Case {
        Raziv::status_t m_status;
        std::string m_message;
        Failure m_failure;
        bool m_dead;
    };
    const std::vector<Case> cases = {
        {Raziv::QRY_FAILURE, lost, {"DRMetadataAPIFailure", DIAG_COMM_LINK_FAILURE, {lost}}, true},
        {Raziv::QRY_FAILURE, zookeeper, {"DRMetadataAPIFailure", DIAG_GENERAL_ERROR, {zookeeper}}, false},
        {Raziv::QRY_FAILED, "bad", {"DRMetadataAPIFailure", DIAG_GENERAL_ERROR, {"bad"}}, false},
        {Raziv::QRY_NO_MORE_DATA, "odd", {"DRQueryMiscFailure", DIAG_GENERAL_ERROR, {"odd"}}, false},
        {Raziv::QRY_NO_MORE_DATA, lost, {"DRQueryMiscFailure", DIAG_COMM_LINK_FAILURE, {lost}}, true},
        {Raziv::QRY_CANCELED, lost, {"DRQueryCancel", DIAG_OPERATION_CANCELED, {"Catalog function call canceled."}}, false},
        {Raziv::QRY_TIMEOUT, "slow", {"DRQueryTimeout", DIAG_TIMEOUT_EXPIRED, {"slow", "180"}}, false},
        {Raziv::QRY_TIMEOUT, lost, {"DRQueryTimeout", DIAG_COMM_LINK_FAILURE, {lost, "180"}}, true},
        {Raziv::QRY_CLIENT_OUTOFMEM, "mem", {"DRClientOutOfMem", DIAG_MEM_ALLOC_ERR, {"mem"}}, false},
        // The call that ran short says so even when the connection went with it.
        {Raziv::QRY_CLIENT_OUTOFMEM, lost, {"DRClientOutOfMem", DIAG_MEM_ALLOC_ERR, {lost}}, true},
        {Raziv::QRY_COMM_ERROR, "wire", {"DRCommError", DIAG_COMM_LINK_FAILURE, {"wire"}}, false},
    };
    for (const Case& c : cases)
    {
        Revive();
        std::unique_ptr<DRTableMetadataClientAPI> source = HeldBackSource();
        Raziv::RazivClientError error(c.m_status, 200 + c.m_status, c.m_message);
        EXPECT_EQ(c.m_status, TableSource::MetadataCallbackListener(source.get(), nullptr, &error));
        const Failure failure = MoveFailure(*source);
        EXPECT_EQ(c.m_failure.m_key, failure.m_key) << c.m_status;
        EXPECT_EQ(c.m_failure.m_state, failure.m_state) << c.m_status << " " << c.m_message;
        EXPECT_EQ(c.m_failure.m_parameters, failure.m_parameters) << c.m_status;
        EXPECT_EQ(c.m_dead, IsConnectionDead()) << c.m_status << " " << c.m_message;
        // Moving again repeats the failure without waiting for a second answer.
        EXPECT_EQ(c.m_failure.m_key, MoveFailure(*source).m_key);
        source->CloseCursor();
        EXPECT_FALSE(source->Move(DSI_DIR_NEXT, 1));
    }
}

TEST_F(ClientMetadataFailures, ServerFailuresReachTheFirstMove)
{
    DSIMetadataRestrictions restrictions;
    // The server refuses the request: a failure of the call, the connection alive.
    m_server.setHandler(exec::user::GET_TABLES, [](ts::RequestContext& io_context) {
        exec::user::GetTablesResp response;
        response.set_status(exec::user::FAILED);
        response.mutable_error()->set_message("no such schema");
        io_context.reply(exec::rpc::RESPONSE, exec::user::TABLES, response);
    });
    {
        DRTableMetadataClientAPI source(Context(), restrictions, false);
        const Failure failure = MoveFailure(source);
        EXPECT_EQ("DRMetadataAPIFailure", failure.m_key);
        EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, failure.m_state);
        ASSERT_EQ(1u, failure.m_parameters.size());
        EXPECT_NE(std::string::npos, failure.m_parameters[0].find("no such schema"));
        EXPECT_FALSE(IsConnectionDead());
    }
    // The server drops the connection instead of answering: a communication failure.
    m_server.pushFault(ts::Fault::of(ts::FaultKind::CLOSE).forRpcType(exec::user::GET_TABLES));
    DRTableMetadataClientAPI source(Context(), restrictions, false);
    const Failure failure = MoveFailure(source);
    EXPECT_EQ("DRCommError", failure.m_key);
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, failure.m_state);
}

TEST_F(ClientMetadataFailures, AnswerWithoutRowsOrErrorFailsWithEmptyText)
{
    std::unique_ptr<DRTableMetadataClientAPI> source = HeldBackSource();
    EXPECT_EQ(Raziv::QRY_FAILURE, TableSource::MetadataCallbackListener(source.get(), nullptr, nullptr));
    const Failure failure = MoveFailure(*source);
    EXPECT_EQ("DRMetadataAPIFailure", failure.m_key);
    EXPECT_EQ(std::vector<std::string>({""}), failure.m_parameters);
    EXPECT_FALSE(IsConnectionDead());
}

TEST_F(ClientMetadataFailures, RequestThatCannotBeSentFailsTheFirstMove)
{
    // The server refuses to describe itself, on a link that stays up: the adapter has no
    // metadata interface to ask.
    m_server.setHandler(exec::user::GET_SERVER_META, [](ts::RequestContext& io_context) {
        exec::user::GetServerMetaResp response;
        response.set_status(exec::user::FAILED);
        response.mutable_error()->set_message("no description");
        io_context.reply(exec::rpc::RESPONSE, exec::user::SERVER_META, response);
    });
    m_client.reset();
    m_client.reset(new Quarn::Orvan::OrvanClient(nullptr, m_settings));
    DSIMetadataRestrictions restrictions;
    DRTableMetadataClientAPI source(Context(), restrictions, false);
    EXPECT_EQ("DRMetadataAPIFailure", MoveFailure(source).m_key);
    EXPECT_EQ("DRMetadataAPIFailure", MoveFailure(source).m_key);
}

TEST_F(ClientMetadataFailures, UnknownTypeAndMissingFieldsFailTheirCells)
{
    m_server.setHandler(exec::user::GET_COLUMNS, [](ts::RequestContext& io_context) {
        exec::user::GetColumnsResp response;
        response.set_status(exec::user::OK);
        exec::user::ColumnMetadata* row = response.add_columns();
        row->set_table_name("t");
        row->set_data_type("MYSTERY");
        io_context.reply(exec::rpc::RESPONSE, exec::user::COLUMNS, response);
    });
    AutoPtr<IResult> result = Call(DSI_COLUMNS_METADATA, {A(nullptr), A(nullptr), A("t"), A(nullptr)});
    ASSERT_TRUE(result->Move(DSI_DIR_NEXT, 1));
    EXPECT_EQ("0", Cell(*result, 4));
    const auto failure = [&](std::uint16_t in_column) {
        try
        {
            Cell(*result, in_column);
        }
        catch (const ErrorException& e)
        {
            return e.GetMessageParams().at(0).GetAsUTF8();
        }
        return std::string();
    };
    EXPECT_EQ("ERROR Column Metadata Client API: Buffer length not provided by server.", failure(7));
    EXPECT_EQ("ERROR Column Metadata Client API: Oridinal position not provided by server.",
              failure(16));
}

TEST_F(ClientMetadataFailures, SourcesGoneBeforeTheirAnswersLeaveTheConnectionUsable)
{
    for (int i = 0; i < 20; ++i)
    {
        m_server.pushFault(
            ts::Fault::slow(std::chrono::milliseconds(i % 4)).forRpcType(exec::user::GET_TABLES));
        DSIMetadataRestrictions restrictions;
        std::unique_ptr<DRTableMetadataClientAPI> source(
            new DRTableMetadataClientAPI(Context(), restrictions, false));
        if (0 == i % 2)
            source->CloseCursor();
    }
    AutoPtr<IResult> result =
        Call(DSI_TABLES_METADATA, {A(nullptr), A(nullptr), A("numbers"), A(nullptr)});
    EXPECT_EQ(1u, ReadRows(*result, {2}).size());
}

// A statement that logs through the given log.
class LoggedStatement : public SourceStatement {
public:
    LoggedStatement(IConnection* in_connection, Quarn::Support::ILogger* in_log)
        : SourceStatement(in_connection), m_log(in_log)
    {
    }
    Quarn::Support::ILogger* GetLog() override { return m_log; }

private:
    Quarn::Support::ILogger* m_log;
};

// The listener hands the rows over even when it has no memory to log with (before, its log
// line threw, the client had already marked the request answered, and the move waited for
// ever, the time-out included).
TEST_F(ClientMetadataFailures, AnswerWhoseListenerCannotLogStillReachesTheMove)
{
    const Quarn::Test::Watchdog watchdog(std::chrono::seconds(60), "the catalog wait");
    OrvanTest::ListenerShortLogger log;
    LoggedStatement statement(&m_connection, &log);
    DSIMetadataRestrictions restrictions;
    DRTableMetadataClientAPI source(DRMetadataContext{&statement, m_client.get(), &m_settings},
                                    restrictions, false);
    EXPECT_TRUE(source.Move(DSI_DIR_NEXT, 1));
    EXPECT_GT(log.Refused(), 0);
}

// An answer that does not come ends the wait at the query time-out, counted from the request,
// whatever the client does meanwhile; the late answer is dropped and the connection goes on.
TEST_F(ClientMetadataFailures, WaitEndsAtTheQueryTimeOut)
{
    const Quarn::Test::Watchdog watchdog(std::chrono::seconds(60), "the catalog wait");
    // The client keeps the time-out it connected with (180 s); only the wait's is short.
    m_settings.m_queryTimeout = 1;
    m_server.pushFault(
        ts::Fault::slow(std::chrono::seconds(5)).forRpcType(exec::user::GET_TABLES));
    {
        DSIMetadataRestrictions restrictions;
        DRTableMetadataClientAPI source(Context(), restrictions, false);
        const Failure failure = MoveFailure(source);
        EXPECT_EQ("DRQueryTimeout", failure.m_key);
        EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, failure.m_state);
        EXPECT_EQ(std::vector<std::string>(
                      {"The server's answer to the catalog request did not arrive.", "1"}),
                  failure.m_parameters);
        EXPECT_FALSE(IsConnectionDead());
        // Again without waiting.
        EXPECT_EQ("DRQueryTimeout", MoveFailure(source).m_key);
    }
    m_settings.m_queryTimeout = 180;
    AutoPtr<IResult> result =
        Call(DSI_TABLES_METADATA, {A(nullptr), A(nullptr), A("numbers"), A(nullptr)});
    EXPECT_EQ(1u, ReadRows(*result, {2}).size());
}

}
