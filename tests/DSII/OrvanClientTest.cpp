// The client adapter against the in-process test server: the handshake the server records is
// the oracle for the user properties; scripted handshakes and closed ports give the connect
// failures; the server's identity decides the metadata calls.
#include "ListenerShortLogger.h"
#include "OrvanTestSupport.h"
#include "Watchdog.h"

#include "API/OrvanClient.h"
#include "DSII/Settings.h"
#include "Support/Exceptions/ErrorException.h"
#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "raziv/RazivClientConfig.h"
#include "testserver/Fault.h"
#include "testserver/RequestContext.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Quarn::Orvan::DRConnectionStateUtils;
using Quarn::Orvan::OrvanClient;
using Quarn::Orvan::Settings;
using Quarn::Support::ErrorException;
using Quarn::Support::quarn_wstring;
namespace ts = Raziv::TestServer;
using OrvanTest::Direct;

namespace {

// Each test gets its own server, so recorded frames, scripted replies and faults do not carry over
// from one test to the next.
class AdapterTest : public ::testing::Test {
protected:
    AdapterTest()
    {
        // Recording is switched on before the server starts, so the first handshake cannot slip by
        // unrecorded.
        m_server.setRecording(true);
        m_server.start();
    }
    ~AdapterTest() override { m_server.stop(); }

    // The user properties of the handshake the server saw first.
    std::map<std::string, std::string> SentProperties()
    {
        // Index 0 is the first frame of the server's whole life, not of the latest client. A test
        // that uses this helper should therefore make the client it asks about first.
        const auto frame = m_server.waitForFrame(0, std::chrono::seconds(5));
        EXPECT_TRUE(frame);
        std::map<std::string, std::string> properties;
        const auto* handshake = frame ? frame->bodyAs<exec::user::UserToBitHandshake>() : nullptr;
        if (nullptr == handshake)
            return properties;
        // A key that occurs twice keeps its last value here. If the client sent schema as
        // "dfs.tmp" and then again as "other", the map would hold "other", so a check for the
        // first value also shows that no differing later one was sent.
        for (const auto& property : handshake->properties().properties())
            properties[property.key()] = property.value();
        // The user name travels in the credentials, not among the properties. The angle brackets
        // keep this entry apart from a real property such as userName.
        properties["<user>"] = handshake->credentials().user_name();
        return properties;
    }

    // The failure of a connect that must fail.
    ErrorException FailedConnect(const Settings& in_settings)
    {
        try
        {
            // The constructor does the connecting, so a refusal leaves it as an exception and
            // there is no client to clean up.
            OrvanClient client(nullptr, in_settings);
        }
        catch (const ErrorException& error)
        {
            return error;
        }
        // Reached when nothing was thrown. The failure is recorded without ending the test, and
        // the placeholder error gives the caller something to compare, which then mismatches too.
        ADD_FAILURE() << "the connect succeeded";
        return ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0, quarn_wstring("none"));
    }

    ts::TestServer m_server;
};

TEST_F(AdapterTest, FirstValueWinsAndServerSideSettingsFollowTheDriversOwn)
{
    Settings settings = Direct(m_server.port());
    settings.m_authenticationType = quarn_wstring("plain");
    settings.m_userId = "ann";
    settings.m_password = "secret";
    settings.m_schema = "dfs.tmp";
    settings.m_delegationUserId = "bob";
    // Each entry tries something different: schema and userName compete with the driver's own
    // settings, and "a=b" shows that an equals sign inside a value survives.
    settings.m_serverSideSettings = {{"schema", "other"}, {"planner.width", "a=b"},
                                     {"userName", "mallory"}};
    OrvanClient client(nullptr, settings);

    const std::map<std::string, std::string> sent = SentProperties();
    EXPECT_EQ("dfs.tmp", sent.at("schema"));
    EXPECT_EQ("a=b", sent.at("planner.width"));
    EXPECT_EQ("ann", sent.at("<user>"));
    EXPECT_EQ("secret", sent.at("password"));
    EXPECT_EQ("bob", sent.at("impersonation_target"));
    EXPECT_EQ("false", sent.at("support_complex_types"));
}

TEST_F(AdapterTest, NoAuthenticationConnectsAnonymouslyWithAnEmptySchema)
{
    Settings settings = Direct(m_server.port());
    // The property sent is the inverse of this setting: switching the conversion to JSON off makes
    // support_complex_types "true".
    settings.m_useComplexTypeToJson = false;
    OrvanClient client(nullptr, settings);
    const std::map<std::string, std::string> sent = SentProperties();
    EXPECT_EQ("anonymous", sent.at("<user>"));
    // A missing key would make at() throw, so this asks for a schema property that is present and
    // empty. The delegation property below is different: with no delegation user it must be absent
    // altogether.
    EXPECT_EQ("", sent.at("schema"));
    EXPECT_EQ("true", sent.at("support_complex_types"));
    EXPECT_EQ(0u, sent.count("impersonation_target"));
}

TEST_F(AdapterTest, ConnectFailuresBecomeDriverErrors)
{
    struct Case
    {
        const char* m_name;
        std::optional<std::int32_t> m_handshakeStatus;
        const char* m_key;
        Quarn::Support::DiagState m_state;
    };
    const Case cases[] = {
        {"authentication", exec::user::AUTH_FAILED, "DRClientAuthenticationFailure",
         Quarn::Support::DIAG_INVALID_AUTH_SPEC},
        {"protocol version", exec::user::RPC_VERSION_MISMATCH, "DRClientBadRPCVersion",
         Quarn::Support::DIAG_UNABLE_TO_CONNECT},
        {"other", exec::user::UNKNOWN_FAILURE, "DRClientHandshakeFailure",
         Quarn::Support::DIAG_UNABLE_TO_CONNECT},
    };
    for (const Case& test : cases)
    {
        ts::HandshakeReply reply;
        reply.status = test.m_handshakeStatus;
        reply.errorMessage = "scripted refusal";
        // The reply is replaced before every connect, so each pass meets its own status on the
        // same running server.
        m_server.setHandshakeReply(reply);
        const ErrorException error = FailedConnect(Direct(m_server.port()));
        EXPECT_EQ(test.m_key, error.GetMessageKeyOrText().GetAsUTF8()) << test.m_name;
        EXPECT_EQ(test.m_state, error.GetStateKey()) << test.m_name;
        EXPECT_EQ(101, error.GetComponentId()) << test.m_name;
    }

    // The port is read while the server still runs and used after it has stopped, so the last
    // connect goes to a port where nobody listens any more.
    const std::uint16_t port = m_server.port();
    m_server.stop();
    const ErrorException closed = FailedConnect(Direct(port));
    EXPECT_EQ("DRClientConnectionFailure", closed.GetMessageKeyOrText().GetAsUTF8());
    // No session was ever made: a connect that fails is 08001, never a lost link.
    EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, closed.GetStateKey());
    // The fatal form stops the test here if the count is wrong, before the parameter is indexed
    // below.
    ASSERT_EQ(2u, closed.GetMessageParams().size());
    // Named by the application's keys, not by the client's connect string.
    EXPECT_EQ("Host=127.0.0.1;Port=" + std::to_string(port),
              closed.GetMessageParams()[0].GetAsUTF8());
}

TEST_F(AdapterTest, ServerIdentityDecidesTheMetadataCalls)
{
    struct Case
    {
        const char* m_name;
        const char* m_serverName;
        const char* m_version;
        std::int32_t m_withQueries;
        const char* m_customVersion;
        bool m_expected;
    };
    // The rows at 1.9.0 and 1.8.0 mark the version limit. The value 1 for m_withQueries turns the
    // calls off even at 1.16.0. The Calvek server passes at 0.1.0, so its name matters and the
    // Raziv limit does not apply. A custom version replaces the reported 1.16.0: "1.10" counts as
    // 1.0 and falls below 1.9, while "2.0" lies above it.
    const Case cases[] = {
        {"1.16.0", "Raziv", "1.16.0", -1, "", true},
        {"1.9.0", "Raziv", "1.9.0", -1, "", true},
        {"1.8.0", "Raziv", "1.8.0", 0, "", false},
        {"queries asked for", "Raziv", "1.16.0", 1, "", false},
        {"calvek at 0.1", "Calvek engine", "0.1.0", -1, "", true},
        {"custom 1.10 leaves minor 0", "Raziv", "1.16.0", -1, "1.10", false},
        {"custom 2.0", "Raziv", "1.16.0", -1, "2.0", true},
    };
    for (const Case& test : cases)
    {
        ts::HandshakeReply reply;
        reply.serverName = test.m_serverName;
        reply.setServerVersion(test.m_version);
        m_server.setHandshakeReply(reply);
        Settings settings = Direct(m_server.port());
        settings.m_getMetadataWithQueries = test.m_withQueries;
        settings.m_customServerVersion = test.m_customVersion;
        OrvanClient client(nullptr, settings);
        EXPECT_EQ(test.m_expected, client.HasServerMetadataSupport()) << test.m_name;
    }
}

// Answers the metadata request with a failure on a link that stays up, as a server that has no
// metadata to give.
void RefuseServerMeta(ts::RequestContext& io_context)
{
    exec::user::GetServerMetaResp response;
    response.set_status(exec::user::FAILED);
    response.mutable_error()->set_message("no metadata here");
    // The refusal goes out as an ordinary response with a failed status inside, so the request is
    // answered and the connection is not disturbed.
    io_context.reply(exec::rpc::RESPONSE, exec::user::SERVER_META, response);
}

TEST_F(AdapterTest, LinkLostAtTheMetadataRequestFailsTheConnectARefusalDoesNot)
{
    // Refused on a live link: the connect goes on with the defaults.
    m_server.setHandler(exec::user::GET_SERVER_META, &RefuseServerMeta);
    {
        // The block ends this client before the fault is queued. Its connection is the first of
        // the two closed ones counted at the end of the test; the failed connect gives the second.
        OrvanClient client(nullptr, Direct(m_server.port()));
        EXPECT_TRUE(client.IsActive());
        EXPECT_EQ(nullptr, client.GetMetadata());
        EXPECT_FALSE(client.HasServerMetadataSupport());
    }

    // The link goes at that request: no session, and nothing of it left open.
    m_server.pushFault(
        ts::Fault::of(ts::FaultKind::CLOSE).forRpcType(exec::user::GET_SERVER_META));
    // The refusing handler is still registered, but the queued fault closes the link when the
    // request arrives. That separates the two outcomes: an answer, even a bad one, lets the
    // connect go on, and a lost link ends it.
    const ErrorException lost = FailedConnect(Direct(m_server.port()));
    EXPECT_EQ("DRConnectLinkLost", lost.GetMessageKeyOrText().GetAsUTF8());
    // The handshake had already succeeded, so the state is that of a broken link, unlike the
    // closed port in ConnectFailuresBecomeDriverErrors, which gives DIAG_UNABLE_TO_CONNECT.
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, lost.GetStateKey());
    ASSERT_EQ(3u, lost.GetMessageParams().size());
    // The second parameter names the step during which the link went.
    EXPECT_EQ("the server's metadata", lost.GetMessageParams()[1].GetAsUTF8());
    EXPECT_TRUE(m_server.waitForClosedConnections(2, std::chrono::seconds(10)));
}

TEST_F(AdapterTest, CustomVersionAloneDoesNotEnableCallsWithoutMetadata)
{
    // The server refuses the metadata request, so the adapter has no metadata object to call
    // through.
    m_server.setHandler(exec::user::GET_SERVER_META, &RefuseServerMeta);
    Settings settings = Direct(m_server.port());
    // By version alone "2.0" would be enough, as ServerIdentityDecidesTheMetadataCalls shows. Here
    // the major version does become 2, yet the calls stay off because there is no metadata object.
    settings.m_customServerVersion = "2.0";
    OrvanClient client(nullptr, settings);
    EXPECT_FALSE(client.HasServerMetadataSupport());
    EXPECT_EQ(2u, client.GetServerMajorVersion());
}

// The list of catalogs the connect asks for: a listener with no memory to log with still hands
// it over (before, the connect waited for ever), and an answer that does not come within the
// query time-out leaves the default pattern.
TEST_F(AdapterTest, CatalogListEndsTheWaitEvenShortOfMemoryOrLate)
{
    // A regression here would be an endless wait, which no expectation could report. Declared
    // first, the watchdog is destroyed last and so also covers the clients' destructors.
    const Quarn::Test::Watchdog watchdog(std::chrono::seconds(60), "the catalog list");
    const std::string defaultPattern = Settings().m_catalogStripPattern;
    Settings settings = Direct(m_server.port());
    {
        // Made on the test's thread, which becomes the one allowed to log. Declared before the
        // client, it is destroyed after it, so the listener thread never logs through a dead
        // object.
        OrvanTest::ListenerShortLogger log;
        OrvanClient client(&log, settings);
        // Without metadata support the calls below would not test the wait for a catalog answer,
        // so the test stops here.
        ASSERT_TRUE(client.HasServerMetadataSupport());
        std::string expression;
        client.SetRegexCatalogName(expression);
        EXPECT_FALSE(expression.empty());
        EXPECT_TRUE(client.IsActive());
    }
    // This client connects before the time-out is shortened and the fault queued, so its own
    // connect runs under normal conditions.
    OrvanClient client(nullptr, settings);
    // The client keeps the time-out it connected with (180 s); only the wait's is short.
    settings.m_queryTimeout = 1;
    // The answer is held back for 30 seconds against a wait of 1, so it cannot arrive in time, and
    // the delay stays below the watchdog's 60 seconds.
    m_server.pushFault(
        ts::Fault::slow(std::chrono::seconds(30)).forRpcType(exec::user::GET_CATALOGS));
    std::string expression;
    client.SetRegexCatalogName(expression);
    // A late answer costs only the list: the default pattern is used and the connection stays
    // usable.
    EXPECT_EQ(defaultPattern, expression);
    EXPECT_TRUE(client.IsActive());
}

TEST_F(AdapterTest, ServerNameIsUpperCasedAndCustomNameWins)
{
    ts::HandshakeReply reply;
    reply.serverName = "Raziv test server";
    reply.setServerVersion("1.16.3");
    m_server.setHandshakeReply(reply);
    Settings settings = Direct(m_server.port());
    {
        OrvanClient client(nullptr, settings);
        EXPECT_EQ("RAZIV TEST SERVER", client.GetServerName());
        EXPECT_EQ(1u, client.GetServerMajorVersion());
        EXPECT_EQ(16u, client.GetServerMinorVersion());
    }
    // The server still reports its own name, so the result shows the custom one taking its place.
    // It is upper-cased in the same way.
    settings.m_customServerName = "calvek";
    OrvanClient client(nullptr, settings);
    EXPECT_EQ("CALVEK", client.GetServerName());
}

TEST_F(AdapterTest, ConnectionsKeepTheirSettingsToThemselves)
{
    // Each value differs from the process-wide default checked below (2 against 5, 7 against 180,
    // 0 against 15, a name against an empty one), so any leak would show.
    Settings first = Direct(m_server.port());
    first.m_handshakeTimeout = 2;
    first.m_queryTimeout = 7;
    first.m_heartBeatFreqSec = 0;
    first.m_applicationName = "first app";
    {
        // The record lives on the heap and is freed at the end of the block, just after the
        // client. A plugin path that merely pointed into it would dangle by the time it is
        // compared below.
        auto settings = std::make_unique<Settings>(first);
        settings->m_saslPluginDir = "/opt/sasl/plugins";
        OrvanClient client(nullptr, *settings);
    }
    // The SASL library is set up once per process: its plugin path stays, and outlives the
    // record that named it.
    ASSERT_NE(nullptr, Raziv::RazivClientConfig::getSaslPluginPath());
    EXPECT_STREQ("/opt/sasl/plugins", Raziv::RazivClientConfig::getSaslPluginPath());
    // Nothing of the connection's own reaches the process-wide defaults.
    EXPECT_EQ(5, Raziv::RazivClientConfig::getHandshakeTimeout());
    EXPECT_EQ(180, Raziv::RazivClientConfig::getQueryTimeout());
    EXPECT_EQ(15, Raziv::RazivClientConfig::getHeartbeatFrequency());
    EXPECT_EQ("", Raziv::RazivClientConfig::getApplicationName());

    Settings second = Direct(m_server.port());
    second.m_applicationName = "second app";
    OrvanClient client(nullptr, second);
    std::vector<std::string> applications;
    // The server has recorded both connections in order. Only handshake frames carry the
    // application name, so the others are skipped, and the result also proves that each client
    // made exactly one handshake.
    for (const ts::RecordedFrame& frame : m_server.frames())
    {
        if (exec::user::HANDSHAKE == frame.rpcType)
            applications.push_back(
                frame.bodyAs<exec::user::UserToBitHandshake>()->client_infos().application());
    }
    EXPECT_EQ((std::vector<std::string>{"first app", "second app"}), applications);
}

// A server that takes the connection and never answers: the connect ends with HYT00 at the
// smaller of HandshakeTimeout and the application's login time-out, whichever are set.
TEST(AdapterConnectTimeout, SmallerOfHandshakeAndLoginTimeOutEndsTheConnect)
{
    boost::asio::io_context io;
    // Nothing ever accepts on this socket and the io_context is never run. The operating system
    // completes the TCP connection from the listen backlog, so the client connects and then waits
    // for a handshake reply that cannot come. Port 0 asks for any free port.
    boost::asio::ip::tcp::acceptor silent(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    struct Case
    {
        std::int32_t m_handshake;
        std::uint32_t m_login;
    };
    // Every pair comes to 1 second. Zero means not set and must not win as the smaller number: {1,
    // 0} and {0, 1} both give 1, as do {60, 1} and {1, 60}.
    const Case cases[] = {{1, 0}, {60, 1}, {1, 60}, {0, 1}};
    std::vector<std::future<ErrorException>> outcomes;
    const auto start = std::chrono::steady_clock::now();
    for (const Case& test : cases)
    {
        // The connects run side by side so that their waits overlap. The acceptor is captured by
        // reference, which is sound because futures from std::async block in their destructors and
        // outcomes is destroyed before silent.
        outcomes.push_back(std::async(std::launch::async, [&silent, test] {
            Settings settings = Direct(silent.local_endpoint().port());
            settings.m_handshakeTimeout = test.m_handshake;
            settings.m_loginTimeout = test.m_login;
            try
            {
                OrvanClient client(nullptr, settings);
            }
            catch (const ErrorException& error)
            {
                return error;
            }
            return ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0, quarn_wstring("none"));
        }));
    }
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        SCOPED_TRACE(i);
        const ErrorException error = outcomes[i].get();
        EXPECT_EQ("DRClientHandshakeTimeout", error.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ(Quarn::Support::DIAG_TIMEOUT_EXPIRED, error.GetStateKey());
        ASSERT_EQ(3u, error.GetMessageParams().size());
        // This is the time-out that took effect, in seconds, whichever of the two settings
        // supplied it.
        EXPECT_EQ("1", error.GetMessageParams()[1].GetAsUTF8());
        EXPECT_EQ("[30015]Handshake Timeout.", error.GetMessageParams()[2].GetAsUTF8());
    }
    // One after another, the four waits would take at least 4 seconds. Staying under 3 also rules
    // out that a 60-second value was used.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(OrvanConnectString, ZooKeeperAndDirectForms)
{
    struct Case
    {
        bool m_zooKeeper;
        const char* m_quorumOrHost;
        const char* m_clusterOrPort;
        const char* m_expected;
    };
    // An empty cluster id becomes razivnodes1, a bare name goes under /raziv/, and one that starts
    // with a slash is taken as the full path. Blanks and empty entries drop out of the quorum. A
    // chroot moves to the front of the path: "/app/sub" with "prod" gives /app/sub/raziv/prod,
    // while a lone "/" adds nothing.
    const Case cases[] = {
        {true, "zk1:2181,zk2:2181", "", "zk=zk1:2181,zk2:2181/raziv/razivnodes1"},
        {true, "zk1:2181", "prod", "zk=zk1:2181/raziv/prod"},
        {true, "zk1:2181", "/raziv/prod", "zk=zk1:2181/raziv/prod"},
        // As ZooKeeper's client reads the quorum: its chroot goes in front of the path.
        {true, "zk1:2181, zk2:2181,", "prod", "zk=zk1:2181,zk2:2181/raziv/prod"},
        {true, ",zk1:2181,,::1:2182/app/sub", "prod", "zk=zk1:2181,::1:2182/app/sub/raziv/prod"},
        {true, "zk1:2181/", "/r/c", "zk=zk1:2181/r/c"},
        {false, "node7", "31010", "local=node7:31010"},
    };
    for (const Case& test : cases)
    {
        Settings settings;
        settings.m_isZooKeeper = test.m_zooKeeper;
        (test.m_zooKeeper ? settings.m_zookeeperQuorum : settings.m_hostName) = test.m_quorumOrHost;
        (test.m_zooKeeper ? settings.m_zookeeperClusterId : settings.m_portText) = test.m_clusterOrPort;
        EXPECT_EQ(test.m_expected, OrvanClient::MakeConnectString(settings));
        // The direct form has no quorum or path to check. For the others, an address that yields a
        // connect string here must also pass the address check.
        if (test.m_zooKeeper)
        {
            EXPECT_EQ("", OrvanClient::ZooKeeperAddressFault(settings)) << test.m_expected;
        }
    }
}

TEST(OrvanConnectString, AQuorumOrPathZooKeeperCannotTakeIsNamed)
{
    // One usable entry is enough: "[::1]:2181" is refused alone but accepted beside zk1:2181. A
    // port is required and must lie between 1 and 65535. A leading zero behaves as octal does: 010
    // is 8, while 018 has a digit octal lacks. In a path, a trailing slash, an empty part and the
    // parts "." and ".." are refused.
    const struct
    {
        const char* m_quorum;
        const char* m_cluster;
        const char* m_named;  // null: usable
    } cases[] = {
        {"zk1:2181,zk2:2182", "prod", nullptr},
        {"::1:2181", "/root/cluster", nullptr},
        {"zk1:2181", "", nullptr},
        {"zk1:2181,", "prod", nullptr},
        {"zk1:2181/app", "prod", nullptr},
        {"zk1:010", "prod", nullptr},
        {"[::1]:2181,zk1:2181", "prod", nullptr},
        {"[::1]:2181", "/root/cluster", "the quorum '[::1]:2181'"},
        {":::", "prod", "the quorum ':::'"},
        {"zk1", "prod", "the quorum 'zk1'"},
        {",", "prod", "the quorum ','"},
        // Blanks around an entry are not part of it: a blank entry is an empty one.
        {"zk1:2181, ", "prod", nullptr},
        {" zk1:2181 \t,zk2:2181 ", "prod", nullptr},
        {"zk1:0", "prod", "the quorum 'zk1:0'"},
        {"zk1:018", "prod", "the quorum 'zk1:018'"},
        {"zk1:65536", "prod", "the quorum 'zk1:65536'"},
        {"zk1:2181/app/", "prod", "the quorum 'zk1:2181/app/'"},
        {"zk1:2181", "ok/", "the ZooKeeper path 'ok/'"},
        {"zk1:2181", "../raziv/ok", "the ZooKeeper path '../raziv/ok'"},
        {"zk1:2181", "/", "the ZooKeeper path '/'"},
        {"zk1:2181", "/raziv/", "the ZooKeeper path '/raziv/'"},
        {"zk1:2181", "/raziv/./ok", "the ZooKeeper path '/raziv/./ok'"},
        {"zk1:2181", "/raziv//ok", "the ZooKeeper path '/raziv//ok'"},
    };
    for (const auto& test : cases)
    {
        Settings settings;
        settings.m_isZooKeeper = true;
        settings.m_zookeeperQuorum = test.m_quorum;
        settings.m_zookeeperClusterId = test.m_cluster;
        const std::string fault = OrvanClient::ZooKeeperAddressFault(settings);
        // For a refused address only the start of the message is compared, so the wording after
        // the quoted value may change freely.
        if (nullptr == test.m_named)
            EXPECT_EQ("", fault) << test.m_quorum << " " << test.m_cluster;
        else
            EXPECT_EQ(0u, fault.find(test.m_named)) << fault;
    }
}

TEST(OrvanConnectionState, OnlyListedIdsOfFailuresMeanALostConnection)
{
    struct Case
    {
        Raziv::status_t m_status;
        const char* m_message;
        bool m_dead;
    };
    // The status is judged first: the same text with 30014 counts for a failure but not for a
    // cancelled or successful query. The id may stand anywhere in the text, as in "failed: [30001]
    // no route". Its closing bracket is not needed, so "[30014" counts, but "[3001" is a
    // different, unlisted number. A message that is empty or has no id never means a lost
    // connection.
    const Case cases[] = {
        {Raziv::QRY_FAILURE, "[30014] Connection lost.", true},
        {Raziv::QRY_COMM_ERROR, "failed: [30001] no route", true},
        {Raziv::QRY_CANCELED, "[30014] Connection lost.", false},
        {Raziv::QRY_SUCCESS, "[30014] Connection lost.", false},
        {Raziv::QRY_FAILURE, "[30006] Query failed.", false},
        {Raziv::QRY_FAILURE, "[30012]No razivnode found with this Zookeeper.", true},
        // Also a failure of one request on a live connection: the client's state tells.
        {Raziv::QRY_COMM_ERROR, "[30032]Communication error. End of file", false},
        {Raziv::QRY_FAILURE, "[3001", false},
        {Raziv::QRY_FAILURE, "[30014", true},
        {Raziv::QRY_FAILURE, "no id at all", false},
        {Raziv::QRY_FAILURE, "", false},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(test.m_dead,
                  DRConnectionStateUtils::ParseConnectionState(test.m_status, test.m_message))
            << test.m_message;
    }
}

}
