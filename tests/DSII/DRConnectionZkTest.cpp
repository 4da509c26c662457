// A connection that finds its server through a real ZooKeeper: the quorum and cluster keys and
// the identity's root path make the client's discovery string.
#include "ConnectionFixture.h"
#include "ZkTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The ZooKeeper library's process-wide log level (its own header's macros would clash here).
extern "C" ZooLogLevel logLevel;

namespace {

using namespace DSIITest;

// A listening socket on a free loopback port of the family; -1 when there is none.
int Listen(int in_family, std::uint16_t& out_port)
{
    const int listener = ::socket(in_family, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (AF_INET6 == in_family)
    {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    }
    else
    {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    if ((listener < 0) || (0 != ::bind(listener, reinterpret_cast<sockaddr*>(&address), length)) ||
        (0 != ::listen(listener, 8)) ||
        (0 != ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length)))
    {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    out_port = ntohs((AF_INET6 == in_family) ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return listener;
}

// A loopback port nothing listens on.
std::uint16_t ClosedPort()
{
    std::uint16_t port = 0;
    ::close(Listen(AF_INET, port));
    return port;
}

// Serves ZooKeeper's port on [::1] too, by passing each connection on to the fixture's server,
// which listens on 127.0.0.1 only.
class Ipv6Forwarder
{
public:
    explicit Ipv6Forwarder(std::uint16_t in_target) : m_target(in_target)
    {
        m_listener = Listen(AF_INET6, m_port);
        if (m_listener >= 0)
            m_thread = std::thread([this] { Run(); });
    }

    ~Ipv6Forwarder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const pollfd& entry : m_fds)
        {
            if (entry.fd >= 0)
                ::close(entry.fd);
        }
    }

    // 0 when the host has no IPv6 loopback.
    std::uint16_t port() const { return (m_listener >= 0) ? m_port : 0; }

private:
    void Run()
    {
        // m_fds[0] is the listener; then pairs, each end forwarding to the other.
        m_fds.push_back({m_listener, POLLIN, 0});
        while (!m_stop)
        {
            if (::poll(m_fds.data(), m_fds.size(), 100) <= 0)
                continue;
            if (0 != (m_fds[0].revents & POLLIN))
                Accept();
            for (std::size_t i = 1; i < m_fds.size(); ++i)
            {
                if (0 == m_fds[i].revents)
                    continue;
                const std::size_t peer = (1 == i % 2) ? i + 1 : i - 1;
                char buffer[4096];
                const ssize_t got = ::read(m_fds[i].fd, buffer, sizeof(buffer));
                if ((got <= 0) || (got != ::write(m_fds[peer].fd, buffer, got)))
                {
                    // Either side gone: both are closed, and poll passes over them from then on.
                    ::close(m_fds[i].fd);
                    ::close(m_fds[peer].fd);
                    m_fds[i].fd = m_fds[peer].fd = -1;
                }
            }
        }
    }

    void Accept()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        if ((client < 0) || (server < 0) ||
            (0 != ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address))))
        {
            ::close(client);
            ::close(server);
            return;
        }
        m_fds.push_back({client, POLLIN, 0});
        m_fds.push_back({server, POLLIN, 0});
    }

    std::uint16_t m_target;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::vector<pollfd> m_fds;
    std::thread m_thread;
};

// ZooKeeper's own client on a quorum: whether it opens a session and finds in_path in it.
bool ZooKeeperFinds(const std::string& in_quorum, const std::string& in_path)
{
    zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
    const ZkTest::AppSession session(in_quorum);
    Stat stat;
    return session.isOpen() && (ZOK == zoo_exists(session.handle(), in_path.c_str(), 0, &stat));
}

// A ZooKeeper server that opens every session it is asked for, granting 2 s, and then answers
// nothing more.
class QuietZooKeeper
{
public:
    QuietZooKeeper() : m_listener(Listen(AF_INET, m_port)), m_thread([this] { Run(); }) {}

    ~QuietZooKeeper()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        for (const int connection : m_connections)
            ::close(connection);
    }

    std::uint16_t port() const { return m_port; }

private:
    void Run()
    {
        for (int connection; (connection = ::accept(m_listener, nullptr, nullptr)) >= 0;)
        {
            m_connections.push_back(connection);
            // The connect request: a 4-byte length, then that many bytes.
            std::uint32_t length = 0;
            if ((sizeof(length) != ::recv(connection, &length, sizeof(length), MSG_WAITALL)))
                continue;
            std::vector<char> request(ntohl(length));
            if (static_cast<ssize_t>(request.size()) !=
                ::recv(connection, request.data(), request.size(), MSG_WAITALL))
                continue;
            // protocol version, granted time-out (ms), session id, a 16-byte password, read-only.
            unsigned char reply[4 + 37] = {};
            const std::uint32_t fields[] = {htonl(37), 0, htonl(2000), 0, htonl(0x104), htonl(16)};
            std::memcpy(reply, &fields[0], 12);
            std::memcpy(reply + 12, &fields[3], 8);
            std::memcpy(reply + 20, &fields[5], 4);
            (void)::send(connection, reply, sizeof(reply), MSG_NOSIGNAL);
        }
    }

    std::uint16_t m_port = 0;
    int m_listener;
    std::vector<int> m_connections;
    std::thread m_thread;
};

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
    // No session was made, so no link was lost.
    EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, error.GetStateKey());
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
    // The connection as the application gave it.
    EXPECT_NE(std::string::npos,
              error.GetMessageParams()[0].GetAsUTF8().find(";ZKClusterID=" + cluster));
    EXPECT_EQ(0u, error.GetMessageParams()[0].GetAsUTF8().find("ZKQuorum="));
    EXPECT_NE(std::string::npos,
              error.GetMessageParams()[2].GetAsUTF8().find("127.0.0.1:" + std::to_string(port)))
        << error.GetMessageParams()[2].GetAsUTF8();
}

// Every quorum that ZooKeeper's own client takes, as ZooKeeper's client reads it, finds the
// cluster: blanks, empty entries, a trailing comma, IPv6 without brackets and a chroot put in
// front of the cluster's path. One that client cannot take is refused before ZooKeeper is
// asked, naming it.
TEST_F(RazivConnection, QuorumsZooKeepersClientTakesConnect)
{
    const std::string cluster = "dsii-zk-forms-" + std::to_string(::getpid());
    ZkTest::ZkRegistry registry;
    for (const std::string chroot : {"", "/app", "/app/sub"})
    {
        registry.create(chroot + "/raziv/" + cluster);
        registry.registerServer(chroot + "/raziv/" + cluster, "node0", m_server.port());
    }
    const std::string zooKeeper = ZkTest::zookeeperAddress();
    const std::string port = zooKeeper.substr(zooKeeper.rfind(':') + 1);
    const std::string dead = "127.0.0.1:" + std::to_string(ClosedPort());
    Ipv6Forwarder forwarder(static_cast<std::uint16_t>(std::stoi(port)));
    const struct
    {
        std::string m_quorum;
        bool m_takes;  // what ZooKeeper's client does, checked against it below
    } forms[] = {
        {zooKeeper + "/app", true},
        {dead + "," + zooKeeper + "/app", true},
        {zooKeeper + "/app/sub", true},
        {zooKeeper + "/", true},
        {zooKeeper + ",", true},
        {zooKeeper + ",," + dead, true},
        {dead + ",  " + zooKeeper, true},
        {"::1:" + std::to_string(forwarder.port()), true},
        {"[::1]:" + std::to_string(forwarder.port()), false},
        {"[::1]:" + port + "," + zooKeeper, true},
        {"127.0.0.1", false},
        {":" + port, false},
        {":" + port + "," + zooKeeper, true},
        {"127.0.0.1:0", false},
        {",", false},
        {zooKeeper + "/app/", false},
        {zooKeeper + "/app//sub", false},
    };
    ASSERT_NE(0, forwarder.port()) << "no IPv6 loopback";
    const Keys keys = {{"ConnectionType", "ZooKeeper"},
                       {"ZKClusterID", cluster},
                       {"AuthenticationType", "No Authentication"}};
    std::size_t connections = 0;
    for (const auto& form : forms)
    {
        const std::string& quorum = form.m_quorum;
        ASSERT_EQ(form.m_takes, ZooKeeperFinds(quorum, "/raziv/" + cluster)) << quorum;
        Keys given = keys;
        given["ZKQuorum"] = quorum;
        m_connection = m_environment->CreateConnection();
        if (form.m_takes)
        {
            EXPECT_NO_THROW(Connect(given)) << quorum;
            EXPECT_TRUE(m_server.waitForConnections(++connections, std::chrono::seconds(5)))
                << quorum;
            m_connection->Disconnect();
            continue;
        }
        const ErrorException error = FailedConnect(given);
        EXPECT_EQ("DRClientZookeeperAddressInvalid", error.GetMessageKeyOrText().GetAsUTF8())
            << quorum;
        EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, error.GetStateKey()) << quorum;
        ASSERT_EQ(2u, error.GetMessageParams().size()) << quorum;
        EXPECT_NE(std::string::npos,
                  error.GetMessageParams()[1].GetAsUTF8().find("the quorum '" + quorum + "'"))
            << error.GetMessageParams()[1].GetAsUTF8();
    }

    // Blanks around an entry are not part of it, though ZooKeeper's client takes those after
    // a port for part of the port; and around ZKClusterID, which names the same cluster.
    const std::pair<std::string, std::string> blanks[] = {
        {zooKeeper + " ," + dead, cluster},
        {zooKeeper + ", ," + dead, cluster},
        {dead + " \t, " + zooKeeper + " /app", " " + cluster + " \t"},
    };
    for (const auto& form : blanks)
    {
        Keys given = keys;
        given["ZKQuorum"] = form.first;
        given["ZKClusterID"] = form.second;
        m_connection = m_environment->CreateConnection();
        EXPECT_NO_THROW(Connect(given)) << form.first << "|" << form.second;
        EXPECT_TRUE(m_server.waitForConnections(++connections, std::chrono::seconds(5)))
            << form.first;
        m_connection->Disconnect();
    }
}

// A ZooKeeper failure says what ZooKeeper's client reported: the missing node, the code and
// ZooKeeper's words for it, or that its session stopped answering.
TEST_F(RazivConnection, ZooKeeperFailuresCarryTheReason)
{
    QuietZooKeeper quiet;
    const struct
    {
        const char* m_name;
        std::string m_quorum;
        std::vector<std::string> m_reason;
    } cases[] = {
        {"MissingPath", ZkTest::zookeeperAddress(),
         {"(error code: -101)", "ZooKeeper says: no node."}},
        {"QuietAfterTheSession", "127.0.0.1:" + std::to_string(quiet.port()),
         {"(error code: -7)", "ZooKeeper says: operation timeout."}},
    };
    for (const auto& test : cases)
    {
        const ErrorException error =
            FailedConnect({{"ConnectionType", "ZooKeeper"},
                           {"ZKQuorum", test.m_quorum},
                           {"ZKClusterID", "dsii-zk-none-" + std::to_string(::getpid())},
                           {"AuthenticationType", "No Authentication"}});
        EXPECT_EQ("DRClientZookeeperFailure", error.GetMessageKeyOrText().GetAsUTF8())
            << test.m_name;
        ASSERT_EQ(2u, error.GetMessageParams().size()) << test.m_name;
        const std::string reason = error.GetMessageParams()[1].GetAsUTF8();
        for (const std::string& words : test.m_reason)
            EXPECT_NE(std::string::npos, reason.find(words)) << test.m_name << ": " << reason;
    }
}

// With no connect time-out, ZooKeeper's own 30-second wait for a session ends the connect to a
// silent ZooKeeper, and the error says it timed out.
TEST_F(RazivConnection, ASilentZooKeeperWithoutConnectTimeOutTellsItTimedOut)
{
    std::uint16_t port = 0;
    const int silent = Listen(AF_INET, port);
    ASSERT_LE(0, silent);
    const ErrorException error =
        FailedConnect({{"ConnectionType", "ZooKeeper"},
                       {"ZKQuorum", "127.0.0.1:" + std::to_string(port)},
                       {"ZKClusterID", "c"},
                       {"AuthenticationType", "No Authentication"},
                       {"AdvancedProperties", "HandshakeTimeout=0"}});
    ::close(silent);
    EXPECT_EQ("DRClientZookeeperFailure", error.GetMessageKeyOrText().GetAsUTF8());
    ASSERT_EQ(2u, error.GetMessageParams().size());
    const std::string reason = error.GetMessageParams()[1].GetAsUTF8();
    EXPECT_NE(std::string::npos, reason.find("Timed out")) << reason;
    EXPECT_NE(std::string::npos, reason.find("within 30000 ms")) << reason;
}

// An application that uses ZooKeeper's C client itself keeps the library's log level and stream
// as it set them: the driver's ZooKeeper connect, its log off, changes neither and writes nothing
// into that stream, and the application's own sessions go on writing their lines there.
TEST_F(RazivConnection, TheApplicationsZooKeeperLogLevelAndStreamStayItsOwn)
{
    const std::string cluster = "dsii-zk-log-" + std::to_string(::getpid());
    ZkTest::ZkRegistry registry;
    registry.create("/raziv/" + cluster);
    registry.registerServer("/raziv/" + cluster, "node0", m_server.port());
    const std::string quorum = ZkTest::zookeeperAddress();

    const std::string path = testing::TempDir() + "zk-application-" + std::to_string(::getpid());
    FILE* stream = std::fopen(path.c_str(), "w+");
    ASSERT_NE(nullptr, stream);
    zoo_set_log_stream(stream);
    zoo_set_debug_level(ZOO_LOG_LEVEL_INFO);
    EXPECT_GT(ZkTest::appSessionBytes(quorum, "/raziv", stream), 0);

    std::fflush(stream);
    const long before = std::ftell(stream);
    Connect({{"ConnectionType", "ZooKeeper"},
             {"ZKQuorum", quorum},
             {"ZKClusterID", cluster},
             {"AuthenticationType", "No Authentication"}});
    m_connection->Disconnect();
    std::fflush(stream);
    EXPECT_EQ(ZOO_LOG_LEVEL_INFO, logLevel);
    EXPECT_EQ(before, std::ftell(stream)) << "the driver's session wrote into the stream";

    EXPECT_GT(ZkTest::appSessionBytes(quorum, "/raziv", stream), 0);
    zoo_set_log_stream(nullptr);
    zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
    std::fclose(stream);
}

}
