/*
 * Loads a Kerberos GSS-API library on first use and forwards GSS calls to it through a table of
 * function pointers, so no library is opened before a call needs one. Each forwarding method first
 * runs CheckDelayLoad, which tries the candidate names in order under a lock; LoadCandidate fills
 * the table and the handle together, and an atomic flag then publishes them. Unload undoes this,
 * after which the next GSS call loads again. Load failures surface as exceptions, while GSS
 * failures come back as status codes that GetErrorMessage turns into text through the same
 * forwarding methods.
 */
#include "Support/Security/GSSAPIWrapper.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <dlfcn.h>

#include <climits>
#include <cstring>

namespace Quarn {
namespace Support {

namespace {

// Also the name reported when the candidate list is empty.
const char* const DEFAULT_LIBRARY_NAME = "libgssapi_krb5.so.2";

// A GSS major status packs three fields: calling error in the top 8 bits, routine error in the
// next 8, supplementary flags in the low 16. For example, 0x010D0000 holds calling error 1 and
// routine error 13.
const OM_uint32 ROUTINE_ERROR_MASK = 0x00FF0000;
const OM_uint32 CALLING_ERROR_MASK = 0xFF000000;
const OM_uint32 SUPPLEMENTARY_INFO_MASK = 0x0000FFFF;

// Shared by an empty candidate list, a library that does not open and a missing symbol, so these
// look the same to the caller apart from the name. Being noreturn, it lets callers go on without a
// branch for the failed case.
[[noreturn]] void ThrowLoadFailure(const std::string& in_libraryName)
{
    QUARN_THROW(SupportException(
        SupportError(SI_ERR_GSSAPI_DELAY_LOAD_FAILED),
        LocalizableStringVecBuilder(1).AddParameter(in_libraryName).GetParameters()));
}

// Closes a library opened for a candidate unless it is handed on.
class OpenLibrary {
public:
    explicit OpenLibrary(void* in_handle)
        : m_handle(in_handle)
    {
    }
    // Runs on every exit from LoadCandidate, so a symbol that fails to resolve closes the library
    // while the exception passes through.
    ~OpenLibrary()
    {
        // Null after a failed dlopen or after Release; neither leaves anything to close.
        if (nullptr != m_handle)
            ::dlclose(m_handle);
    }
    // A copy would close the same handle a second time.
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    void* Get() const { return m_handle; }
    // Gives up ownership: the caller must close the returned handle, and the destructor then does
    // nothing.
    void* Release()
    {
        void* handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    void* m_handle;
};

// The pointer type is deduced from the table field passed in. Nothing checks it against the real
// symbol, so the name and the field must be paired correctly at the call.
template <typename TFunction>
void Resolve(const OpenLibrary& in_library, const std::string& in_libraryName, const char* in_name,
             TFunction& out_function)
{
    void* symbol = ::dlsym(in_library.Get(), in_name);
    if (nullptr == symbol)
        ThrowLoadFailure(in_libraryName);
    out_function = reinterpret_cast<TFunction>(symbol);
}

// Puts the line break before the new line and only when text is already there, so the result has
// no leading or trailing break from here.
void AppendLine(quarn_wstring& io_text, const quarn_wstring& in_line)
{
    if (!io_text.IsEmpty())
        io_text += quarn_wstring("\n");
    io_text += in_line;
}

}  // namespace

GSSAPIWrapper::GSSAPIWrapper()
    : GSSAPIWrapper(std::vector<std::string>{DEFAULT_LIBRARY_NAME})
{
}

// Only stores the names; their order is the order of preference when the first GSS call loads.
GSSAPIWrapper::GSSAPIWrapper(const std::vector<std::string>& in_libraryNames)
    : m_isLoaded(false),
      m_libraryHandle(nullptr),
      m_functions(),
      m_libraryNames(in_libraryNames)
{
}

GSSAPIWrapper::~GSSAPIWrapper()
{
    Unload();
}

// Double-checked loading. When every candidate fails the flag stays false, so the next GSS call
// walks the whole list again.
void GSSAPIWrapper::CheckDelayLoad()
{
    // Acquire pairs with the release store below: a thread that reads true here also sees the
    // filled function table, without taking the lock.
    if (m_isLoaded.load(std::memory_order_acquire))
        return;

    CriticalSectionGuard guard(m_lock);
    // Another thread may have finished loading while this one waited for the lock.
    if (m_isLoaded.load(std::memory_order_acquire))
        return;

    // Without this the loop would run zero times and return as if a library were loaded.
    if (m_libraryNames.empty())
        ThrowLoadFailure(DEFAULT_LIBRARY_NAME);

    for (std::size_t i = 0; i < m_libraryNames.size(); ++i)
    {
        try
        {
            LoadCandidate(m_libraryNames[i]);
            // Set only after LoadCandidate has filled the table, since readers on the fast path
            // use it at once.
            m_isLoaded.store(true, std::memory_order_release);
            return;
        }
        catch (const ErrorException&)
        {
            // Only the last candidate's error reaches the caller. With two names, a failure at i =
            // 0 is dropped because 1 != 2, and one at i = 1 is rethrown.
            if (i + 1 == m_libraryNames.size())
                QUARN_RETHROW();
        }
    }
}

// Must run with m_lock held, as CheckDelayLoad does, because it writes the shared table and
// handle. A candidate is accepted only if it opens and has every symbol resolved below.
void GSSAPIWrapper::LoadCandidate(const std::string& in_libraryName)
{
    // Every symbol is bound now, so that a library that could fail in the middle of a GSS
    // call is refused here instead.
    OpenLibrary library(::dlopen(in_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (nullptr == library.Get())
        ThrowLoadFailure(in_libraryName);

    // Filled aside so that a failure leaves the table as it was; the holder closes the library.
    FunctionTable table;
    Resolve(library, in_libraryName, "gss_acquire_cred", table.m_acquireCred);
    Resolve(library, in_libraryName, "gss_release_cred", table.m_releaseCred);
    Resolve(library, in_libraryName, "gss_display_status", table.m_displayStatus);
    Resolve(library, in_libraryName, "gss_release_buffer", table.m_releaseBuffer);
    Resolve(library, in_libraryName, "gss_init_sec_context", table.m_initSecContext);
    Resolve(library, in_libraryName, "gss_accept_sec_context", table.m_acceptSecContext);
    Resolve(library, in_libraryName, "gss_delete_sec_context", table.m_deleteSecContext);
    Resolve(library, in_libraryName, "gss_import_name", table.m_importName);
    Resolve(library, in_libraryName, "gss_display_name", table.m_displayName);
    Resolve(library, in_libraryName, "gss_release_name", table.m_releaseName);
    Resolve(library, in_libraryName, "gss_inquire_cred", table.m_inquireCred);
    Resolve(library, in_libraryName, "gss_inquire_context", table.m_inquireContext);

    // Reached only when every symbol was found, so the table and the handle always belong to the
    // same library.
    m_functions = table;
    m_libraryHandle = library.Release();
}

// Does nothing if no library was loaded, which lets the destructor call it unconditionally.
void GSSAPIWrapper::Unload()
{
    if (!m_isLoaded.load(std::memory_order_acquire))
        return;

    CriticalSectionGuard guard(m_lock);
    // Checked again under the lock so that two threads unloading together close the handle once.
    if (!m_isLoaded.load(std::memory_order_acquire))
        return;
    m_isLoaded.store(false, std::memory_order_release);
    // The old pointers lead into the library, so they are dropped before it is closed.
    m_functions = FunctionTable();
    ::dlclose(m_libraryHandle);
    m_libraryHandle = nullptr;
}

// Builds one headed section per non-zero part of the status, then a closing line with both raw
// numbers. When both are zero only that closing line results, and no library is needed; otherwise
// the texts come from the library, so this can itself trigger loading and throw.
quarn_wstring GSSAPIWrapper::GetErrorMessage(OM_uint32 in_majorStatus, OM_uint32 in_minorStatus)
{
    quarn_wstring text("");

    if (0 != (in_majorStatus & ROUTINE_ERROR_MASK))
    {
        AppendLine(text, quarn_wstring("Routine Error: "));
        // Only this field is passed on, so that the texts under each heading describe that part
        // alone.
        AppendStatusTexts(text, in_majorStatus & ROUTINE_ERROR_MASK, GSS_C_GSS_CODE);
    }
    if (0 != (in_majorStatus & CALLING_ERROR_MASK))
    {
        AppendLine(text, quarn_wstring("Calling Error: "));
        AppendStatusTexts(text, in_majorStatus & CALLING_ERROR_MASK, GSS_C_GSS_CODE);
    }
    // These bits can be set without any error: a major status of 1, GSS_S_CONTINUE_NEEDED, yields
    // just this section.
    if (0 != (in_majorStatus & SUPPLEMENTARY_INFO_MASK))
    {
        AppendLine(text, quarn_wstring("Supplementary Info: "));
        AppendStatusTexts(text, in_majorStatus & SUPPLEMENTARY_INFO_MASK, GSS_C_GSS_CODE);
    }
    if (0 != in_minorStatus)
    {
        AppendLine(text, quarn_wstring("Mechanism Info: "));
        // Minor codes belong to the mechanism, so they are looked up as GSS_C_MECH_CODE rather
        // than as GSS codes.
        AppendStatusTexts(text, in_minorStatus, GSS_C_MECH_CODE);
    }

    AppendLine(text, quarn_wstring("Major: ") +
                         NumberConverter::ConvertUInt32ToWString(in_majorStatus) +
                         quarn_wstring(" Minor: ") +
                         NumberConverter::ConvertUInt32ToWString(in_minorStatus));
    return text;
}

// One status value can have several messages. Each call returns one and updates the context, which
// becomes zero after the last; each message goes on its own line under the heading already
// written.
void GSSAPIWrapper::AppendStatusTexts(quarn_wstring& io_text, OM_uint32 in_status,
                                      int in_statusType)
{
    const quarn_wstring lineBreak("\n");
    // Zero asks for the first message; the value must then be carried unchanged from one pass to
    // the next.
    OM_uint32 messageContext = 0;
    do
    {
        // Kept apart from the status being explained, so these helper calls cannot overwrite it.
        OM_uint32 minorStatus = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        const OM_uint32 majorStatus = gss_display_status(&minorStatus, in_status, in_statusType,
                                                         GSS_C_NO_OID, &messageContext, &message);
        // The string constructor below takes an int length, so a longer message is refused before
        // the cast could overflow.
        if (IsFailure(majorStatus) || message.length > static_cast<std::size_t>(INT_MAX))
        {
            // An over-long message arrives with a successful status and a filled buffer, which
            // still has to be released.
            if (nullptr != message.value)
                gss_release_buffer(&minorStatus, &message);
            io_text += lineBreak;
            io_text += quarn_wstring("Error retrieving GSS error message.");
            // Leaves without looking at the context, so a failing lookup cannot keep the loop
            // going.
            return;
        }
        io_text += lineBreak;
        // The length is passed explicitly because a GSS buffer need not end in a null byte.
        io_text += quarn_wstring(static_cast<const char*>(message.value),
                                 static_cast<int>(message.length));
        // The text is already in the result, and the next pass starts with a fresh descriptor that
        // would lose this buffer.
        gss_release_buffer(&minorStatus, &message);
    } while (0 != messageContext);
}

// Pattern for the forwarding methods below: load if needed, then pass the arguments through and
// return the library's status untouched. A load failure throws instead of returning a status, so
// callers must be ready for both.
OM_uint32 GSSAPIWrapper::gss_acquire_cred(OM_uint32* out_minorStatus, gss_name_t in_desiredName,
                                          OM_uint32 in_timeReq, gss_OID_set in_desiredMechs,
                                          gss_cred_usage_t in_credUsage,
                                          gss_cred_id_t* out_credHandle,
                                          gss_OID_set* out_actualMechs, OM_uint32* out_timeRec)
{
    CheckDelayLoad();
    return m_functions.m_acquireCred(out_minorStatus, in_desiredName, in_timeReq, in_desiredMechs,
                                     in_credUsage, out_credHandle, out_actualMechs, out_timeRec);
}

OM_uint32 GSSAPIWrapper::gss_release_cred(OM_uint32* out_minorStatus, gss_cred_id_t* io_credHandle)
{
    CheckDelayLoad();
    return m_functions.m_releaseCred(out_minorStatus, io_credHandle);
}

OM_uint32 GSSAPIWrapper::gss_display_status(OM_uint32* out_minorStatus, OM_uint32 in_statusValue,
                                            int in_statusType, gss_OID in_mechType,
                                            OM_uint32* io_messageContext,
                                            gss_buffer_t out_statusString)
{
    CheckDelayLoad();
    return m_functions.m_displayStatus(out_minorStatus, in_statusValue, in_statusType, in_mechType,
                                       io_messageContext, out_statusString);
}

OM_uint32 GSSAPIWrapper::gss_release_buffer(OM_uint32* out_minorStatus, gss_buffer_t io_buffer)
{
    CheckDelayLoad();
    return m_functions.m_releaseBuffer(out_minorStatus, io_buffer);
}

// GSS_S_CONTINUE_NEEDED is returned like any other status; repeating the call with the peer's next
// token is up to the caller.
OM_uint32 GSSAPIWrapper::gss_init_sec_context(
    OM_uint32* out_minorStatus, gss_cred_id_t in_credHandle, gss_ctx_id_t* io_contextHandle,
    gss_name_t in_targetName, gss_OID in_mechType, OM_uint32 in_reqFlags, OM_uint32 in_timeReq,
    gss_channel_bindings_t in_bindings, gss_buffer_t in_inputToken, gss_OID* out_actualMechType,
    gss_buffer_t out_outputToken, OM_uint32* out_retFlags, OM_uint32* out_timeRec)
{
    CheckDelayLoad();
    return m_functions.m_initSecContext(out_minorStatus, in_credHandle, io_contextHandle,
                                        in_targetName, in_mechType, in_reqFlags, in_timeReq,
                                        in_bindings, in_inputToken, out_actualMechType,
                                        out_outputToken, out_retFlags, out_timeRec);
}

// Here the context handle comes before the credential, the reverse of gss_init_sec_context.
OM_uint32 GSSAPIWrapper::gss_accept_sec_context(
    OM_uint32* out_minorStatus, gss_ctx_id_t* io_contextHandle, gss_cred_id_t in_credHandle,
    gss_buffer_t in_inputToken, gss_channel_bindings_t in_bindings, gss_name_t* out_srcName,
    gss_OID* out_mechType, gss_buffer_t out_outputToken, OM_uint32* out_retFlags,
    OM_uint32* out_timeRec, gss_cred_id_t* out_delegatedCredHandle)
{
    CheckDelayLoad();
    return m_functions.m_acceptSecContext(
        out_minorStatus, io_contextHandle, in_credHandle, in_inputToken, in_bindings, out_srcName,
        out_mechType, out_outputToken, out_retFlags, out_timeRec, out_delegatedCredHandle);
}

OM_uint32 GSSAPIWrapper::gss_delete_sec_context(OM_uint32* out_minorStatus,
                                                gss_ctx_id_t* io_contextHandle,
                                                gss_buffer_t out_outputToken)
{
    CheckDelayLoad();
    return m_functions.m_deleteSecContext(out_minorStatus, io_contextHandle, out_outputToken);
}

// The name produced belongs to the caller, who gives it back through gss_release_name.
OM_uint32 GSSAPIWrapper::gss_import_name(OM_uint32* out_minorStatus, gss_buffer_t in_nameBuffer,
                                         gss_OID in_nameType, gss_name_t* out_name)
{
    CheckDelayLoad();
    return m_functions.m_importName(out_minorStatus, in_nameBuffer, in_nameType, out_name);
}

// The text lands in a buffer allocated by the library, to be freed with gss_release_buffer rather
// than by the caller's own allocator.
OM_uint32 GSSAPIWrapper::gss_display_name(OM_uint32* out_minorStatus, gss_name_t in_name,
                                          gss_buffer_t out_nameBuffer, gss_OID* out_nameType)
{
    CheckDelayLoad();
    return m_functions.m_displayName(out_minorStatus, in_name, out_nameBuffer, out_nameType);
}

OM_uint32 GSSAPIWrapper::gss_release_name(OM_uint32* out_minorStatus, gss_name_t* io_name)
{
    CheckDelayLoad();
    return m_functions.m_releaseName(out_minorStatus, io_name);
}

OM_uint32 GSSAPIWrapper::gss_inquire_cred(OM_uint32* out_minorStatus, gss_cred_id_t in_credHandle,
                                          gss_name_t* out_name, OM_uint32* out_lifetime,
                                          gss_cred_usage_t* out_credUsage,
                                          gss_OID_set* out_mechanisms)
{
    CheckDelayLoad();
    return m_functions.m_inquireCred(out_minorStatus, in_credHandle, out_name, out_lifetime,
                                     out_credUsage, out_mechanisms);
}

// Both returned names are the caller's to release with gss_release_name.
OM_uint32 GSSAPIWrapper::gss_inquire_context(OM_uint32* out_minorStatus,
                                             gss_ctx_id_t in_contextHandle, gss_name_t* out_srcName,
                                             gss_name_t* out_targName, OM_uint32* out_lifetime,
                                             gss_OID* out_mechType, OM_uint32* out_ctxFlags,
                                             int* out_locallyInitiated, int* out_open)
{
    CheckDelayLoad();
    return m_functions.m_inquireContext(out_minorStatus, in_contextHandle, out_srcName,
                                        out_targName, out_lifetime, out_mechType, out_ctxFlags,
                                        out_locallyInitiated, out_open);
}

}  // namespace Support
}  // namespace Quarn
