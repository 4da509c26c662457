// The process-wide platform object: owns the text converters used while the driver runs,
// records the process locale, answers questions about the process and echoes selected start-up
// messages to standard error. While it exists every string conversion goes through its
// converters.
#ifndef QUARN_SUPPORT_PLATFORM_H
#define QUARN_SUPPORT_PLATFORM_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {

class IODBCStringConverter;
class IWStreamConverterFactory;
class IWStringConverter;

class Platform {
public:
    // Counts the call; the first one creates the platform. in_logToStdErr switches the echo to
    // standard error on (a later call can switch it on, never off). Calls are serialised by the
    // caller and must be balanced by UninitializePlatform.
    static Platform* InitializePlatform(bool in_logToStdErr);
    // The call matching the first InitializePlatform deletes the platform.
    static void UninitializePlatform();

    // The platform, or null while none exists.
    static Platform* GetInstance() { return s_platform; }

    static void SetLogToStdErr(bool in_logToStdErr) { s_traceToStdErr = in_logToStdErr; }
    // Traces the text and, with the echo on, writes it and a newline to standard error.
    static void LogToStdErr(const std::string& in_text);

    ~Platform();

    // The full name of ICU's default locale when the platform was made.
    const quarn_wstring& GetLocaleName() const { return m_localeName; }
    // The language code of ICU's default locale now.
    quarn_wstring GetLocaleLanguage() const;

    // Made on the first request; the platform keeps ownership.
    IODBCStringConverter* GetODBCStringConverter() const;
    IWStringConverter* GetWStringConverter() const { return m_wStringConverter.Get(); }
    IWStreamConverterFactory* GetWStreamConverterFactory() const
    {
        return m_wStreamConverterFactory.Get();
    }

    // The running executable's file name, or "Unknown".
    quarn_wstring GetApplicationName() const;
    // The login name of the process's real user, or an empty string.
    quarn_wstring GetCurrentUserName() const;
    // The process id as decimal text.
    quarn_wstring GetDriverProcessId() const;

private:
    explicit Platform(bool in_logToStdErr);
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    static Platform* s_platform;
    static int s_initCount;
    static bool s_traceToStdErr;

    ForkGuardedCriticalSection m_lock{"Platform"};
    mutable AutoPtr<IODBCStringConverter> m_odbcStringConverter;
    AutoPtr<IWStringConverter> m_wStringConverter;
    AutoPtr<IWStreamConverterFactory> m_wStreamConverterFactory;
    quarn_wstring m_localeName;
};

}  // namespace Support
}  // namespace Quarn

#endif
