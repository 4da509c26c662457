/*
 * Acquires GSS-API credentials on first use and caches their handles by principal name, either for
 * initiating or for accepting exchanges. Requests for a handle look in the cache first and fall
 * back to DelayAcquireCredentials, which stores what it obtains. The default handle is an alias of
 * a map entry, so the map alone decides what is released. Security contexts made here borrow a
 * handle and do not release it, so these credentials must outlive them.
 */
#include "Support/Security/QuarnLocalCredentials.h"

#include "SecuritySupport.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/QuarnSecurityContext.h"

#include <string>

namespace Quarn {
namespace Support {

namespace {
const char* const LOCAL_CLASS = "QuarnLocalCredentials";
}

QuarnLocalCredentials::QuarnLocalCredentials(ILogger* in_logger, GSSAPIWrapper* in_gssapi,
                                             bool in_isAcceptor)
    : QuarnCredentials(in_logger, in_gssapi),
      m_isAcceptor(in_isAcceptor),
      m_defaultCredentialHandle(GSS_C_NO_CREDENTIAL),
      // Principal names are the user's own text: they keep the locale's case folding.
      m_credentialHandles(
          quarn_wstring::CaseInsensitiveComparator(quarn_wstring::CI_BEHAVIOUR_LOCALE))
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "QuarnLocalCredentials");
}

// m_defaultCredentialHandle is not released separately: it equals one of the map's handles, and
// releasing it again would free the same credential twice.
QuarnLocalCredentials::~QuarnLocalCredentials()
{
    for (CredentialHandleMap::value_type& entry : m_credentialHandles)
        ReleaseHandle(entry.second);
}

AutoPtr<ISecurityContext>
QuarnLocalCredentials::GetSecurityContext(const quarn_wstring& in_targetName)
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "GetSecurityContext(Default)");
    // GetCredentialHandle may acquire credentials here, so a failed acquisition surfaces from this
    // call, before a context is created.
    return AutoPtr<ISecurityContext>(
        new QuarnSecurityContext(m_logger, m_gssapi, GetCredentialHandle(), in_targetName));
}

AutoPtr<ISecurityContext>
QuarnLocalCredentials::GetSecurityContext(const quarn_wstring& in_principalName,
                                          const quarn_wstring& in_targetName)
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "GetSecurityContext");
    return AutoPtr<ISecurityContext>(new QuarnSecurityContext(
        m_logger, m_gssapi, GetCredentialHandle(in_principalName), in_targetName));
}

quarn_wstring QuarnLocalCredentials::GetName()
{
    return GetName(GetCredentialHandle());
}

// Runs the action directly in the calling thread and passes its result through; no identity is
// switched first.
void* QuarnLocalCredentials::ExecuteAs(PrivilegedAction& in_action)
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "ExecuteAs");
    return in_action.Run();
}

gss_cred_id_t QuarnLocalCredentials::GetCredentialHandle()
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "GetCredentialHandle(Default)");
    if (GSS_C_NO_CREDENTIAL != m_defaultCredentialHandle)
        return m_defaultCredentialHandle;

    // The null string tells DelayAcquireCredentials to use the default identity; it sets
    // m_defaultCredentialHandle before returning.
    DelayAcquireCredentials(quarn_wstring());
    QUARN_ASSERT(m_defaultCredentialHandle);
    return m_defaultCredentialHandle;
}

gss_cred_id_t QuarnLocalCredentials::GetCredentialHandle(const quarn_wstring& in_principalName)
{
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, "GetCredentialHandle");
    // The map compares names without regard to case, so after "Alice" has been acquired, a request
    // for "alice" returns the same handle.
    CredentialHandleMap::const_iterator found = m_credentialHandles.find(in_principalName);
    if (m_credentialHandles.end() != found)
        return found->second;

    gss_cred_id_t credHandle = DelayAcquireCredentials(in_principalName);
    QUARN_ASSERT(credHandle);
    return credHandle;
}

// Works on an explicit handle so that DelayAcquireCredentials can name a new credential before it
// is cached. The overload without arguments would ask for the default handle and recurse into the
// acquisition.
quarn_wstring QuarnLocalCredentials::GetName(gss_cred_id_t in_credentialHandle)
{
    static const char* const FUNCTION = "GetName";
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, FUNCTION);

    Security::GssNameHolder name(*m_gssapi);
    OM_uint32 minorStatus = 0;
    OM_uint32 majorStatus = m_gssapi->gss_inquire_cred(
        &minorStatus, in_credentialHandle, name.GetAddress(), nullptr, nullptr, nullptr);
    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(m_logger, LOCAL_CLASS, FUNCTION,
                               "Failed to inquire credentials for name: ", text);
        Security::ThrowSupportError(SI_ERR_FAILED_GET_USERNAME, text);
    }

    return Security::DisplayName(*m_gssapi, name.Get(), m_logger, LOCAL_CLASS, FUNCTION,
                                 SI_ERR_FAILED_GET_USERNAME);
}

// Imports the principal name if there is one, acquires a credential for it, then hands the handle
// to the map. Both callers come here after a cache miss. A failed acquisition throws before
// anything is cached, so the next request tries again.
gss_cred_id_t QuarnLocalCredentials::DelayAcquireCredentials(const quarn_wstring& in_principalName)
{
    static const char* const FUNCTION = "DelayAcquireCredentials";
    QUARN_SECURITY_ENTER(m_logger, LOCAL_CLASS, FUNCTION);

    const gss_cred_usage_t usage = m_isAcceptor ? GSS_C_ACCEPT : GSS_C_INITIATE;
    gss_cred_id_t credHandle = GSS_C_NO_CREDENTIAL;
    OM_uint32 minorStatus = 0;
    OM_uint32 majorStatus = 0;

    if (!in_principalName.IsNull())
    {
        // nameBuffer points into this string, so it must stay alive and unchanged until
        // gss_import_name has returned. The const_cast is there because the buffer's value field
        // is a non-const pointer; the import only reads it.
        const std::string encoded =
            in_principalName.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        gss_buffer_desc nameBuffer;
        nameBuffer.length = encoded.size();
        nameBuffer.value = const_cast<char*>(encoded.data());

        Security::GssNameHolder name(*m_gssapi);
        majorStatus =
            m_gssapi->gss_import_name(&minorStatus, &nameBuffer, GSS_C_NO_OID, name.GetAddress());
        if (GSSAPIWrapper::IsFailure(majorStatus))
        {
            const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
            // The log entry shows the principal that could not be imported, while the exception
            // below carries the library's error text.
            QUARN_SECURITY_FAILURE(m_logger, LOCAL_CLASS, FUNCTION,
                                   "Failed to import name: ", in_principalName);
            Security::ThrowSupportError(SI_ERR_IS_ACQUIRE_CRED_FAILED, text);
        }
        majorStatus =
            m_gssapi->gss_acquire_cred(&minorStatus, name.Get(), GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                       usage, &credHandle, nullptr, nullptr);
    }
    else
    {
        // GSS_C_NO_NAME leaves the choice of identity to the library, which is why the name has to
        // be inquired afterwards.
        majorStatus =
            m_gssapi->gss_acquire_cred(&minorStatus, GSS_C_NO_NAME, GSS_C_INDEFINITE,
                                       GSS_C_NO_OID_SET, usage, &credHandle, nullptr, nullptr);
    }

    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = m_gssapi->GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(m_logger, LOCAL_CLASS, FUNCTION,
                               "Failed to acquire credentials: ", text);
        Security::ThrowSupportError(SI_ERR_IS_ACQUIRE_CRED_FAILED, text);
    }

    QUARN_TRACE(3, "%s", "Successfully acquired credentials for current user.");
    Security::LogInfo(m_logger, LOCAL_CLASS, FUNCTION,
                      "Successfully acquired credentials for current user.");

    // Until the map owns it, the new handle is released on any failure.
    try
    {
        if (!in_principalName.IsNull())
        {
            m_credentialHandles.insert(std::make_pair(in_principalName, credHandle));
            return credHandle;
        }

        // The default credential is filed under its real name so that a request by that name finds
        // it too.
        const quarn_wstring principalName = GetName(credHandle);
        CredentialHandleMap::const_iterator found = m_credentialHandles.find(principalName);
        if (m_credentialHandles.end() != found)
        {
            // The principal was already acquired by name, so the new handle is a duplicate. For
            // example, with H1 cached for "alice" and H2 just acquired as "Alice", H2 is released
            // and H1 becomes the default. Nothing after this release throws, so the catch block
            // does not release H2 a second time.
            ReleaseHandle(credHandle);
            m_defaultCredentialHandle = found->second;
        }
        else
        {
            // Inserted before the default is set: if the insertion throws,
            // m_defaultCredentialHandle stays empty and does not point at the handle released
            // below.
            m_credentialHandles.insert(std::make_pair(principalName, credHandle));
            m_defaultCredentialHandle = credHandle;
        }
        return m_defaultCredentialHandle;
    }
    catch (...)
    {
        ReleaseHandle(credHandle);
        QUARN_RETHROW();
    }
}

// Takes the handle by value, so the library resets just this copy; the caller must not use its own
// afterwards. Exceptions are traced and swallowed because the destructor and a catch block call
// this.
void QuarnLocalCredentials::ReleaseHandle(gss_cred_id_t in_credentialHandle)
{
    if (GSS_C_NO_CREDENTIAL == in_credentialHandle)
        return;
    try
    {
        OM_uint32 minorStatus = 0;
        m_gssapi->gss_release_cred(&minorStatus, &in_credentialHandle);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

}  // namespace Support
}  // namespace Quarn
