/*
 * Loads shared libraries with dlopen() and looks up their symbols, holding the handle until the
 * object is destroyed. One constructor opens a single path; the other walks a list until a
 * predicate accepts a library. Both end in a SupportException when there is no library to keep. A
 * NULL path stands for the running program, in opening, in messages and in the choice of error
 * code. The loader's error text is fragile state that the next loader call may replace, so it is
 * copied out right after a failure.
 */
#include "Support/SharedLibrary.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/StringUtilities.h"

#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <vector>

namespace Quarn {
namespace Support {

namespace {

const char* const LIBRARY_NS = "Quarn::Support";
const char* const LIBRARY_CLS = "SharedLibrary";

// The running program's file, which a NULL path opens: messages name it, not "(null)".
std::string ProgramPath()
{
    std::vector<char> path(256);
    for (;;)
    {
        // readlink() adds no NUL and cuts a long path without an error, so only the returned
        // length tells what is valid.
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return program_invocation_name;
        // A result that fills the buffer may have been cut: 255 bytes in a buffer of 256 are
        // accepted, while 256 lead to another try with 512.
        if (static_cast<std::size_t>(length) < path.size())
            return std::string(path.data(), static_cast<std::size_t>(length));
        path.resize(path.size() * 2);
    }
}

// A path for messages: in double quotes, with its own double quotes doubled.
std::string EscapePath(const quarn_wstring& in_path)
{
    std::string text = in_path.IsNull() ? ProgramPath() : in_path.GetAsUTF8();
    QUARN_TRACE(3, "%s", text.c_str());
    // The inner quotes are doubled before the outer pair is added, which would otherwise be
    // doubled too: a"b becomes a""b and then "a""b".
    ReplaceAll(text, "\"", "\"\"");
    text = "\"" + text + "\"";
    QUARN_TRACE(3, "%s", text.c_str());
    return text;
}

// Reading the error also clears it, so a second call would lose the text. A null result means no
// error is pending and becomes an empty string, since std::string cannot be built from null.
std::string LastLoadError()
{
    const char* error = ::dlerror();
    return (nullptr != error) ? std::string(error) : std::string();
}

// Opens the library (or the process for a NULL path); null on failure with the loader's text.
void* Open(const quarn_wstring& in_path, std::string& out_error)
{
    ::dlerror();
    void* handle = nullptr;
    if (in_path.IsNull())
    {
        handle = ::dlopen(nullptr, RTLD_LAZY);
    }
    else
    {
        const std::string narrow = in_path.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        // Lazy binding resolves functions at their first call, so a library can load here although
        // a function it refers to is missing.
        handle = ::dlopen(narrow.c_str(), RTLD_LAZY);
    }
    // out_error is written on failure only; after a success it still holds what the caller passed
    // in.
    if (nullptr == handle)
        out_error = LastLoadError();
    return handle;
}

// Logging must never fail a load.
void LogAt(ILogger* in_log, LogLevel in_level, const std::string& in_text)
{
    if (nullptr == in_log)
        return;
    try
    {
        // Levels other than debug and warning are dropped. The text goes in as an argument of
        // "%s", because a path may contain percent signs.
        if (LOG_DEBUG == in_level && in_log->GetLogLevel() > LOG_INFO)
            in_log->LogDebug(LIBRARY_NS, LIBRARY_CLS, LIBRARY_CLS, "%s", in_text.c_str());
        else if (LOG_WARNING == in_level && in_log->GetLogLevel() > LOG_ERROR)
            in_log->LogWarning(LIBRARY_NS, LIBRARY_CLS, LIBRARY_CLS, "%s", in_text.c_str());
    }
    catch (...)
    {
        // Reporting the failure uses the same logger and can throw as well, so that exception is
        // swallowed too.
        try
        {
            ErrorException::LogCurrentException(*in_log, LIBRARY_NS, LIBRARY_CLS, LIBRARY_CLS);
        }
        catch (...)
        {
        }
        QUARN_ERROR_TRACE();
    }
}

std::vector<LocalizableString> Params(std::initializer_list<std::string> in_texts)
{
    LocalizableStringVecBuilder builder(in_texts.size());
    for (const std::string& text : in_texts)
        builder.AddParameter(text);
    return builder.GetParameters();
}

}  // namespace

SharedLibrary::SharedLibrary(const quarn_wstring& in_path, ILogger* in_log)
    : m_sharedLibraryPath(in_path),
      m_handle(nullptr)
{
    std::string error;
    m_handle = Open(in_path, error);
    if (nullptr == m_handle)
    {
        // The handle is null, so nothing has to be closed before the throw. The process case has
        // its own error code and names the failing call instead of a path.
        if (in_path.IsNull())
        {
            QUARN_THROW(
                SupportException(SupportError(SI_ERR_PROCESS_HANDLE), Params({"dlopen", error})));
        }
        QUARN_THROW(
            SupportException(SupportError(SI_ERR_LIB_LOAD), Params({EscapePath(in_path), error})));
    }
    // Made only for a reader: the process's own path takes a look at the program's link.
    if (quarn_trace_mode || nullptr != in_log)
    {
        const std::string text = EscapePath(in_path) + " has been loaded";
        QUARN_TRACE(3, "%s", text.c_str());
        LogAt(in_log, LOG_DEBUG, text);
    }
}

// The order of the paths matters: the first one that loads and satisfies the predicate is kept.
// One that fails to load or is rejected is logged as a warning and the walk goes on.
SharedLibrary::SharedLibrary(const std::vector<quarn_wstring>& in_sharedLibraryPaths,
                             const Predicate& in_predicate, ILogger* in_log)
    : m_sharedLibraryPath(),
      m_handle(nullptr)
{
    QUARN_ASSERT(!in_sharedLibraryPaths.empty());

    std::string tried;
    for (const quarn_wstring& path : in_sharedLibraryPaths)
    {
        const std::string escaped = EscapePath(path);
        std::string error;
        void* handle = Open(path, error);
        if (nullptr != handle)
        {
            // Path and handle are set before the predicate runs, because it receives this object
            // and can look up symbols through it.
            m_sharedLibraryPath = path;
            m_handle = handle;
            bool isAccepted = false;
            try
            {
                // If this throws, the object was never fully constructed and its destructor will
                // not run, so the catch block has to close the handle itself.
                isAccepted = in_predicate.IsAcceptable(*this);
            }
            catch (...)
            {
                ::dlclose(m_handle);
                m_handle = nullptr;
                m_sharedLibraryPath.Clear();
                QUARN_RETHROW();
            }
            if (isAccepted)
            {
                const std::string text = escaped + " accepted by passed-in predicate.";
                QUARN_TRACE(3, "%s", text.c_str());
                LogAt(in_log, LOG_DEBUG, text);
                return;
            }
            ::dlclose(m_handle);
            m_handle = nullptr;
            m_sharedLibraryPath.Clear();
            const std::string text = escaped + " rejected by passed-in predicate.";
            QUARN_TRACE(2, "%s", text.c_str());
            LogAt(in_log, LOG_WARNING, text);
        }
        else
        {
            const std::string text = "Failed to load " + escaped + ": " + error;
            QUARN_TRACE(2, "%s", text.c_str());
            LogAt(in_log, LOG_WARNING, text);
        }
        // The separator goes before each path but the first, so two paths read "a", "b" in the
        // final error.
        if (!tried.empty())
            tried += ", ";
        tried += escaped;
    }
    QUARN_THROW(SupportException(SupportError(SI_ERR_LIBS_LOAD), Params({tried})));
}

// Addresses obtained through GetSymbol() must not be used after this unless something else keeps
// the library loaded.
SharedLibrary::~SharedLibrary()
{
    if (nullptr != m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
    m_sharedLibraryPath.Clear();
}

// A lookup that yields null is returned as null when the symbol is optional and throws when it is
// required.
void* SharedLibrary::GetSymbol(const std::string& in_name, bool in_isRequired) const
{
    ::dlerror();
    void* symbol = ::dlsym(m_handle, in_name.c_str());
    if (nullptr == symbol)
    {
        const std::string error = LastLoadError();
        if (in_isRequired)
        {
            // A NULL path means the handle is the process itself, so the error carries only the
            // symbol's name and the loader's text.
            if (m_sharedLibraryPath.IsNull())
            {
                QUARN_THROW(SupportException(SupportError(SI_ERR_LOAD_FCT_MAIN_PROC),
                                             Params({in_name, error})));
            }
            QUARN_THROW(
                SupportException(SupportError(SI_ERR_LIB_FCT_LOAD),
                                 Params({EscapePath(m_sharedLibraryPath), in_name, error})));
        }
    }
    return symbol;
}

void* SharedLibrary::GetSymbolFromProcess(const std::string& in_name, bool in_isRequired,
                                          ILogger* in_log)
{
    // The process image stays loaded, so the address outlives the handle.
    SharedLibrary process(quarn_wstring(), in_log);
    return process.GetSymbol(in_name, in_isRequired);
}

}  // namespace Support
}  // namespace Quarn
