#include "Connection/ODBCIniReader.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/SharedLibrary.h"
#include "Support/StringUtilities.h"
#include "Support/ThreadSafeLazy.h"
#include "raziv/ForkGuard.h"
#include "Support/AsciiCase.h"

#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

typedef int (*GetPrivateProfileStringFn)(const char*, const char*, const char*, char*, int,
                                         const char*);

const char* const ODBC_INI_FILE = ".odbc.ini";
const char* const ODBCINST_INI_FILE = ".odbcinst.ini";

// Buffers start here and double while a result may have been cut, up to the largest size
// below the installer's 16-bit limit.
const int FIRST_BUFFER_SIZE = 4096;
const int BUFFER_SIZE_LIMIT = 32766;

// Passed as the default of a read by name: the installer hands it back for an entry the section
// does not hold, which an ini line cannot (a value ends at its line), so absent and empty differ.
const char* const ABSENT = "\n";

// Listing a section's entry names leaks inside unixODBC's installer on every call, while reads by
// name do not, so each section is listed once per process and its names kept. The cap bounds
// what an application naming ever new data sources can make this hold; past it a section is
// listed at each of its reads.
const std::size_t MAX_LISTED_SECTIONS = 256;

// The installer library works out the files' paths in static buffers: connections that read
// their settings on several threads at once take turns. Also guards s_listedNames.
std::mutex s_installerMutex;
[[maybe_unused]] const bool s_isInstallerMutexGuarded = Raziv::ForkGuard::guard(s_installerMutex);

// (file, section) to the trimmed entry names the section listed at its first read. Never
// destroyed, as the installer below: a data source may be read at process exit.
NeverDestroyed<std::map<std::pair<std::string, std::string>, std::vector<std::string>>>
    s_listedNames;

struct ODBCInstLib {
    AutoPtr<SharedLibrary> m_library;
    GetPrivateProfileStringFn m_getPrivateProfileString = nullptr;
    // iODBC's installer lists a section from the user's file (ODBCINI, else ~/.odbc.ini) when
    // it holds it, else from the system's (SYSODBCINI, else /etc/odbc.ini), and reads an entry
    // from the system's only where the user's gives nothing: a default that is not empty stops
    // it at the user's file.
    bool m_isUserFileFirst = false;
};

class ODBCInstLibPredicate : public SharedLibrary::Predicate {
public:
    bool IsAcceptable(const SharedLibrary& in_library) const override
    {
        m_found = in_library.GetSymbol("SQLGetPrivateProfileString", false);
        return nullptr != m_found;
    }

    mutable void* m_found = nullptr;
};

// Whether the library that holds in_function is iODBC's installer, the only one that exports
// its version.
bool IsIODBCInstaller(void* in_function)
{
    Dl_info info = {};
    if ((0 == ::dladdr(in_function, &info)) || (nullptr == info.dli_fname))
        return false;
    void* library = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (nullptr == library)
        return false;
    const bool isIODBC = (nullptr != ::dlsym(library, "iodbcinst_version"));
    ::dlclose(library);
    return isIODBC;
}

// A library the reader loaded stays mapped after its unload, for the rest of the process. The
// installers keep heap memory (unixODBC its cache of entries and every section listing) that only
// their statics reach; unmapping one loses all of it, and the driver unloads the installer each
// time the last environment is freed, which unixODBC does at every disconnect.
void KeepMapped(const quarn_wstring& in_path)
{
    if (in_path.IsNull())
        return;
    const std::string path = in_path.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
    // The reference this takes is never given back, on purpose.
    (void)::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

class ODBCInstLibSingleton : public ThreadSafeLazy<ODBCInstLib, ODBCInstLibSingleton> {
protected:
    using ThreadSafeLazy<ODBCInstLib, ODBCInstLibSingleton>::DoCreateInstance;

    InstancePtr DoCreateInstance() override
    {
        QuarnSettingReader::RefusedLibraries refused;
        try
        {
            ODBCInstLibPredicate predicate;
            InstancePtr instance(new ODBCInstLib());
            // The running process first: a driver manager already loaded brings its own. The
            // program is no library anyone named, so a failure does not list it among them.
            AutoPtr<SharedLibrary> process(new SharedLibrary(quarn_wstring(), nullptr));
            if (predicate.IsAcceptable(*process))
            {
                instance->m_library = std::move(process);
            }
            else
            {
                process = nullptr;
                std::vector<quarn_wstring> candidates;
                for (const std::string& name : QuarnSettingReader::GetODBCInstLibs(&refused))
                    candidates.push_back(quarn_wstring(name));
                if (candidates.empty())
                {
                    QUARN_THROW(ODBCInternalException(
                        LocalizableDiagnosticBuilder(ODBC_ERROR, L"NoInstallerToLoad").Build()));
                }
                instance->m_library =
                    AutoPtr<SharedLibrary>(new SharedLibrary(candidates, predicate, nullptr));
            }
            instance->m_getPrivateProfileString =
                reinterpret_cast<GetPrivateProfileStringFn>(predicate.m_found);
            QUARN_ASSERT(instance->m_getPrivateProfileString);
            instance->m_isUserFileFirst = IsIODBCInstaller(predicate.m_found);
            KeepMapped(instance->m_library->GetPath());
            return instance;
        }
        catch (...)
        {
            // The reason goes in as a diagnostic, so that the application's text is made from
            // the catalogue as a whole rather than from the reason's text for the log.
            const LocalizableDiagnostic reason =
                ErrorException::GetCurrentExceptionLocalizableDiagnostic();
            if (refused.empty())
            {
                QUARN_THROW(ODBCInternalException(
                    LocalizableDiagnosticBuilder(ODBC_ERROR, L"NoSQLGetPrivateProfileString")
                        .AddParameter(reason)
                        .Build()));
            }
            // The entries the user wrote and why each was passed over: without them the
            // failure would name only what was tried.
            std::string entries;
            for (const auto& entry : refused)
            {
                std::string value = entry.first;
                ReplaceAll(value, "\"", "\"\"");
                entries += (entries.empty() ? "\"" : "; \"") + value + "\": " + entry.second;
            }
            QUARN_THROW(ODBCInternalException(
                LocalizableDiagnosticBuilder(ODBC_ERROR, L"NoSQLGetPrivateProfileStringRefused")
                    .AddParameter(entries)
                    .AddParameter(reason)
                    .Build()));
        }
    }
};

NeverDestroyed<ODBCInstLibSingleton> s_odbcInstLib;

// An installer that runs short of memory may answer as for a file, section or entry that is not
// there (iODBC hands back the caller's default) and leave errno at ENOMEM. Such an answer is no
// word on the file: taken as one, a setting the user wrote (a security setting among them) would
// be dropped or emptied and the connect would go on with its default.
void FailIfShortOfMemory(int in_error)
{
    if (ENOMEM == in_error)
        QUARN_THROW(std::bad_alloc());
}

// One call into io_buffer, grown while the result may have been cut. The installer may write
// to the end of the buffer without a terminator and report more than it wrote, so the result
// is bounded by the buffer and terminated here. Returns the usable byte count, or the
// installer's count when it is 0 or less. An answer that holds nothing (no count, nothing
// written, the default) throws std::bad_alloc when the installer ran short of memory; one that
// holds something is the file's, whatever errno says (the installers get over some shortages).
int ReadBounded(GetPrivateProfileStringFn in_function, const char* in_section, const char* in_entry,
                const char* in_default, const char* in_file, std::vector<char>& io_buffer)
{
    for (;;)
    {
        const int size = static_cast<int>(io_buffer.size());
        errno = 0;
        const int count =
            in_function(in_section, in_entry, in_default, io_buffer.data(), size, in_file);
        const int error = errno;
        if ((count >= size - 1) && (2 * size <= BUFFER_SIZE_LIMIT))
        {
            io_buffer.assign(2 * static_cast<std::size_t>(size), '\0');
            continue;
        }
        if (0 >= count)
        {
            io_buffer[0] = '\0';
            FailIfShortOfMemory(error);
            return count;
        }
        const int bounded = std::min(count, size - 1);
        io_buffer[static_cast<std::size_t>(bounded)] = '\0';
        if (('\0' == io_buffer[0]) || (0 == std::strcmp(io_buffer.data(), in_default)))
            FailIfShortOfMemory(error);
        return bounded;
    }
}

// The trimmed names of the section's entries, as the installer lists them; out_isListed is false
// when the installer could not read its file.
std::vector<std::string> ListNames(GetPrivateProfileStringFn in_function, const char* in_section,
                                   const char* in_file, bool& out_isListed)
{
    std::vector<std::string> listed;
    std::vector<char> names(FIRST_BUFFER_SIZE, '\0');
    const int count = ReadBounded(in_function, in_section, nullptr, "", in_file, names);
    out_isListed = (0 <= count);
    if (0 >= count)
        return listed;
    const char* end = names.data() + count;
    for (const char* name = names.data(); name < end;)
    {
        const char* terminator = std::find(name, end, '\0');
        // A name that runs into the bound was cut: it names no entry.
        if ((end == terminator) || (name == terminator))
            break;
        quarn_wstring key(std::string(name, terminator));
        name = terminator + 1;
        key.Trim();
        listed.push_back(key.GetAsAnsiString(quarn_wstring::s_appCharEncoding));
    }
    return listed;
}

// The names to read: those the section listed (once per process; out_listedCount of them), then
// the caller's names not among them, compared as the installers compare them, ignoring case.
std::vector<std::string> NamesToRead(GetPrivateProfileStringFn in_function,
                                     const std::string& in_section, const char* in_file,
                                     const std::vector<quarn_wstring>& in_knownNames,
                                     std::size_t& out_listedCount)
{
    std::vector<std::string> names;
    const auto key = std::make_pair(std::string(in_file), in_section);
    const auto listed = s_listedNames->find(key);
    if (s_listedNames->end() != listed)
        names = listed->second;
    else
    {
        bool isListed = false;
        names = ListNames(in_function, in_section.c_str(), in_file, isListed);
        // A listing the installer failed (short of memory, say) is not kept, or the section's
        // other entries would stay unseen for the life of the process: the next read lists again.
        if (isListed && (s_listedNames->size() < MAX_LISTED_SECTIONS))
            s_listedNames->emplace(key, names);
    }
    out_listedCount = names.size();
    for (const quarn_wstring& known : in_knownNames)
    {
        const std::string name = known.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        const auto isSame = [&name](const std::string& in_name) {
            return Support::EqualsIgnoringAsciiCase(in_name, name);
        };
        if (names.end() == std::find_if(names.begin(), names.end(), isSame))
            names.push_back(name);
    }
    return names;
}

// Sets the section's entries in io_settings through the installer, each read by name.
// in_isUserFileFirst: see ODBCInstLib.
void ReadSection(GetPrivateProfileStringFn in_function, bool in_isUserFileFirst,
                 ODBCIniReader::Source in_source, const quarn_wstring& in_section,
                 const std::vector<quarn_wstring>& in_knownNames,
                 DSIConnSettingRequestMap& io_settings)
{
    const char* file = nullptr;
    switch (in_source)
    {
    case ODBCIniReader::SOURCE_ODBC_INI:
        file = ODBC_INI_FILE;
        break;
    case ODBCIniReader::SOURCE_ODBCINST_INI:
        file = ODBCINST_INI_FILE;
        break;
    default:
        QUARN_INVALID_ENUM(in_source);
    }
    const std::string section = in_section.GetAsAnsiString(quarn_wstring::s_appCharEncoding);

    std::lock_guard<std::mutex> lock(s_installerMutex);
    std::size_t listedCount = 0;
    const std::vector<std::string> names =
        NamesToRead(in_function, section, file, in_knownNames, listedCount);
    std::vector<char> value(FIRST_BUFFER_SIZE, '\0');
    // Whether iODBC listed the section from the system's file; the user's file is the one read
    // until its first listed entry is not found there.
    bool isSystemFile = false;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const bool isListed = i < listedCount;
        int count = ReadBounded(in_function, section.c_str(), names[i].c_str(),
                                isSystemFile ? "" : ABSENT, file, value);
        if (in_isUserFileFirst && (0 == i) && isListed && (0 <= count) &&
            (0 == std::strcmp(value.data(), ABSENT)))
        {
            // Not the user's: asked as its driver manager asks, with an empty default, iODBC
            // reads the system's file where the user's gives nothing. An empty answer is then
            // an entry the section listed, empty, or else none.
            isSystemFile = true;
            count = ReadBounded(in_function, section.c_str(), names[i].c_str(), "", file, value);
        }
        if (0 > count)
        {
            // A listed entry that cannot be read, not for want of memory (its file gone or
            // unreadable since the listing, which may be older than the file), is there with an
            // empty value as it always was: the file no longer holds a value to lose, and a
            // refusal could fail connects that worked.
            if (!isListed)
                continue;
            value[0] = '\0';
        }
        // An entry gone since the listing, or a known name the section does not hold.
        else if (isSystemFile ? (!isListed && ('\0' == value[0]))
                              : (0 == std::strcmp(value.data(), ABSENT)))
            continue;
        io_settings[quarn_wstring(names[i])] = Variant(quarn_wstring(std::string(value.data())));
    }
}

}

void ODBCIniReader::GetKeyValuePairs(Source in_source, const quarn_wstring& in_section,
                                     DSIConnSettingRequestMap& io_settings,
                                     const std::vector<quarn_wstring>& in_knownNames)
{
    const ODBCInstLib& installer = *s_odbcInstLib->GetInstance();
    ReadSection(installer.m_getPrivateProfileString, installer.m_isUserFileFirst, in_source,
                in_section, in_knownNames, io_settings);
}

bool ODBCIniReader::GetKeyValuePairsIfInstalled(Source in_source, const quarn_wstring& in_section,
                                                DSIConnSettingRequestMap& io_settings,
                                                const std::vector<quarn_wstring>& in_knownNames)
{
    GetPrivateProfileStringFn function = nullptr;
    bool isUserFileFirst = false;
    try
    {
        const ODBCInstLib& installer = *s_odbcInstLib->GetInstance();
        function = installer.m_getPrivateProfileString;
        isUserFileFirst = installer.m_isUserFileFirst;
    }
    catch (const ODBCInternalException&)
    {
        QUARN_TRACE(2, "No installer library: section \"%s\" not read.",
                    in_section.GetAsUTF8().c_str());
        return false;
    }
    ReadSection(function, isUserFileFirst, in_source, in_section, in_knownNames, io_settings);
    return true;
}

void ODBCIniReader::UnloadODBCInstLib()
{
    s_odbcInstLib->DestroyInstance();
}

}
}
