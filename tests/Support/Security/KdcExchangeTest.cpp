// Credentials and a full initiator/acceptor token exchange through the system's Kerberos
// library against a real KDC on the loopback interface.
#include "KdcRealm.h"
#include "SecurityTestSupport.h"

#include "Support/Security/QuarnLocalCredentials.h"
#include "Support/Security/QuarnSecurity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Quarn::Support;
using SecurityTest::CatchError;
using SecurityTest::KdcRealm;
using SecurityTest::RecordingLogger;
using SecurityTest::Thrown;

namespace {

// The realm is held by pointer so that SetUp and TearDown decide how long it lives. Credentials
// and contexts are locals of the test bodies, so they are destroyed before TearDown takes the
// realm away.
class KdcExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override { m_realm.reset(new KdcRealm()); }
    void TearDown() override { m_realm.reset(); }

    std::unique_ptr<KdcRealm> m_realm;
};

struct ExchangeResult
{
    // Stays empty when the exchange ends without a peer, so comparing it with the user's name also
    // proves that the exchange was completed.
    std::string m_peer;
    bool m_acceptorAnswered;
};

// Drives both sides until the acceptor yields the peer's credentials.
ExchangeResult Exchange(ISecurityContext& io_initiator, ICredentialFactory& io_acceptor)
{
    ExchangeResult result{"", false};
    // The initiator opens the exchange. From here on, token holds what is still to be delivered to
    // the acceptor, and an empty token ends the loop.
    AutoArrayPtr<unsigned char> token = io_initiator.GetToken();
    // Five rounds bound an exchange that would never finish. One way, a single round yields the
    // peer and no answer. With mutual authentication the acceptor also answers, UpdateToken
    // consumes that answer and returns an empty token, and the loop is left through the peer
    // check.
    for (int round = 0; round < 5 && 0 != token.GetLength(); ++round)
    {
        AutoArrayPtr<unsigned char> answer;
        AutoPtr<ICredentials> peer = io_acceptor.GetAuthenticatedCredentials(token, answer);
        // Drops the delivered token. If the acceptor gives neither an answer nor a peer, the loop
        // then stops instead of sending the same token again.
        token.Clear();
        if (0 != answer.GetLength())
        {
            result.m_acceptorAnswered = true;
            // The answer is passed on before the peer is looked at, because the acceptor can
            // finish in the very round in which it answers. Leaving the loop first would keep the
            // initiator's side from being established.
            token = io_initiator.UpdateToken(answer);
        }
        if (!peer.IsNull())
        {
            result.m_peer = peer->GetName().GetAsUTF8();
            // The initiator has nothing more to send once the acceptor is done.
            EXPECT_EQ(0u, token.GetLength());
            break;
        }
    }
    return result;
}

// Compares whole lines, so level, class, function and text must all match.
bool Contains(const std::vector<std::string>& in_lines, const std::string& in_line)
{
    return in_lines.end() != std::find(in_lines.begin(), in_lines.end(), in_line);
}

} // namespace

TEST_F(KdcExchangeTest, InitiatorAndAcceptorEstablishAContextAndTheAcceptorKnowsThePeer)
{
    // Declared before the security object and the factories that receive its address, so it is
    // destroyed after them. The trace level lets the entrance lines through as well as the
    // informational ones.
    RecordingLogger logger(LOG_TRACE);
    QuarnSecurity security;
    // The test's own reference to the API. It is held across both exchanges of a pass, so the
    // library goes only when ReleaseRefAPI is called below.
    security.AddRefAPI();
    // The second pass runs on a library that was unloaded and loaded again.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (bool mutual : {false, true})
        {
            SCOPED_TRACE(std::string("pass ") + std::to_string(pass) +
                         (mutual ? ", mutual" : ", one way"));
            // Each side gets its own factory, so the handshake state of one cannot help the other.
            AutoPtr<ICredentialFactory> initiatorFactory =
                security.CreateCredentialFactory(&logger);
            AutoPtr<ICredentialFactory> acceptorFactory =
                security.CreateCredentialFactory(&logger);

            AutoPtr<ICredentials> credentials = initiatorFactory->GetLocalCredentials();
            EXPECT_EQ(m_realm->User(), credentials->GetName().GetAsUTF8());
            AutoPtr<ISecurityContext> context =
                credentials->GetSecurityContext(quarn_wstring(m_realm->Service()));
            // Has to be set before Exchange, whose first call to GetToken starts the handshake.
            context->SetRequestMutualAuthentication(mutual);

            const ExchangeResult result = Exchange(*context, *acceptorFactory);
            EXPECT_EQ(m_realm->User(), result.m_peer);
            // Only a requested mutual authentication makes the acceptor answer.
            EXPECT_EQ(mutual, result.m_acceptorAnswered);
        }
        // The factories, credentials and contexts went out of scope with the inner loop, so this
        // gives up the last reference and the library must be closed.
        security.ReleaseRefAPI();
        EXPECT_FALSE(security.GetGSSAPIWrapper().IsLoaded());
        security.AddRefAPI();
    }

    // The logger has collected the lines of four exchanges by now; each expected line must occur
    // at least once among them.
    EXPECT_TRUE(Contains(logger.m_lines,
                         "ENTER QuarnLocalCredentials::GetCredentialHandle(Default)"));
    EXPECT_TRUE(Contains(logger.m_lines, "INFO QuarnLocalCredentials::DelayAcquireCredentials: "
                                         "Successfully acquired credentials for current user."));
    EXPECT_TRUE(Contains(logger.m_lines, "INFO QuarnSecurityContext::UpdateToken: "
                                         "Security context has been established."));
    EXPECT_TRUE(Contains(logger.m_lines,
                         "INFO QuarnCredentialFactory::GetAuthenticatedCredentials: "
                         "Security context has been established."));
}

// Asks for the handle by name first and without a name second. Equal handles mean that the name
// was recognised as the current user's and no second credential was acquired.
TEST_F(KdcExchangeTest, CredentialsNamedLikeTheCurrentUserShareItsHandle)
{
    QuarnSecurity security;
    QuarnLocalCredentials credentials(nullptr, &security.GetGSSAPIWrapper(), false);
    gss_cred_id_t named = credentials.GetCredentialHandle(quarn_wstring(m_realm->User()));
    EXPECT_EQ(named, credentials.GetCredentialHandle());
    EXPECT_EQ(m_realm->User(), credentials.GetName().GetAsUTF8());

    // A named context works like the default one.
    AutoPtr<ICredentialFactory> acceptor = security.CreateCredentialFactory(nullptr);
    AutoPtr<ISecurityContext> context = credentials.GetSecurityContext(
        quarn_wstring(m_realm->User()), quarn_wstring(m_realm->Service()));
    EXPECT_EQ(m_realm->User(), Exchange(*context, *acceptor).m_peer);
}

TEST_F(KdcExchangeTest, RealmFailuresReachTheCallerWithTheLibraryText)
{
    QuarnSecurity security;
    AutoPtr<ICredentialFactory> factory = security.CreateCredentialFactory(nullptr);
    AutoPtr<ICredentials> credentials = factory->GetLocalCredentials();

    // A service the KDC does not know.
    AutoPtr<ISecurityContext> context =
        credentials->GetSecurityContext(quarn_wstring("raziv/nowhere@" + m_realm->Realm()));
    // An unknown service does not show when the context is created, which is why that happens
    // outside CatchError. It fails on the first token, when a ticket for the service is needed.
    Thrown thrown = CatchError([&] { context->GetToken(); });
    EXPECT_EQ("IntegratedSecurityAuthFailed", thrown.m_key);
    ASSERT_EQ(1u, thrown.m_parameters.size());
    // Only a part of the library's text is looked for, as the rest contains names and numbers that
    // vary.
    EXPECT_NE(std::string::npos, thrown.m_parameters[0].find("not found in Kerberos database"))
        << thrown.m_parameters[0];

    // A principal without tickets.
    thrown = CatchError([&] {
        // Here creating the context already fails, since the named principal's credentials are
        // acquired at this point and not with the first token.
        credentials->GetSecurityContext(quarn_wstring("ghost@" + m_realm->Realm()),
                                        quarn_wstring(m_realm->Service()));
    });
    EXPECT_EQ("FailedToAcquireCredentials", thrown.m_key);
    ASSERT_EQ(1u, thrown.m_parameters.size());
    EXPECT_NE(std::string::npos, thrown.m_parameters[0].find("Routine Error: "))
        << thrown.m_parameters[0];
}

TEST_F(KdcExchangeTest, TamperedTokenIsRejectedAndTheAcceptorServesTheNextPeer)
{
    QuarnSecurity security;
    AutoPtr<ICredentialFactory> initiatorFactory = security.CreateCredentialFactory(nullptr);
    AutoPtr<ICredentialFactory> acceptor = security.CreateCredentialFactory(nullptr);
    AutoPtr<ICredentials> credentials = initiatorFactory->GetLocalCredentials();

    AutoPtr<ISecurityContext> context =
        credentials->GetSecurityContext(quarn_wstring(m_realm->Service()));
    AutoArrayPtr<unsigned char> token = context->GetToken();
    // Guards the index below: with fewer than 8 bytes, the unsigned subtraction would wrap around.
    ASSERT_GT(token.GetLength(), 16u);
    // An exclusive or with a nonzero value is certain to change the byte, whatever the token
    // holds, while the token keeps its length.
    token[token.GetLength() - 8] ^= 0x5A;
    AutoArrayPtr<unsigned char> answer;
    EXPECT_EQ("IntegratedSecurityAuthFailed",
              CatchError([&] { acceptor->GetAuthenticatedCredentials(token, answer); }).m_key);

    AutoPtr<ISecurityContext> next =
        credentials->GetSecurityContext(quarn_wstring(m_realm->Service()));
    // The same acceptor factory is used again with a new context, so whatever the refused token
    // left behind must not disturb the next handshake.
    EXPECT_EQ(m_realm->User(), Exchange(*next, *acceptor).m_peer);
}
