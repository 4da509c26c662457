/*
 * Writes log lines to a file whose path, level, size and count can be replaced at run time from a
 * settings map. LogLine filters by level range and namespace, then hands the line to the current
 * DSFileLogger. UpdateLoggingConfigs swaps in a file logger built from the settings, and
 * RestoreConfigs goes back to the driver's own configuration if such a swap took place. These
 * three share m_lock, so no line is written through a file logger while it is being replaced.
 */
#include "DriverSupport/DSLogger.h"

#include "DSI/DSIDriver.h"
#include "DriverSupport/DSConnectionUtils.h"
#include "DriverSupport/DSFileLogger.h"
#include "DriverSupport/DSProductHelper.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/NumberConverter.h"
#include "Support/Platform.h"
#include "Support/QuarnSettingReader.h"

#include <cstring>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

namespace {

const std::uint32_t DEFAULT_FILE_COUNT = 50;
// 20 * 1024 * 1024 bytes.
const std::uint64_t DEFAULT_FILE_SIZE = 20971520;
// 2^64 exactly, as a double: the first size that no 64-bit count holds.
const double TWO_TO_THE_64 = 18446744073709551616.0;

bool IsSizeSpace(char in_c)
{
    return ' ' == in_c || ('\t' <= in_c && in_c <= '\r');
}

// The setting's text, or NULL when the settings do not hold the key.
const Support::Variant* Find(const DSSettingsMap& in_settings, const char* in_key)
{
    DSSettingsMap::const_iterator found = in_settings.find(quarn_wstring(in_key));
    return (in_settings.end() == found) ? nullptr : &found->second;
}

// A missing, empty, unreadable or zero count gives the default; no error reaches the caller.
std::uint32_t ReadFileCount(const Support::Variant* in_value)
{
    if (nullptr == in_value || in_value->GetWStringValue().IsEmpty())
        return DEFAULT_FILE_COUNT;
    try
    {
        const std::uint32_t count =
            Support::NumberConverter::ConvertStringToUInt32(in_value->GetStringValue(), true);
        return (0 == count) ? DEFAULT_FILE_COUNT : count;
    }
    catch (const Support::ErrorException&)
    {
        return DEFAULT_FILE_COUNT;
    }
}

// User "user" in process 42 gives "user_42_", which keeps the files of different processes apart.
quarn_wstring MakeUserPrefix()
{
    const Support::Platform* platform = Support::Platform::GetInstance();
    if (nullptr == platform)
        return DSI::DSIDriver::GetDriverLogPrefix();
    return platform->GetCurrentUserName() + quarn_wstring("_") + platform->GetDriverProcessId() +
           quarn_wstring("_");
}

}

// Members are initialised in the order of their declaration, so the class must declare
// m_logFileName and m_logPrefix before m_fileLogger.
DSLogger::DSLogger(const quarn_wstring& in_logFileName)
    : m_logFileName(in_logFileName),
      m_logPrefix(DSI::DSIDriver::GetDriverLogPrefix()),
      m_fileLogger(new DSFileLogger(m_logPrefix + m_logFileName))
{
    if (m_logPrefix.IsNull())
        m_logPrefix = "";
}

DSLogger::~DSLogger() = default;

void DSLogger::LogLine(Support::LogLevel in_logLevel, const char* in_namespace,
                       const char* in_class, const char* in_function, const char* in_format,
                       va_list in_args)
{
    if (in_logLevel < Support::LOG_FATAL || in_logLevel > Support::LOG_TRACE)
        return;
    const std::string& filter = GetLogNamespace();
    // The filter is a plain prefix test: "Quarn" lets "Quarn::DSI" through and "QuarnOther" too.
    // With a filter set, a line without a namespace is dropped.
    if (!filter.empty() &&
        (nullptr == in_namespace || 0 != std::strncmp(filter.c_str(), in_namespace, filter.size())))
        return;
    Support::CriticalSectionGuard guard(m_lock);
    m_fileLogger->WriteLine(in_logLevel, in_namespace, in_class, in_function, in_format, in_args);
}

void DSLogger::UpdateLoggingConfigs(const DSSettingsMap& in_settings)
{
    // Refused (thrown) before anything changes, with or without a log level.
    const Support::Variant* usePrefix = Find(in_settings, "UseLogPrefix");
    const bool isPrefixed = (nullptr != usePrefix) &&
                            DSConnectionUtils::ReadYesNo(quarn_wstring("the key UseLogPrefix"),
                                                         usePrefix->GetStringValue());
    // A level that is empty or not known leaves the log as it is; the connection warns of an
    // unknown one.
    const Support::Variant* level = Find(in_settings, "LogLevel");
    Support::LogLevel logLevel = Support::LOG_OFF;
    // The path, prefix, size and count keys take effect only together with a usable LogLevel;
    // without one the method returns here.
    if ((nullptr == level) || !Support::ParseLogLevel(level->GetStringValue(), logLevel))
        return;

    Support::CriticalSectionGuard guard(m_lock);
    SetLogLevel(logLevel);

    if (isPrefixed)
    {
        // A prefix already in place is kept, so repeated updates go on using the same file name.
        if (m_logPrefix.IsEmpty())
            m_logPrefix = MakeUserPrefix();
    }
    else
    {
        m_logPrefix = "";
    }

    const Support::Variant* logPath = Find(in_settings, "LogPath");
    // An empty path becomes ".", so the index of the last character below is valid. "/tmp/logs"
    // with prefix "user_42_" and file "a.log" gives "/tmp/logs/user_42_a.log".
    quarn_wstring path = (nullptr == logPath || logPath->GetWStringValue().IsEmpty())
                             ? quarn_wstring(".")
                             : logPath->GetWStringValue();
    if (path.CodeUnitAt(path.GetLength() - 1) != u'/')
        path += quarn_wstring("/");
    path += m_logPrefix;
    path += m_logFileName;

    const std::uint32_t count = ReadFileCount(Find(in_settings, "LogFileCount"));
    const Support::Variant* sizeValue = Find(in_settings, "LogFileSize");
    const std::uint64_t size =
        (nullptr == sizeValue) ? DEFAULT_FILE_SIZE
                               : ParseLogFileSize(sizeValue->GetStringValue(), DEFAULT_FILE_SIZE);

    m_fileLogger = Support::AutoPtr<DSFileLogger>(new DSFileLogger(
        path, logLevel, Support::QuarnSettingReader::GetLogNamespace(), size, count));
    m_isConfiguredByKeys = true;
    // Comes after the swap, so what it writes through this logger goes to the new file.
    DSProductHelper::LogProductInfo(this);
}

void DSLogger::RestoreConfigs()
{
    Support::CriticalSectionGuard guard(m_lock);
    // Without an earlier update that took effect, the present file logger is already the driver's
    // own and stays open.
    if (!m_isConfiguredByKeys)
        return;
    SetLogLevel(Support::ConvertStringToLogLevel(Support::QuarnSettingReader::GetLogLevel()));
    m_logPrefix = DSI::DSIDriver::GetDriverLogPrefix();
    if (m_logPrefix.IsNull())
        m_logPrefix = "";
    m_fileLogger = Support::AutoPtr<DSFileLogger>(new DSFileLogger(m_logPrefix + m_logFileName));
    m_isConfiguredByKeys = false;
}

// Reads the suffix from the end: blanks, one optional b, one optional unit letter, blanks, then
// the number. "10 MB" loses the B, takes 1048576 from the M and gives 10485760; "1.5K" gives 1536.
// A suffix with no number gives in_default.
std::uint64_t DSLogger::ParseLogFileSize(const std::string& in_text, std::uint64_t in_default)
{
    std::string text(in_text);
    if (text.empty())
        return in_default;
    while (!text.empty() && IsSizeSpace(text.back()))
        text.pop_back();
    if (!text.empty() && ('b' == text.back() || 'B' == text.back()))
        text.pop_back();
    double unit = 1.0;
    if (!text.empty())
    {
        switch (text.back())
        {
        case 'K':
        case 'k':
            unit = 1024.0;
            break;
        case 'M':
        case 'm':
            unit = 1048576.0;
            break;
        case 'G':
        case 'g':
            unit = 1073741824.0;
            break;
        default:
            break;
        }
        if (1.0 != unit)
            text.pop_back();
    }
    while (!text.empty() && IsSizeSpace(text.back()))
        text.pop_back();
    if (text.empty())
        return in_default;

    bool failed = false;
    double number = 0.0;
    try
    {
        number = Support::NumberConverter::ConvertStringToFloatingPoint<double>(
            text.c_str(), text.size(), true, &failed);
    }
    catch (const Support::ErrorException&)
    {
        return in_default;
    }
    // NaN needs its own test, because comparing it with 0.0 is false and it would reach the
    // conversion below.
    if (failed || Support::NumberConverter::IsNan(number) || number < 0.0)
        return in_default;
    // Compared in double and saturated: a product of 2^64 or more has no 64-bit value, and
    // converting it would be undefined.
    const double bytes = number * unit;
    if (bytes >= TWO_TO_THE_64)
        return UINT64_MAX;
    // Fractions of a byte are cut off. Zero is returned as zero, not replaced by the default as in
    // ReadFileCount.
    return static_cast<std::uint64_t>(bytes);
}

}
}
