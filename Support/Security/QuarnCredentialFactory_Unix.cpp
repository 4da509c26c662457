/*
 * Creates credentials for the local user and runs the accepting side of a GSS-API exchange, one
 * round per call. A round that needs another reply returns null credentials and leaves the
 * half-built context in m_acceptContext for the next call. The final round moves that context into
 * the returned credentials. Because the context is a member, one factory can carry one exchange at
 * a time, and its rounds must arrive in order.
 */
#include "Support/Security/QuarnCredentialFactory.h"

#include "SecuritySupport.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/QuarnAuthenticatedCredentials.h"
#include "Support/Security/QuarnLocalCredentials.h"

#include <string>

namespace Quarn {
namespace Support {

namespace {
const char* const FACTORY_CLASS = "QuarnCredentialFactory";
}

QuarnCredentialFactory::QuarnCredentialFactory(ILogger* in_logger, GSSAPIWrapper* in_gssapi)
    : m_logger(in_logger),
      m_gssapi(in_gssapi),
      m_acceptorCredentials(),
      m_acceptContext(GSS_C_NO_CONTEXT)
{
    QUARN_SECURITY_ENTER(m_logger, FACTORY_CLASS, "QuarnCredentialFactory");
}

// Deletes the context of an exchange that was left unfinished. After a completed or failed
// exchange the member is GSS_C_NO_CONTEXT and nothing is deleted.
QuarnCredentialFactory::~QuarnCredentialFactory()
{
    Security::DeleteContextNoThrow(*m_gssapi, m_acceptContext);
}

AutoPtr<ICredentials> QuarnCredentialFactory::GetLocalCredentials()
{
    QUARN_SECURITY_ENTER(m_logger, FACTORY_CLASS, "GetLocalCredentials");
    // The false flag selects initiator usage. Nothing is acquired yet; that waits until a handle
    // is first requested.
    return AutoPtr<ICredentials>(new QuarnLocalCredentials(m_logger, m_gssapi, false));
}

AutoPtr<ICredentials>
QuarnCredentialFactory::GetAuthenticatedCredentials(const AutoArrayPtr<unsigned char>& in_token,
                                                    AutoArrayPtr<unsigned char>& out_token)
{
    static const char* const FUNCTION = "GetAuthenticatedCredentials";
    QUARN_SECURITY_ENTER(m_logger, FACTORY_CLASS, FUNCTION);

    // Whatever the caller held belongs to an earlier round: never send it again.
    out_token.Clear();

    // The acceptor credentials are built once and kept, so later rounds and later exchanges reuse
    // the handle they cache.
    if (m_acceptorCredentials.IsNull())
        m_acceptorCredentials.Attach(new QuarnLocalCredentials(m_logger, m_gssapi, true));

    const unsigned long long inputSize = in_token.GetLength();
    QUARN_TRACE(3, "The size of received security token from client is : %llu bytes", inputSize);
    Security::LogDebug(m_logger, FACTORY_CLASS, FUNCTION,
                       "The size of received security token from client is : " +
                           std::to_string(inputSize) + " bytes");

    gss_cred_id_t credentialHandle = m_acceptorCredentials->GetCredentialHandle();

    gss_buffer_desc input;
    input.length = in_token.GetLength();
    input.value = in_token.Get();
    gss_buffer_t inputToken = (0 == input.length) ? GSS_C_NO_BUFFER : &input;

    Security::GssBufferHolder output(*m_gssapi);
    OM_uint32 minorStatus = 0;
    // m_acceptContext is both input and output: GSS_C_NO_CONTEXT starts an exchange, and a context
    // kept from the previous round continues it.
    const OM_uint32 majorStatus = m_gssapi->gss_accept_sec_context(
        &minorStatus, &m_acceptContext, credentialHandle, inputToken, GSS_C_NO_CHANNEL_BINDINGS,
        nullptr, nullptr, output.Get(), nullptr, nullptr, nullptr);

    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        // A broken exchange must not leak into the next peer's exchange on this factory.
        Security::DeleteContextNoThrow(*m_gssapi, m_acceptContext);
        QUARN_SECURITY_FAILURE(m_logger, FACTORY_CLASS, FUNCTION,
                               "Failed to initialize security context: ", text);
        Security::ThrowSupportError(SI_ERR_IS_AUTH_FAILED, text);
    }

    // Copied before the continue check because a token can come with an intermediate round or with
    // the last one; in both cases the peer needs it.
    if (0 != (*output).length)
    {
        const unsigned long long outputSize = (*output).length;
        QUARN_TRACE(3, "Output token size: %llu", outputSize);
        Security::LogDebug(m_logger, FACTORY_CLASS, FUNCTION,
                           "Output token size: " + std::to_string(outputSize));
        out_token = Security::BufferToToken(*output);
    }

    // Null credentials without an exception mean "not finished": the caller sends out_token and
    // calls again with the peer's answer.
    if (0 != (majorStatus & GSS_S_CONTINUE_NEEDED))
        return AutoPtr<ICredentials>();

    QUARN_TRACE(3, "%s", "Security context has been established.");
    Security::LogInfo(m_logger, FACTORY_CLASS, FUNCTION, "Security context has been established.");
    AutoPtr<ICredentials> credentials(
        new QuarnAuthenticatedCredentials(m_logger, m_gssapi, m_acceptContext));
    // The credentials own the context now; keeping the handle here would delete it twice. Clearing
    // it after construction means that, if creating the credentials throws, the factory still owns
    // the context.
    m_acceptContext = GSS_C_NO_CONTEXT;
    return credentials;
}

}  // namespace Support
}  // namespace Quarn
