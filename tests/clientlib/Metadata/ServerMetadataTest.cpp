// getMetadata: the server's own description when it offers one, the built-in one when it does
// not, and null (never a hang, never a handle left behind) when the answer fails.
#include <sqlite3.h>

#include "MetadataTestSupport.h"
#include "PooledRazivClientImpl.h"
#include "RazivMetadata.h"
#include "raziv/RazivClientConfig.h"
#include "testserver/HandshakeReply.h"

namespace MetadataTest {
namespace {

using Raziv::meta::RazivMetadata;

class ServerMetadataTest : public QueryFixture {
 protected:
  void TearDown() override { Raziv::RazivClientConfig::setQueryTimeout(m_savedTimeout); }

  // Connects with the server announcing in_version.
  void connectAt(RazivClientImpl& io_client, const std::string& in_version) {
    ts::HandshakeReply reply;
    reply.setServerVersion(in_version);
    m_server.setHandshakeReply(reply);
    connect(io_client);
  }

  // Connects to a server that does not offer its metadata: the client reads the built-in
  // description.
  RazivMetadata* builtInMetadata(RazivClientImpl& io_client) {
    ts::HandshakeReply reply;
    reply.supportedMethods = std::vector<int32_t>{exec::user::RUN_QUERY, exec::user::CANCEL_QUERY};
    m_server.setHandshakeReply(reply);
    connect(io_client);
    return io_client.getMetadata();
  }

  const int32_t m_savedTimeout = Raziv::RazivClientConfig::getQueryTimeout();
};

TEST_F(ServerMetadataTest, ServerVersionDecidesWhetherTheServerIsAsked) {
  struct Case {
    std::string version;
    bool asked;
  };
  for (const Case& c : {Case{"1.8.0", false}, Case{"1.9.0", true}, Case{"2.0.0", true},
                        Case{"0.99.1", false}}) {
    SCOPED_TRACE(c.version);
    RazivClientImpl client;
    connectAt(client, c.version);
    const size_t before = requestsOf(exec::user::GET_SERVER_META).size();
    RazivMetadata* metadata = client.getMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(requestsOf(exec::user::GET_SERVER_META).size() - before, c.asked ? 1u : 0u);
    // The test server quotes identifiers as SQLite does; the built-in description uses `.
    EXPECT_EQ(metadata->getIdentifierQuoteString(), c.asked ? "\"" : "`");
    EXPECT_EQ(metadata->getServerVersion(), c.version);
    EXPECT_EQ(&metadata->client(), &client);
    EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u);
    client.freeMetadata(metadata);
  }
  EXPECT_THROW(ts::HandshakeReply().setServerVersion("1.9"), std::invalid_argument);
  EXPECT_THROW(ts::HandshakeReply().setServerVersion("1.x.0"), std::invalid_argument);
}

TEST_F(ServerMetadataTest, ServersDescriptionIsSqlites) {
  RazivClientImpl client;
  connect(client);
  RazivMetadata* metadata = client.getMetadata();
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->getSQLKeywords().size(), static_cast<size_t>(sqlite3_keyword_count()));
  EXPECT_TRUE(metadata->isConvertSupported(common::VARCHAR, common::BIGINT));
  EXPECT_FALSE(metadata->isConvertSupported(common::VARCHAR, common::INTERVAL));
  // As a Raziv server, not as SQLite: the protocol carries no transactions.
  EXPECT_FALSE(metadata->isTransactionSupported());
  // Two calls ask twice, under two ids, for two objects; the second sees what the server says
  // by then.
  m_server.setClaimTransactions(true);
  RazivMetadata* again = client.getMetadata();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, metadata);
  EXPECT_TRUE(again->isTransactionSupported());
  EXPECT_FALSE(metadata->isTransactionSupported());
  const auto requests = requestsOf(exec::user::GET_SERVER_META);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].coordinationId, requests[1].coordinationId);
  client.freeMetadata(again);
  client.freeMetadata(metadata);
  client.freeMetadata(nullptr);
}

TEST_F(ServerMetadataTest, NotOfferedGivesTheBuiltInDescription) {
  RazivClientImpl client;
  RazivMetadata* metadata = builtInMetadata(client);
  ASSERT_NE(metadata, nullptr);
  EXPECT_TRUE(requestsOf(exec::user::GET_SERVER_META).empty());
  EXPECT_EQ(metadata->getSQLKeywords().size(), 146u);
  EXPECT_TRUE(metadata->isConvertSupported(common::VARCHAR, common::VARCHAR));
  client.freeMetadata(metadata);
}

// What is the same for every connection to a server is held once: two connections given the
// same lists of names read the same ones, and a connection given other lists (the built-in
// description) reads its own.
TEST_F(ServerMetadataTest, ConnectionsGivenTheSameListsOfNamesShareThem) {
  RazivClientImpl first;
  RazivClientImpl second;
  connect(first);
  connect(second);
  RazivMetadata* one = first.getMetadata();
  RazivMetadata* other = second.getMetadata();
  ASSERT_NE(one, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(one->getSQLKeywords().size(), static_cast<size_t>(sqlite3_keyword_count()));
  EXPECT_EQ(&one->getSQLKeywords(), &other->getSQLKeywords());
  EXPECT_EQ(&one->getStringFunctions(), &other->getStringFunctions());
  EXPECT_EQ(&one->getNumericFunctions(), &other->getNumericFunctions());
  EXPECT_EQ(&one->getSystemFunctions(), &other->getSystemFunctions());
  EXPECT_EQ(&one->getDateTimeFunctions(), &other->getDateTimeFunctions());

  RazivClientImpl builtIn;
  RazivMetadata* own = builtInMetadata(builtIn);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->getSQLKeywords().size(), 146u);
  EXPECT_NE(&own->getSQLKeywords(), &one->getSQLKeywords());
  // What one connection was given stays as it was.
  EXPECT_EQ(one->getSQLKeywords().size(), static_cast<size_t>(sqlite3_keyword_count()));
  builtIn.freeMetadata(own);
  second.freeMetadata(other);
  first.freeMetadata(one);
}

// How the scripted server answers GET_SERVER_META.
enum class ServerAnswer { OK_EMPTY, FAILED, NO_STATUS, UNDECODABLE, SILENCE, WRONG_TYPE };

TEST_F(ServerMetadataTest, FailedAnswersGiveNullWithoutHanging) {
  struct Case {
    ServerAnswer answer;
    bool object;
    bool alive;
  };
  const Case cases[] = {
      {ServerAnswer::OK_EMPTY, true, true},    {ServerAnswer::FAILED, false, true},
      {ServerAnswer::NO_STATUS, false, true},  {ServerAnswer::UNDECODABLE, false, true},
      {ServerAnswer::WRONG_TYPE, false, true}, {ServerAnswer::SILENCE, false, false},
  };
  Raziv::RazivClientConfig::setQueryTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    m_server.setHandler(exec::user::GET_SERVER_META, [&](ts::RequestContext& io_context) {
      exec::user::GetServerMetaResp response;
      switch (c.answer) {
        case ServerAnswer::OK_EMPTY:
          response.set_status(exec::user::OK);
          break;
        case ServerAnswer::FAILED:
          response.set_status(exec::user::FAILED);
          break;
        case ServerAnswer::NO_STATUS:
          break;
        case ServerAnswer::UNDECODABLE: {
          // A conversion pair without its required target does not parse.
          response.set_status(exec::user::OK);
          exec::user::ConvertSupport* pair = response.mutable_server_meta()->add_convert_support();
          pair->set_from(common::INT);
          sendAnswer(io_context, exec::user::SERVER_META, response.SerializePartialAsString());
          return;
        }
        case ServerAnswer::WRONG_TYPE:
          sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"t"}));
          return;
        case ServerAnswer::SILENCE:
          return;
      }
      sendAnswer(io_context, exec::user::SERVER_META, response.SerializeAsString());
    });
    RazivClientImpl client;
    connect(client);
    RazivMetadata* metadata = client.getMetadata();
    EXPECT_EQ(metadata != nullptr, c.object);
    if (metadata != nullptr) {
      // An empty description: every field reads as absent.
      EXPECT_EQ(metadata->getIdentifierQuoteString(), "");
      EXPECT_EQ(metadata->getNullCollation(), Raziv::meta::NC_UNKNOWN);
    }
    EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u);
    EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    EXPECT_TRUE(eventually([&] { return client.Active() == c.alive; }));
    client.freeMetadata(metadata);
  }
}

TEST_F(ServerMetadataTest, FailedWriteGivesNull) {
  RazivClientImpl client;
  connect(client);
  RazivClientImplTestPeer::shutdownWrites(client);
  EXPECT_EQ(client.getMetadata(), nullptr);
  EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u);
  EXPECT_FALSE(client.Active());
}

TEST_F(ServerMetadataTest, ThroughThePoolAndTheFacade) {
  Raziv::PooledRazivClientImpl pool;
  const std::string where = "local=127.0.0.1:" + std::to_string(m_server.port());
  ASSERT_EQ(pool.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
  ASSERT_EQ(pool.validateHandshake(nullptr), Raziv::CONN_SUCCESS);
  RazivMetadata* metadata = pool.getMetadata();
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->getIdentifierQuoteString(), "\"");
  pool.freeMetadata(metadata);

  Raziv::RazivClient client;
  ASSERT_EQ(client.connect(where.c_str(), nullptr), Raziv::CONN_SUCCESS);
  Raziv::Metadata* facade = client.getMetadata();
  ASSERT_NE(facade, nullptr);
  // Catalog requests through the object carry its search escape.
  RowsCollector<Raziv::meta::TableMetadata> rows;
  void* handle = nullptr;
  EXPECT_EQ(facade->getTables("%", "%", "numbers", nullptr,
                              &RowsCollector<Raziv::meta::TableMetadata>::listener, &rows,
                              &handle),
            Raziv::QRY_SUCCESS);
  ASSERT_TRUE(rows.wait());
  ASSERT_NE(rows.rows, nullptr);
  EXPECT_EQ(namesOf(*rows.rows, &Raziv::meta::TableMetadata::getTableName),
            std::vector<std::string>{"numbers"});
  client.freeQueryResources(&handle);
  EXPECT_EQ(handle, nullptr);
  const auto requests = requestsOf(exec::user::GET_TABLES);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().bodyAs<exec::user::GetTablesReq>()->table_name_filter().escape(),
            "\\");
  client.freeMetadata(&facade);
  EXPECT_EQ(facade, nullptr);
}

}  // namespace
}  // namespace MetadataTest
