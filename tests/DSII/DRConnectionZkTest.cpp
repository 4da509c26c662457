// A connection that finds its server through a real ZooKeeper: the quorum and cluster keys and
// the identity's root path make the client's discovery string.
#include "ConnectionFixture.h"
#include "ZkTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace DSIITest;

TEST_F(RazivConnection, ConnectsThroughZooKeeper)
{
    // Registered under the identity's default root, "raziv".
    const std::string cluster = "dsii-zk-" + std::to_string(::getpid());
    ZkTest::ZkRegistry registry;
    registry.create("/raziv/" + cluster);
    registry.registerServer("/raziv/" + cluster, "node0", m_server.port());

    const Keys keys = {{"ConnectionType", "ZooKeeper"},
                       {"ZKQuorum", ZkTest::zookeeperAddress()},
                       {"ZKClusterID", cluster},
                       {"AuthenticationType", "No Authentication"}};
    Connect(keys);
    EXPECT_TRUE(Settings().m_isZooKeeper);
    EXPECT_TRUE(m_server.waitForConnections(1, std::chrono::seconds(5)));
    m_connection->Disconnect();

    // A cluster nobody registered: the client's ZooKeeper failure as a driver error.
    Keys unknown = keys;
    unknown["ZKClusterID"] = cluster + "-none";
    const ErrorException error = FailedConnect(unknown);
    EXPECT_EQ(101, error.GetComponentId());
    EXPECT_EQ("DRClientZookeeperFailure", error.GetMessageKeyOrText().GetAsUTF8());
}

TEST_F(RazivConnection, AnUnresolvableNodeAddressIsTheHostNamed)
{
    // Names that fail to resolve before any name server is asked: characters no host name
    // has, and a name longer than any host name may be.
    const std::string addresses[] = {"127.0.0.1:99; rm -rf", std::string(3000, 'a')};
    const std::string cluster = "dsii-zk-bad-" + std::to_string(::getpid());
    ZkTest::ZkRegistry registry;
    for (std::size_t i = 0; i < std::size(addresses); ++i)
    {
        const std::string root = "/raziv/" + cluster + "-" + std::to_string(i);
        registry.create(root);
        registry.registerServer(root, "node0", m_server.port(), addresses[i]);
        const ErrorException error = FailedConnect({{"ConnectionType", "ZooKeeper"},
                                                    {"ZKQuorum", ZkTest::zookeeperAddress()},
                                                    {"ZKClusterID", cluster + "-" + std::to_string(i)},
                                                    {"AuthenticationType", "No Authentication"}});
        EXPECT_EQ("DRClientHostnameResolutionFailure", error.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(2u, error.GetMessageParams().size());
        EXPECT_EQ(addresses[i], error.GetMessageParams()[1].GetAsUTF8()) << i;
    }
}

// A cluster id or quorum ZooKeeper cannot take is refused before ZooKeeper is asked, naming
// the path or the quorum; a node ZooKeeper names that never answers is named in the time-out.
TEST_F(RazivConnection, DiscoveryFailuresNameWhatFailed)
{
    const Keys keys = {{"ConnectionType", "ZooKeeper"},
                       {"ZKQuorum", ZkTest::zookeeperAddress()},
                       {"AuthenticationType", "No Authentication"},
                       {"AdvancedProperties", "HandshakeTimeout=1"}};
    const struct
    {
        const char* m_key;
        const char* m_value;
        const char* m_named;
    } malformed[] = {
        {"ZKClusterID", "ok/", "the ZooKeeper path 'ok/'"},
        {"ZKClusterID", "../raziv/ok", "the ZooKeeper path '../raziv/ok'"},
        {"ZKClusterID", "/raziv//ok", "the ZooKeeper path '/raziv//ok'"},
        {"ZKClusterID", "/raziv/ok/..", "the ZooKeeper path '/raziv/ok/..'"},
        {"ZKQuorum", ":::", "the quorum ':::'"},
        {"ZKQuorum", "127.0.0.1:2181,", "the quorum '127.0.0.1:2181,'"},
        {"ZKQuorum", "127.0.0.1:99999", "the quorum '127.0.0.1:99999'"},
    };
    for (const auto& test : malformed)
    {
        Keys given = keys;
        given["ZKClusterID"] = "c";
        given[test.m_key] = test.m_value;
        const ErrorException error = FailedConnect(given);
        EXPECT_EQ("DRClientZookeeperAddressInvalid", error.GetMessageKeyOrText().GetAsUTF8())
            << test.m_value;
        EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, error.GetStateKey()) << test.m_value;
        ASSERT_EQ(2u, error.GetMessageParams().size()) << test.m_value;
        EXPECT_NE(std::string::npos, error.GetMessageParams()[1].GetAsUTF8().find(test.m_named))
            << error.GetMessageParams()[1].GetAsUTF8();
    }

    // Accepts the TCP connection (the kernel does, from the backlog) and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, ::listen(silent, 4));
    ASSERT_EQ(0, ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));
    const std::uint16_t port = ntohs(address.sin_port);
    const std::string cluster = "dsii-zk-silent-" + std::to_string(::getpid());
    ZkTest::ZkRegistry registry;
    registry.create("/raziv/" + cluster);
    registry.registerServer("/raziv/" + cluster, "node0", port, "127.0.0.1");
    Keys given = keys;
    given["ZKClusterID"] = cluster;
    const ErrorException error = FailedConnect(given);
    ::close(silent);
    EXPECT_EQ("DRClientHandshakeTimeout", error.GetMessageKeyOrText().GetAsUTF8());
    EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
    ASSERT_EQ(3u, error.GetMessageParams().size());
    EXPECT_NE(std::string::npos, error.GetMessageParams()[0].GetAsUTF8().find("/raziv/" + cluster));
    EXPECT_NE(std::string::npos,
              error.GetMessageParams()[2].GetAsUTF8().find("127.0.0.1:" + std::to_string(port)))
        << error.GetMessageParams()[2].GetAsUTF8();
}

}
