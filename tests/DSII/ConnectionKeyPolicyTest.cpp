// What a connection string may not do to the connection's trust: an AdvancedProperties entry
// that names a client property the driver sets from one of its own keys is refused, and a
// yes/no key takes only its defined spellings, against TLS servers whose certificates the
// verification keys must turn down. CTest runs these once more under LANG=tr_TR.UTF-8, taken
// up as a C program does (setlocale with ""), whose case folding keeps I and i apart.
#include "ConnectionFixture.h"
#include "IdentityBesideLibrary.h"
#include "TestCertificates.h"

#include "DSII/DRUtils.h"
#include "DriverSupport/DSProductHelper.h"

#include <unicode/locid.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

using namespace DSIITest;

const char RESERVED[] = "DRAdvancedPropertyReserved";
const char NOT_YES_NO[] = "DSInvalidYesNoValue";
const char DISAGREE[] = "DRSettingNamesDisagree";
const char NOT_A_NUMBER[] = "DSInvalidNumberValue";

enum class Server { SELF_SIGNED, OTHER_NAME, TRUSTED };

struct Case
{
    Server m_server;
    Keys m_keys;               // over the direct keys with Host=localhost and SSL=1
    const char* m_failure;     // the message key, or null when the connection is made
    std::vector<std::string> m_params;  // leading parameters of the failure, when it has them
};

class ConnectionKeyPolicy : public RazivConnection {
protected:
    ConnectionKeyPolicy()
    {
        std::setlocale(LC_ALL, "");
        // A run asked for under a Turkish locale must really be under it, or it proves nothing.
        const char* lang = std::getenv("LANG");
        if ((nullptr != lang) && (0 == std::strncmp(lang, "tr_TR", 5)))
        {
            EXPECT_EQ('i', std::toupper('i')) << "the C library folds i to I: not tr_TR";
            EXPECT_STREQ("tr", icu::Locale::getDefault().getLanguage());
        }
    }

    ~ConnectionKeyPolicy() override { std::setlocale(LC_ALL, "C"); }

    const QuarnTest::TestCertificates::Pair& Certificate(Server in_server) const
    {
        switch (in_server)
        {
        case Server::SELF_SIGNED:
            return m_certificates.selfSigned();
        case Server::OTHER_NAME:
            return m_certificates.otherName();
        case Server::TRUSTED:
            break;
        }
        return m_certificates.server();
    }

    void Check(const std::vector<Case>& in_cases)
    {
        for (const Case& test : in_cases)
        {
            ts::TestServer server;
            StartTls(server, Certificate(test.m_server));

            Keys keys = LocalTlsKeys(server.port(), m_certificates.caFile());
            std::string name;
            for (const auto& key : test.m_keys)
            {
                keys[key.first] = key.second;
                name += key.first + "=[" + key.second + "] ";
            }
            m_connection = m_environment->CreateConnection();
            if (nullptr == test.m_failure)
            {
                EXPECT_NO_THROW(Connect(keys)) << name;
                m_connection->Disconnect();
            }
            else
            {
                const ErrorException error = FailedConnect(keys);
                EXPECT_EQ(test.m_failure, error.GetMessageKeyOrText().GetAsUTF8()) << name;
                const std::vector<quarn_wstring>& params = error.GetMessageParams();
                ASSERT_LE(test.m_params.size(), params.size()) << name;
                for (std::size_t i = 0; i < test.m_params.size(); ++i)
                    EXPECT_EQ(test.m_params[i], params[i].GetAsUTF8()) << name;
                // Refused before anything connects.
                if ((std::string(RESERVED) == test.m_failure) ||
                    (std::string(NOT_YES_NO) == test.m_failure) ||
                    (std::string(DISAGREE) == test.m_failure) ||
                    (std::string(NOT_A_NUMBER) == test.m_failure) ||
                    (std::string("DSInvalidLogFileSize") == test.m_failure) ||
                    (std::string("DRInvalidSSLCtxOptions") == test.m_failure))
                {
                    EXPECT_EQ(0u, server.connectionCount()) << name;
                }
            }
            m_connection = AutoPtr<IConnection>();
            server.stop();
        }
    }

    QuarnTest::TestCertificates m_certificates;
};

TEST_F(ConnectionKeyPolicy, EntriesForTheDriversOwnPropertiesAreRefused)
{
    const std::string selfSigned = m_certificates.selfSigned().certificate;
    Check({
        // Each would have connected to a server the keys reject, or in plain text.
        {Server::TRUSTED, {{"AdvancedProperties", "enableTLS=false"}}, RESERVED,
         {"enableTLS", "SSL"}},
        {Server::SELF_SIGNED, {{"AdvancedProperties", "disableCertVerification=true"}}, RESERVED,
         {"disableCertVerification", "DisableCertificateVerification"}},
        {Server::SELF_SIGNED, {{"AdvancedProperties", "certFilePath=" + selfSigned}}, RESERVED,
         {"certFilePath", "TrustedCerts"}},
        {Server::OTHER_NAME, {{"AdvancedProperties", "hostnameOverride=other.example"}}, RESERVED,
         {"hostnameOverride", "Host"}},
        {Server::OTHER_NAME, {{"AdvancedProperties", "QueryTimeout=9; DISABLEHOSTVERIFICATION=1"}},
         RESERVED, {"DISABLEHOSTVERIFICATION", "DisableHostVerification"}},
        {Server::TRUSTED, {{"AdvancedProperties", "useSystemTrustStore=true"}}, RESERVED,
         {"useSystemTrustStore", "UseSystemTrustStore"}},
        {Server::TRUSTED, {{"AdvancedProperties", "TLSProtocol=tlsv1+"}}, RESERVED,
         {"TLSProtocol", "TLSProtocol"}},
        // Not only TLS: every property the driver sets from a key.
        {Server::TRUSTED, {{"AdvancedProperties", "schema=other"}}, RESERVED, {"schema", "Schema"}},
        {Server::TRUSTED, {{"AdvancedProperties", "userName=admin"}}, RESERVED, {"userName", "UID"}},
        {Server::TRUSTED, {{"AdvancedProperties", "sasl_encrypt=false"}}, RESERVED,
         {"sasl_encrypt", "EnforceSaslEncrypt"}},
        // The keys themselves decide, and an entry only for the server still goes there.
        {Server::SELF_SIGNED, {{"DisableCertificateVerification", "1"}}, nullptr, {}},
        {Server::TRUSTED, {{"AdvancedProperties", "planner.width=4;CustomSSLCtxOptions=0"}},
         nullptr, {}},
    });
}

TEST_F(ConnectionKeyPolicy, SaslPluginsComeOnlyFromAFolderNamedFromTheRoot)
{
    const auto refused = [](const std::string& in_folder) {
        return "SaslPluginDir \"" + in_folder +
               "\" is not an absolute path: SASL plugins are loaded only from a folder named "
               "from the root.";
    };
    Check({
        {Server::TRUSTED, {{"AdvancedProperties", "SaslPluginDir=sasl2"}}, "DRConnectionError",
         {refused("sasl2")}},
        {Server::TRUSTED, {{"AdvancedProperties", "SaslPluginDir= ./plugins "}}, "DRConnectionError",
         {refused("./plugins")}},
        {Server::TRUSTED, {{"AdvancedProperties", "SaslPluginDir=~/sasl"}}, "DRConnectionError",
         {refused("~/sasl")}},
        // An empty entry gives no word: the default folder stands.
        {Server::TRUSTED, {{"AdvancedProperties", "SaslPluginDir= "}}, nullptr, {}},
        {Server::TRUSTED, {{"AdvancedProperties", "SaslPluginDir=/nonexistent/sasl2"}}, nullptr, {}},
    });
}

TEST_F(ConnectionKeyPolicy, YesNoKeysTakeOnlyTheirSpellings)
{
    const char* const refused[] = {"none", "disable", "{ false }", "00", "0.0", "nein", "-1", "2"};
    const char* const no[] = {"0 ", "off", "OFF", " False", "n", "", "F"};
    const char* const yes[] = {"yes", " TRUE ", "on", "t", "Y", "1"};
    std::vector<Case> cases;
    for (const char* value : refused)
        cases.push_back({Server::SELF_SIGNED,
                         {{"DisableCertificateVerification", value}},
                         NOT_YES_NO,
                         {"the key DisableCertificateVerification", value}});
    // No: the self-signed certificate is still checked and turned down.
    for (const char* value : no)
        cases.push_back(
            {Server::SELF_SIGNED, {{"DisableCertificateVerification", value}}, "DSSslNoCaError", {}});
    for (const char* value : yes)
        cases.push_back({Server::SELF_SIGNED, {{"DisableCertificateVerification", value}}, nullptr, {}});
    // Every yes/no key, also one the connection would not read (a TLS key with TLS off), and the
    // yes/no entries of AdvancedProperties.
    cases.push_back({Server::TRUSTED, {{"SSL", "sure"}}, NOT_YES_NO, {"the key SSL", "sure"}});
    cases.push_back({Server::OTHER_NAME,
                     {{"DisableHostVerification", "yes please"}},
                     NOT_YES_NO,
                     {"the key DisableHostVerification"}});
    cases.push_back(
        {Server::TRUSTED,
         {{"SSL", "0"}, {"UseSystemTrustStore", "maybe"}},
         NOT_YES_NO,
         {"the key UseSystemTrustStore"}});
    cases.push_back({Server::TRUSTED,
                     {{"AdvancedProperties", "NonZeroNameMaxLen=si"}},
                     NOT_YES_NO,
                     {"the AdvancedProperties entry NonZeroNameMaxLen", "si"}});
    cases.push_back({Server::TRUSTED,
                     {{"AdvancedProperties", "EnforceSaslEncrypt=ja"}},
                     NOT_YES_NO,
                     {"the AdvancedProperties entry EnforceSaslEncrypt"}});
    cases.push_back({Server::TRUSTED, {{"UseLogPrefix", "perhaps"}}, NOT_YES_NO,
                     {"the key UseLogPrefix"}});
    cases.push_back({Server::TRUSTED, {{"IgnoreTransactions", "nope"}}, NOT_YES_NO,
                     {"the key IgnoreTransactions"}});
    cases.push_back({Server::OTHER_NAME, {{"DisableHostVerification", " ON"}}, nullptr, {}});
    Check(cases);
}

TEST_F(ConnectionKeyPolicy, TwoNamesOfOneSettingMustAgree)
{
    const std::string ca = m_certificates.caFile();
    const std::string selfSigned = m_certificates.selfSigned().certificate;
    Check({
        {Server::TRUSTED, {{"SSL", "0"}, {"EnableTLS", "1"}}, DISAGREE, {"SSL", "0", "EnableTLS", "1"}},
        {Server::TRUSTED, {{"SSL", "no"}, {"EnableTLS", "yes"}}, DISAGREE,
         {"SSL", "no", "EnableTLS", "yes"}},
        {Server::SELF_SIGNED, {{"TrustedCerts", ca}, {"CertFilePath", selfSigned}}, DISAGREE,
         {"TrustedCerts", ca, "CertFilePath", selfSigned}},
        {Server::TRUSTED, {{"Server", "127.0.0.1"}}, DISAGREE,
         {"Server", "127.0.0.1", "Host", "localhost"}},
        {Server::TRUSTED, {{"SSL", "yes"}, {"EnableTLS", "off"}}, DISAGREE,
         {"SSL", "yes", "EnableTLS", "off"}},
        // A spelling that is neither yes nor no is refused as such, under either name.
        {Server::TRUSTED, {{"SSL", "1"}, {"EnableTLS", "sure"}}, NOT_YES_NO,
         {"the key EnableTLS", "sure"}},
        {Server::TRUSTED, {{"SSL", "maybe"}, {"EnableTLS", "1"}}, NOT_YES_NO,
         {"the key SSL", "maybe"}},
        {Server::TRUSTED, {{"SSL", "sure"}, {"EnableTLS", "sure"}}, NOT_YES_NO, {"the key SSL"}},
        {Server::TRUSTED, {{"ConnectionType", "ZooKeeper"}, {"Server", "127.0.0.1:1"},
                           {"ZKQuorum", "127.0.0.1:2"}, {"ZKClusterID", "c"}},
         DISAGREE, {"Server", "127.0.0.1:1", "ZKQuorum", "127.0.0.1:2"}},
        // Yes and no in any spelling, host names in any case, blanks around either: one word
        // (TLS here, against a server that speaks nothing else).
        {Server::TRUSTED, {{"SSL", "1"}, {"EnableTLS", "yes"}}, nullptr, {}},
        {Server::TRUSTED, {{"SSL", " on"}, {"EnableTLS", "TRUE "}}, nullptr, {}},
        {Server::TRUSTED, {{"Server", "LOCALHOST"}}, nullptr, {}},
        {Server::TRUSTED, {{"Host", " LocalHost "}, {"Server", "localhost"}}, nullptr, {}},
        {Server::TRUSTED, {{"Host", "localhost "}}, nullptr, {}},
        // Server is Host's other name for a direct connection, and ZKQuorum's for ZooKeeper.
        {Server::TRUSTED, {{"Server", "localhost"}, {"ZKQuorum", "zk1:2181"}}, nullptr, {}},
        {Server::TRUSTED, {{"ConnectionType", "DIRECT"}, {"Server", "localhost"},
                           {"ZKQuorum", "127.0.0.1:1"}}, nullptr, {}},
        // The same value under both names is one word, and an empty value gives none: the
        // other name's is read (TLS here, against a server that speaks nothing else).
        {Server::TRUSTED, {{"EnableTLS", " 1 "}}, nullptr, {}},
        {Server::TRUSTED, {{"SSL", ""}, {"EnableTLS", "1"}}, nullptr, {}},
        {Server::TRUSTED, {{"SSL", " "}, {"EnableTLS", "1"}}, nullptr, {}},
        {Server::TRUSTED, {{"CertFilePath", ca}, {"Server", "localhost"}}, nullptr, {}},
    });
}

TEST_F(ConnectionKeyPolicy, CustomSSLCtxOptionsTakesAWholeNumber)
{
    const char REFUSED[] = "DRInvalidSSLCtxOptions";
    Check({
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions=abc"}}, REFUSED, {"abc"}},
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions=0x10"}}, REFUSED, {"0x10"}},
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions=1.5"}}, REFUSED, {"1.5"}},
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions=99999999999999999999"}},
         REFUSED, {"99999999999999999999"}},
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions="}}, REFUSED, {""}},
        // SSL_OP_NO_TLSv1_3, blanks around it removed as from every entry.
        {Server::TRUSTED, {{"AdvancedProperties", "CustomSSLCtxOptions= 536870912 "}}, nullptr, {}},
    });
}

// A number setting is a whole number in its range, blanks around it ignored, or it is refused
// before anything connects, naming the key and the value as written: never wrapped or cut.
TEST_F(ConnectionKeyPolicy, NumbersOutOfTheirRangeAreRefusedByName)
{
    std::vector<Case> cases;
    for (const char* port : {"abc", "0", "-1", "65536", "99999", "4294967296", "1.5", "0x10", "1 2"})
        cases.push_back({Server::TRUSTED, {{"Port", port}}, NOT_A_NUMBER, {"the key Port", port}});
    const struct {
        const char* m_entry;
        const char* m_value;
    } entries[] = {{"HandshakeTimeout", "abc"},       {"QueryTimeout", "2147483648"},
                   {"ExceptionBufferSize", "-1"},     {"NumberOfPrefetchBuffers", "1e3"},
                   {"StringColumnLength", "x"},       {"DefaultDecimalScale", "+"},
                   {"HeartBeatFreqSec", "99999999999"},
                   // A time-out below 0 would mean no limit: a connect that may never end.
                   {"HandshakeTimeout", "-1"},        {"QueryTimeout", "-30"}};
    for (const auto& entry : entries)
        cases.push_back({Server::TRUSTED,
                         {{"AdvancedProperties", std::string(entry.m_entry) + "=" + entry.m_value}},
                         NOT_A_NUMBER,
                         {std::string("the AdvancedProperties entry ") + entry.m_entry,
                          entry.m_value}});
    cases.push_back({Server::TRUSTED, {{"MaxColumnNameLen", "70000"}}, NOT_A_NUMBER,
                     {"the key MaxColumnNameLen", "70000"}});
    cases.push_back({Server::TRUSTED, {{"LogFileCount", "many"}}, NOT_A_NUMBER,
                     {"the key LogFileCount", "many"}});
    cases.push_back({Server::TRUSTED, {{"LogFileSize", "big"}}, "DSInvalidLogFileSize", {"big"}});
    // Blanks around numbers are not part of them, and an empty entry gives no word.
    cases.push_back({Server::TRUSTED,
                     {{"AdvancedProperties", "QueryTimeout= 30 ;HeartBeatFreqSec=;"},
                      {"MaxColumnNameLen", " 64"},
                      {"LogFileCount", ""},
                      {"LogFileSize", " 2M "}},
                     nullptr,
                     {}});
    // 0 keeps meaning no limit.
    cases.push_back({Server::TRUSTED,
                     {{"AdvancedProperties", "HandshakeTimeout=0;QueryTimeout=0"}},
                     nullptr,
                     {}});
    Check(cases);

    // Each text of the server's port P that a 16-bit number would wrap onto P is refused; the
    // number itself, with blanks or a sign, connects.
    ts::TestServer server;
    StartTls(server, m_certificates.server());
    const std::uint64_t port = server.port();
    const std::uint64_t wraps[] = {port + 65536, port + 65536000, port + (std::uint64_t(1) << 32)};
    for (const std::uint64_t wrapped : wraps)
    {
        Keys keys = DirectKeys();
        keys["Port"] = std::to_string(wrapped);
        m_connection = m_environment->CreateConnection();
        const ErrorException error = FailedConnect(keys);
        EXPECT_EQ(NOT_A_NUMBER, error.GetMessageKeyOrText().GetAsUTF8()) << wrapped;
    }
    EXPECT_EQ(0u, server.connectionCount());
    for (const std::string& text : {" " + std::to_string(port) + " ", "+" + std::to_string(port)})
    {
        Keys keys = DirectKeys();
        keys["Host"] = "localhost";
        keys["Port"] = text;
        keys["SSL"] = "1";
        keys["TrustedCerts"] = m_certificates.caFile();
        m_connection = m_environment->CreateConnection();
        EXPECT_NO_THROW(Connect(keys)) << text;
        m_connection->Disconnect();
    }
    m_connection = AutoPtr<IConnection>();
    server.stop();
}

// An enumerated value is read without the blanks around it; an empty one gives no word, so the
// setting keeps its default (and TLS and its verification keep theirs).
TEST_F(ConnectionKeyPolicy, WordsAreTrimmedAndEmptyValuesGiveNoWord)
{
    Check({
        {Server::TRUSTED, {{"AuthenticationType", " No Authentication "}}, nullptr, {}},
        {Server::TRUSTED, {{"AuthenticationType", "\tNO AUTHENTICATION\n"}}, nullptr, {}},
        {Server::TRUSTED, {{"AuthenticationType", " Nobody "}}, "DRUnknownAuthMech", {"Nobody"}},
        {Server::TRUSTED, {{"ConnectionType", " direct "}}, nullptr, {}},
        // The self-signed certificate is still turned down: an empty value is no "yes".
        {Server::SELF_SIGNED, {{"DisableCertificateVerification", " "}}, "DSSslNoCaError", {}},
        {Server::OTHER_NAME, {{"DisableHostVerification", ""}}, "DSServerHostAndCnSubjectMismatch",
         {}},
        {Server::TRUSTED, {{"UseExactTLSProtocolVersion", ""}, {"TLSProtocol", " "}}, nullptr, {}},
    });
    // Switches whose default is yes keep it.
    Keys keys = DirectKeys();
    keys["EnableErrorMessageStandardization"] = " ";
    keys["AdvancedProperties"] = "RemoveQryCatalog=;UseComplexTypeToJson=";
    m_connection = m_environment->CreateConnection();
    Connect(keys);
    EXPECT_TRUE(Settings().m_enableErrorMessageStandardization);
    EXPECT_TRUE(Settings().m_removeQryCatalog);
    EXPECT_TRUE(Settings().m_useComplexTypeToJson);
    m_connection->Disconnect();
}

// A later connect of the same connection reads its own keys alone: the certificate checks an
// earlier connect turned off are on again when it does not ask for that.
TEST_F(ConnectionKeyPolicy, AnEarlierConnectsTlsKeysDoNotCarryOver)
{
    ts::TestServer server;
    StartTls(server, m_certificates.selfSigned());
    Keys keys = LocalTlsKeys(server.port(), m_certificates.caFile());
    keys["DisableCertificateVerification"] = "1";
    m_connection = m_environment->CreateConnection();
    ASSERT_NO_THROW(Connect(keys));
    m_connection->Disconnect();
    const char* const values[] = {"", nullptr};
    for (const char* value : values)
    {
        if (nullptr == value)
            keys.erase("DisableCertificateVerification");
        else
            keys["DisableCertificateVerification"] = value;
        EXPECT_EQ("DSSslNoCaError", FailedConnect(keys).GetMessageKeyOrText().GetAsUTF8());
    }
    m_connection = AutoPtr<IConnection>();
    server.stop();
}

// A product whose identity turns TLS off. The identity is read once in a process, here before
// the driver names its own file.
class ProductWithoutTls {
protected:
    ProductWithoutTls()
    {
        Quarn::DriverSupport::DSProductHelper::GetDriverIDValue(quarn_wstring("ssl-support"));
    }

    QuarnTest::IdentityBesideLibrary m_identity{
        "<driver-id><ssl-support>0</ssl-support></driver-id>"};
};

class ConnectionWithoutTls : public ProductWithoutTls, public ConnectionKeyPolicy {};

TEST_F(ConnectionWithoutTls, TlsAskedForIsNeverPlainText)
{
    ASSERT_FALSE(Quarn::Orvan::DRUtils::IsSSLSupported());
    // A connection that asks for TLS is refused; one that does not is made as before.
    Check({{Server::TRUSTED, {{"SSL", "1"}}, "DRTlsNotSupported", {"SSL", "1"}},
           {Server::TRUSTED, {{"SSL", "yes"}, {"EnableTLS", "yes"}}, "DRTlsNotSupported",
            {"SSL", "yes"}}});
    Keys keys = DirectKeys();
    keys["SSL"] = "0";
    m_connection = m_environment->CreateConnection();
    EXPECT_NO_THROW(Connect(keys));
}

TEST_F(ConnectionKeyPolicy, CastAnyToVarcharReadsTheSameSpellings)
{
    const struct
    {
        const char* m_value;
        const char* m_stored;
    } cases[] = {{"1", "true"}, {"yes", "true"}, {"off", "false"}, {"0", "false"}};
    for (const auto& test : cases)
    {
        Keys keys = DirectKeys();
        keys["AdvancedProperties"] = std::string("CastAnyToVarchar=") + test.m_value;
        m_connection = m_environment->CreateConnection();
        Connect(keys);
        EXPECT_EQ(test.m_stored, Settings().m_castAnyToVarchar) << test.m_value;
        m_connection->Disconnect();
    }
}

}
