// A principal's credentials: they start security contexts and name their principal.
#ifndef QUARN_SUPPORT_SECURITY_ICREDENTIALS_H
#define QUARN_SUPPORT_SECURITY_ICREDENTIALS_H

#include "Support/AutoPtr.h"
#include "Support/Security/ISecurityContext.h"
#include "Support/quarn_wstring.h"

namespace Quarn {
namespace Support {

class ICredentials {
public:
    /// Work that the caller wants done on behalf of the credentials' principal.
    class PrivilegedAction {
    public:
        virtual ~PrivilegedAction() {}

        /// Does the work and returns its result.
        virtual void* Run() = 0;
    };

    virtual ~ICredentials() {}

    /// A context with the credentials of the current user towards in_targetName.
    virtual AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_targetName) = 0;

    /// A context with the credentials of in_principalName towards in_targetName.
    virtual AutoPtr<ISecurityContext> GetSecurityContext(const quarn_wstring& in_principalName,
                                                         const quarn_wstring& in_targetName) = 0;

    /// The principal's name.
    virtual quarn_wstring GetName() = 0;

    /// Runs in_action as the principal and returns its result.
    virtual void* ExecuteAs(PrivilegedAction& in_action) = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
