// The credential factory over the GSS-API: the current user's credentials for the initiating
// side, and the accepting side's token exchange that yields a peer's credentials.
#ifndef QUARN_SUPPORT_SECURITY_QUARNCREDENTIALFACTORY_H
#define QUARN_SUPPORT_SECURITY_QUARNCREDENTIALFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/Security/GSSAPIWrapper.h"
#include "Support/Security/ICredentialFactory.h"

namespace Quarn {
namespace Support {

class ILogger;
class QuarnLocalCredentials;

class QuarnCredentialFactory : public ICredentialFactory {
public:
    /// in_logger (may be null) and in_gssapi are not owned and must outlive the factory and
    /// everything it creates.
    QuarnCredentialFactory(ILogger* in_logger, GSSAPIWrapper* in_gssapi);

    /// Deletes an unfinished accepted context and the acceptor credentials.
    ~QuarnCredentialFactory() override;

    QuarnCredentialFactory(const QuarnCredentialFactory&) = delete;
    QuarnCredentialFactory& operator=(const QuarnCredentialFactory&) = delete;

    AutoPtr<ICredentials> GetLocalCredentials() override;

    /// Each call is one round of the accepting side; a finished exchange hands its context to
    /// the returned credentials and the next call starts a new one.
    AutoPtr<ICredentials>
    GetAuthenticatedCredentials(const AutoArrayPtr<unsigned char>& in_token,
                                AutoArrayPtr<unsigned char>& out_token) override;

private:
    ILogger* m_logger;
    GSSAPIWrapper* m_gssapi;
    AutoPtr<QuarnLocalCredentials> m_acceptorCredentials;
    gss_ctx_id_t m_acceptContext;
};

}  // namespace Support
}  // namespace Quarn

#endif
