// The GSS-API credentials' common base: the logger, the library, and the credential handles.
#ifndef QUARN_SUPPORT_SECURITY_QUARNCREDENTIALS_H
#define QUARN_SUPPORT_SECURITY_QUARNCREDENTIALS_H

#include "Support/Security/GSSAPIWrapper.h"
#include "Support/Security/ICredentials.h"

namespace Quarn {
namespace Support {

class ILogger;

class QuarnCredentials : public ICredentials {
public:
    ~QuarnCredentials() override {}

    QuarnCredentials(const QuarnCredentials&) = delete;
    QuarnCredentials& operator=(const QuarnCredentials&) = delete;

    /// The current user's credential handle, owned by these credentials.
    virtual gss_cred_id_t GetCredentialHandle() = 0;

    /// in_principalName's credential handle, owned by these credentials.
    virtual gss_cred_id_t GetCredentialHandle(const quarn_wstring& in_principalName) = 0;

protected:
    QuarnCredentials(ILogger* in_logger, GSSAPIWrapper* in_gssapi)
        : m_logger(in_logger),
          m_gssapi(in_gssapi)
    {
    }

    ILogger* m_logger;
    GSSAPIWrapper* m_gssapi;
};

}  // namespace Support
}  // namespace Quarn

#endif
