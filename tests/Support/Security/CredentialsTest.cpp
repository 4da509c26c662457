// Credentials, security contexts and the accepting side's exchange over a fake GSS-API library
// that shows what the driver passes and whether it gives back everything it was handed.
#include "SecurityTestSupport.h"

#include "Support/Security/QuarnAuthenticatedCredentials.h"
#include "Support/Security/QuarnCredentialFactory.h"
#include "Support/Security/QuarnLocalCredentials.h"
#include "Support/Security/QuarnSecurity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Quarn::Support;
using SecurityTest::CatchError;
using SecurityTest::FakeState;
using SecurityTest::IsLibraryOpen;
using SecurityTest::RecordingLogger;
using SecurityTest::Thrown;

namespace {

const std::string FAKE_LIBRARY = FAKE_GSS_LIBRARY;

AutoArrayPtr<unsigned char> Token(const char* in_text)
{
    AutoArrayPtr<unsigned char> token(std::strlen(in_text));
    std::memcpy(token.Get(), in_text, token.GetLength());
    return token;
}

std::string Text(const AutoArrayPtr<unsigned char>& in_token)
{
    return std::string(reinterpret_cast<const char*>(in_token.Get()), in_token.GetLength());
}

class CredentialsTest : public ::testing::Test
{
protected:
    CredentialsTest() : m_gssapi({FAKE_LIBRARY}) {}

    // Everything the library handed out has been given back.
    void ExpectNothingHeld()
    {
        const FakeGssState& state = FakeState(FAKE_LIBRARY);
        EXPECT_EQ(0, state.liveNames);
        EXPECT_EQ(0, state.liveCredentials);
        EXPECT_EQ(0, state.liveContexts);
        EXPECT_EQ(0, state.liveBuffers);
    }

    GSSAPIWrapper m_gssapi;
};

} // namespace

TEST_F(CredentialsTest, RequestFlagsFollowTheSettingsAndFreezeOnceTheExchangeBegins)
{
    struct Case
    {
        bool m_mutual;
        bool m_delegation;
        unsigned int m_flags;
    };
    const Case cases[] = {{false, false, 0}, {true, false, 2}, {true, true, 3}, {false, true, 1}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_flags);
        QuarnCredentialFactory factory(nullptr, &m_gssapi);
        AutoPtr<ICredentials> credentials = factory.GetLocalCredentials();
        AutoPtr<ISecurityContext> context = credentials->GetSecurityContext("svc/host@FAKE.TEST");
        context->SetRequestMutualAuthentication(test.m_mutual);
        context->SetRequestDelegation(test.m_delegation);

        EXPECT_EQ(FAKE_INIT_TOKEN, Text(context->GetToken()));
        EXPECT_EQ(test.m_flags, FakeState(FAKE_LIBRARY).lastRequestFlags);
        EXPECT_EQ(GSS_C_INITIATE, FakeState(FAKE_LIBRARY).lastUsage);

        EXPECT_EQ("SecurityContextInProgress",
                  CatchError([&] { context->SetRequestDelegation(!test.m_delegation); }).m_key);
        EXPECT_EQ("SecurityContextInProgress",
                  CatchError([&] { context->SetRequestMutualAuthentication(!test.m_mutual); })
                      .m_key);
        EXPECT_EQ(test.m_delegation, context->GetRequestDelegation());
        EXPECT_EQ(test.m_mutual, context->GetRequestMutualAuthentication());
    }
    ExpectNothingHeld();
}

TEST_F(CredentialsTest, NamedCredentialsAreAcquiredOncePerNameWhateverItsCase)
{
    {
        QuarnLocalCredentials credentials(nullptr, &m_gssapi, false);
        gss_cred_id_t first = credentials.GetCredentialHandle("Alice@FAKE.TEST");
        EXPECT_EQ(first, credentials.GetCredentialHandle("ALICE@fake.test"));
        EXPECT_EQ(1, FakeState(FAKE_LIBRARY).acquireCalls);
        EXPECT_NE(first, credentials.GetCredentialHandle("bob@FAKE.TEST"));
        EXPECT_EQ(2, FakeState(FAKE_LIBRARY).acquireCalls);
    }
    ExpectNothingHeld();
}

TEST_F(CredentialsTest, DefaultCredentialsReuseTheHandleAlreadyHeldForTheSamePrincipal)
{
    {
        QuarnLocalCredentials credentials(nullptr, &m_gssapi, false);
        gss_cred_id_t named = credentials.GetCredentialHandle(FAKE_DEFAULT_PRINCIPAL);
        EXPECT_EQ(named, credentials.GetCredentialHandle());
        EXPECT_EQ(named, credentials.GetCredentialHandle());
        EXPECT_EQ(2, FakeState(FAKE_LIBRARY).acquireCalls);
        // The second acquisition was given back at once.
        EXPECT_EQ(1, FakeState(FAKE_LIBRARY).liveCredentials);
        EXPECT_EQ(FAKE_DEFAULT_PRINCIPAL, credentials.GetName().GetAsUTF8());
    }
    {
        // The other way round: the default handle is found again by its principal's name.
        QuarnLocalCredentials credentials(nullptr, &m_gssapi, false);
        gss_cred_id_t defaultHandle = credentials.GetCredentialHandle();
        EXPECT_EQ(defaultHandle, credentials.GetCredentialHandle("FAKEUSER@fake.test"));
        EXPECT_EQ(3, FakeState(FAKE_LIBRARY).acquireCalls);
    }
    ExpectNothingHeld();
}

TEST_F(CredentialsTest, FailuresCarryTheLibraryTextAndLeaveNothingBehind)
{
    RecordingLogger logger(LOG_ERROR);
    {
        QuarnCredentialFactory factory(&logger, &m_gssapi);
        AutoPtr<ICredentials> credentials = factory.GetLocalCredentials();

        Thrown thrown = CatchError(
            [&] { credentials->GetSecurityContext(FAKE_UNKNOWN_PRINCIPAL, "svc"); });
        EXPECT_EQ("FailedToAcquireCredentials", thrown.m_key);
        const std::string noCredentials = "Routine Error: \ngss 458752\nMechanism Info: \n"
                                          "mech 7\nMajor: 458752 Minor: 7";
        EXPECT_EQ(std::vector<std::string>{noCredentials}, thrown.m_parameters);
        ASSERT_EQ(1u, logger.m_lines.size());
        EXPECT_EQ("ERROR QuarnLocalCredentials::DelayAcquireCredentials: "
                  "Failed to acquire credentials: " + noCredentials,
                  logger.m_lines[0]);

        thrown = CatchError([&] { credentials->GetSecurityContext(FAKE_BAD_NAME, "svc"); });
        EXPECT_EQ("FailedToAcquireCredentials", thrown.m_key);
        EXPECT_EQ(std::vector<std::string>{"Routine Error: \ngss 131072\nMajor: 131072 Minor: 0"},
                  thrown.m_parameters);
        EXPECT_EQ("ERROR QuarnLocalCredentials::DelayAcquireCredentials: "
                  "Failed to import name: " FAKE_BAD_NAME,
                  logger.m_lines.back());

        EXPECT_EQ("IntegratedSecurityAuthFailed",
                  CatchError([&] { credentials->GetSecurityContext(FAKE_BAD_NAME); }).m_key);

        // The library answers with an error token as well: it must be given back too.
        AutoPtr<ISecurityContext> context =
            credentials->GetSecurityContext(FAKE_REJECTING_TARGET);
        thrown = CatchError([&] { context->GetToken(); });
        EXPECT_EQ("IntegratedSecurityAuthFailed", thrown.m_key);
        EXPECT_EQ(std::vector<std::string>{"Routine Error: \ngss 851968\nMechanism Info: \n"
                                           "mech 13\nMajor: 851968 Minor: 13"},
                  thrown.m_parameters);
        EXPECT_EQ(0, FakeState(FAKE_LIBRARY).liveBuffers);

        AutoArrayPtr<unsigned char> answer;
        thrown = CatchError(
            [&] { factory.GetAuthenticatedCredentials(Token(FAKE_BAD_TOKEN), answer); });
        EXPECT_EQ("IntegratedSecurityAuthFailed", thrown.m_key);
    }
    ExpectNothingHeld();
}

TEST_F(CredentialsTest, AcceptingSideReturnsCredentialsOnlyWhenTheExchangeIsComplete)
{
    {
        QuarnCredentialFactory acceptor(nullptr, &m_gssapi);
        AutoArrayPtr<unsigned char> answer = Token("stale");

        AutoPtr<ICredentials> peer = acceptor.GetAuthenticatedCredentials(Token("first"), answer);
        EXPECT_TRUE(peer.IsNull());
        EXPECT_EQ(FAKE_ACCEPT_TOKEN, Text(answer));
        EXPECT_EQ(GSS_C_ACCEPT, FakeState(FAKE_LIBRARY).lastUsage);

        // The last round has nothing to send back: the earlier answer must not linger.
        peer = acceptor.GetAuthenticatedCredentials(Token("second"), answer);
        ASSERT_FALSE(peer.IsNull());
        EXPECT_EQ(0u, answer.GetLength());
        EXPECT_EQ(FAKE_PEER_PRINCIPAL, peer->GetName().GetAsUTF8());

        // The next call starts a new exchange.
        AutoPtr<ICredentials> next = acceptor.GetAuthenticatedCredentials(Token("first"), answer);
        EXPECT_TRUE(next.IsNull());
        EXPECT_EQ(1, FakeState(FAKE_LIBRARY).acquireCalls);
    }
    ExpectNothingHeld();
}

TEST_F(CredentialsTest, FailedAcceptDoesNotCarryIntoTheNextExchange)
{
    QuarnCredentialFactory acceptor(nullptr, &m_gssapi);
    AutoArrayPtr<unsigned char> answer;
    EXPECT_TRUE(acceptor.GetAuthenticatedCredentials(Token("first"), answer).IsNull());
    const Thrown thrown = CatchError(
        [&] { acceptor.GetAuthenticatedCredentials(Token(FAKE_BAD_TOKEN), answer); });
    EXPECT_EQ("IntegratedSecurityAuthFailed", thrown.m_key);
    EXPECT_EQ(0u, answer.GetLength());
    EXPECT_EQ(0, FakeState(FAKE_LIBRARY).liveContexts);

    // A new peer needs both rounds again.
    EXPECT_TRUE(acceptor.GetAuthenticatedCredentials(Token("first"), answer).IsNull());
    EXPECT_FALSE(acceptor.GetAuthenticatedCredentials(Token("second"), answer).IsNull());
}

TEST_F(CredentialsTest, PeerCredentialsRefuseWhatOnlyLocalCredentialsCanDo)
{
    class Action : public ICredentials::PrivilegedAction
    {
    public:
        void* Run() override { return this; }
    } action;

    QuarnCredentialFactory factory(nullptr, &m_gssapi);
    AutoPtr<ICredentials> local = factory.GetLocalCredentials();
    EXPECT_EQ(&action, local->ExecuteAs(action));

    AutoArrayPtr<unsigned char> answer;
    factory.GetAuthenticatedCredentials(Token("first"), answer);
    AutoPtr<ICredentials> peer = factory.GetAuthenticatedCredentials(Token("second"), answer);
    ASSERT_FALSE(peer.IsNull());
    QuarnCredentials& peerCredentials = static_cast<QuarnCredentials&>(*peer);

    struct Case
    {
        const char* m_operation;
        std::function<void()> m_call;
    };
    const Case cases[] = {
        {"QuarnAuthenticatedCredentials::GetSecurityContext",
         [&] { peer->GetSecurityContext("svc"); }},
        {"QuarnAuthenticatedCredentials::GetSecurityContext",
         [&] { peer->GetSecurityContext("me", "svc"); }},
        {"QuarnAuthenticatedCredentials::GetCredentialHandle",
         [&] { peerCredentials.GetCredentialHandle(); }},
        {"QuarnAuthenticatedCredentials::GetCredentialHandle",
         [&] { peerCredentials.GetCredentialHandle("me"); }},
        {"QuarnAuthenticatedCredentials::ExecuteAs", [&] { peer->ExecuteAs(action); }},
    };
    for (const Case& test : cases)
    {
        const Thrown thrown = CatchError(test.m_call);
        EXPECT_EQ("InvalidOperation", thrown.m_key);
        ASSERT_EQ(3u, thrown.m_parameters.size());
        EXPECT_EQ(test.m_operation, thrown.m_parameters[0]);
        EXPECT_EQ("Security/QuarnAuthenticatedCredentials_Unix", thrown.m_parameters[1]);
        EXPECT_GT(std::stoi(thrown.m_parameters[2]), 0);
    }
}

TEST_F(CredentialsTest, LastApiUserUnloadsTheLibrary)
{
    QuarnSecurity security({FAKE_LIBRARY});
    security.AddRefAPI();
    security.AddRefAPI();
    {
        AutoPtr<ICredentialFactory> factory = security.CreateCredentialFactory(nullptr);
        EXPECT_EQ(FAKE_DEFAULT_PRINCIPAL, factory->GetLocalCredentials()->GetName().GetAsUTF8());
    }
    EXPECT_TRUE(security.GetGSSAPIWrapper().IsLoaded());

    security.ReleaseRefAPI();
    EXPECT_TRUE(security.GetGSSAPIWrapper().IsLoaded());
    EXPECT_TRUE(IsLibraryOpen(FAKE_LIBRARY));

    security.ReleaseRefAPI();
    EXPECT_FALSE(security.GetGSSAPIWrapper().IsLoaded());
    EXPECT_FALSE(IsLibraryOpen(FAKE_LIBRARY));

    // Used again, it is loaded again.
    AutoPtr<ICredentialFactory> factory = security.CreateCredentialFactory(nullptr);
    EXPECT_EQ(FAKE_DEFAULT_PRINCIPAL, factory->GetLocalCredentials()->GetName().GetAsUTF8());
}

TEST_F(CredentialsTest, SuccessfulExchangesLogTheirEventsAtTheirLevels)
{
    RecordingLogger logger(LOG_DEBUG);
    QuarnCredentialFactory factory(&logger, &m_gssapi);

    // Initiating side: two rounds, because mutual authentication is requested.
    AutoPtr<ICredentials> local = factory.GetLocalCredentials();
    AutoPtr<ISecurityContext> context = local->GetSecurityContext("svc");
    context->SetRequestMutualAuthentication(true);
    EXPECT_EQ(FAKE_INIT_TOKEN, Text(context->GetToken()));
    EXPECT_EQ(0u, context->UpdateToken(Token("reply")).GetLength());

    // Accepting side.
    AutoArrayPtr<unsigned char> answer;
    EXPECT_TRUE(factory.GetAuthenticatedCredentials(Token("first"), answer).IsNull());
    EXPECT_FALSE(factory.GetAuthenticatedCredentials(Token("second"), answer).IsNull());

    const std::string acquired = "INFO QuarnLocalCredentials::DelayAcquireCredentials: "
                                 "Successfully acquired credentials for current user.";
    const std::vector<std::string> expected = {
        acquired,
        "DEBUG QuarnSecurityContext::UpdateToken: Output token size: 10",
        "INFO QuarnSecurityContext::UpdateToken: Security context has been established.",
        "DEBUG QuarnCredentialFactory::GetAuthenticatedCredentials: "
        "The size of received security token from client is : 5 bytes",
        acquired,
        "DEBUG QuarnCredentialFactory::GetAuthenticatedCredentials: Output token size: 12",
        "DEBUG QuarnCredentialFactory::GetAuthenticatedCredentials: "
        "The size of received security token from client is : 6 bytes",
        "INFO QuarnCredentialFactory::GetAuthenticatedCredentials: "
        "Security context has been established.",
    };
    EXPECT_EQ(expected, logger.m_lines);

    // At TRACE the entrances are logged too, the one-argument forms of the credentials named
    // as the default ones.
    RecordingLogger tracing(LOG_TRACE);
    QuarnLocalCredentials credentials(&tracing, &m_gssapi, false);
    credentials.GetSecurityContext("svc");
    credentials.GetCredentialHandle(FAKE_DEFAULT_PRINCIPAL);
    const std::vector<std::string> entrances = {
        "ENTER QuarnLocalCredentials::QuarnLocalCredentials",
        "ENTER QuarnLocalCredentials::GetSecurityContext(Default)",
        "ENTER QuarnLocalCredentials::GetCredentialHandle(Default)",
        "ENTER QuarnLocalCredentials::DelayAcquireCredentials",
        "INFO QuarnLocalCredentials::DelayAcquireCredentials: "
        "Successfully acquired credentials for current user.",
        "ENTER QuarnLocalCredentials::GetName",
        "ENTER QuarnSecurityContext::QuarnSecurityContext",
        "ENTER QuarnLocalCredentials::GetCredentialHandle",
    };
    EXPECT_EQ(entrances, tracing.m_lines);

    // Below DEBUG only the INFO events remain.
    RecordingLogger quiet(LOG_INFO);
    QuarnCredentialFactory quietFactory(&quiet, &m_gssapi);
    quietFactory.GetAuthenticatedCredentials(Token("first"), answer);
    quietFactory.GetAuthenticatedCredentials(Token("second"), answer);
    EXPECT_EQ((std::vector<std::string>{
                  acquired, "INFO QuarnCredentialFactory::GetAuthenticatedCredentials: "
                            "Security context has been established."}),
              quiet.m_lines);
}
