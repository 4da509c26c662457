// A connection that finds its server through a real ZooKeeper: the quorum and cluster keys and
// the identity's root path make the client's discovery string.
#include "ConnectionFixture.h"
#include "ZkTestSupport.h"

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

}
