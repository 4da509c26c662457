// Gives credentials: the current user's, to initiate, or a peer's, once its tokens have been
// accepted.
#ifndef QUARN_SUPPORT_SECURITY_ICREDENTIALFACTORY_H
#define QUARN_SUPPORT_SECURITY_ICREDENTIALFACTORY_H

#include "Support/AutoArrayPtr.h"
#include "Support/AutoPtr.h"
#include "Support/Security/ICredentials.h"

namespace Quarn {
namespace Support {

class ICredentialFactory {
public:
    virtual ~ICredentialFactory() {}

    /// The current user's credentials (acquired when first used).
    virtual AutoPtr<ICredentials> GetLocalCredentials() = 0;

    /// Accepts one token from the peer. out_token receives the token to send back (empty when
    /// there is none). Returns the peer's credentials once the context is established, and an
    /// empty holder while another round is needed.
    virtual AutoPtr<ICredentials>
    GetAuthenticatedCredentials(const AutoArrayPtr<unsigned char>& in_token,
                                AutoArrayPtr<unsigned char>& out_token) = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
