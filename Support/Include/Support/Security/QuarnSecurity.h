// The process-wide entry point of integrated security: owns the GSS-API library wrapper, counts
// the users of the library and creates credential factories.
#ifndef QUARN_SUPPORT_SECURITY_QUARNSECURITY_H
#define QUARN_SUPPORT_SECURITY_QUARNSECURITY_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/Security/GSSAPIWrapper.h"
#include "Support/Security/ICredentialFactory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

class ILogger;

class QuarnSecurity {
public:
    /// The platform's GSS-API library, not loaded yet.
    QuarnSecurity();

    /// The first of in_libraryNames that provides the GSS-API.
    explicit QuarnSecurity(const std::vector<std::string>& in_libraryNames);

    /// Deletes the wrapper, which unloads the library.
    ~QuarnSecurity();

    QuarnSecurity(const QuarnSecurity&) = delete;
    QuarnSecurity& operator=(const QuarnSecurity&) = delete;

    /// A factory that logs to in_logger (not owned, may be null) and must not outlive this
    /// object.
    AutoPtr<ICredentialFactory> CreateCredentialFactory(ILogger* in_logger);

    /// One more user of the library.
    void AddRefAPI();

    /// One user fewer; the last one unloads the library (it is loaded again when next used).
    void ReleaseRefAPI();

    GSSAPIWrapper& GetGSSAPIWrapper() { return *m_gssapi; }

private:
    AutoPtr<GSSAPIWrapper> m_gssapi;
    std::int32_t m_apiRefCount;
    ForkGuardedCriticalSection m_lock{"QuarnSecurity"};
};

}  // namespace Support
}  // namespace Quarn

#endif
