/*
 * Drives the connection pool against test servers that record their connections and queries, so
 * the spread of requests is read on the servers' side. A test either registers servers in
 * ZooKeeper and connects with a zk= string, or starts one server itself and connects with local=.
 * The connect helper runs the connect and then the handshake, after which runQuery submits, waits
 * and frees. Environment variables steer the pool, so the tests set them before they build the
 * client that has to obey them.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PooledRazivClientImpl.h"
#include "ZkTestSupport.h"

namespace {

using namespace QueryTest;
using namespace ZkTest;
using Raziv::PooledRazivClientImpl;

// Each test runs in its own process, so the environment it sets is its own.
class Pool : public testing::Test {
 protected:
  // A limit inherited from the shell would change how many connections the counts below expect.
  void SetUp() override { ::unsetenv("RAZIV_MAX_CONN"); }

  // Call this once per test: the registry throws when the cluster node already exists. The cluster
  // comes first because each server is registered as its child.
  void registerServers(size_t in_count) {
    m_registry.create(m_cluster);
    for (size_t i = 0; i < in_count; ++i) {
      m_servers.push_back(std::make_unique<ts::TestServer>());
      // Started before it is registered, so that a record in ZooKeeper leads to a running server.
      m_servers.back()->start();
      m_registry.registerServer(m_cluster, "node" + std::to_string(i), m_servers.back()->port());
    }
  }

  std::string zkString() const { return "zk=" + zookeeperAddress() + m_cluster; }

  // The ASSERT macros return from the function they stand in, so this must be void, and a failure
  // here ends the helper rather than the test that called it.
  void connect(PooledRazivClientImpl& io_pool, const std::string& in_where) {
    ASSERT_EQ(io_pool.connect(in_where.c_str(), &m_properties), Raziv::CONN_SUCCESS);
    ASSERT_EQ(io_pool.validateHandshake(&m_properties), Raziv::CONN_SUCCESS);
  }

  // Runs one query through the pool to its end and frees it.
  void runQuery(PooledRazivClientImpl& io_pool) {
    Collector collector;
    auto* handle = io_pool.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
    ASSERT_NE(handle, nullptr);
    // The callback writes to the collector on this stack frame, so the query has to end before the
    // function returns.
    ASSERT_TRUE(collector.waitEnded());
    EXPECT_TRUE(collector.errors.empty());
    io_pool.freeQueryResources(handle);
  }

  // Index i is the server registered as "node" plus i. The pool may use the servers in another
  // order, so a test must not assume that index 0 was asked first.
  std::vector<size_t> queriesPerServer() const {
    std::vector<size_t> counts;
    for (const auto& server : m_servers) {
      counts.push_back(server->queries().size());
    }
    return counts;
  }

  // Connections that have since closed still count, which lets a test see that one was replaced.
  size_t connections() const {
    size_t total = 0;
    for (const auto& server : m_servers) {
      total += server->connectionCount();
    }
    return total;
  }

  ZkRegistry m_registry;
  const std::string m_cluster = uniqueRoot() + "/razivnodes";
  std::vector<std::unique_ptr<ts::TestServer>> m_servers;
  Raziv::RazivUserProperties m_properties;
  // Declared last, so it is destroyed first, while the servers it may be connected to still exist.
  PooledRazivClientImpl m_pool;
};

// With no limit set, three requests in a row reach three different servers. One connection on each
// also shows that connecting leaves none open beyond those the queries use.
TEST_F(Pool, ThreeRegistrationsGetOneConnectionEach) {
  registerServers(3);
  PooledRazivClientImpl pool;
  connect(pool, zkString());
  for (int i = 0; i < 3; ++i) {
    runQuery(pool);
  }
  EXPECT_EQ(pool.getRazivnodeCount(), 3);
  for (const auto& server : m_servers) {
    EXPECT_EQ(server->connectionCount(), 1u);
  }
  EXPECT_EQ(queriesPerServer(), (std::vector<size_t>{1, 1, 1}));
}

TEST_F(Pool, TwoConnectionsTakeRequestsInTurn) {
  ::setenv("RAZIV_MAX_CONN", "2", 1);
  registerServers(2);
  PooledRazivClientImpl pool;
  connect(pool, zkString());
  runQuery(pool);
  // Either server may get the first request. Counts of {0, 1} give first = 1 and second = 0, and
  // the checks below then hold for both orders.
  const size_t first = queriesPerServer()[0] == 1 ? 0 : 1;
  const size_t second = 1 - first;
  // Requests 0, 1, 2, 3 go to connections 0, 1, 0, 1.
  for (size_t expectedFirst : {1u, 2u, 2u}) {
    // Request 1 goes to the other server and leaves the count at 1, request 2 raises it to 2, and
    // request 3 leaves it there.
    runQuery(pool);
    EXPECT_EQ(queriesPerServer()[first], expectedFirst);
  }
  EXPECT_EQ(queriesPerServer()[second], 2u);
  EXPECT_EQ(connections(), 2u);
}

// Below the limit each new request gets a connection of its own, so four queries making four
// connections prove a limit of at least four. A limit of one to three would show fewer.
TEST_F(Pool, LimitWithoutDigitsOrZeroMeansTen) {
  for (const char* limit : {"0", "many"}) {
    ::setenv("RAZIV_MAX_CONN", limit, 1);
    // A new server for each value, so that its connection count starts from zero.
    ts::TestServer server;
    server.start();
    PooledRazivClientImpl pool;
    connect(pool, "local=127.0.0.1:" + std::to_string(server.port()));
    for (int i = 0; i < 4; ++i) {
      runQuery(pool);
    }
    EXPECT_EQ(server.connectionCount(), 4u) << limit;
  }
}

// No server runs here: the strings must be refused for their form alone, with the status and text
// a single connection gives.
TEST_F(Pool, LocalStringsAreCheckedAsForOneConnection) {
  struct Row {
    const char* where;
    Raziv::connectionStatus_t status;
    std::string text;
  };
  for (const Row& row : {Row{"local=127.0.0.1:", Raziv::CONN_INVALID_INPUT,
                             "[30021]Cannot connect if either host name or port number are "
                             "empty."},
                         Row{"local=:31010", Raziv::CONN_INVALID_INPUT,
                             "[30021]Cannot connect if either host name or port number are "
                             "empty."},
                         Row{"razivnode=h:1", Raziv::CONN_INVALID_INPUT,
                             "[30003]Unknown protocol: razivnode."}}) {
    PooledRazivClientImpl pool;
    EXPECT_EQ(pool.connect(row.where, &m_properties), row.status) << row.where;
    // Fatal, because the next line dereferences the error.
    ASSERT_NE(pool.getError(), nullptr);
    EXPECT_EQ(pool.getError()->m_message, row.text);
    EXPECT_FALSE(pool.Active());
  }
}

// With two connections, request 0 takes the first and request 1 the second, so request 2 falls on
// the first again, which is closed by then. The pool must open a new one for it: two connections
// plus the replacement make three.
TEST_F(Pool, DroppedConnectionIsReplaced) {
  ::setenv("RAZIV_MAX_CONN", "2", 1);
  ts::TestServer server;
  server.start();
  PooledRazivClientImpl pool;
  connect(pool, "local=127.0.0.1:" + std::to_string(server.port()));
  Collector kept;
  auto* first = pool.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &kept);
  ASSERT_TRUE(kept.waitEnded());
  runQuery(pool);
  first->client().Close();  // the next request's turn falls on this connection
  runQuery(pool);
  EXPECT_EQ(server.connectionCount(), 3u);
  pool.freeQueryResources(first);  // its connection still exists until Close
  pool.Close();
  // A second Close must do no harm.
  pool.Close();
  EXPECT_FALSE(pool.Active());
}

TEST_F(Pool, FacadeChoosesThePoolFromTheEnvironment) {
  // The pool knows no "razivnode" protocol; a single connection takes it for a direct one.
  struct Row {
    const char* value;
    bool pooled;
  };
  // The pool is chosen for "1" and "-3", thus for a negative number too, while an unset variable,
  // zero and text without digits give the single connection.
  for (const Row& row : {Row{nullptr, false}, Row{"0", false}, Row{"abc", false},
                         Row{"1", true}, Row{"-3", true}}) {
    if (row.value != nullptr) {
      ::setenv("RAZIV_ENABLE_CONN_POOL", row.value, 1);
    } else {
      ::unsetenv("RAZIV_ENABLE_CONN_POOL");
    }
    Raziv::RazivClient client;
    EXPECT_NE(client.connect("razivnode=127.0.0.1:1", &m_properties), Raziv::CONN_SUCCESS);
    // Comparing with the flag checks both ways: the pool's message must appear in the pooled rows
    // and must not appear in the others.
    EXPECT_EQ(client.getError() == "[30003]Unknown protocol: razivnode.", row.pooled)
        << (row.value != nullptr ? row.value : "unset") << ": " << client.getError();
  }
}

TEST_F(Pool, EveryConnectionAuthenticatesWithTheCopiedProperties) {
  ts::TestServer server;
  ts::SaslSettings sasl;
  sasl.passwords = {{"alice", "secret"}};
  server.setSasl(sasl);
  ts::HandshakeReply reply;
  reply.status = exec::user::AUTH_REQUIRED;
  reply.authenticationMechanisms = {"plain"};
  server.setHandshakeReply(reply);
  server.start();
  {
    // The caller's properties may go away once connected: the pool keeps its own copy.
    Raziv::RazivUserProperties properties;
    properties.setProperty("userName", "alice");
    properties.setProperty("password", "secret");
    const std::string where = "local=127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(m_pool.connect(where.c_str(), &properties), Raziv::CONN_SUCCESS);
    ASSERT_EQ(m_pool.validateHandshake(&properties), Raziv::CONN_SUCCESS);
  }
  // Each query opens another connection, so the later ones have to log in after the caller's
  // properties are gone.
  for (int i = 0; i < 3; ++i) {
    runQuery(m_pool);
  }
  size_t starts = 0;
  // Frames that hold no SASL message give null and are passed over. One start per connection is
  // expected, so three in all.
  for (const ts::RecordedFrame& frame : server.frames()) {
    const auto* message = frame.bodyAs<exec::shared::SaslMessage>();
    starts += message != nullptr && message->status() == exec::shared::SASL_START ? 1 : 0;
  }
  EXPECT_EQ(starts, 3u);
  EXPECT_EQ(server.connectionCount(), 3u);
}

// A statement that no client prepared, which makes ExecuteQuery fail without an answer from the
// server.
class ForeignStatement : public Raziv::PreparedStatement {
 public:
  size_t getNumFields() const override { return 0; }
  Raziv::FieldMetadata* getFieldMetadata(size_t) const override { return nullptr; }
};

// The two refused calls fall on different connections, and each keeps its own error. The pool
// joins the texts without a separator, so the same sentence appears twice in a row.
TEST_F(Pool, ErrorCombinesTheConnectionsErrors) {
  ts::TestServer server;
  server.start();
  PooledRazivClientImpl pool;
  connect(pool, "local=127.0.0.1:" + std::to_string(server.port()));
  const ForeignStatement statement;
  EXPECT_EQ(pool.ExecuteQuery(statement, collect, nullptr), nullptr);
  EXPECT_EQ(pool.ExecuteQuery(statement, collect, nullptr), nullptr);
  ASSERT_NE(pool.getError(), nullptr);
  const std::string one = "Query:The prepared statement was not prepared by this client.";
  EXPECT_EQ(pool.getError()->m_message, one + one);
  EXPECT_EQ(pool.getError()->m_status, static_cast<uint32_t>(Raziv::QRY_FAILURE));
}

// Four threads run eight queries each, 32 in all, over at most three connections, while one of
// those connections is dropped midway.
TEST_F(Pool, ThreadsSubmitAndFreeWhileAConnectionDrops) {
  ::setenv("RAZIV_MAX_CONN", "3", 1);
  ts::TestServer server;
  server.start();
  PooledRazivClientImpl pool;
  connect(pool, "local=127.0.0.1:" + std::to_string(server.port()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &server, t] {
      for (int i = 0; i < 8; ++i) {
        if (t == 0 && i == 3) {
          // The server drops whichever connection the next query arrives on.
          ts::Fault fault = ts::Fault::of(ts::FaultKind::CLOSE);
          // Limited to queries, so that the handshake of a new connection does not use up the
          // fault.
          fault.onlyRpcType = exec::user::RUN_QUERY;
          server.pushFault(fault);
        }
        Collector collector;
        auto* handle = pool.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
        // A request can fail at once when its turn meets the dropped connection. There is then
        // nothing to wait for or free.
        if (handle == nullptr) {
          continue;
        }
        EXPECT_TRUE(collector.waitEnded());  // a result or the dropped connection's error
        pool.freeQueryResources(handle);
      }
    });
  }
  // The threads hold references to the pool and the server, so they must finish before either is
  // closed or destroyed.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(pool.Active());
  pool.Close();
}

}  // namespace
