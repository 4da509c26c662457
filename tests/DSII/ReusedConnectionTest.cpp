// A connection object connected, disconnected and connected again, as a pool does with one
// handle: the second connect must behave exactly as the same connect on a new connection
// object. What the test server received in the handshake, the connect's outcome, the connection
// properties and the settings record of both are compared.
#include "ConnectionFixture.h"
#include "TestCertificates.h"

#include "User.pb.h"

#include <chrono>
#include <sstream>

namespace {

using namespace DSIITest;

// Everything of one connect that the server, the application or the statements can see.
struct Seen
{
    // "connected", or the failure's message key.
    std::string m_outcome;
    // The handshake's properties and "<user>", its user name; empty without a handshake.
    std::map<std::string, std::string> m_handshake;
    // Connection properties and settings fields, each by name.
    std::map<std::string, std::string> m_state;

    // Two maps are equal when their keys and their values match, so an entry present on one side
    // alone counts as a difference, just as a changed value does.
    bool operator==(const Seen& in_other) const
    {
        return (m_outcome == in_other.m_outcome) && (m_handshake == in_other.m_handshake) &&
               (m_state == in_other.m_state);
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Seen. A failed EXPECT_EQ then prints both sides field by field, and the brackets make an empty
// or blank value visible.
void PrintTo(const Seen& in_seen, std::ostream* out_stream)
{
    *out_stream << in_seen.m_outcome << "\n  handshake:";
    for (const auto& entry : in_seen.m_handshake)
        *out_stream << " " << entry.first << "=[" << entry.second << "]";
    *out_stream << "\n  state:";
    for (const auto& entry : in_seen.m_state)
        *out_stream << " " << entry.first << "=[" << entry.second << "]";
}

template <typename T>
std::string AsText(const T& in_value)
{
    // A bool comes out as "1" or "0", since boolalpha is not set.
    std::ostringstream text;
    text << in_value;
    return text.str();
}

// The fields of the record that keys, not the server, decide.
std::map<std::string, std::string> Fields(const Quarn::Orvan::Settings& in_settings)
{
    // The server-side settings are flattened into one text such as "a=1;b=2;", so that they are
    // compared as a single field.
    std::string sent;
    for (const auto& entry : in_settings.m_serverSideSettings)
        sent += entry.first + "=" + entry.second + ";";
    // A setting takes part in the comparison only if it is listed here, so one added to the record
    // stays unobserved until it gets a line. The names become keys of Seen::m_state and must
    // differ from each other and from the property names Observe adds there.
    return {
        {"authenticationType", in_settings.m_authenticationType.GetAsUTF8()},
        {"userId", in_settings.m_userId},
        {"password", in_settings.m_password},
        {"delegationUserId", in_settings.m_delegationUserId},
        {"catalog", in_settings.m_catalog},
        {"isCatalogGiven", AsText(in_settings.m_isCatalogGiven)},
        {"schema", in_settings.m_schema},
        {"advancedProperties", in_settings.m_advancedProperties},
        {"displayTimestampTZInUtc", AsText(in_settings.m_displayTimestampTZInUtc)},
        {"handshakeTimeout", AsText(in_settings.m_handshakeTimeout)},
        {"queryTimeout", AsText(in_settings.m_queryTimeout)},
        {"castAnyToVarchar", in_settings.m_castAnyToVarchar},
        {"includedSchemas", in_settings.m_includedSchemas},
        {"excludedSchemas", in_settings.m_excludedSchemas},
        {"numberOfPrefetchBuffers", AsText(in_settings.m_numberOfPrefetchBuffers)},
        {"stringColumnLength", AsText(in_settings.m_stringColumnLength)},
        {"convertToCast", AsText(in_settings.m_convertToCast)},
        {"fallbackAPIPrepare", AsText(in_settings.m_fallbackAPIPrepare)},
        {"getMetadataWithQueries", AsText(in_settings.m_getMetadataWithQueries)},
        {"defaultDecimalScale", AsText(in_settings.m_defaultDecimalScale)},
        {"customServerName", in_settings.m_customServerName},
        {"removeQryCatalog", AsText(in_settings.m_removeQryCatalog)},
        {"heartBeatFreqSec", AsText(in_settings.m_heartBeatFreqSec)},
        {"serverSideSettings", sent},
        {"krbServiceHost", in_settings.m_krbServiceHost},
        {"krbServiceName", in_settings.m_krbServiceName},
        {"saslPluginDir", in_settings.m_saslPluginDir},
        {"useOnlySSPI", AsText(in_settings.m_useOnlySSPI)},
        {"enableRazivClientLog", AsText(in_settings.m_enableRazivClientLog)},
        {"customClientName", in_settings.m_customClientName},
        {"customServerVersion", in_settings.m_customServerVersion},
        {"isTLSEnabled", AsText(in_settings.m_isTLSEnabled)},
        {"trustedCerts", in_settings.m_trustedCerts},
        {"isTrustedCertsNamed", AsText(in_settings.m_isTrustedCertsNamed)},
        {"enforceSaslEncrypt", AsText(in_settings.m_enforceSaslEncrypt)},
        {"exceptionBufferSize", AsText(in_settings.m_exceptionBufferSize)},
        {"forceErrorTruncation", AsText(in_settings.m_forceErrorTruncation)},
        {"useComplexTypeToJson", AsText(in_settings.m_useComplexTypeToJson)},
        {"useCustomSqlToCConverter", AsText(in_settings.m_useCustomSqlToCConverter)},
        {"useLegacyBinaryAndCharacterRetrievalBehavior",
         AsText(in_settings.m_useLegacyBinaryAndCharacterRetrievalBehavior)},
        {"castIntervalToVarchar", AsText(in_settings.m_castIntervalToVarchar)},
        {"logPath", in_settings.m_logPath},
        {"logLevel", in_settings.m_logLevel},
    };
}

// Observe works on whatever m_connection holds at the time, so a test chooses between a reused and
// a new connection object by leaving m_connection alone or assigning to it.
class ReusedConnection : public RazivConnection {
protected:
    // Observe takes the handshake from recorded frames, so recording on m_server has to be on
    // before the first connect.
    ReusedConnection() { m_server.setRecording(true); }

    // Connects the current connection object to in_server with in_keys and disconnects it.
    Seen Observe(ts::TestServer& in_server, const Keys& in_keys)
    {
        Seen seen;
        // One server serves several connects. With 5 frames recorded before this one, the search
        // below starts at index 5 and cannot take an earlier handshake for the new one.
        const std::size_t firstFrame = in_server.frameCount();
        // A refused connect is a result to compare, not an error of the test. An exception that is
        // no ErrorException passes through and fails the test.
        try
        {
            Connect(in_keys);
            seen.m_outcome = "connected";
        }
        catch (const ErrorException& error)
        {
            seen.m_outcome = error.GetMessageKeyOrText().GetAsUTF8();
        }
        const std::vector<ts::RecordedFrame> frames = in_server.frames();
        for (std::size_t i = firstFrame; i < frames.size(); ++i)
        {
            // A null pointer from bodyAs means a frame of another kind, which is passed over.
            if (const auto* handshake = frames[i].bodyAs<exec::user::UserToBitHandshake>())
            {
                for (const auto& property : handshake->properties().properties())
                    seen.m_handshake[property.key()] = property.value();
                seen.m_handshake["<user>"] = handshake->credentials().user_name();
                break;
            }
        }
        // After a failed connect these entries are left out, and m_state holds the settings fields
        // alone.
        if ("connected" == seen.m_outcome)
        {
            seen.m_state["SQL_SERVER_NAME"] = Text(DSI_CONN_SERVER_NAME);
            seen.m_state["SQL_MAX_COLUMN_NAME_LEN"] =
                AsText(m_connection->GetProperty(DSI_CONN_MAX_COLUMN_NAME_LEN)->GetUInt16Value());
            // m_connection is held as an IConnection, so the transaction switch is reached through
            // the driver-support base class.
            auto* connection =
                dynamic_cast<Quarn::DriverSupport::DSCommonConnection*>(m_connection.Get());
            seen.m_state["IgnoreTransactions"] = AsText(connection->IsTransactionIgnored());
        }
        // The settings are read after a failed connect too, so a refused connect still shows what
        // its keys did. They are read before Disconnect, so they are what the connect itself left
        // behind.
        for (const auto& field : Fields(Settings()))
            seen.m_state[field.first] = field.second;
        // Disconnecting after a failure as well gives the next Observe on the same object the same
        // starting point in both outcomes.
        m_connection->Disconnect();
        return seen;
    }

    // One object supplies both the TLS server's certificate and the CA file that the "trust file"
    // case names.
    QuarnTest::TestCertificates m_certificates;
};

// Each key connected with, then without, on one connection object, against a new connection
// object connected without it. The first connect must show the key, or the case proves nothing.
TEST_F(ReusedConnection, ALaterConnectSeesNothingOfAnEarlierOnesKeys)
{
    ts::TestServer tlsServer;
    StartTls(tlsServer, m_certificates.server());
    // As a base, these keys are part of both connects of a case, so "delegation target" differs in
    // DelegationUID and nothing else.
    const Keys username = {{"AuthenticationType", "Username"}, {"UID", "bob"}};
    const Keys kerberos = {{"AuthenticationType", "Kerberos"}};
    struct Case
    {
        const char* m_name;
        bool m_isTls;
        Keys m_base;  // over the direct keys, or the TLS keys without a trust file
        // Laid over m_base for the first connect alone. It may replace a base value as well as add
        // a key: in "password and user" the first connect is bob with a password, and the second
        // must be carol without one.
        Keys m_with;
    };
    const Case cases[] = {
        {"delegation target", false, username, {{"DelegationUID", "alice"}}},
        {"password and user", false, {{"AuthenticationType", "Username"}, {"UID", "carol"}},
         {{"AuthenticationType", "Plain"}, {"UID", "bob"}, {"PWD", "secret"}}},
        {"schema", false, {}, {{"Schema", "first_schema"}}},
        {"trust file", true, {}, {{"TrustedCerts", m_certificates.caFile()}}},
        {"Kerberos names", false, kerberos,
         {{"KrbServiceHost", "kdc.example"}, {"KrbServiceName", "other"}}},
        {"catalog", false, {}, {{"Catalog", "elsewhere"}}},
        {"AdvancedProperties numbers", false, {},
         {{"AdvancedProperties",
           "QueryTimeout=9;HandshakeTimeout=7;StringColumnLength=100;NumberOfPrefetchBuffers=2;"
           "DefaultDecimalScale=3;HeartBeatFreqSec=1;ExceptionBufferSize=100"}}},
        {"AdvancedProperties names", false, {},
         {{"AdvancedProperties",
           "CustomServerName=Gateway;CustomClientName=tool;CustomServerVersion=2.0;"
           "IncludedSchemas=a;ExcludedSchemas=b"}}},
        {"AdvancedProperties switches", false, {},
         {{"AdvancedProperties",
           "TimestampTZDisplayTimezone=utc;ConvertToCast=1;FallbackAPIPrepare=1;"
           "RemoveQryCatalog=0;EnforceSaslEncrypt=1;UseComplexTypeToJson=0;"
           "UseLegacyBinaryAndCharacterRetrievalBehavior=1;EnableRazivClientLog=0"}}},
        {"switches", false, {},
         {{"UseCustomSqlToCConverter", "1"}, {"CastIntervalToVarchar", "1"},
          {"UseOnlySSPI", "1"}}},
        {"limits and transactions", false, {},
         {{"MaxColumnNameLen", "64"}, {"IgnoreTransactions", "1"}}},
    };
    for (const Case& test : cases)
    {
        ts::TestServer& server = test.m_isTls ? tlsServer : m_server;
        // Assignment lets a key of m_base win over the same key of the server's default set.
        Keys without = test.m_isTls ? LocalTlsKeys(tlsServer.port()) : DirectKeys();
        for (const auto& key : test.m_base)
            without[key.first] = key.second;
        // Starting from a copy of the second connect's keys makes m_with the whole difference
        // between the two.
        Keys with = without;
        for (const auto& key : test.m_with)
            with[key.first] = key.second;

        // A new object for each case keeps one case's keys from reaching the next.
        m_connection = m_environment->CreateConnection();
        // Without a KDC a Kerberos connect fails after its keys were read.
        const Seen first = Observe(server, with);
        // m_connection is deliberately not replaced here: this is the second connect on the same
        // object.
        const Seen reused = Observe(server, without);

        m_connection = m_environment->CreateConnection();
        const Seen fresh = Observe(server, without);
        // One differing entry is enough, so in a case with several keys this shows that the group
        // left a trace, not that each key did.
        EXPECT_FALSE(first == fresh) << test.m_name;
        // In "limits and transactions", for example, the first connect asks for a column name
        // length of 64, while the reused object must report the same length as the new one.
        EXPECT_EQ(fresh, reused) << test.m_name;
    }
    // The last connection object is let go before tlsServer stops, so m_connection holds none
    // beyond that server's life.
    m_connection = AutoPtr<IConnection>();
    tlsServer.stop();
}

}
