/*
 * Drives a client that finds its server through ZooKeeper: records are written under a path, the
 * client is given a "zk=" string naming that path, and the outcome is checked. The fixture holds
 * the registry, the path, the servers and the properties, and its connect() runs the lookup and
 * then the handshake. The tests cover a query over a found server, the status and text of failed
 * lookups, the time limit shared by lookup and handshake, and the ZooKeeper library's log
 * settings. That last test calls ZookeeperClient directly, without a RazivClientImpl. A record has
 * to be registered before the client looks it up.
 */
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Logger.h"
#include "ZkTestSupport.h"
#include "ZookeeperClient.h"

// The ZooKeeper library's process-wide log level (its own header's macros would clash here).
extern "C" ZooLogLevel logLevel;

namespace {

using namespace QueryTest;
using namespace ZkTest;
using Raziv::RazivClientImpl;

class Discovery : public testing::Test {
 public:
  // Starts in_count test servers and registers them under the test's cluster path.
  void registerServers(size_t in_count) {
    m_registry.create(m_cluster);
    for (size_t i = 0; i < in_count; ++i) {
      m_servers.push_back(std::make_unique<ts::TestServer>());
      m_servers.back()->start();
      m_registry.registerServer(m_cluster, "node" + std::to_string(i), m_servers.back()->port());
    }
  }

  // An empty in_path gives a string with the ensemble's address and no path at all, which the
  // NoPath failure row relies on.
  std::string zkString(const std::string& in_path) const {
    return "zk=" + zookeeperAddress() + in_path;
  }

  // The handshake runs only after connect() succeeds, so the status returned is that of the first
  // step to fail. Both steps get the same m_properties, which a test can read afterwards.
  Raziv::connectionStatus_t connect(RazivClientImpl& io_client, const std::string& in_where) {
    const Raziv::connectionStatus_t status = io_client.connect(in_where.c_str(), &m_properties);
    return status != Raziv::CONN_SUCCESS ? status : io_client.validateHandshake(&m_properties);
  }

  // Gives an empty string when the client holds no error, so the result can be compared or
  // streamed without a null check.
  std::string errorOf(RazivClientImpl& in_client) {
    return in_client.getError() != nullptr ? in_client.getError()->m_message : std::string();
  }

  ZkRegistry m_registry;
  const std::string m_cluster = uniqueRoot() + "/razivnodes";
  std::vector<std::unique_ptr<ts::TestServer>> m_servers;
  Raziv::RazivUserProperties m_properties;
};

TEST_F(Discovery, FindsARegisteredRazivnodeAndRunsAQuery) {
  for (const size_t count : {1u, 3u}) {
    SCOPED_TRACE(count);
    // Destroys the servers of the round before, so the connection total below counts this round's
    // servers alone.
    m_servers.clear();
    // The count is part of the path, so the round with three servers cannot find the record left
    // by the round with one, whose server is gone.
    m_registry.create(m_cluster + std::to_string(count));
    for (size_t i = 0; i < count; ++i) {
      m_servers.push_back(std::make_unique<ts::TestServer>());
      m_servers.back()->start();
      m_registry.registerServer(m_cluster + std::to_string(count), "node" + std::to_string(i),
                                m_servers.back()->port());
    }
    RazivClientImpl client;
    ASSERT_EQ(connect(client, zkString(m_cluster + std::to_string(count))), Raziv::CONN_SUCCESS)
        << errorOf(client);
    Collector collector;
    auto* handle = client.SubmitQuery(exec::shared::SQL, "SELECT 1", collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    EXPECT_EQ(collector.firstColumn, std::vector<std::string>{"1"});
    // The handle is released only after the query has ended and its rows have been compared.
    client.freeQueryResources(handle);
    // The sum over the servers must be 1 in both rounds: with three registered, the client
    // connects to one and leaves the other two untouched.
    size_t connections = 0;
    for (const auto& server : m_servers) {
      connections += server->connectionCount();
    }
    EXPECT_EQ(connections, 1u);
    // The service host is the address read from ZooKeeper.
    std::string serviceHost;
    EXPECT_EQ(m_properties.getProp("service_host", serviceHost), "127.0.0.1");
  }
}

struct FailureCase {
  const char* name;
  // Takes the fixture as an argument, and the rows read its m_cluster and zkString() through a
  // plain Discovery reference, so those members have to be public.
  std::function<std::string(Discovery&)> where;
  Raziv::connectionStatus_t status;
  std::string text;
};

TEST_F(Discovery, FailuresNameTheirCause) {
  m_registry.create(m_cluster);
  m_registry.create(uniqueRoot() + "/broken");
  m_registry.create(uniqueRoot() + "/broken/node0", "\x0a\xff not a record");
  m_registry.create(uniqueRoot() + "/noaddress");
  // This record parses but carries a port and no address, unlike the one above, which does not
  // parse. Both must end in the same error text.
  exec::RazivServiceInstance withoutAddress;
  withoutAddress.mutable_endpoint()->set_user_port(31010);
  m_registry.create(uniqueRoot() + "/noaddress/node0", withoutAddress.SerializeAsString());
  const std::string unreadable =
      "[30006]Zookeeper error. [30011]Error in reading razivnode endpoint from Zookeeper (error "
      "code: -5). The record of node0 does not parse or names no address or user port.";
  // An existing path with no children is a plain connection failure, while a missing path, a
  // missing path part or a bad record is a ZooKeeper error. The texts are compared whole, so a
  // change of wording in the client has to be made here too.
  const std::vector<FailureCase> rows = {
      {"NoRegistration", [](Discovery& in) { return in.zkString(in.m_cluster); },
       Raziv::CONN_FAILURE, "[30012]No razivnode found with this Zookeeper."},
      {"MissingPath", [](Discovery& in) { return in.zkString(uniqueRoot() + "/missing"); },
       Raziv::CONN_ZOOKEEPER_ERROR,
       "[30006]Zookeeper error. [30010]Error in reading from Zookeeper (error code: -101). "
       "ZooKeeper says: no node."},
      {"NoPath", [](Discovery& in) { return in.zkString(""); }, Raziv::CONN_ZOOKEEPER_ERROR,
       "[30006]Zookeeper error. [30010]Error in reading from Zookeeper (error code: -8). "
       "ZooKeeper says: bad arguments."},
      {"UnparsableRecord", [](Discovery& in) { return in.zkString(uniqueRoot() + "/broken"); },
       Raziv::CONN_ZOOKEEPER_ERROR, unreadable},
      {"RecordWithoutAddress",
       [](Discovery& in) { return in.zkString(uniqueRoot() + "/noaddress"); },
       Raziv::CONN_ZOOKEEPER_ERROR, unreadable},
  };
  for (const FailureCase& row : rows) {
    SCOPED_TRACE(row.name);
    // A new client for every row, so the error read below cannot be left over from an earlier row.
    RazivClientImpl client;
    EXPECT_EQ(connect(client, row.where(*this)), row.status);
    EXPECT_EQ(errorOf(client), row.text);
    EXPECT_FALSE(client.Active());
  }
}

// Listens, so the kernel completes TCP connections, but never accepts one: nothing is answered.
class SilentListener {
 public:
  // Port 0 lets the kernel pick a free port, and this constructor also binds and listens, so
  // port() is valid from then on.
  SilentListener()
      : m_acceptor(m_io, boost::asio::ip::tcp::endpoint(
                             boost::asio::ip::make_address("127.0.0.1"), 0)) {}
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

 private:
  // Declared before the acceptor, which is built on it and must be destroyed first.
  boost::asio::io_context m_io;
  boost::asio::ip::tcp::acceptor m_acceptor;
};

// The temporary listener closes once its port has been read, so nothing of this test listens there
// and a connection is refused rather than left waiting.
uint16_t closedPort() { return SilentListener().port(); }

// The lookup and what follows it share the connection's one connect time-out, far shorter here
// than the library's own 30-second session wait.
TEST_F(Discovery, ConnectTimeOutBoundsTheLookupAndWhatFollows) {
  SilentListener silent;
  m_registry.create(m_cluster);
  // The lookup finds this record and succeeds, so the RazivnodeSilent case gets as far as the
  // handshake, which the listener never answers.
  m_registry.registerServer(m_cluster, "node0", silent.port());
  const std::string timedOut = "[30006]Zookeeper error. [30009]Timed out while waiting to connect.";
  struct Case {
    const char* name;
    std::string where;
    std::string errorStart;
  };
  const std::vector<Case> cases = {
      {"EnsembleUnreachable", "zk=127.0.0.1:" + std::to_string(closedPort()) + "/raziv/c",
       timedOut},
      {"EnsembleSilent", "zk=127.0.0.1:" + std::to_string(silent.port()) + "/raziv/c", timedOut},
      {"RazivnodeSilent", zkString(m_cluster), "[30015]Handshake Timeout."},
  };
  // One after the other: the ZooKeeper library formats its log lines in shared buffers, so
  // sessions that fail at the same moment race inside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RazivClientImpl client;
    // Starts from the process-wide settings and changes one value for this client alone, so other
    // tests keep their time-out.
    Raziv::ConnectionSettings settings = Raziv::ConnectionSettings::fromProcessConfig();
    settings.connectTimeout = 1;
    client.setConnectionSettings(settings);
    Raziv::RazivUserProperties properties;
    // The clock covers both calls. With a time-out of 1 second, the limit of 3 leaves 2 for a slow
    // machine and is still far below 30.
    const auto start = std::chrono::steady_clock::now();
    Raziv::connectionStatus_t status = client.connect(c.where.c_str(), &properties);
    if (status == Raziv::CONN_SUCCESS) {
      status = client.validateHandshake(&properties);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The status is the same in all three cases; only the start of the error text tells a stalled
    // lookup from a stalled handshake.
    EXPECT_EQ(status, Raziv::CONN_HANDSHAKE_TIMEOUT) << errorOf(client);
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with errorStart.
    EXPECT_EQ(errorOf(client).rfind(c.errorStart, 0), 0u) << errorOf(client);
  }
}

// The library's log level and stream are the application's: the client's sessions leave them as
// the application set them, write nothing into its stream, and keep their own lines to the
// client's log at its level.
TEST_F(Discovery, TheLibrarysLogLevelAndStreamStayTheApplications) {
  m_registry.create(m_cluster);
  // A closed port will do, since this test reads the record and never connects to the server it
  // names.
  m_registry.registerServer(m_cluster, "node0", closedPort());
  const std::string ensemble = zookeeperAddress();
  std::vector<std::string> ids;

  const std::string streamPath =
      testing::TempDir() + "zk-app-" + std::to_string(::getpid()) + ".log";
  FILE* stream = std::fopen(streamPath.c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  zoo_set_log_stream(stream);
  zoo_set_debug_level(ZOO_LOG_LEVEL_INFO);
  // Shows that a session does write into this stream at this level. Without that, the unchanged
  // position checked in discover would prove nothing.
  ASSERT_GT(ZkTest::appSessionBytes(ensemble, m_cluster, stream), 0);

  const auto discover = [&](const char* in_name) {
    SCOPED_TRACE(in_name);
    std::fflush(stream);
    // The stream is flushed and its position taken before and after the session; equal positions
    // mean that nothing was written in between.
    const long before = std::ftell(stream);
    Raziv::ZookeeperClient client(m_cluster);
    ASSERT_EQ(client.getAllRazivnodes(ensemble, ids), 0) << client.getError();
    exec::RazivnodeEndpoint endpoint;
    EXPECT_EQ(client.getEndPoint("node0", endpoint), 0) << client.getError();
    // Closed before the second measurement, so that lines written while the session shuts down are
    // counted as well.
    client.close();
    std::fflush(stream);
    EXPECT_EQ(logLevel, ZOO_LOG_LEVEL_INFO);
    EXPECT_EQ(std::ftell(stream), before) << "the client's session wrote into the stream";
  };
  discover("the client's log off");

  // The client's log at DEBUG takes the session's lines that the library's level lets through;
  // at ERROR it takes none of a session that goes well.
  for (const Raziv::logLevel_t level : {Raziv::LOG_DEBUG, Raziv::LOG_ERROR}) {
    // The process id and the level keep the two rounds, and test processes running side by side,
    // in separate files.
    const std::string path = testing::TempDir() + "zk-log-" + std::to_string(::getpid()) + "-" +
                             std::to_string(level) + ".log";
    Raziv::LogFile* file = Raziv::LogFile::open(path, Raziv::LogSinkFactory());
    ASSERT_NE(file, nullptr);
    const Raziv::ConnectionLog log(file, level);
    {
      // The inner block ends the scope before the file is read and before the log it points to is
      // destroyed.
      const Raziv::LogScope scope(&log);
      discover(level == Raziv::LOG_DEBUG ? "the client's log at DEBUG" : "at ERROR");
    }
    std::ifstream lines(file->getFilePath());
    const std::string text((std::istreambuf_iterator<char>(lines)),
                           std::istreambuf_iterator<char>());
    if (level == Raziv::LOG_DEBUG) {
      EXPECT_NE(text.find("zookeeper: "), std::string::npos) << text;
      EXPECT_NE(text.find(":ZOO_INFO@"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("zookeeper: "), std::string::npos) << text;
    }
  }

  // The application's own session still writes its lines where it asked.
  EXPECT_GT(ZkTest::appSessionBytes(ensemble, m_cluster, stream), 0);
  // The library has to let go of the stream before it is closed, or a later log line would go to a
  // closed FILE.
  zoo_set_log_stream(nullptr);
  std::fclose(stream);
}

}  // namespace
