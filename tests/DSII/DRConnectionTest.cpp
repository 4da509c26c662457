// The driver's connection through the DSI chain against the in-process test server: connect
// failures, the keys a connection string still lacks, TLS, the logs, the native SQL step and
// the connection properties the server's identity and metadata decide, before and after a reset.
#include "ConnectionFixture.h"
#include "RecordingWarningListener.h"
#include "TestCertificates.h"

#include "Core/DRConnectionHelper.h"
#include "DSII/DRSqlConverterFactory.h"
#include "Support/AttributeData.h"
#include "User.pb.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <set>
#include <tuple>

using Quarn::Orvan::DRConnectionHelper;
using QuarnTest::PostedDiagnostic;
using QuarnTest::RecordingWarningListener;

namespace {

using namespace DSIITest;

// The test server reports SQLite's capabilities: ABS, ROUND and RANDOM as numeric functions,
// double quotes around identifiers; no transactions unless told to claim them.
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
        // An empty text marks a row where the fixed values stay. The loop then skips the checks of
        // version, server name and transactions and checks other fixed properties instead.
        const char* m_dbmsVersion;
        // Expected for adding and for taking differences alike; the loop compares both properties
        // with this one mask.
        std::uint32_t m_addIntervals;
        std::uint32_t m_numericFunctions;
        const char* m_quote;
    };
    // The name is found inside the server's text in any case: "my CalVek engine" is reported as
    // "Calvek". Versions are padded to two, two and four digits, so 1.15.2 becomes "01.15.0002".
    // The last two rows reach the fixed values by different ways, an old version and a key, and so
    // expect the same masks and the backquote.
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
        // A new connection object for each row, so that a property left from the row before cannot
        // pass for this row's answer.
        m_connection = m_environment->CreateConnection();
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = test.m_advanced;
        Connect(keys);
        EXPECT_EQ(test.m_dbmsName, Text(DSI_CONN_DBMS_NAME)) << test.m_name;
        // Only rows with a version text had the server's metadata read. For the others the checks
        // turn to properties that show the fixed values are still in place.
        if ('\0' != test.m_dbmsVersion[0])
        {
            EXPECT_EQ(test.m_dbmsVersion, Text(DSI_CONN_DBMS_VER)) << test.m_name;
            EXPECT_EQ(test.m_serverName, Text(DSI_CONN_SERVER_NAME)) << test.m_name;
            EXPECT_EQ(0u, U32(DSI_CONN_TXN_CAPABLE)) << test.m_name;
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

// Two AdvancedProperties entries win over what the server says. The custom name replaces the
// server's own, and NonZeroNameMaxLen=1 makes the four name limits read 255, where the test of
// resets below sees 0 for the column name limit without that entry.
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

// The order matters: connect, reset, check, then disconnect, reset, check. The quote character
// tells the two states apart, a double quote while the server's answers hold and a backquote once
// the fixed values are back. A reset that always restored the fixed values would fail the first
// half, one that never did the second.
TEST_F(RazivConnection, ResetKeepsTheServersAnswersWhileConnected)
{
    ServeAs("Raziv test server", "1.16.0");
    Connect(DirectKeys());
    // The server's limit of 10^9 does not fit the 16-bit answer: it reads as 0, no limit, never
    // as the low bits or as a limit of 65535 the server does not have.
    EXPECT_EQ(0, m_connection->GetProperty(DSI_CONN_MAX_COLUMN_NAME_LEN)->GetUInt16Value());
    // The statement limit is a 32-bit property, so the server's 1000000000 fits and is reported as
    // it is, unlike the 16-bit column name limit above.
    EXPECT_EQ(1000000000u, U32(DSI_CONN_MAX_STATEMENT_LEN));
    m_connection->Reset();
    EXPECT_EQ("\"", Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR));
    EXPECT_EQ(SERVER_NUMERIC_FUNCTIONS, U32(DSI_CONN_NUMERIC_FUNCTIONS));
    EXPECT_EQ("01.16.0000", Text(DSI_CONN_DBMS_VER));
    EXPECT_EQ(0u, U32(DSI_CONN_TXN_CAPABLE));

    // Disconnected, a reset brings the fixed values back.
    m_connection->Disconnect();
    // The disconnect comes first because a reset of a live connection keeps the server's values;
    // only this second reset may bring back the backquote and the fixed mask.
    m_connection->Reset();
    EXPECT_EQ("`", Text(DSI_CONN_IDENTIFIER_QUOTE_CHAR));
    EXPECT_EQ(FIXED_NUMERIC_FUNCTIONS, U32(DSI_CONN_NUMERIC_FUNCTIONS));
}

// The protocol carries no begin, commit or rollback: whatever the server's metadata says, support
// is reported only when the application asked for simulated transactions, and that answer
// survives a reset but not a later connect without the key.
TEST_F(RazivConnection, TransactionSupportIsReportedOnlyWhenSimulated)
{
    struct Case
    {
        const char* m_name;
        // Whether the test server's metadata claims transactions. It varies apart from the
        // expected answer: rows with the claim expect 0 unless simulation is asked for, and rows
        // without it expect 2 when it is.
        bool m_serverClaims;
        const char* m_version;
        const char* m_advanced;
        // Null leaves the key out of the connection string altogether, which is not the same as
        // giving it a value.
        const char* m_ignoreTransactions;
        std::uint32_t m_capable;
    };
    // IgnoreTransactions=1 does not switch simulation off: the row that gives both expects 2. The
    // spelling "yes" serves as well as "1", and a 1.8.0 server, whose metadata is not read, gives
    // the same answers as a newer one.
    const Case cases[] = {
        {"defaults", false, "1.16.0", "", nullptr, 0},
        {"server claims", true, "1.16.0", "", nullptr, 0},
        {"server without metadata calls", true, "1.8.0", "", nullptr, 0},
        {"ignored", true, "1.16.0", "", "1", 0},
        {"simulation off", true, "1.16.0", "EnableSimulatedTransactions=0", nullptr, 0},
        {"simulated", false, "1.16.0", "EnableSimulatedTransactions=1", nullptr, 2},
        {"simulated, server claims", true, "1.16.0", "EnableSimulatedTransactions=1", "1", 2},
        {"simulated without metadata calls", false, "1.8.0", "EnableSimulatedTransactions=yes",
         nullptr, 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        // The claim stays set on the shared server from row to row, so it is set on every row, to
        // false as well as to true, and before the connect that reads it.
        m_server.setClaimTransactions(test.m_serverClaims);
        ServeAs("Raziv test server", test.m_version);
        m_connection = m_environment->CreateConnection();
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = test.m_advanced;
        if (nullptr != test.m_ignoreTransactions)
            keys["IgnoreTransactions"] = test.m_ignoreTransactions;
        Connect(keys);
        EXPECT_EQ(test.m_capable, U32(DSI_CONN_TXN_CAPABLE));
        EXPECT_EQ(0u, U32(DSI_CONN_DEFAULT_TXN_ISOLATION));
        // The reset is made while connected. The capability has to come out the same on both sides
        // of it, and the default isolation stays 0 even where the capability is 2.
        m_connection->Reset();
        EXPECT_EQ(test.m_capable, U32(DSI_CONN_TXN_CAPABLE));
        EXPECT_EQ(0u, U32(DSI_CONN_DEFAULT_TXN_ISOLATION));

        // The same connection object, connected again without the key.
        m_connection->Disconnect();
        // Nothing in these keys asks for simulation, so an object that kept the earlier answer
        // would report 2 here after a simulated row.
        Connect(DirectKeys());
        EXPECT_EQ(0u, U32(DSI_CONN_TXN_CAPABLE));
        m_connection->Disconnect();
    }
}

// Each row spoils one part of a working set of keys and expects one error with one parameter.
// Missing required settings come from component 2 and carry the key's name; the other failures
// come from component 101, the driver itself. The last part takes the server away, so that good
// keys fail at the connection.
TEST_F(RazivConnection, ConnectFailuresAreDriverErrors)
{
    struct Case
    {
        const char* m_name;
        // Laid over the direct keys. The value "<erase>" takes the key out, because a missing key
        // and an empty one fail differently: no Port is a missing setting, an empty Host is a
        // connection error.
        Keys m_changes;
        const char* m_key;
        std::int32_t m_component;
        const char* m_parameter;
    };
    // Taken while the server is running, since the message of the last failure has to name this
    // port after the server has stopped.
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
        // An ASSERT and not an EXPECT: the next line reads the first parameter, so the test has to
        // end here when there is none.
        ASSERT_EQ(1u, error.GetMessageParams().size()) << test.m_name;
        EXPECT_EQ(test.m_parameter, error.GetMessageParams()[0].GetAsUTF8()) << test.m_name;
    }

    // From here on nothing answers on the port, so the unchanged direct keys get as far as
    // connecting and fail there. The message gives host and port as key=value pairs.
    m_server.stop();
    const ErrorException closed = FailedConnect(DirectKeys());
    EXPECT_EQ("DRClientConnectionFailure", closed.GetMessageKeyOrText().GetAsUTF8());
    EXPECT_EQ(101, closed.GetComponentId());
    EXPECT_EQ("Host=127.0.0.1;Port=" + std::to_string(port),
              closed.GetMessageParams().at(0).GetAsUTF8());
}

TEST_F(RazivConnection, ConnectionKeysReachTheHandshake)
{
    // Recording is switched on before the first connect, as the handshakes are later looked up
    // among the recorded frames by their index.
    m_server.setRecording(true);
    struct Case
    {
        const char* m_name;
        Keys m_changes;
        // Properties the handshake must carry. "<user>" is no property name: the loop files the
        // user name of the handshake's credentials under it, so that one map serves for both.
        Keys m_sent;
        // Names that must not be sent. They are settings the driver keeps for itself, or a
        // delegation that has no meaning without authentication.
        std::vector<const char*> m_absent;
    };
    // The first row mixes an entry meant for the server, planner.width, with two the driver reads
    // itself, and puts blanks around the whole text. Only the first reaches the server, without
    // its blank. In the second row DelegationUID is given but no authentication type beyond the
    // direct keys', so the user is "anonymous" and no target is sent.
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
    // Kept outside the loop because the server numbers its frames across all connections. If the
    // first handshake is frame 0, the second row starts looking at frame 1 and passes over
    // whatever else the first connection sent.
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
        // Runs until a handshake is found. It cannot hang: when no further frame comes within five
        // seconds the ASSERT ends the test.
        for (;; ++frame)
        {
            const auto recorded = m_server.waitForFrame(frame, std::chrono::seconds(5));
            ASSERT_TRUE(recorded) << test.m_name;
            // Null means that the frame carries another kind of message, and the search goes on
            // with the next one.
            const auto* handshake = recorded->bodyAs<exec::user::UserToBitHandshake>();
            if (nullptr == handshake)
                continue;
            for (const auto& property : handshake->properties().properties())
                sent[property.key()] = property.value();
            sent["<user>"] = handshake->credentials().user_name();
            // The break skips the loop's own increment. Without this step the next row would find
            // this same handshake again and check the wrong connection.
            ++frame;
            break;
        }
        // Looking up a name that was not sent gives an empty text, which differs from each
        // expected value, so a missing property fails here without a check of its own.
        for (const auto& expected : test.m_sent)
            EXPECT_EQ(expected.second, sent[expected.first]) << test.m_name << " " << expected.first;
        for (const char* absent : test.m_absent)
            EXPECT_EQ(0u, sent.count(absent)) << test.m_name << " " << absent;
        m_connection->Disconnect();
    }
}

// An old server gets a length of 65536 unless the string names a usable one: -5 is replaced by
// 65536, while 100 is kept. At 1.12.0, or for a Calvek server of any age shown here, the setting
// stays at -1, which stands for no length given.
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
        // The settings are reached through the driver's own class, not the interface. The ASSERT
        // ends the test before a failed cast could be dereferenced.
        ASSERT_NE(nullptr, connection);
        EXPECT_EQ(test.m_length, connection->GetSettings().m_stringColumnLength)
            << test.m_serverName << " " << test.m_version << " " << test.m_advanced;
        m_connection->Disconnect();
    }
}

// A wrong zone does not stop the connection: "Mars/Olympus" connects, posts one warning that names
// it, and leaves the display in local time. "uTc" and "Local" are known words in any case and post
// nothing.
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
        // Registered before the connect, because the warning is posted while the connection string
        // is read and would otherwise have no listener.
        m_connection->RegisterWarningListener(&warnings);
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = std::string("TimestampTZDisplayTimezone=") + test.m_zone;
        Connect(keys);
        const auto* connection = dynamic_cast<Quarn::Orvan::DRConnection*>(m_connection.Get());
        ASSERT_NE(nullptr, connection);
        EXPECT_EQ(test.m_inUtc, connection->GetSettings().m_displayTimestampTZInUtc) << test.m_zone;
        // The count is asserted because the first post is read below; a missing warning ends the
        // test rather than reading past the end of the list.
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
        // The connection was given the address of a listener that lives only for this row, so it
        // is released before that listener goes out of scope.
        m_connection = AutoPtr<IConnection>();
    }
}

// Completion is the step before connecting, where the driver says which keys it still needs. The
// test collects the entries marked as required and compares them as a set, so their order does not
// matter. The second half checks that a bad connection type is refused by completion and by
// connect alike.
TEST_F(RazivConnection, CompletionAsksForTheKeysTheTypeNeeds)
{
    struct Case
    {
        const char* m_name;
        Keys m_keys;
        std::set<std::string> m_required;
    };
    // Server counts as Host for a direct connection, so only Port is left to ask for; for
    // ZooKeeper it counts as the quorum, so ZKClusterID is left. The authentication type adds its
    // own: Plain needs UID and PWD, Username only UID, No Authentication neither. Type words are
    // read in any case and without the blanks around them.
    const Case cases[] = {
        {"nothing given", {}, {"ConnectionType", "ZKQuorum", "ZKClusterID", "AuthenticationType"}},
        {"direct plain", {{"ConnectionType", "direct"}, {"AuthenticationType", "Plain"}},
         {"Host", "Port", "UID", "PWD"}},
        {"server given", {{"ConnectionType", "Direct"}, {"Server", "h"},
                          {"AuthenticationType", "No Authentication"}},
         {"Port"}},
        {"zookeeper in capitals", {{"ConnectionType", " ZOOKEEPER "}, {"Server", "h"},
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
            // The caller owns the entries of the response map, so each is deleted once it has been
            // looked at.
            delete entry.second;
        }
        EXPECT_EQ(test.m_required, required) << test.m_name;
    }
    // A type that is neither Direct nor ZooKeeper is refused, naming it, before anything
    // connects.
    for (const char* type : {"Other", "Zoo Keeper", "Direct;"})
    {
        Quarn::Support::DSIConnSettingResponseMap response;
        Keys keys = DirectKeys();
        keys["ConnectionType"] = type;
        try
        {
            m_connection->UpdateConnectionSettings(Request(keys), response);
            // Reached only when nothing was thrown. It records the failure and goes on, so the map
            // below is still emptied and the remaining types are still tried.
            ADD_FAILURE() << type;
        }
        catch (const ErrorException& error)
        {
            EXPECT_EQ("DRInvalidConnectionType", error.GetMessageKeyOrText().GetAsUTF8()) << type;
            EXPECT_EQ(std::vector<quarn_wstring>{quarn_wstring(type)}, error.GetMessageParams());
        }
        // Entries may already have been added before the exception, so the map is emptied on this
        // path too.
        for (auto& entry : response)
            delete entry.second;
        EXPECT_EQ("DRInvalidConnectionType", FailedConnect(keys).GetMessageKeyOrText().GetAsUTF8())
            << type;
    }
    // An empty or blank type gives no word: without an identity default the key is missing.
    for (const char* type : {"", " "})
    {
        Keys keys = DirectKeys();
        keys["ConnectionType"] = type;
        const ErrorException error = FailedConnect(keys);
        EXPECT_EQ("DSIReqSettingNotFound", error.GetMessageKeyOrText().GetAsUTF8()) << type;
        EXPECT_EQ(std::vector<quarn_wstring>{quarn_wstring("ConnectionType")},
                  error.GetMessageParams());
    }
}

// ToNativeSQL is checked by its exact text, blanks included. An escape such as {fn UCASE(b)} loses
// its braces and "fn" and keeps a blank on either side, which with the blanks already there makes
// two. A CONVERT becomes a CAST with the type translated: SQL_INTEGER to integer, SQL_BIT to
// boolean.
TEST_F(RazivConnection, NativeSqlRewritesEscapesInQueriesWhenAsked)
{
    struct Case
    {
        const char* m_advanced;
        const char* m_sql;
        const char* m_native;
    };
    const char* const CONVERT = "SELECT {fn CONVERT(a, SQL_INTEGER)}, {fn UCASE(b)} FROM t";
    // RemoveQryCatalog is on by default and is turned off in each row, so that the escapes are the
    // only thing that can change the text. The last row leaves ConvertToCast out and expects its
    // query back untouched.
    const Case cases[] = {
        {"ConvertToCast=1;RemoveQryCatalog=0", CONVERT,
         "SELECT CAST(a AS integer ),  UCASE(b)  FROM t"},
        {"ConvertToCast=1;RemoveQryCatalog=0", "select {fn CONVERT(a, SQL_BIT)} from t",
         "select CAST(a AS boolean ) from t"},
        // Only queries are rewritten, and only when asked.
        {"ConvertToCast=1;RemoveQryCatalog=0", "INSERT INTO t VALUES ({fn UCASE('x')})",
         "INSERT INTO t VALUES ({fn UCASE('x')})"},
        {"RemoveQryCatalog=0", CONVERT, CONVERT},
    };
    for (const Case& test : cases)
    {
        m_connection = m_environment->CreateConnection();
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = test.m_advanced;
        Connect(keys);
        quarn_wstring native;
        m_connection->ToNativeSQL(quarn_wstring(test.m_sql), native);
        EXPECT_EQ(test.m_native, native.GetAsUTF8()) << test.m_advanced << ": " << test.m_sql;
        m_connection->Disconnect();
    }
}

TEST_F(RazivConnection, CustomDoubleConvertersFollowTheKey)
{
    // Looks the factory up again at each call, so one lambda serves before the connect and after
    // each reconnect. A null factory also counts as not custom, which is why the end of the test
    // checks for null separately.
    auto isCustom = [this] {
        return nullptr != dynamic_cast<Quarn::Orvan::DRSqlConverterFactory*>(
                              m_connection->GetSqlConverterFactory());
    };
    EXPECT_FALSE(isCustom());
    Keys keys = DirectKeys();
    keys["UseCustomSqlToCConverter"] = "1";
    Connect(keys);
    EXPECT_TRUE(isCustom());
    // A reconnect that turns the key off gives the standard factory back.
    m_connection->Disconnect();
    keys["UseCustomSqlToCConverter"] = "0";
    Connect(keys);
    EXPECT_FALSE(isCustom());
    // Needed beside the check above: isCustom() would be false for a missing factory as well, and
    // a connection without one could not convert anything.
    EXPECT_NE(nullptr, m_connection->GetSqlConverterFactory());
}

// Reads the settings after each of two connects of one object. What the first string asked for
// must be gone after the second: GetMetadataWithQueries goes from 1 back to -1, its value when the
// key is absent.
TEST_F(RazivConnection, EveryConnectReadsTheApplicationAndTheLogSettings)
{
    Keys keys = DirectKeys();
    keys["AdvancedProperties"] = "GetMetadataWithQueries=1";
    Connect(keys);
    EXPECT_EQ(1, Settings().m_getMetadataWithQueries);
    // The driver adds the closing slash itself, so file names can be put straight after the path.
    EXPECT_EQ(m_directory.Path() + "/", Settings().m_logPath);
    EXPECT_EQ("", Settings().m_logLevel);
    EXPECT_NE(std::string::npos, Settings().m_applicationName.find("DSIIConnectionTests"))
        << Settings().m_applicationName;
    // Without the key a later connect of the same object no longer asks for queries.
    m_connection->Disconnect();
    Connect(DirectKeys());
    EXPECT_EQ(-1, Settings().m_getMetadataWithQueries);
    // With the driver's log off the Raziv client writes no log either.
    EXPECT_EQ(std::vector<std::string>(), LogFiles("^razivclient"));
}

class LoggingRazivConnection : public RazivConnection {
protected:
    // The base fixture takes this line as extra configuration text. Connections made from it then
    // have a log, and the level reads back as "6" in their settings.
    LoggingRazivConnection() : RazivConnection("LogLevel=6\n") {}
};

TEST_F(LoggingRazivConnection, ConnectionLogsAreNumberedInTurnBesideTheClientLog)
{
    // Together with the connection the fixture has already made this gives two log files. Neither
    // is connected yet when the files are counted, so the files belong to creation and not to
    // connecting.
    AutoPtr<IConnection> second = m_environment->CreateConnection();
    std::vector<std::uint64_t> numbers;
    for (const std::string& name : LogFiles("_connection_[0-9]+\\.log$"))
    {
        // 12 is the length of "_connection_", so the text starts at the number; stoull stops at
        // the dot. A name ending in "_connection_7.log" gives 7.
        const std::size_t at = name.rfind("_connection_") + 12;
        numbers.push_back(std::stoull(name.substr(at)));
    }
    ASSERT_EQ(2u, numbers.size());
    // Files may be listed in any order, and as text 10 comes before 9, so the numbers are sorted
    // as numbers. Only the step of one between them is checked, not where the count starts.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers[0] + 1, numbers[1]);

    Connect(DirectKeys());
    EXPECT_EQ("6", Settings().m_logLevel);
    EXPECT_EQ(1u, LogFiles("^razivclient[0-9]{8}T[0-9]{6}-.+\\.log$").size());
}

TEST_F(RazivConnection, TlsKeysReachTheClient)
{
    QuarnTest::TestCertificates certificates;
    struct Case
    {
        const char* m_name;
        // A reference, not a copy: the certificates object is declared before the rows and has to
        // outlive them.
        const QuarnTest::TestCertificates::Pair& m_certificate;
        Keys m_keys;
        const char* m_failure;     // the message key, or null when the connection is made
        int m_serverMaxVersion;    // 0: the library's newest
        const char* m_version;     // negotiated, when the connection is made; null: any
    };
    const std::string ca = certificates.caFile();
    // Each verification key switches off its own check and no more. An expired certificate is
    // refused even with the host check off, while a self-signed one passes once certificate
    // verification is off. An empty TrustedCerts gives way to CertFilePath. For versions, "1.3"
    // means exactly that one, so a server that stops at 1.2 is refused, while "1.2+" ends up at
    // 1.3.
    const Case cases[] = {
        {"trusted", certificates.server(), {{"SSL", "1"}, {"TrustedCerts", ca}}, nullptr, 0,
         nullptr},
        {"the other key and file key", certificates.server(),
         {{"EnableTLS", "true"}, {"TrustedCerts", ""}, {"CertFilePath", ca}}, nullptr, 0, nullptr},
        // The driver's own cacerts.pem is not there: the system's store alone, which does not
        // hold the test authority.
        {"no trusted file", certificates.server(), {{"SSL", "1"}}, "DSSslNoCaError", 0,
         nullptr},
        {"a named file that is not there", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca + ".missing"}}, "DSCaCertsFileLoadError", 0,
         nullptr},
        {"self-signed", certificates.selfSigned(), {{"SSL", "1"}, {"TrustedCerts", ca}},
         "DSSslNoCaError", 0, nullptr},
        {"self-signed, not verified", certificates.selfSigned(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"DisableCertificateVerification", "1"}}, nullptr, 0,
         nullptr},
        // With the chain not verified no file of trusted certificates is needed.
        {"not verified, no trusted file", certificates.selfSigned(),
         {{"SSL", "1"}, {"DisableCertificateVerification", "1"}}, nullptr, 0, nullptr},
        {"another host's certificate", certificates.otherName(),
         {{"SSL", "1"}, {"TrustedCerts", ca}}, "DSServerHostAndCnSubjectMismatch", 0, nullptr},
        {"host not verified", certificates.otherName(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"DisableHostVerification", "1"}}, nullptr, 0,
         nullptr},
        {"expired", certificates.expired(), {{"SSL", "1"}, {"TrustedCerts", ca}},
         "DRSSLCertificateExpired", 0, nullptr},
        {"expired, host not verified", certificates.expired(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"DisableHostVerification", "1"}},
         "DRSSLCertificateExpired", 0, nullptr},
        {"exactly 1.3", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"TLSProtocol", "1.3"}}, nullptr, 0, "TLSv1.3"},
        {"exactly 1.3, server at most 1.2", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"TLSProtocol", "1.3"}}, "DRSSLVersionRefused",
         TLS1_2_VERSION, nullptr},
        {"exactly TLSv1.2", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"TLSProtocol", "TLSv1.2"}}, nullptr, 0, "TLSv1.2"},
        {"1.2 or newer", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"TLSProtocol", "1.2+"},
          {"UseExactTLSProtocolVersion", "0"}},
         nullptr, 0, "TLSv1.3"},
        {"no such version", certificates.server(),
         {{"SSL", "1"}, {"TrustedCerts", ca}, {"TLSProtocol", "1.4"}}, "DRConnectionError", 0,
         nullptr},
    };
    for (const Case& test : cases)
    {
        // A server for each row, so session 0 is the one this row made and no earlier handshake
        // can be taken for it.
        ts::TestServer server;
        StartTls(server, test.m_certificate, 0, test.m_serverMaxVersion);

        Keys keys = DirectKeys();
        // The direct keys name the host as 127.0.0.1. The rows are about a server reached as
        // localhost, which is the name the host check compares with the certificate.
        keys["Host"] = "localhost";
        keys["Port"] = std::to_string(server.port());
        for (const auto& key : test.m_keys)
            keys[key.first] = key.second;
        m_connection = m_environment->CreateConnection();
        if (nullptr == test.m_failure)
        {
            EXPECT_NO_THROW(Connect(keys)) << test.m_name;
            // The server notes the session on its own side, which may be a moment after the
            // client's connect has returned, hence the wait.
            const auto session = server.waitForTlsSession(0, std::chrono::seconds(5));
            ASSERT_TRUE(session) << test.m_name;
            EXPECT_TRUE(session->established) << test.m_name;
            if (nullptr != test.m_version)
            {
                EXPECT_EQ(test.m_version, session->version) << test.m_name;
            }
            m_connection->Disconnect();
        }
        else
        {
            const ErrorException error = FailedConnect(keys);
            EXPECT_EQ(101, error.GetComponentId()) << test.m_name;
            EXPECT_EQ(test.m_failure, error.GetMessageKeyOrText().GetAsUTF8()) << test.m_name;
        }
        m_connection = AutoPtr<IConnection>();
        server.stop();
    }
}

// Whether this system's TLS library, left to its own policy, completes a handshake with a
// server that offers only in_version: asked of a real handshake over a socket.
bool LibraryCompletes(int in_version, const QuarnTest::TestCertificates::Pair& in_certificate)
{
    ts::TestServer server;
    // Lowest and highest are the same, so the server cannot settle on another version and make the
    // answer say something else.
    StartTls(server, in_certificate, in_version, in_version);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    // Both ends of the range are set on the client too. A client context does not verify
    // certificates unless told to, so the test certificate's issuer has no part in the result,
    // only the version and the library's policy.
    SSL_CTX_set_min_proto_version(context.get(), in_version);
    SSL_CTX_set_max_proto_version(context.get(), in_version);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool completed = false;
    // A socket that does not connect leaves the answer at false, the same as a handshake that
    // fails.
    if (0 == ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)))
    {
        SSL* ssl = SSL_new(context.get());
        // SSL_set_fd leaves the socket with the caller: SSL_free does not close it, so it is
        // closed separately afterwards.
        SSL_set_fd(ssl, socket);
        completed = (1 == SSL_connect(ssl));
        SSL_free(ssl);
    }
    ::close(socket);
    server.stop();
    return completed;
}

// TLS front ends that each offer one version, against the keys that choose versions: a value
// no one knows and a pair that cannot both hold are refused before anything connects, a "+"
// means that version or newer, and a refused handshake names the version the server offered
// and, where the TLS library's own policy refused it, says so.
TEST_F(RazivConnection, TlsVersionsMeanWhatTheySay)
{
    QuarnTest::TestCertificates certificates;
    const std::string ca = certificates.caFile();
    // What the old versions should do depends on the machine, so it is found out first and the
    // rows for TLS 1.0 and 1.1 are built from the two answers.
    const bool libraryTakesTls10 = LibraryCompletes(TLS1_VERSION, certificates.server());
    const bool libraryTakesTls11 = LibraryCompletes(TLS1_1_VERSION, certificates.server());
    // Rows must use this constant and not a literal of the same text: the checks in the loop
    // compare the pointer to tell a refusal made before connecting from a failed handshake.
    const char* const REFUSED = "DRConnectionError";
    const char* const VERSION = "DRSSLVersionRefused";
    const char* const POLICY = "refuses by its policy";
    struct Case
    {
        int m_serverVersion;  // the one version the server offers, or the highest of several
        Keys m_keys;
        const char* m_failure;  // the message key, or null when the connection is made
        std::vector<std::string> m_words;  // in the parameters; the version made when it is
        int m_serverLowest = 0;  // the lowest version the server offers, when it offers several
    };
    // Fills in only the outcome of a row: connected with the version made, or refused with the
    // words to look for. The callers add the server's versions and the keys afterwards, so a row
    // straight from here is not yet complete.
    auto orPolicy = [&](bool in_taken, const char* in_made, std::vector<std::string> in_words) {
        return in_taken ? Case{0, {}, nullptr, {in_made}} : Case{0, {}, VERSION, in_words};
    };
    // Min_TLS is a floor and takes nothing above 1.2; a blank one leaves the default of 1.2.
    // TLSProtocol alone is exact unless it ends in "+". With Min_TLS the higher of the two wins:
    // 1.0 with a floor of 1.2 connects at 1.2. Adding UseExactTLSProtocolVersion=1 makes that pair
    // a contradiction, refused like "1.2+" with the same key.
    std::vector<Case> cases = {
        {TLS1_2_VERSION, {{"Min_TLS", "1.3"}}, REFUSED,
         {"Min_TLS \"1.3\"", "1.0, 1.1, 1.2 or unrestricted"}},
        {TLS1_2_VERSION, {{"Min_TLS", "TLSv1.3"}}, REFUSED, {"Min_TLS \"TLSv1.3\""}},
        {TLS1_2_VERSION, {{"Min_TLS", "bogus"}}, REFUSED, {"Min_TLS \"bogus\""}},
        {TLS1_2_VERSION, {{"Min_TLS", " "}}, nullptr, {"TLSv1.2"}},
        {TLS1_2_VERSION, {{"Min_TLS", "1.2"}}, nullptr, {"TLSv1.2"}},
        {TLS1_2_VERSION, {{"Min_TLS", "TLSv1.2"}}, nullptr, {"TLSv1.2"}},
        {TLS1_1_VERSION, {{"Min_TLS", "tlsv12"}}, VERSION, {"(Min_TLS)", "offers TLS 1.1"}},
        {TLS1_3_VERSION, {{"Min_TLS", "1.2"}}, nullptr, {"TLSv1.3"}},
        {TLS1_3_VERSION, {{"TLSProtocol", "1.2+"}}, nullptr, {"TLSv1.3"}},
        {TLS1_3_VERSION, {{"TLSProtocol", "1.2+"}, {"UseExactTLSProtocolVersion", "0"}}, nullptr,
         {"TLSv1.3"}},
        {TLS1_3_VERSION, {{"TLSProtocol", "1.2+"}, {"UseExactTLSProtocolVersion", "1"}}, REFUSED,
         {"UseExactTLSProtocolVersion \"1\"", "TLSProtocol \"1.2+\""}},
        {TLS1_2_VERSION, {{"TLSProtocol", "1.2+"}}, nullptr, {"TLSv1.2"}},
        {TLS1_2_VERSION, {{"TLSProtocol", "1.3"}}, VERSION,
         {"TLS 1.3 (TLSProtocol)", "offers TLS 1.2"}},
        {TLS1_2_VERSION, {{"TLSProtocol", "1.3"}, {"UseExactTLSProtocolVersion", "0"}}, VERSION,
         {"TLS 1.3", "offers TLS 1.2"}},
        {TLS1_2_VERSION, {{"TLSProtocol", "1.3"}, {"Min_TLS", "1.2"}}, VERSION,
         {"TLS 1.3 (TLSProtocol and Min_TLS)", "offers TLS 1.2"}},
        {TLS1_3_VERSION, {{"TLSProtocol", "1.2"}}, VERSION,
         {"TLS 1.2 only (TLSProtocol)", "offers TLS 1.3"}},
        {TLS1_2_VERSION,
         {{"TLSProtocol", "1.0"}, {"Min_TLS", "1.2"}, {"UseExactTLSProtocolVersion", "1"}},
         REFUSED, {"TLSProtocol \"1.0\"", "below Min_TLS \"1.2\""}},
        {TLS1_2_VERSION, {{"TLSProtocol", "1.0"}, {"Min_TLS", "1.2"}}, nullptr, {"TLSv1.2"}},
        {TLS1_1_VERSION, {}, VERSION, {"TLS 1.2 or newer (the default of Min_TLS)",
                                       "offers TLS 1.1"}},
        {TLS1_1_VERSION, {{"Min_TLS", "1.2"}}, VERSION, {"(Min_TLS)", "offers TLS 1.1"}},
    };
    // Asked for, the old versions are made only where the library's policy allows them.
    for (const auto& row : {std::make_pair(Keys{{"Min_TLS", "1.0"}}, "TLS 1.0 or newer (Min_TLS)"),
                            std::make_pair(Keys{{"Min_TLS", "unrestricted"}}, "TLS 1.0 or newer")})
    {
        // Where the library takes TLS 1.0 the row expects a session of "TLSv1"; elsewhere it
        // expects the failure to name the setting, the version offered and the policy.
        Case test = orPolicy(libraryTakesTls10, "TLSv1", {row.second, "offers TLS 1.0", POLICY});
        test.m_serverVersion = TLS1_VERSION;
        test.m_keys = row.first;
        cases.push_back(test);
    }
    Case tls11 = orPolicy(libraryTakesTls11, "TLSv1.1", {"offers TLS 1.1", POLICY});
    tls11.m_serverVersion = TLS1_1_VERSION;
    tls11.m_keys = {{"Min_TLS", "1.1"}};
    cases.push_back(tls11);
    // One old version alone, where the policy refuses it: the refusal is the policy's, whatever
    // the server offers, and the message names what the policy allows.
    for (const auto& row : {std::make_tuple("1.0", libraryTakesTls10, TLS1_VERSION, "TLSv1"),
                            std::make_tuple("1.1", libraryTakesTls11, TLS1_1_VERSION, "TLSv1.1")})
    {
        const std::string version = std::string("TLS ") + std::get<0>(row);
        const int only = std::get<2>(row);
        // Each old version is tried against a server that offers it alone and against one that
        // offers 1.0 to 1.3. The outcome is the same for both: an exact version may not move up to
        // a newer one, whether the library allows it or not.
        for (const auto& offered : {std::make_pair(only, only),
                                    std::make_pair(int(TLS1_VERSION), int(TLS1_3_VERSION))})
        {
            // The bracket in the last text is left open on purpose of the search: the words are
            // looked for as part of the message, so what the library allows beyond TLS 1.2 is not
            // compared.
            Case test = orPolicy(std::get<1>(row), std::get<3>(row),
                                 {version + " only (TLSProtocol)",
                                  "this system's TLS library refuses " + version +
                                      " by its policy (it allows TLS 1.2"});
            test.m_serverLowest = offered.first;
            test.m_serverVersion = offered.second;
            test.m_keys = {{"TLSProtocol", std::get<0>(row)}};
            cases.push_back(test);
        }
    }

    for (const Case& test : cases)
    {
        // Names the row in failure messages. Versions appear as the library's numbers, so a 1.2
        // server with Min_TLS=1.2 reads "Min_TLS=1.2; server 0..771", where 0 means that the
        // server offers one version only.
        std::string name;
        for (const auto& key : test.m_keys)
            name += key.first + "=" + key.second + ";";
        name += " server " + std::to_string(test.m_serverLowest) + ".." +
                std::to_string(test.m_serverVersion);
        ts::TestServer server;
        // A lowest version of 0 means a single one, and the same number is then passed for both
        // ends. Passing the 0 on would leave the lower end open.
        StartTls(server, certificates.server(),
                 (0 != test.m_serverLowest) ? test.m_serverLowest : test.m_serverVersion,
                 test.m_serverVersion);

        Keys keys = LocalTlsKeys(server.port(), ca);
        for (const auto& key : test.m_keys)
            keys[key.first] = key.second;
        m_connection = m_environment->CreateConnection();
        if (nullptr == test.m_failure)
        {
            EXPECT_NO_THROW(Connect(keys)) << name;
            const auto session = server.waitForTlsSession(0, std::chrono::seconds(5));
            ASSERT_TRUE(session) << name;
            // For a row that connects the first word is the version negotiated, not a piece of a
            // message.
            EXPECT_EQ(test.m_words.at(0), session->version) << name;
            m_connection->Disconnect();
        }
        else
        {
            const ErrorException error = FailedConnect(keys);
            EXPECT_EQ(test.m_failure, error.GetMessageKeyOrText().GetAsUTF8()) << name;
            // Keys that cannot be met are a general error, since no connection was tried; a
            // handshake that failed is reported as unable to connect.
            EXPECT_EQ((REFUSED == test.m_failure) ? Quarn::Support::DIAG_GENERAL_ERROR
                                                  : Quarn::Support::DIAG_UNABLE_TO_CONNECT,
                      error.GetStateKey())
                << name;
            // The words may stand in any parameter, so all are joined. The bar between them keeps
            // a word from matching across the end of one and the start of the next.
            std::string text;
            for (const quarn_wstring& parameter : error.GetMessageParams())
                text += parameter.GetAsUTF8() + "|";
            for (const std::string& word : test.m_words)
                EXPECT_NE(std::string::npos, text.find(word)) << name << ": " << text;
            if (REFUSED == test.m_failure)
            {
                EXPECT_EQ(0u, server.connectionCount()) << name;
            }
        }
        m_connection = AutoPtr<IConnection>();
        server.stop();
    }

    // A later connect of the same object reads only its own keys: TLS 1.3 asked for once is
    // not asked for again.
    ts::TestServer newest;
    ts::TestServer server;
    StartTls(newest, certificates.server());
    // Stops at TLS 1.2, so it can only be reached if the 1.3 asked for on the first connect has
    // been forgotten. If it carried over, the second connect would fail as a refused version.
    StartTls(server, certificates.server(), 0, TLS1_2_VERSION);
    Keys keys = LocalTlsKeys(newest.port(), ca);
    keys["TLSProtocol"] = "1.3";
    m_connection = m_environment->CreateConnection();
    Connect(keys);
    m_connection->Disconnect();
    keys.erase("TLSProtocol");
    keys["Port"] = std::to_string(server.port());
    EXPECT_NO_THROW(Connect(keys));
    const auto session = server.waitForTlsSession(0, std::chrono::seconds(5));
    ASSERT_TRUE(session);
    EXPECT_EQ("TLSv1.2", session->version);
    m_connection->Disconnect();
    server.stop();
    newest.stop();
}

// TLS asked of a server without it, and none asked of a TLS server: each refusal says which.
TEST_F(RazivConnection, TlsAndPlainServersAreToldApart)
{
    Keys keys = DirectKeys();
    keys["SSL"] = "1";
    // With verification off, no trusted file and no certificate can be the reason of the failure;
    // what is left is the server's missing TLS answer.
    keys["DisableCertificateVerification"] = "1";
    const ErrorException error = FailedConnect(keys);
    EXPECT_EQ("DRSSLHandshakeFailed", error.GetMessageKeyOrText().GetAsUTF8());
    EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, error.GetStateKey());
    ASSERT_EQ(2u, error.GetMessageParams().size());
    EXPECT_NE(std::string::npos, error.GetMessageParams()[1].GetAsUTF8().find(
                                     "the server at 127.0.0.1:" + std::to_string(m_server.port()) +
                                     " closed the connection without a TLS answer"))
        << error.GetMessageParams()[1].GetAsUTF8();

    QuarnTest::TestCertificates certificates;
    ts::TestServer server;
    StartTls(server, certificates.server());
    // An explicit no and an empty value both leave TLS off, so both have to end in the hint that
    // the server speaks TLS.
    for (const char* ssl : {"0", ""})
    {
        keys = DirectKeys();
        keys["Port"] = std::to_string(server.port());
        keys["SSL"] = ssl;
        m_connection = m_environment->CreateConnection();
        const ErrorException plain = FailedConnect(keys);
        EXPECT_EQ(Quarn::Support::DIAG_UNABLE_TO_CONNECT, plain.GetStateKey()) << ssl;
        std::string text;
        for (const quarn_wstring& parameter : plain.GetMessageParams())
            text += parameter.GetAsUTF8() + "|";
        EXPECT_NE(std::string::npos, text.find("the server at 127.0.0.1:" +
                                               std::to_string(server.port()) + " speaks TLS"))
            << text;
        // TLS was not asked for in these rows, so the message must not say that a TLS connection
        // failed.
        EXPECT_EQ(std::string::npos, text.find("The TLS connection failed")) << text;
    }
    m_connection = AutoPtr<IConnection>();
    server.stop();
}

// Without TrustedCerts and without the file beside the driver, the server's certificate is checked
// against the system's store (here a private one, through OpenSSL's variables); a named file that
// cannot be loaded is named in the failure with the reason.
TEST_F(RazivConnection, TrustFileFallsBackToTheSystemStoreOnlyWhenNotNamed)
{
    QuarnTest::TestCertificates certificates;
    const std::string ca = certificates.caFile();
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    ::setenv("SSL_CERT_DIR", m_directory.Path().c_str(), 1);
    ts::TestServer server;
    StartTls(server, certificates.server());
    // No trusted file is passed, so the certificate can only be accepted through the store the two
    // variables point to.
    Keys keys = LocalTlsKeys(server.port());
    EXPECT_NO_THROW(Connect(keys));
    m_connection->Disconnect();

    const struct
    {
        std::string m_file;
        const char* m_reason;
    } named[] = {
        {ca + ".missing", "No such file or directory"},
        {m_directory.Path(), "not a regular file"},
    };
    // The variables still name a store that would accept this server. A driver that fell back to
    // it when the named file cannot be loaded would connect, so the failure shows that a named
    // file is never replaced. The second row names a directory, which exists but is no file.
    for (const auto& test : named)
    {
        keys["TrustedCerts"] = test.m_file;
        m_connection = m_environment->CreateConnection();
        const ErrorException error = FailedConnect(keys);
        EXPECT_EQ("DSCaCertsFileLoadError", error.GetMessageKeyOrText().GetAsUTF8());
        ASSERT_EQ(2u, error.GetMessageParams().size()) << test.m_file;
        EXPECT_EQ(test.m_file, error.GetMessageParams()[0].GetAsUTF8());
        EXPECT_NE(std::string::npos,
                  error.GetMessageParams()[1].GetAsUTF8().find(test.m_reason))
            << error.GetMessageParams()[1].GetAsUTF8();
    }
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    server.stop();
}

// The prefix, its case, the dot and blanks around the text make no difference: "1.2", "TLSV12" and
// " 1.2 " are one version. A "+" is kept in the name, except that "1.3+" becomes plain "tlsv13".
// 1.0 is "tlsv1", without a zero. An empty setting is known and gives an empty name.
TEST(RazivConnectionHelper, NamesTlsVersionsForTheClient)
{
    const struct
    {
        const char* m_setting;
        const char* m_name;  // null: refused
    } cases[] = {
        {"", ""},           {"1.3", "tlsv13"},    {"1.3+", "tlsv13"},  {"TLSv1.3", "tlsv13"},
        {"tlsv13", "tlsv13"}, {"1.2", "tlsv12"},  {" 1.2 ", "tlsv12"}, {"1.2+", "tlsv12+"},
        {"TLSV12+", "tlsv12+"}, {"1.1", "tlsv11"}, {"tls1.1+", "tlsv11+"}, {"1.0", "tlsv1"},
        {"tlsv1", "tlsv1"}, {"tlsv1+", "tlsv1+"}, {"1.4", nullptr},    {"ssl3", nullptr},
        {"+", nullptr},     {"tlsv", nullptr},     {"1.2.0", nullptr},
    };
    for (const auto& test : cases)
    {
        // Starts from a text that no row expects, so the row with the empty name passes only if
        // the function really wrote it.
        std::string name = "unchanged";
        const bool known = DRConnectionHelper::TlsProtocolName(test.m_setting, name);
        EXPECT_EQ(nullptr != test.m_name, known) << test.m_setting;
        if (nullptr != test.m_name)
        {
            EXPECT_EQ(test.m_name, name) << test.m_setting;
        }
    }
}

TEST(RazivConnectionHelper, FormatsVersionsAndMapsSubqueries)
{
    // Parts are padded to two, two and four digits but not cut: a last part of 12345 keeps its
    // five digits.
    quarn_wstring version;
    DRConnectionHelper::FormatServerVersion(1, 16, 0, version);
    EXPECT_EQ("01.16.0000", version.GetAsUTF8());
    DRConnectionHelper::FormatServerVersion(10, 2, 12345, version);
    EXPECT_EQ("10.02.12345", version.GetAsUTF8());

    std::uint32_t mask = 0;
    // Seven bits go in and five come out, so the mask is translated and not copied through.
    DRConnectionHelper::GetSubQuerySupport(0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x1 | 0x40, mask);
    EXPECT_EQ(0x1Fu, mask);
    // The mask still holds 0x1F from the call before. A result of 0x1 shows that the function
    // starts from an empty mask, and that a name it does not know, FOO, adds nothing.
    DRConnectionHelper::GetNumericFunctionCapability({"ABS", "FOO"}, mask);
    EXPECT_EQ(0x1u, mask);
    // Three names give two bits, as the second spelling of USER adds none of its own.
    DRConnectionHelper::GetSystemFunctionCapability({"IFNULL", "USER", "user"}, mask);
    EXPECT_EQ(0x5u, mask);

    EXPECT_EQ("", DRConnectionHelper::GetPluginDirectory(true, false));
    const std::string directory = DRConnectionHelper::GetPluginDirectory(false, true);
    EXPECT_NE(std::string::npos, directory.find("//saslRADADOSASL")) << directory;
}

}
