#include "Connection/ODBCIniReader.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/SharedLibrary.h"
#include "Support/ThreadSafeLazy.h"

#include <algorithm>
#include <mutex>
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

// The installer library works out the files' paths in static buffers: connections that read
// their settings on several threads at once take turns.
std::mutex s_installerMutex;

struct ODBCInstLib {
    AutoPtr<SharedLibrary> m_library;
    GetPrivateProfileStringFn m_getPrivateProfileString = nullptr;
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

class ODBCInstLibSingleton : public ThreadSafeLazy<ODBCInstLib, ODBCInstLibSingleton> {
protected:
    using ThreadSafeLazy<ODBCInstLib, ODBCInstLibSingleton>::DoCreateInstance;

    InstancePtr DoCreateInstance() override
    {
        try
        {
            // The running process first: a driver manager already loaded brings its own.
            std::vector<quarn_wstring> candidates(1, quarn_wstring());
            for (const std::string& name : QuarnSettingReader::GetODBCInstLibs())
                candidates.push_back(quarn_wstring(name));
            ODBCInstLibPredicate predicate;
            InstancePtr instance(new ODBCInstLib());
            instance->m_library =
                AutoPtr<SharedLibrary>(new SharedLibrary(candidates, predicate, nullptr));
            instance->m_getPrivateProfileString =
                reinterpret_cast<GetPrivateProfileStringFn>(predicate.m_found);
            QUARN_ASSERT(instance->m_getPrivateProfileString);
            return instance;
        }
        catch (...)
        {
            // The reason goes in as a diagnostic, so that the application's text is made from
            // the catalogue as a whole rather than from the reason's text for the log.
            const LocalizableDiagnostic reason =
                ErrorException::GetCurrentExceptionLocalizableDiagnostic();
            QUARN_THROW(ODBCInternalException(
                LocalizableDiagnosticBuilder(ODBC_ERROR, L"NoSQLGetPrivateProfileString")
                    .AddParameter(reason)
                    .Build()));
        }
    }
};

ODBCInstLibSingleton s_odbcInstLib;

// One call into io_buffer, grown while the result may have been cut. The installer may write
// to the end of the buffer without a terminator and report more than it wrote, so the result
// is bounded by the buffer and terminated here. Returns the usable byte count, or the
// installer's count when it is 0 or less.
int ReadBounded(GetPrivateProfileStringFn in_function, const char* in_section,
                const char* in_entry, const char* in_file, std::vector<char>& io_buffer)
{
    for (;;)
    {
        const int size = static_cast<int>(io_buffer.size());
        const int count = in_function(in_section, in_entry, "", io_buffer.data(), size, in_file);
        if ((count >= size - 1) && (2 * size <= BUFFER_SIZE_LIMIT))
        {
            io_buffer.assign(2 * static_cast<std::size_t>(size), '\0');
            continue;
        }
        if (0 >= count)
        {
            io_buffer[0] = '\0';
            return count;
        }
        const int bounded = std::min(count, size - 1);
        io_buffer[static_cast<std::size_t>(bounded)] = '\0';
        return bounded;
    }
}

// Sets every entry of the section in io_settings through the installer's function.
void ReadSection(GetPrivateProfileStringFn in_function, ODBCIniReader::Source in_source,
                 const quarn_wstring& in_section, DSIConnSettingRequestMap& io_settings)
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
    std::vector<char> names(FIRST_BUFFER_SIZE, '\0');
    const int count = ReadBounded(in_function, section.c_str(), nullptr, file, names);
    if (0 >= count)
        return;

    std::vector<char> value(FIRST_BUFFER_SIZE, '\0');
    const char* end = names.data() + count;
    for (const char* name = names.data(); name < end;)
    {
        const char* terminator = std::find(name, end, '\0');
        // A name that runs into the bound was cut: it names no entry.
        if ((end == terminator) || (name == terminator))
            break;
        const std::string narrowName(name, terminator);
        name = terminator + 1;

        quarn_wstring key(narrowName);
        key.Trim();
        const std::string narrowKey = key.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
        if (0 > ReadBounded(in_function, section.c_str(), narrowKey.c_str(), file, value))
            value[0] = '\0';
        io_settings[key] = Variant(quarn_wstring(std::string(value.data())));
    }
}

}

void ODBCIniReader::GetKeyValuePairs(Source in_source, const quarn_wstring& in_section,
                                     DSIConnSettingRequestMap& io_settings)
{
    ReadSection(s_odbcInstLib.GetInstance()->m_getPrivateProfileString, in_source, in_section,
                io_settings);
}

bool ODBCIniReader::GetKeyValuePairsIfInstalled(Source in_source,
                                                const quarn_wstring& in_section,
                                                DSIConnSettingRequestMap& io_settings)
{
    GetPrivateProfileStringFn function = nullptr;
    try
    {
        function = s_odbcInstLib.GetInstance()->m_getPrivateProfileString;
    }
    catch (const ODBCInternalException&)
    {
        QUARN_TRACE(2, "No installer library: section \"%s\" not read.",
                    in_section.GetAsUTF8().c_str());
        return false;
    }
    ReadSection(function, in_source, in_section, io_settings);
    return true;
}

void ODBCIniReader::UnloadODBCInstLib()
{
    s_odbcInstLib.DestroyInstance();
}

}
}
