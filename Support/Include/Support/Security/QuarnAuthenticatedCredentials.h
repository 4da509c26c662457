// A peer's credentials: the accepted security context that proved its identity.
#ifndef QUARN_SUPPORT_SECURITY_QUARNAUTHENTICATEDCREDENTIALS_H
#define QUARN_SUPPORT_SECURITY_QUARNAUTHENTICATEDCREDENTIALS_H

#include "Support/Security/QuarnCredentials.h"

namespace Quarn {
namespace Support {

class QuarnAuthenticatedCredentials : public QuarnCredentials {
public:
    /// Takes ownership of in_context, an established accepted context.
    QuarnAuthenticatedCredentials(ILogger* in_logger, GSSAPIWrapper* in_gssapi,
                                  gss_ctx_id_t in_context);

    /// Deletes the context.
    ~QuarnAuthenticatedCredentials() override;

    /// A peer's credentials cannot start contexts: throws InvalidOperationException.
    AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_targetName) override;
    AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_principalName,
                                                 const quarn_wstring& in_targetName) override;

    /// The peer's principal name.
    quarn_wstring GetName() override;

    /// Not supported: throws InvalidOperationException.
    void* ExecuteAs(PrivilegedAction& in_action) override;

    /// Not supported: throw InvalidOperationException.
    gss_cred_id_t GetCredentialHandle() override;
    gss_cred_id_t GetCredentialHandle(const quarn_wstring& in_principalName) override;

private:
    gss_ctx_id_t m_context;
};

}  // namespace Support
}  // namespace Quarn

#endif
