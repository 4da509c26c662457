// Credentials of principals of this process (the current user, or principals named by the
// caller), acquired from the GSS-API when first needed and kept until destruction.
#ifndef QUARN_SUPPORT_SECURITY_QUARNLOCALCREDENTIALS_H
#define QUARN_SUPPORT_SECURITY_QUARNLOCALCREDENTIALS_H

#include "Support/Security/QuarnCredentials.h"

#include <map>

namespace Quarn {
namespace Support {

class QuarnLocalCredentials : public QuarnCredentials {
public:
    /// in_isAcceptor: the credentials accept contexts instead of initiating them.
    QuarnLocalCredentials(ILogger* in_logger, GSSAPIWrapper* in_gssapi, bool in_isAcceptor);

    /// Releases every acquired handle.
    ~QuarnLocalCredentials() override;

    AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_targetName) override;

    AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_principalName,
                                                 const quarn_wstring& in_targetName) override;

    /// The current user's principal name.
    quarn_wstring GetName() override;

    /// Runs the action in this process's own context: no impersonation takes place.
    void* ExecuteAs(PrivilegedAction& in_action) override;

    gss_cred_id_t GetCredentialHandle() override;

    /// Names that differ only in case share one handle.
    gss_cred_id_t GetCredentialHandle(const quarn_wstring& in_principalName) override;

    /// The principal name of in_credentialHandle.
    virtual quarn_wstring GetName(gss_cred_id_t in_credentialHandle);

private:
    typedef std::map<quarn_wstring, gss_cred_id_t, quarn_wstring::CaseInsensitiveComparator>
        CredentialHandleMap;

    // Acquires in_principalName's credentials, or the current user's for a NULL name.
    gss_cred_id_t DelayAcquireCredentials(const quarn_wstring& in_principalName);

    void ReleaseHandle(gss_cred_id_t in_credentialHandle);

    bool m_isAcceptor;
    gss_cred_id_t m_defaultCredentialHandle;
    // Owns every handle, the default one included.
    CredentialHandleMap m_credentialHandles;
};

}  // namespace Support
}  // namespace Quarn

#endif
