// One side's state of a security-context token exchange with a peer.
#ifndef QUARN_SUPPORT_SECURITY_ISECURITYCONTEXT_H
#define QUARN_SUPPORT_SECURITY_ISECURITYCONTEXT_H

#include "Support/AutoArrayPtr.h"

namespace Quarn {
namespace Support {

class ISecurityContext {
public:
    virtual ~ISecurityContext() {}

    /// The first token to send to the peer.
    virtual AutoArrayPtr<unsigned char> GetToken() = 0;

    /// Takes the peer's answer and returns the next token to send; an empty token means the
    /// context is established.
    virtual AutoArrayPtr<unsigned char>
    UpdateToken(const AutoArrayPtr<unsigned char>& in_token) = 0;

    /// The request flags may change only before the first token; afterwards the setters throw
    /// SI_ERR_SEC_CONTEXT_IN_PROGRESS.
    virtual void SetRequestMutualAuthentication(bool in_request) = 0;
    virtual bool GetRequestMutualAuthentication() const = 0;
    virtual void SetRequestDelegation(bool in_request) = 0;
    virtual bool GetRequestDelegation() const = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
