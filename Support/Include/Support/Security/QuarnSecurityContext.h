// The initiating side of a GSS-API security context towards one target.
#ifndef QUARN_SUPPORT_SECURITY_QUARNSECURITYCONTEXT_H
#define QUARN_SUPPORT_SECURITY_QUARNSECURITYCONTEXT_H

#include "Support/Security/GSSAPIWrapper.h"
#include "Support/Security/ISecurityContext.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

class ILogger;

class QuarnSecurityContext : public ISecurityContext {
public:
    /// Imports in_targetName; in_credentialHandle is not owned and must outlive the context.
    /// A name that cannot be imported throws SI_ERR_IS_AUTH_FAILED.
    QuarnSecurityContext(ILogger* in_logger, GSSAPIWrapper* in_gssapi,
                         gss_cred_id_t in_credentialHandle, const quarn_wstring& in_targetName);

    /// Deletes the context and releases the target name.
    ~QuarnSecurityContext() override;

    QuarnSecurityContext(const QuarnSecurityContext&) = delete;
    QuarnSecurityContext& operator=(const QuarnSecurityContext&) = delete;

    AutoArrayPtr<unsigned char> GetToken() override;

    AutoArrayPtr<unsigned char> UpdateToken(const AutoArrayPtr<unsigned char>& in_token) override;

    void SetRequestMutualAuthentication(bool in_request) override;
    bool GetRequestMutualAuthentication() const override { return m_requestMutualAuthentication; }

    void SetRequestDelegation(bool in_request) override;
    bool GetRequestDelegation() const override { return m_requestDelegation; }

private:
    ILogger* m_logger;
    GSSAPIWrapper* m_gssapi;
    gss_cred_id_t m_credentialHandle;
    gss_name_t m_targetName;
    gss_ctx_id_t m_context;
    bool m_requestMutualAuthentication;
    bool m_requestDelegation;
};

}  // namespace Support
}  // namespace Quarn

#endif
