#include "Support/Platform.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/FileSystemUtils.h"
#include "Support/ICU/ICUStartup.h"
#include "Support/ODBCStringConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/WideStreamConverterFactory.h"
#include "Support/WideStringConverter.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace Quarn {
namespace Support {

Platform* Platform::s_platform = nullptr;
int Platform::s_initCount = 0;
bool Platform::s_traceToStdErr = false;

Platform* Platform::InitializePlatform(bool in_logToStdErr)
{
    if (in_logToStdErr)
    {
        std::fprintf(stderr,
                     "Entering Quarn::Platform::InitializePlatform(true) with s_initCount ==%d.\n",
                     s_initCount);
        std::fflush(stderr);
    }
    const int previous = s_initCount++;
    if (0 == previous)
    {
        QUARN_ASSERT(!s_platform);
        try
        {
            s_platform = new Platform(in_logToStdErr);
        }
        catch (...)
        {
            if (quarn_trace_mode)
                QUARN_ERROR_TRACE();
            s_initCount = 0;
            QUARN_RETHROW();
        }
    }
    else if (previous > 0 && in_logToStdErr)
    {
        s_traceToStdErr = true;
    }
    return s_platform;
}

void Platform::UninitializePlatform()
{
    if (s_traceToStdErr)
    {
        std::fprintf(stderr,
                     "Entering Quarn::Platform::UninitializePlatform() with s_initCount ==%d.\n",
                     s_initCount);
        std::fflush(stderr);
    }
    const int previous = s_initCount--;
    if (1 == previous)
    {
        QUARN_ASSERT(s_platform);
        // Conversions from here on take the direct road, not the converters being destroyed.
        Platform* platform = s_platform;
        s_platform = nullptr;
        delete platform;
    }
}

namespace {

// ICU's default locale. Its first set-up may run short of memory, after which ICU has no
// locale to give: through the C interface, which answers null then, that is a shortage.
const char* DefaultLocaleName()
{
    ICUStartup::PrepareDefaultLocale();
    const char* name = uloc_getDefault();
    if (nullptr == name)
        QUARN_THROW(std::bad_alloc());
    return name;
}

}  // namespace

Platform::Platform(bool in_logToStdErr)
    : m_wStringConverter(new WideStringConverter()),
      m_wStreamConverterFactory(new WideStreamConverterFactory(true)),
      m_localeName(DefaultLocaleName())
{
    s_traceToStdErr = in_logToStdErr;
}

Platform::~Platform() {}

void Platform::LogToStdErr(const std::string& in_text)
{
    QUARN_TRACE(1, "%s", in_text.c_str());
    if (s_traceToStdErr)
    {
        std::fprintf(stderr, "%s\n", in_text.c_str());
        std::fflush(stderr);
    }
}

quarn_wstring Platform::GetLocaleLanguage() const
{
    return quarn_wstring(icu::Locale::getDefault().getLanguage());
}

IODBCStringConverter* Platform::GetODBCStringConverter() const
{
    CriticalSectionGuard guard(m_lock);
    if (m_odbcStringConverter.IsNull())
        m_odbcStringConverter.Attach(new ODBCStringConverter());
    return m_odbcStringConverter.Get();
}

namespace {

// The program the process runs, as its link names it once it was read: a process's program is
// the same for its whole life, and every connection asks for it. Never destroyed: a driver's
// thread may still ask while the process exits.
std::atomic<const std::string*> s_runningProgramLink{nullptr};

// Null when the link cannot be read.
const std::string* RunningProgramLink()
{
    if (const std::string* known = s_runningProgramLink.load(std::memory_order_acquire))
        return known;
    // The link's size is not known in advance: grow until the whole path fits.
    std::vector<char> path(256);
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return nullptr;
        if (static_cast<std::size_t>(length) < path.size())
        {
            std::unique_ptr<const std::string> read(
                new std::string(path.data(), static_cast<std::size_t>(length)));
            const std::string* expected = nullptr;
            if (!s_runningProgramLink.compare_exchange_strong(expected, read.get(),
                                                              std::memory_order_acq_rel))
                return expected;  // another thread's, the same
            return read.release();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

quarn_wstring Platform::GetApplicationName() const
{
    const std::string* path = RunningProgramLink();
    if (nullptr == path)
    {
        QUARN_TRACE(1, "%s", "readlink(/proc/self/exe) failed for unknown reason, give up.");
        return quarn_wstring("Unknown");
    }
    const quarn_wstring full(reinterpret_cast<const unsigned char*>(path->data()),
                             static_cast<int>(path->size()), ENC_UTF8);
    quarn_wstring directory;
    quarn_wstring file;
    FileSystemUtils::SplitPath(full, directory, file);
    return file;
}

quarn_wstring Platform::GetCurrentUserName() const
{
    char buffer[1024];
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found);
    if (0 != error || !found)
    {
        QUARN_TRACE(1, "Failed to retrieve username (Error code %d); using empty string instead",
                    error);
        return quarn_wstring("");
    }
    return quarn_wstring(found->pw_name);
}

quarn_wstring Platform::GetDriverProcessId() const
{
    return quarn_wstring(std::to_string(static_cast<long long>(getpid())));
}

}  // namespace Support
}  // namespace Quarn
