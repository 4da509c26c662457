/*
 * Owns the GSS-API wrapper, lends it to the credential factories it creates, and unloads it when
 * the last counted API reference is released.
 */
#include "Support/Security/QuarnSecurity.h"

#include "Support/Security/QuarnCredentialFactory.h"

namespace Quarn {
namespace Support {

QuarnSecurity::QuarnSecurity()
    : m_gssapi(new GSSAPIWrapper()),
      m_apiRefCount(0)
{
}

QuarnSecurity::QuarnSecurity(const std::vector<std::string>& in_libraryNames)
    : m_gssapi(new GSSAPIWrapper(in_libraryNames)),
      m_apiRefCount(0)
{
}

QuarnSecurity::~QuarnSecurity() {}

AutoPtr<ICredentialFactory> QuarnSecurity::CreateCredentialFactory(ILogger* in_logger)
{
    // The factory receives a plain pointer to the wrapper, so this object must outlive it.
    return AutoPtr<ICredentialFactory>(new QuarnCredentialFactory(in_logger, m_gssapi.Get()));
}

void QuarnSecurity::AddRefAPI()
{
    CriticalSectionGuard guard(m_lock);
    ++m_apiRefCount;
}

void QuarnSecurity::ReleaseRefAPI()
{
    CriticalSectionGuard guard(m_lock);
    // The comparison sees the count before the decrement: going from 2 to 1 keeps the library,
    // going from 1 to 0 unloads it. The lock covers both steps.
    if (1 == m_apiRefCount--)
        m_gssapi->Unload();
}

}  // namespace Support
}  // namespace Quarn
