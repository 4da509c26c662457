// The system's GSS-API library, opened when a GSS-API function is first needed and reached
// through a table of function pointers, so that the driver does not depend on Kerberos being
// installed until integrated security is actually used.
#ifndef QUARN_SUPPORT_SECURITY_GSSAPIWRAPPER_H
#define QUARN_SUPPORT_SECURITY_GSSAPIWRAPPER_H

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/quarn_wstring.h"

// Types and constants only: the library itself is never linked.
#include <gssapi/gssapi.h>

#include <atomic>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

/// One per process, owned by QuarnSecurity. Every forwarding operation loads the library on
/// first use (throwing SupportException SI_ERR_GSSAPI_DELAY_LOAD_FAILED when it cannot) and
/// returns the GSS function's result unchanged. The forwarding operations take no lock: the
/// library must not be unloaded while a GSS call is in flight.
class GSSAPIWrapper {
public:
    /// A major status at or above this value carries a routine or calling error.
    static const OM_uint32 GSS_FAILURE_THRESHOLD = 0x10000;

    /// True when in_majorStatus reports a failure (a routine or calling error is set).
    static bool IsFailure(OM_uint32 in_majorStatus)
    {
        return in_majorStatus >= GSS_FAILURE_THRESHOLD;
    }

    /// The platform's GSS-API library.
    GSSAPIWrapper();

    /// Candidate library names (or paths), tried in order; the first that opens and provides
    /// every function is used.
    explicit GSSAPIWrapper(const std::vector<std::string>& in_libraryNames);

    /// Unloads the library.
    ~GSSAPIWrapper();

    GSSAPIWrapper(const GSSAPIWrapper&) = delete;
    GSSAPIWrapper& operator=(const GSSAPIWrapper&) = delete;

    /// Makes sure the library is loaded; throws when no candidate can be.
    void CheckDelayLoad();

    /// Closes the library if it is loaded; the next GSS call opens it again.
    void Unload();

    bool IsLoaded() const { return m_isLoaded.load(std::memory_order_acquire); }

    /// One readable text for a major and a minor status: a heading and the library's texts for
    /// each part that is set, then "Major: <n> Minor: <n>". A status of 0 and 0 needs no
    /// library.
    quarn_wstring GetErrorMessage(OM_uint32 in_majorStatus, OM_uint32 in_minorStatus);

    // The forwarding operations, with the C signatures of the GSS-API functions.

    OM_uint32 gss_acquire_cred(OM_uint32* out_minorStatus, gss_name_t in_desiredName,
                               OM_uint32 in_timeReq, gss_OID_set in_desiredMechs,
                               gss_cred_usage_t in_credUsage, gss_cred_id_t* out_credHandle,
                               gss_OID_set* out_actualMechs, OM_uint32* out_timeRec);

    OM_uint32 gss_release_cred(OM_uint32* out_minorStatus, gss_cred_id_t* io_credHandle);

    OM_uint32 gss_display_status(OM_uint32* out_minorStatus, OM_uint32 in_statusValue,
                                 int in_statusType, gss_OID in_mechType,
                                 OM_uint32* io_messageContext, gss_buffer_t out_statusString);

    OM_uint32 gss_release_buffer(OM_uint32* out_minorStatus, gss_buffer_t io_buffer);

    OM_uint32 gss_init_sec_context(OM_uint32* out_minorStatus, gss_cred_id_t in_credHandle,
                                   gss_ctx_id_t* io_contextHandle, gss_name_t in_targetName,
                                   gss_OID in_mechType, OM_uint32 in_reqFlags, OM_uint32 in_timeReq,
                                   gss_channel_bindings_t in_bindings, gss_buffer_t in_inputToken,
                                   gss_OID* out_actualMechType, gss_buffer_t out_outputToken,
                                   OM_uint32* out_retFlags, OM_uint32* out_timeRec);

    OM_uint32 gss_accept_sec_context(OM_uint32* out_minorStatus, gss_ctx_id_t* io_contextHandle,
                                     gss_cred_id_t in_credHandle, gss_buffer_t in_inputToken,
                                     gss_channel_bindings_t in_bindings, gss_name_t* out_srcName,
                                     gss_OID* out_mechType, gss_buffer_t out_outputToken,
                                     OM_uint32* out_retFlags, OM_uint32* out_timeRec,
                                     gss_cred_id_t* out_delegatedCredHandle);

    OM_uint32 gss_delete_sec_context(OM_uint32* out_minorStatus, gss_ctx_id_t* io_contextHandle,
                                     gss_buffer_t out_outputToken);

    OM_uint32 gss_import_name(OM_uint32* out_minorStatus, gss_buffer_t in_nameBuffer,
                              gss_OID in_nameType, gss_name_t* out_name);

    OM_uint32 gss_display_name(OM_uint32* out_minorStatus, gss_name_t in_name,
                               gss_buffer_t out_nameBuffer, gss_OID* out_nameType);

    OM_uint32 gss_release_name(OM_uint32* out_minorStatus, gss_name_t* io_name);

    OM_uint32 gss_inquire_cred(OM_uint32* out_minorStatus, gss_cred_id_t in_credHandle,
                               gss_name_t* out_name, OM_uint32* out_lifetime,
                               gss_cred_usage_t* out_credUsage, gss_OID_set* out_mechanisms);

    OM_uint32 gss_inquire_context(OM_uint32* out_minorStatus, gss_ctx_id_t in_contextHandle,
                                  gss_name_t* out_srcName, gss_name_t* out_targName,
                                  OM_uint32* out_lifetime, gss_OID* out_mechType,
                                  OM_uint32* out_ctxFlags, int* out_locallyInitiated,
                                  int* out_open);

private:
    // The function table, filled by a successful load and cleared by Unload.
    struct FunctionTable {
        decltype(&::gss_acquire_cred) m_acquireCred;
        decltype(&::gss_release_cred) m_releaseCred;
        decltype(&::gss_display_status) m_displayStatus;
        decltype(&::gss_release_buffer) m_releaseBuffer;
        decltype(&::gss_init_sec_context) m_initSecContext;
        decltype(&::gss_accept_sec_context) m_acceptSecContext;
        decltype(&::gss_delete_sec_context) m_deleteSecContext;
        decltype(&::gss_import_name) m_importName;
        decltype(&::gss_display_name) m_displayName;
        decltype(&::gss_release_name) m_releaseName;
        decltype(&::gss_inquire_cred) m_inquireCred;
        decltype(&::gss_inquire_context) m_inquireContext;
    };

    // Opens one candidate and resolves every function; throws the load failure and leaves
    // nothing open when it cannot.
    void LoadCandidate(const std::string& in_libraryName);

    // Appends the texts of one status value, each on a line of its own.
    void AppendStatusTexts(quarn_wstring& io_text, OM_uint32 in_status, int in_statusType);

    // Set only after the whole table is filled, so that a reader that sees it set also sees
    // the table.
    std::atomic<bool> m_isLoaded;
    // The open library (from dlopen), null when not loaded.
    void* m_libraryHandle;
    ForkGuardedCriticalSection m_lock{"GSSAPIWrapper"};
    FunctionTable m_functions;
    const std::vector<std::string> m_libraryNames;
};

}  // namespace Support
}  // namespace Quarn

#endif
