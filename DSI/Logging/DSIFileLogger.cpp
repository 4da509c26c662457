/*
 * Writes log lines to a file through a FileHandler that is given a path, a maximum size and a
 * maximum file count. The inherited calls filter by level and namespace and then reach LogLine,
 * which does no filtering of its own. LogLine has CreatePrefix build the time, level, thread and
 * origin, then passes that prefix on with the caller's unexpanded format and arguments. A failure
 * while writing ends here and does not reach the code that logged.
 */
#include "DSI/DSIFileLogger.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/FileHandler.h"
#include "Support/QuarnSettingReader.h"
#include "Support/Thread.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace Quarn {
namespace DSI {

using Support::FileHandler;
using Support::LogLevel;
using Support::quarn_wstring;
using Support::QuarnSettingReader;

namespace {

// The two parts are joined as they stand, so any separator has to come from the configured
// directory or from the file name.
quarn_wstring ConfiguredLogPath(const quarn_wstring& in_fileName)
{
    const std::string directory = QuarnSettingReader::GetLogPath();
    quarn_wstring path(reinterpret_cast<const unsigned char*>(directory.c_str()),
                       static_cast<int>(directory.size()), Support::ENC_UTF8);
    path += in_fileName;
    return path;
}

// Appending a null pointer to a std::string is undefined, so a null name leaves its place in the
// prefix empty.
void AppendText(std::string& io_prefix, const char* in_text)
{
    if (nullptr != in_text)
        io_prefix += in_text;
}

}

// The base constructor takes level and namespace from the settings, and size and count come from
// there too, with the DEFAULT_ constants passed as fallbacks.
DSIFileLogger::DSIFileLogger(const quarn_wstring& in_fileName)
    : DSILogger()
{
    const std::uint64_t maxFileSize = FileHandler::ConvertStringToMaxFileSize(
        QuarnSettingReader::GetLogFileSize(), DEFAULT_MAX_FILE_SIZE);
    const std::uint32_t maxFileCount = FileHandler::ConvertStringToMaxFileCount(
        QuarnSettingReader::GetLogFileCount(), DEFAULT_MAX_FILE_COUNT);
    m_fileHandler.Attach(
        new FileHandler(ConfiguredLogPath(in_fileName), maxFileSize, maxFileCount));
}

DSIFileLogger::DSIFileLogger(const quarn_wstring& in_filePath, LogLevel in_logLevel,
                             const std::string& in_logNamespace, std::uint64_t in_maxFileSize,
                             std::uint32_t in_maxFileCount)
    : DSILogger(in_logLevel, in_logNamespace),
      m_fileHandler(new FileHandler(in_filePath, in_maxFileSize, in_maxFileCount))
{
}

DSIFileLogger::~DSIFileLogger() {}

void DSIFileLogger::LogLine(LogLevel in_logLevel, const char* in_namespace, const char* in_class,
                            const char* in_function, const char* in_format, va_list in_args)
{
    std::string prefix;
    prefix.reserve(256);
    CreatePrefix(in_logLevel, in_namespace, in_class, in_function, prefix);
    WriteFormattedLine(prefix, in_format, in_args);
}

void DSIFileLogger::CreatePrefix(LogLevel in_logLevel, const char* in_namespace,
                                 const char* in_class, const char* in_function,
                                 std::string& io_prefix)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof(stamp), "%b %d %H:%M:%S", &local);
    char millis[8];
    // Integer division drops the microseconds and the padding keeps the width fixed: 45678
    // microseconds become ".045".
    std::snprintf(millis, sizeof(millis), ".%03d", static_cast<int>(now.tv_usec / 1000));

    // A finished prefix looks like "Mar 05 14:07:09.045 LEVEL 1234 Namespace::Class::Function: ",
    // with the level's own text in place of LEVEL.
    io_prefix.append(stamp, length);
    io_prefix += millis;
    io_prefix += ' ';
    io_prefix += Support::ConvertLogLevelToCString(in_logLevel);
    io_prefix += ' ';
    io_prefix += std::to_string(Support::Thread::GetThreadId());
    io_prefix += ' ';
    AppendText(io_prefix, in_namespace);
    io_prefix += "::";
    AppendText(io_prefix, in_class);
    io_prefix += "::";
    AppendText(io_prefix, in_function);
    io_prefix += ": ";
}

void DSIFileLogger::WriteFormattedLine(const std::string& in_prefix, const char* in_format,
                                       va_list in_args)
{
    // A line the file cannot take is dropped: the host's standard error is the application's
    // own output.
    try
    {
        if (m_fileHandler->CanWrite())
            m_fileHandler->WriteFormattedLine(in_prefix, in_format, in_args, false);
    }
    catch (...)
    {
        // The exception is traced and goes no further, so a full disk or a lost file cannot make
        // the logged operation fail.
        QUARN_ERROR_TRACE();
    }
}

}
}
