/*
 * Finds out which ODBC driver manager loaded the driver, and derives from it the installer
 * libraries to use and the encoding the manager is assumed to speak. The constructor runs the
 * detection once and maps the resulting name to its settings, with a fallback for an unknown
 * manager. Detection looks first at the symbols visible to the whole process, then at the
 * libraries on the call stack, then at the loaded images. Each road ends in CheckHandle, which
 * recognises a manager by the symbols it exports and closes the handle it was given.
 */
#include "Support/DMCharacteristics.h"

#include "Support/NeverDestroyed.h"
#include "Support/QuarnTrace.h"
#include "Support/quarn_wstring.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <string>
#include <vector>

namespace Quarn {
namespace Support {

// Texts need no allocation; the lists are made on first use. Loading the library allocates
// nothing that could fail it.
const char DRIVERMANAGER_UNKNOWN[] = "Unknown";
// These names are also keys: CheckHandle stores one in the result and the constructor compares
// against it to choose the settings. A manager added in one place needs its branch in the other.
const char IODBC_NAME[] = "iODBC";
const char UNIXODBC_NAME[] = "unixODBC";
const char QUARNDM_NAME[] = "QuarnDM";
const char DDDM_NAME[] = "DataDirect Driver Manager";
const std::vector<std::string>& IODBC_ODBCINSTLIB_VECTOR()
{
    static const NeverDestroyed<std::vector<std::string>> s_libraries(
        MADE_BY, [] { return std::vector<std::string>{"libiodbcinst.so.2"}; });
    return s_libraries.Get();
}

const std::vector<std::string>& UNIXODBC_ODBCINSTLIB_VECTOR()
{
    static const NeverDestroyed<std::vector<std::string>> s_libraries(
        MADE_BY, [] { return std::vector<std::string>{"libodbcinst.so.2"}; });
    return s_libraries.Get();
}

// The same file name as in the unixODBC list, so the name of the installer library does not tell
// these managers apart.
const std::vector<std::string>& QUARNDM_ODBCINSTLIB_VECTOR()
{
    static const NeverDestroyed<std::vector<std::string>> s_libraries(
        MADE_BY, [] { return std::vector<std::string>{"libodbcinst.so.2"}; });
    return s_libraries.Get();
}

const std::vector<std::string>& DDDM_ODBCINSTLIB_VECTOR()
{
    static const NeverDestroyed<std::vector<std::string>> s_libraries(
        MADE_BY, [] { return std::vector<std::string>{"libodbcinst.so.2"}; });
    return s_libraries.Get();
}
// A manager that hides its symbols (linked into the program, as iODBC's iodbctest is): iODBC,
// as its encoding is assumed, then unixODBC, whichever is installed.
const std::vector<std::string>& UNKNOWN_ODBCINSTLIB_VECTOR()
{
    static const NeverDestroyed<std::vector<std::string>> s_libraries(MADE_BY, [] {
        return std::vector<std::string>{"libiodbcinst.so.2", "libodbcinst.so.2"};
    });
    return s_libraries.Get();
}

// Chosen by whether a symbol is present, not read from the library, so they are descriptions and
// not numbers to parse.
const char UNIXODBC_VERSION_OLD[] = "2.2.12 or earlier";
const char UNIXODBC_VERSION_NEW[] = "2.2.14 or 2.3.x branch";
const char VERSION_UNKNOWN[] = "Unknown";

namespace {

// The file names of ODBC libraries: libodbc.so.2, libiodbc.so.2.1.20, libiodbc.2.dylib, ...
// Never destroyed, as the driver's other tables: a call at process exit may need it.
const quarn_wstring& OdbcLibraryPattern()
{
    static const NeverDestroyed<quarn_wstring> s_pattern(
        "odbc\\.(?:\\d+\\.)*(?:dylib|so|a)(?:\\.\\d+)*");
    return s_pattern.Get();
}

// ICU's case-insensitive flag.
const unsigned int REGEX_CASE_INSENSITIVE = 2;

// The pattern wants a dot right after "odbc", so libodbc.so.2 matches while the installer library
// libodbcinst.so.2 does not. A match makes a library only a candidate; its symbols decide.
bool LooksLikeOdbcLibrary(const char* in_path)
{
    const quarn_wstring path(reinterpret_cast<const unsigned char*>(in_path), quarn_wstring::NTS,
                             ENC_UTF8);
    int start = 0;
    int length = 0;
    return path.RegexMatch(OdbcLibraryPattern(), start, length, REGEX_CASE_INSENSITIVE);
}

AutoPtr<DMCharacteristics::DMInfo> MakeInfo(const std::string& in_name,
                                            const std::string& in_version)
{
    AutoPtr<DMCharacteristics::DMInfo> info(new DMCharacteristics::DMInfo);
    info->m_name = in_name;
    info->m_version = in_version;
    return info;
}

// The return addresses of the current call stack, innermost first.
std::vector<void*> CallStack()
{
    std::vector<void*> frames(256);
    for (;;)
    {
        const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        // A completely filled buffer may mean a truncated stack, so only a count below the size is
        // accepted. Otherwise the buffer doubles, from 256 to 512 and so on, and the walk is
        // repeated.
        if (count < static_cast<int>(frames.size()))
        {
            frames.resize(static_cast<std::size_t>(count));
            return frames;
        }
        frames.resize(frames.size() * 2);
    }
}

// Callback of dl_iterate_phdr; io_paths is the vector of strings that DetectDriverManager passes
// in.
int CollectOdbcImage(struct dl_phdr_info* in_info, size_t, void* io_paths)
{
    // The main program is usually listed with an empty name, which could not be opened as a
    // library path.
    if (nullptr != in_info->dlpi_name && '\0' != in_info->dlpi_name[0] &&
        LooksLikeOdbcLibrary(in_info->dlpi_name))
    {
        static_cast<std::vector<std::string>*>(io_paths)->push_back(in_info->dlpi_name);
    }
    // Zero keeps the iteration going; any other value would end it at this image.
    return 0;
}

}  // namespace

DMCharacteristics::DMCharacteristics()
{
    AutoPtr<DMInfo> info = DetectDriverManager();
    if (!info.IsNull() && IODBC_NAME == info->m_name)
    {
        m_odbcInstLibs = IODBC_ODBCINSTLIB_VECTOR();
        m_dmEncoding = ENC_UTF32_LE;
    }
    else if (!info.IsNull() && UNIXODBC_NAME == info->m_name)
    {
        m_odbcInstLibs = UNIXODBC_ODBCINSTLIB_VECTOR();
        m_dmEncoding = ENC_UTF16_LE;
    }
    else if (!info.IsNull() && QUARNDM_NAME == info->m_name)
    {
        m_odbcInstLibs = QUARNDM_ODBCINSTLIB_VECTOR();
        m_dmEncoding = ENC_UTF8;
    }
    else if (!info.IsNull() && DDDM_NAME == info->m_name)
    {
        m_odbcInstLibs = DDDM_ODBCINSTLIB_VECTOR();
        m_dmEncoding = ENC_UTF8;
    }
    else
    {
        // Without a known manager the settings follow iODBC: UTF-32 and its installer library
        // first.
        m_odbcInstLibs = UNKNOWN_ODBCINSTLIB_VECTOR();
        m_dmEncoding = ENC_UTF32_LE;
    }
    m_dmName = info.IsNull() ? DRIVERMANAGER_UNKNOWN : info->m_name;
    m_dmVersion = info.IsNull() ? VERSION_UNKNOWN : info->m_version;

    if (quarn_trace_mode)
    {
        quarn_trace(1, __func__, __FILE__, __LINE__, "Driver manager name: %s", m_dmName.c_str());
        quarn_trace(1, __func__, __FILE__, __LINE__, "Driver manager version: %s",
                    m_dmVersion.c_str());
        quarn_trace(1, __func__, __FILE__, __LINE__, "Driver manager ODBCInstLib: %s",
                    m_odbcInstLibs.empty() ? "Not loaded" : m_odbcInstLibs[0].c_str());
        quarn_trace(1, __func__, __FILE__, __LINE__, "Driver manager encoding %d",
                    static_cast<int>(m_dmEncoding));
    }
}

// Returns a null pointer when no manager is recognised, which the constructor turns into the
// unknown names and the fallback settings. The searches run from the cheapest to the widest, and
// the first hit ends them.
AutoPtr<DMCharacteristics::DMInfo> DMCharacteristics::DetectDriverManager()
{
    // A null path gives a handle on the program itself, whose lookups also cover the libraries
    // loaded with it and those opened with global symbols.
    void* process = ::dlopen(nullptr, RTLD_LAZY | RTLD_LOCAL);
    if (nullptr == process)
    {
        QUARN_TRACE(4, "%s", "Handle not initialized.");
        return AutoPtr<DMInfo>();
    }
    AutoPtr<DMInfo> info = CheckHandle(process);
    if (!info.IsNull())
    {
        QUARN_TRACE(4, "%s", "Driver manager info loaded.");
        return info;
    }

    // A manager loaded without global symbols (as Python's ODBC modules load it) is found
    // among the callers: it called into the driver.
    const std::vector<void*> frames = CallStack();
    if (quarn_trace_mode)
        quarn_tstack(3, __func__, __FILE__, __LINE__);
    // Carries the last path examined and the result from one frame to the next.
    SearchState state;
    // Frames run from the innermost outwards, so the recognised library nearest to the driver's
    // own code wins.
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        if (CheckAddress(frames[i], static_cast<int>(i), &state))
        {
            QUARN_TRACE(4, "Driver manager info loaded at iteration: %d.", static_cast<int>(i));
            return std::move(state.m_result);
        }
    }

    // Not on the stack either (the call came from a thread the manager did not start): the
    // first ODBC library among the loaded images that a manager's symbols identify.
    std::vector<std::string> images;
    ::dl_iterate_phdr(&CollectOdbcImage, &images);
    for (const std::string& image : images)
    {
        // RTLD_NOLOAD makes the open fail for a library that is no longer loaded, so the search
        // does not bring a manager into the process.
        AutoPtr<DMInfo> found = CheckLibrary(image.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!found.IsNull())
        {
            QUARN_TRACE(4, "Driver manager info loaded from image %s.", image.c_str());
            return found;
        }
    }

    QUARN_TRACE(4, "%s", "All attempts to detect DM failed.");
    return AutoPtr<DMInfo>();
}

// Returns true once a manager is known, which ends the walk over the frames. An address that
// belongs to no known image is passed over.
bool DMCharacteristics::CheckAddress(void* in_address, int /* in_index */, void* io_state)
{
    SearchState& state = *static_cast<SearchState*>(io_state);
    Dl_info info;
    if (0 == ::dladdr(in_address, &info) || nullptr == info.dli_fname)
    {
        QUARN_TRACE(4, "%s", "dladdr failed.");
        return !state.m_result.IsNull();
    }
    QUARN_TRACE(4, "%s", "dladdr successful.");
    const std::string path(info.dli_fname);
    // Neighbouring frames often lie in the same library; remembering the last path avoids opening
    // and probing it again for each of them.
    if (LooksLikeOdbcLibrary(path.c_str()) && path != state.m_lastPath)
    {
        QUARN_TRACE(4, "%s", "Detected possible driver manager.");
        state.m_result = CheckLibrary(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        state.m_lastPath = path;
    }
    return !state.m_result.IsNull();
}

// Gives a null result when the library cannot be opened. Otherwise the handle passes to
// CheckHandle, which closes it, so it must not be closed here as well.
AutoPtr<DMCharacteristics::DMInfo> DMCharacteristics::CheckLibrary(const char* in_path,
                                                                   int in_flags)
{
    void* handle = ::dlopen(in_path, in_flags);
    QUARN_TRACE(3, "Checking library: %s, handle: %p.", in_path, handle);
    if (nullptr == handle)
        return AutoPtr<DMInfo>();
    return CheckHandle(handle);
}

// The order of the tests matters, as the first symbol found names the manager. iodbc_version comes
// first because it also yields a version; odbcapi_symtab, which identifies iODBC without one, is
// the last resort.
AutoPtr<DMCharacteristics::DMInfo> DMCharacteristics::CheckHandle(void* in_handle)
{
    AutoPtr<DMInfo> info;
    if (void* versionVariable = ::dlsym(in_handle, "iodbc_version"))
    {
        // dlsym gives the address of the variable, which itself holds a pointer to the text, hence
        // the one dereference.
        const char* version = *static_cast<const char* const*>(versionVariable);
        info = MakeInfo(IODBC_NAME, (nullptr != version) ? version : VERSION_UNKNOWN);
        QUARN_TRACE(4, "DM: %s; iodbc_version is present.", info->m_name.c_str());
    }
    else if (nullptr != ::dlsym(in_handle, "uodbc_get_stats"))
    {
        const bool isNew = (nullptr != ::dlsym(in_handle, "ODBCGetTryWaitValue"));
        info = MakeInfo(UNIXODBC_NAME, isNew ? UNIXODBC_VERSION_NEW : UNIXODBC_VERSION_OLD);
        QUARN_TRACE(4, "DM: %s; uodbc_get_stats is present.", info->m_name.c_str());
    }
    else if (nullptr != ::dlsym(in_handle, "DMCallbackGetInfo"))
    {
        info = MakeInfo(QUARNDM_NAME, VERSION_UNKNOWN);
        QUARN_TRACE(4, "DM: %s; DMCallbackGetInfo is present.", info->m_name.c_str());
    }
    else if (void* versionFunction = ::dlsym(in_handle, "getFileVersionString"))
    {
        typedef const char* (*VersionFn)();
        // Calls into the library, so this has to happen while the handle is still open.
        const char* version = reinterpret_cast<VersionFn>(versionFunction)();
        info = MakeInfo(DDDM_NAME, (nullptr != version) ? version : VERSION_UNKNOWN);
        QUARN_TRACE(4, "DM: %s; getFileVersionString is present.", info->m_name.c_str());
    }
    else if (nullptr != ::dlsym(in_handle, "odbcapi_symtab"))
    {
        info = MakeInfo(IODBC_NAME, VERSION_UNKNOWN);
        QUARN_TRACE(4, "DM: %s; odbcapi_symtab is present.", info->m_name.c_str());
    }
    else
    {
        QUARN_TRACE(4, "%s", "No symbols found.");
    }
    ::dlclose(in_handle);
    // The result holds its own copies of name and version, so it stays valid after the library is
    // closed.
    return info;
}

}  // namespace Support
}  // namespace Quarn
