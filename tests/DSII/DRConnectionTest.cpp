// The driver's connection through the DSI chain against the in-process test server: connect
// failures, the keys a connection string still lacks, and the connection properties the
// server's identity and metadata decide, before and after a reset.
#include "RecordingWarningListener.h"
#include "TempDirectory.h"

#include "Core/DRConnection.h"
#include "Core/DRConnectionHelper.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/SharedSingletonManager.h"
#include "Support/AttributeData.h"
#include "Support/ConnectionSetting.h"
#include "Support/Exceptions/ErrorException.h"
#include "User.pb.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Orvan::DRConnectionHelper;
using Quarn::Support::AutoPtr;
using Quarn::Support::ErrorException;
using Quarn::Support::quarn_wstring;
using QuarnTest::PostedDiagnostic;
using QuarnTest::RecordingWarningListener;
namespace ts = Raziv::TestServer;

namespace {

typedef std::map<std::string, std::string> Keys;

class Request : public ConnectionSettingsRequest {
public:
    explicit Request(const Keys& in_keys)
    {
        for (const auto& entry : in_keys)
            AddOrUpdateConnectionSetting(quarn_wstring(entry.first),
                                         Quarn::Support::Variant(quarn_wstring(entry.second)));
    }
    const Quarn::Support::DSIConnSettingRequestMap& GetSettings() const override
    {
        return m_settings;
    }
    void AddOrUpdateConnectionSetting(const quarn_wstring& in_key,
                                      const Quarn::Support::Variant& in_value) override
    {
        m_settings[in_key] = in_value;
    }

private:
    Quarn::Support::DSIConnSettingRequestMap m_settings;
};

class RazivConnection : public ::testing::Test {
protected:
    RazivConnection()
    {
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        SharedSingletonManager::Initialize(false);
        m_environment = DSIDriverSingleton::GetDSIDriver()->CreateEnvironment();
        m_connection = m_environment->CreateConnection();
        m_server.start();
    }

    ~RazivConnection() override
    {
        m_connection = AutoPtr<IConnection>();
        m_environment = AutoPtr<IEnvironment>();
        m_server.stop();
        SharedSingletonManager::Uninitialize();
    }

    Keys DirectKeys()
    {
        return {{"ConnectionType", "Direct"},
                {"Host", "127.0.0.1"},
                {"Port", std::to_string(m_server.port())},
                {"AuthenticationType", "No Authentication"}};
    }

    void Connect(const Keys& in_keys) { m_connection->Connect(Request(in_keys)); }

    void ServeAs(const char* in_name, const char* in_version)
    {
        ts::HandshakeReply reply;
        reply.serverName = in_name;
        reply.setServerVersion(in_version);
        m_server.setHandshakeReply(reply);
    }

    std::string Text(DSIConnPropertyKey in_key)
    {
        return m_connection->GetProperty(in_key)->GetWStringValue()->GetAsUTF8();
    }
    std::uint32_t U32(DSIConnPropertyKey in_key)
    {
        return m_connection->GetProperty(in_key)->GetUInt32Value();
    }

    // The failure of a connect that must fail.
    ErrorException FailedConnect(const Keys& in_keys)
    {
        try
        {
            Connect(in_keys);
        }
        catch (const ErrorException& error)
        {
            return error;
        }
        ADD_FAILURE() << "the connect succeeded";
        return ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0, quarn_wstring("none"));
    }

    QuarnTest::TempDirectory m_directory;
    AutoPtr<IEnvironment> m_environment;
    AutoPtr<IConnection> m_connection;
    ts::TestServer m_server;
};

// The test server reports SQLite's capabilities: ABS, ROUND and RANDOM as numeric functions,
// double quotes around identifiers, transactions.
const std::uint32_t SERVER_NUMERIC_FUNCTIONS = 0x1 | 0x400000;
const std::uint32_t FIXED_NUMERIC_FUNCTIONS = 0x75FD4F;

TEST_F(RazivConnection, ServerIdentityDecidesTheReportedProperties)
{
    struct Case
    {
        const char* m_name;
        const char* m_serverName;
        const char* m_version;
        const char* m_advanced;
        const char* m_dbmsName;
        const char* m_dbmsVersion;
        std::uint32_t m_addIntervals;
        std::uint32_t m_numericFunctions;
        const char* m_quote;
    };
    const Case cases[] = {
        {"1.16.0", "Raziv test server", "1.16.0", "", "Raziv", "01.16.0000", 0x15F,
         SERVER_NUMERIC_FUNCTIONS, "\""},
        {"1.15 has fractions", "Raziv test server", "1.15.2", "", "Raziv", "01.15.0002", 0x15F,
         SERVER_NUMERIC_FUNCTIONS, "\""},
        {"1.14 has none", "Raziv test server", "1.14.0", "", "Raziv", "01.14.0000", 0x15E,
         SERVER_NUMERIC_FUNCTIONS, "\""},
        {"calvek", "my CalVek engine", "1.16.0", "", "Calvek", "01.16.0000", 0x15E,
         SERVER_NUMERIC_FUNCTIONS, "\""},
        // No metadata calls: the fixed values stay.
        {"1.8.0", "Raziv test server", "1.8.0", "", "Raziv", "", 0x15F, FIXED_NUMERIC_FUNCTIONS,
         "`"},
        {"queries asked for", "Raziv test server", "1.16.0", "GetMetadataWithQueries=1", "Raziv",
         "", 0x15F, FIXED_NUMERIC_FUNCTIONS, "`"},
    };
    for (const Case& test : cases)
    {
        ServeAs(test.m_serverName, test.m_version);
        m_connection = m_environment->CreateConnection();
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = test.m_advanced;
        Connect(keys);
        EXPECT_EQ(test.m_dbmsName, Text(DSI_CONN_DBMS_NAME)) << test.m_name;
        if ('\0' != test.m_dbmsVersion[0])
        {
            EXPECT_EQ(test.m_dbmsVersion, Text(DSI_CONN_DBMS_VER)) << test.m_name;
            EXPECT_EQ(test.m_serverName, Text(DSI_CONN_SERVER_NAME)) << test.m_name;
            EXPECT_EQ(2u, U32(DSI_CONN_TXN_CAPABLE)) << test.m_name;
        }
        else
        {
            EXPECT_EQ(0u, U32(DSI_CONN_DEFAULT_TXN_ISOLATION)) << test.m_name;
            EXPECT_EQ(0u, U32(DSI_CONN_CATALOG_USAGE)) << test.m_name;
            EXPECT_EQ(0x49ADu, U32(DSI_CONN_SUPPORTED_SQL_BIGINT_CONVERSIONS)) << test.m_name;
        }
        EXPECT_EQ(test.m_addIntervals, U32(DSI_CONN_TIMEDATE_ADD_INTERVALS)) << test.m_name;
        EXPECT_EQ(test.m_addIntervals, U32(DSI_CONN_TIMEDATE_DIFF_INTERVALS)) << test.m_name;
        EXPECT_EQ(test.m_numericFunctions, U32(DSI_CONN_NUMERIC_FUNCTIONS)) << test.m_name;
        EXPECT_EQ(test.m_quote, Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR)) << test.m_name;
        m_connection->Disconnect();
    }
}

TEST_F(RazivConnection, CustomServerNameAndNameLimitsOverrideTheServer)
{
    Keys keys = DirectKeys();
    keys["AdvancedProperties"] = "CustomServerName=Gateway;NonZeroNameMaxLen=1";
    Connect(keys);
    EXPECT_EQ("Gateway", Text(DSI_CONN_SERVER_NAME));
    for (DSIConnPropertyKey key : {DSI_CONN_MAX_CATALOG_NAME_LEN, DSI_CONN_MAX_SCHEMA_NAME_LEN,
                                   DSI_CONN_MAX_TABLE_NAME_LEN, DSI_CONN_MAX_COLUMN_NAME_LEN})
    {
        EXPECT_EQ(255, m_connection->GetProperty(key)->GetUInt16Value()) << key;
    }
}

TEST_F(RazivConnection, ResetKeepsTheServersAnswersWhileConnected)
{
    ServeAs("Raziv test server", "1.16.0");
    Connect(DirectKeys());
    // The server's limit of 10^9 does not fit the 16-bit answer: the largest one is reported,
    // never the low bits.
    EXPECT_EQ(0xFFFF, m_connection->GetProperty(DSI_CONN_MAX_COLUMN_NAME_LEN)->GetUInt16Value());
    EXPECT_EQ(1000000000u, U32(DSI_CONN_MAX_STATEMENT_LEN));
    m_connection->Reset();
    EXPECT_EQ("\"", Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR));
    EXPECT_EQ(SERVER_NUMERIC_FUNCTIONS, U32(DSI_CONN_NUMERIC_FUNCTIONS));
    EXPECT_EQ("01.16.0000", Text(DSI_CONN_DBMS_VER));
    EXPECT_EQ(2u, U32(DSI_CONN_TXN_CAPABLE));

    // Disconnected, a reset brings the fixed values back.
    m_connection->Disconnect();
    m_connection->Reset();
    EXPECT_EQ("`", Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR));
    EXPECT_EQ(FIXED_NUMERIC_FUNCTIONS, U32(DSI_CONN_NUMERIC_FUNCTIONS));
}

TEST_F(RazivConnection, ConnectFailuresAreDriverErrors)
{
    struct Case
    {
        const char* m_name;
        Keys m_changes;
        const char* m_key;
        std::int32_t m_component;
        const char* m_parameter;
    };
    const std::uint16_t port = m_server.port();
    const Case cases[] = {
        {"no port", {{"Port", "<erase>"}}, "DSIReqSettingNotFound", 2, "Port"},
        {"empty host", {{"Host", ""}}, "DRConnectionError", 101, "HOST and PORT cannot be empty."},
        {"empty server, no host", {{"Host", "<erase>"}, {"Server", ""}}, "DRConnectionError", 101,
         "HOST and PORT cannot be empty."},
        {"zookeeper, empty quorum", {{"ConnectionType", "zookeeper"}, {"Server", ""},
                                     {"ZKClusterID", "c1"}},
         "DRConnectionError", 101, "ZKQuorum and ZKClusterID cannot be empty."},
        {"plain without password", {{"AuthenticationType", "basic authentication"},
                                    {"UID", "ann"}},
         "DSIReqSettingNotFound", 2, "PWD"},
        {"unknown mechanism", {{"AuthenticationType", "Token"}}, "DRUnknownAuthMech", 101,
         "Token"},
        {"radado sasl unsupported", {{"AuthenticationType", "RadadoSASL"}}, "DRUnknownAuthMech",
         101, "RadadoSASL"},
    };
    for (const Case& test : cases)
    {
        Keys keys = DirectKeys();
        for (const auto& change : test.m_changes)
        {
            if (change.second == "<erase>")
                keys.erase(change.first);
            else
                keys[change.first] = change.second;
        }
        const ErrorException error = FailedConnect(keys);
        EXPECT_EQ(test.m_key, error.GetMessageKeyOrText().GetAsUTF8()) << test.m_name;
        EXPECT_EQ(test.m_component, error.GetComponentId()) << test.m_name;
        ASSERT_EQ(1u, error.GetMessageParams().size()) << test.m_name;
        EXPECT_EQ(test.m_parameter, error.GetMessageParams()[0].GetAsUTF8()) << test.m_name;
    }

    m_server.stop();
    const ErrorException closed = FailedConnect(DirectKeys());
    EXPECT_EQ("DRClientConnectionFailure", closed.GetMessageKeyOrText().GetAsUTF8());
    EXPECT_EQ(101, closed.GetComponentId());
    EXPECT_EQ("local=127.0.0.1:" + std::to_string(port),
              closed.GetMessageParams().at(0).GetAsUTF8());
}

TEST_F(RazivConnection, ConnectionKeysReachTheHandshake)
{
    m_server.setRecording(true);
    struct Case
    {
        const char* m_name;
        Keys m_changes;
        Keys m_sent;
        std::vector<const char*> m_absent;
    };
    const Case cases[] = {
        {"plain in any case",
         {{"AuthenticationType", "basic authentication"}, {"UID", "ann"}, {"PWD", "secret"},
          {"Schema", "dfs.tmp"}, {"DelegationUID", "bob"},
          {"AdvancedProperties", " planner.width=4;QueryTimeout=9;StringColumnLength=0 "}},
         {{"<user>", "ann"}, {"password", "secret"}, {"schema", "dfs.tmp"},
          {"impersonation_target", "bob"}, {"planner.width", "4"}},
         {"QueryTimeout", "StringColumnLength"}},
        {"no authentication ignores the delegation", {{"DelegationUID", "bob"}},
         {{"<user>", "anonymous"}}, {"impersonation_target"}},
    };
    std::size_t frame = 0;
    for (const Case& test : cases)
    {
        Keys keys = DirectKeys();
        for (const auto& change : test.m_changes)
            keys[change.first] = change.second;
        m_connection = m_environment->CreateConnection();
        Connect(keys);

        // The first frame of each connection is its handshake.
        std::map<std::string, std::string> sent;
        for (;; ++frame)
        {
            const auto recorded = m_server.waitForFrame(frame, std::chrono::seconds(5));
            ASSERT_TRUE(recorded) << test.m_name;
            const auto* handshake = recorded->bodyAs<exec::user::UserToBitHandshake>();
            if (nullptr == handshake)
                continue;
            for (const auto& property : handshake->properties().properties())
                sent[property.key()] = property.value();
            sent["<user>"] = handshake->credentials().user_name();
            ++frame;
            break;
        }
        for (const auto& expected : test.m_sent)
            EXPECT_EQ(expected.second, sent[expected.first]) << test.m_name << " " << expected.first;
        for (const char* absent : test.m_absent)
            EXPECT_EQ(0u, sent.count(absent)) << test.m_name << " " << absent;
        m_connection->Disconnect();
    }
}

TEST_F(RazivConnection, OldServersGetADefaultStringColumnLength)
{
    struct Case
    {
        const char* m_serverName;
        const char* m_version;
        const char* m_advanced;
        std::int32_t m_length;
    };
    const Case cases[] = {
        {"Raziv", "1.10.0", "", 65536},
        {"Raziv", "1.10.0", "StringColumnLength=-5", 65536},
        {"Raziv", "1.10.0", "StringColumnLength=100", 100},
        {"Raziv", "1.12.0", "", -1},
        {"a calvek server", "1.10.0", "", -1},
    };
    for (const Case& test : cases)
    {
        ServeAs(test.m_serverName, test.m_version);
        m_connection = m_environment->CreateConnection();
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = test.m_advanced;
        Connect(keys);
        const auto* connection = dynamic_cast<Quarn::Orvan::DRConnection*>(m_connection.Get());
        ASSERT_NE(nullptr, connection);
        EXPECT_EQ(test.m_length, connection->GetSettings().m_stringColumnLength)
            << test.m_serverName << " " << test.m_version << " " << test.m_advanced;
        m_connection->Disconnect();
    }
}

TEST_F(RazivConnection, AnUnknownDisplayTimezoneWarnsAndConnects)
{
    struct Case
    {
        const char* m_zone;
        bool m_inUtc;
        std::size_t m_warnings;
    };
    const Case cases[] = {{"uTc", true, 0}, {"Local", false, 0}, {"Mars/Olympus", false, 1}};
    for (const Case& test : cases)
    {
        RecordingWarningListener warnings;
        m_connection = m_environment->CreateConnection();
        m_connection->RegisterWarningListener(&warnings);
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = std::string("TimestampTZDisplayTimezone=") + test.m_zone;
        Connect(keys);
        const auto* connection = dynamic_cast<Quarn::Orvan::DRConnection*>(m_connection.Get());
        ASSERT_NE(nullptr, connection);
        EXPECT_EQ(test.m_inUtc, connection->GetSettings().m_displayTimestampTZInUtc) << test.m_zone;
        ASSERT_EQ(test.m_warnings, warnings.m_posts.size()) << test.m_zone;
        if (0 != test.m_warnings)
        {
            const PostedDiagnostic& post = warnings.m_posts[0];
            EXPECT_FALSE(post.m_isError);
            EXPECT_EQ("DRInvalidTimestampTZDisplayTimezone", post.m_keyOrText);
            EXPECT_EQ(101, post.m_componentId);
            EXPECT_EQ(std::vector<std::string>{test.m_zone}, post.m_params);
        }
        m_connection->Disconnect();
        m_connection = AutoPtr<IConnection>();
    }
}

TEST_F(RazivConnection, CompletionAsksForTheKeysTheTypeNeeds)
{
    struct Case
    {
        const char* m_name;
        Keys m_keys;
        std::set<std::string> m_required;
    };
    const Case cases[] = {
        {"nothing given", {}, {"ConnectionType", "ZKQuorum", "ZKClusterID", "AuthenticationType"}},
        {"direct plain", {{"ConnectionType", "direct"}, {"AuthenticationType", "Plain"}},
         {"Host", "Port", "UID", "PWD"}},
        {"server given", {{"ConnectionType", "Direct"}, {"Server", "h"},
                          {"AuthenticationType", "No Authentication"}},
         {"Port"}},
        {"unknown type asks for zookeeper", {{"ConnectionType", "Other"}, {"Server", "h"},
                                             {"AuthenticationType", "Username"}},
         {"ZKClusterID", "UID"}},
    };
    for (const Case& test : cases)
    {
        Quarn::Support::DSIConnSettingResponseMap response;
        m_connection->UpdateConnectionSettings(Request(test.m_keys), response);
        std::set<std::string> required;
        for (auto& entry : response)
        {
            if (entry.second->IsRequired())
                required.insert(entry.first.GetAsUTF8());
            delete entry.second;
        }
        EXPECT_EQ(test.m_required, required) << test.m_name;
    }
}

TEST(RazivConnectionHelper, FormatsVersionsAndMapsSubqueries)
{
    quarn_wstring version;
    DRConnectionHelper::FormatServerVersion(1, 16, 0, version);
    EXPECT_EQ("01.16.0000", version.GetAsUTF8());
    DRConnectionHelper::FormatServerVersion(10, 2, 12345, version);
    EXPECT_EQ("10.02.12345", version.GetAsUTF8());

    std::uint32_t mask = 0;
    DRConnectionHelper::GetSubQuerySupport(0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x1 | 0x40, mask);
    EXPECT_EQ(0x1Fu, mask);
    DRConnectionHelper::GetNumericFunctionCapability({"ABS", "FOO"}, mask);
    EXPECT_EQ(0x1u, mask);
    DRConnectionHelper::GetSystemFunctionCapability({"IFNULL", "USER", "user"}, mask);
    EXPECT_EQ(0x5u, mask);

    EXPECT_EQ("", DRConnectionHelper::GetPluginDirectory(true, false));
    const std::string directory = DRConnectionHelper::GetPluginDirectory(false, true);
    EXPECT_NE(std::string::npos, directory.find("//saslRADADOSASL")) << directory;
}

}
