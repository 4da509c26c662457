/*
 * Presents a finished security context as credentials whose one useful answer is the name of the
 * party that started the exchange. GetName asks the library for that name and converts it to text,
 * while requests for contexts, credential handles or running an action throw
 * InvalidOperationException. The object owns the context from construction to destruction.
 */
#include "Support/Security/QuarnAuthenticatedCredentials.h"

#include "SecuritySupport.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <vector>

namespace Quarn {
namespace Support {

namespace {

const char* const AUTH_CLASS = "QuarnAuthenticatedCredentials";

// Raises the exception with three parameters: operation, source unit and line. [[noreturn]]
// matters because the value-returning methods that call this have no return statement after it.
[[noreturn]] void ThrowInvalidOperation(const char* in_operation, int in_line)
{
    const std::vector<quarn_wstring> parameters{
        quarn_wstring(in_operation), quarn_wstring("Security/QuarnAuthenticatedCredentials_Unix"),
        NumberConverter::ConvertIntNativeToWString(in_line)};
    QUARN_THROW(InvalidOperationException(SupportError(SI_ERR_INVALID_OPR), parameters));
}

}  // namespace

// Takes ownership of in_context, so the creator must give up its own handle once construction
// succeeds. in_gssapi has to stay usable until the destructor has run, because the context is
// deleted through it.
QuarnAuthenticatedCredentials::QuarnAuthenticatedCredentials(ILogger* in_logger,
                                                             GSSAPIWrapper* in_gssapi,
                                                             gss_ctx_id_t in_context)
    : QuarnCredentials(in_logger, in_gssapi),
      m_context(in_context)
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "QuarnAuthenticatedCredentials");
}

QuarnAuthenticatedCredentials::~QuarnAuthenticatedCredentials()
{
    Security::DeleteContextNoThrow(*m_gssapi, m_context);
}

// There is no credential handle here from which a new exchange could be started, so both overloads
// refuse after logging the entrance.
AutoPtr<ISecurityContext>
QuarnAuthenticatedCredentials::GetSecurityContext(const quarn_wstring& /*in_targetName*/)
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "GetSecurityContext(Default)");
    ThrowInvalidOperation("QuarnAuthenticatedCredentials::GetSecurityContext", __LINE__);
}

AutoPtr<ISecurityContext>
QuarnAuthenticatedCredentials::GetSecurityContext(const quarn_wstring& /*in_principalName*/,
                                                  const quarn_wstring& /*in_targetName*/)
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "GetSecurityContext");
    ThrowInvalidOperation("QuarnAuthenticatedCredentials::GetSecurityContext", __LINE__);
}

quarn_wstring QuarnAuthenticatedCredentials::GetName()
{
    static const char* const FUNCTION = "GetName";
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, FUNCTION);

    // Declared before the call so that the imported name is released on the normal return and when
    // an exception leaves the method.
    Security::GssNameHolder sourceName(*m_gssapi);
    OM_uint32 minorStatus = 0;
    // Asks for the source name, which is the initiator's; the null arguments tell the library to
    // skip the other properties.
    OM_uint32 majorStatus =
        m_gssapi->gss_inquire_context(&minorStatus, m_context, sourceName.GetAddress(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(m_logger, AUTH_CLASS, FUNCTION,
                               "Failed to inquire context for name: ", text);
        Security::ThrowSupportError(SI_ERR_IS_ACQUIRE_CRED_FAILED, text);
    }

    return Security::DisplayName(*m_gssapi, sourceName.Get(), m_logger, AUTH_CLASS, FUNCTION,
                                 SI_ERR_IS_ACQUIRE_CRED_FAILED);
}

// Throws without running the action, so callers must not count on its effects.
void* QuarnAuthenticatedCredentials::ExecuteAs(PrivilegedAction& /*in_action*/)
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "ExecuteAs");
    ThrowInvalidOperation("QuarnAuthenticatedCredentials::ExecuteAs", __LINE__);
}

gss_cred_id_t QuarnAuthenticatedCredentials::GetCredentialHandle()
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "GetCredentialHandle(Default)");
    ThrowInvalidOperation("QuarnAuthenticatedCredentials::GetCredentialHandle", __LINE__);
}

gss_cred_id_t
QuarnAuthenticatedCredentials::GetCredentialHandle(const quarn_wstring& /*in_principalName*/)
{
    QUARN_SECURITY_ENTER(m_logger, AUTH_CLASS, "GetCredentialHandle");
    ThrowInvalidOperation("QuarnAuthenticatedCredentials::GetCredentialHandle", __LINE__);
}

}  // namespace Support
}  // namespace Quarn
