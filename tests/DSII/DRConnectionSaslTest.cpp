// The authentication keys reaching the client's SASL exchange with a test server that asks for
// it: PLAIN from UID and PWD, Kerberos from the service keys against a real KDC.
#include "ConnectionFixture.h"
#include "KdcRealm.h"
#include "SaslTestSupport.h"

namespace {

using namespace DSIITest;

class RazivSaslConnection : public RazivConnection {
protected:
    RazivSaslConnection() { m_server.setSasl(SaslTest::saslSettings()); }

    void RequireAuthentication(const char* in_mechanism)
    {
        ts::HandshakeReply reply;
        reply.status = exec::user::AUTH_REQUIRED;
        reply.authenticationMechanisms = {in_mechanism};
        m_server.setHandshakeReply(reply);
    }

    // Direct keys with the SASL plugins of the test and the given authentication keys.
    Keys AuthKeys(const Keys& in_auth)
    {
        Keys keys = DirectKeys();
        keys["Host"] = "localhost";
        keys["AdvancedProperties"] = "SaslPluginDir=" + SaslTest::pluginDirectory();
        for (const auto& key : in_auth)
            keys[key.first] = key.second;
        return keys;
    }

    void ExpectAuthenticationFailure(const Keys& in_keys, const char* in_name)
    {
        m_connection = m_environment->CreateConnection();
        const ErrorException error = FailedConnect(in_keys);
        EXPECT_EQ("DRClientAuthenticationFailure", error.GetMessageKeyOrText().GetAsUTF8())
            << in_name;
        EXPECT_EQ(101, error.GetComponentId()) << in_name;
    }
};

TEST_F(RazivSaslConnection, PlainCredentialsFromUidAndPwd)
{
    RequireAuthentication("PLAIN");
    const Keys plain = {{"AuthenticationType", "Basic Authentication"}, {"UID", "alice"}};
    Keys good = plain;
    good["PWD"] = "secret";
    Connect(AuthKeys(good));
    EXPECT_FALSE(SaslTest::saslFrames(m_server).empty());
    m_connection->Disconnect();

    Keys wrong = plain;
    wrong["PWD"] = "guess";
    ExpectAuthenticationFailure(AuthKeys(wrong), "wrong password");
}

TEST_F(RazivSaslConnection, KerberosServiceKeysNameThePrincipal)
{
    SecurityTest::KdcRealm realm;
    RequireAuthentication("KERBEROS");
    // The service principal is raziv/localhost: the identity's default service name serves.
    const Keys kerberos = {{"AuthenticationType", "Kerberos"}, {"KrbServiceHost", "localhost"}};
    Connect(AuthKeys(kerberos));
    const auto frames = SaslTest::saslFrames(m_server);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(exec::shared::SASL_SUCCESS, frames.back().status());
    m_connection->Disconnect();

    Keys otherService = kerberos;
    otherService["KrbServiceName"] = "nosuchservice";
    ExpectAuthenticationFailure(AuthKeys(otherService), "unknown service");
}

}
