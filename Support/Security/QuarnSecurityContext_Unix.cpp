/*
 * Runs the initiating side of a GSS-API exchange with one named target. GetToken produces the
 * first token, and UpdateToken takes each reply from the peer and returns the next token to send,
 * or an empty one when there is nothing to send. The context handle lives in m_context between
 * rounds, and the destructor deletes it. Mutual authentication and delegation must be chosen
 * before the first round creates that context.
 */
#include "Support/Security/QuarnSecurityContext.h"

#include "SecuritySupport.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <string>

namespace Quarn {
namespace Support {

namespace {
const char* const CONTEXT_CLASS = "QuarnSecurityContext";
}

// Imports the target name at once, so a name the library rejects fails here and not in the first
// round. The credential handle is borrowed: it is stored without being released, and its owner
// must keep it valid while tokens are requested.
QuarnSecurityContext::QuarnSecurityContext(ILogger* in_logger, GSSAPIWrapper* in_gssapi,
                                           gss_cred_id_t in_credentialHandle,
                                           const quarn_wstring& in_targetName)
    : m_logger(in_logger),
      m_gssapi(in_gssapi),
      m_credentialHandle(in_credentialHandle),
      m_targetName(GSS_C_NO_NAME),
      m_context(GSS_C_NO_CONTEXT),
      m_requestMutualAuthentication(false),
      m_requestDelegation(false)
{
    QUARN_SECURITY_ENTER(m_logger, CONTEXT_CLASS, "QuarnSecurityContext");

    const std::string encoded = in_targetName.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
    gss_buffer_desc nameBuffer;
    nameBuffer.length = encoded.size();
    nameBuffer.value = const_cast<char*>(encoded.data());

    OM_uint32 minorStatus = 0;
    // With GSS_C_NO_OID the library applies its default name syntax to the text. The import makes
    // its own name object, so the encoded string may go away when the constructor ends.
    const OM_uint32 majorStatus =
        m_gssapi->gss_import_name(&minorStatus, &nameBuffer, GSS_C_NO_OID, &m_targetName);
    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        m_targetName = GSS_C_NO_NAME;
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(m_logger, CONTEXT_CLASS, "QuarnSecurityContext",
                               "Failed to initialize security context: ", text);
        Security::ThrowSupportError(SI_ERR_IS_AUTH_FAILED, text);
    }
}

// Frees the context and the target name, but leaves the credential handle to the credentials that
// supplied it. Exceptions from the library are traced and stopped here, since one leaving a
// destructor would end the program.
QuarnSecurityContext::~QuarnSecurityContext()
{
    Security::DeleteContextNoThrow(*m_gssapi, m_context);
    if (GSS_C_NO_NAME != m_targetName)
    {
        try
        {
            OM_uint32 minorStatus = 0;
            m_gssapi->gss_release_name(&minorStatus, &m_targetName);
        }
        catch (...)
        {
            QUARN_ERROR_TRACE();
        }
    }
}

AutoArrayPtr<unsigned char> QuarnSecurityContext::GetToken()
{
    QUARN_SECURITY_ENTER(m_logger, CONTEXT_CLASS, "GetToken");
    // The initiator speaks first, so there is no peer token yet; the empty array becomes
    // GSS_C_NO_BUFFER in UpdateToken.
    return UpdateToken(AutoArrayPtr<unsigned char>());
}

AutoArrayPtr<unsigned char>
QuarnSecurityContext::UpdateToken(const AutoArrayPtr<unsigned char>& in_token)
{
    static const char* const FUNCTION = "UpdateToken";
    QUARN_SECURITY_ENTER(m_logger, CONTEXT_CLASS, FUNCTION);

    gss_buffer_desc input;
    input.length = in_token.GetLength();
    input.value = in_token.Get();
    gss_buffer_t inputToken = (0 == input.length) ? GSS_C_NO_BUFFER : &input;

    // The flags are rebuilt in each round. They stay the same throughout an exchange because the
    // setters refuse changes once m_context exists.
    OM_uint32 requestFlags = 0;
    if (m_requestDelegation)
        requestFlags |= GSS_C_DELEG_FLAG;
    if (m_requestMutualAuthentication)
        requestFlags |= GSS_C_MUTUAL_FLAG;

    Security::GssBufferHolder output(*m_gssapi);
    OM_uint32 minorStatus = 0;
    // The first successful round replaces GSS_C_NO_CONTEXT in m_context with a new context, and
    // later rounds continue from it.
    const OM_uint32 majorStatus = m_gssapi->gss_init_sec_context(
        &minorStatus, m_credentialHandle, &m_context, m_targetName, GSS_C_NO_OID, requestFlags,
        GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS, inputToken, nullptr, output.Get(), nullptr,
        nullptr);

    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(m_logger, CONTEXT_CLASS, FUNCTION,
                               "Failed to initialize security context: ", text);
        Security::ThrowSupportError(SI_ERR_IS_AUTH_FAILED, text);
    }

    // Output from the library goes to the caller first, as the peer has to receive it. The
    // returned token is a copy, since the holder releases the buffer on return.
    if (0 != (*output).length)
    {
        const unsigned long long outputSize = (*output).length;
        QUARN_TRACE(3, "Output token size: %llu", outputSize);
        Security::LogDebug(m_logger, CONTEXT_CLASS, FUNCTION,
                           "Output token size: " + std::to_string(outputSize));
        return Security::BufferToToken(*output);
    }

    QUARN_TRACE(3, "%s", "Security context has been established.");
    Security::LogInfo(m_logger, CONTEXT_CLASS, FUNCTION, "Security context has been established.");
    return AutoArrayPtr<unsigned char>();
}

// Throws once an exchange has begun, because the flag is part of what the first round already
// requested. The check comes before the assignment, so a refused call leaves the setting
// unchanged.
void QuarnSecurityContext::SetRequestMutualAuthentication(bool in_request)
{
    if (GSS_C_NO_CONTEXT != m_context)
        QUARN_THROW(SupportException(SupportError(SI_ERR_SEC_CONTEXT_IN_PROGRESS)));
    m_requestMutualAuthentication = in_request;
}

void QuarnSecurityContext::SetRequestDelegation(bool in_request)
{
    if (GSS_C_NO_CONTEXT != m_context)
        QUARN_THROW(SupportException(SupportError(SI_ERR_SEC_CONTEXT_IN_PROGRESS)));
    m_requestDelegation = in_request;
}

}  // namespace Support
}  // namespace Quarn
