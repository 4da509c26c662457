// The DSI log that writes each line to a rotating log file; a line the file cannot take is
// dropped, so that logging never fails its caller nor writes into the application's output.
#ifndef QUARN_DSI_DSIFILELOGGER_H
#define QUARN_DSI_DSIFILELOGGER_H

#include "DSI/DSILogger.h"
#include "Support/AutoPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {
class FileHandler;
}

namespace DSI {

class DSIFileLogger : public DSILogger {
public:
    // The file in_fileName under the configured log path, with the configured size limit
    // (default 20 MiB) and file count (default 50); level, namespace and locale from the
    // settings.
    explicit DSIFileLogger(const Support::quarn_wstring& in_fileName);

    // Everything given; in_maxFileSize 0 never rotates, in_maxFileCount must be at least 1.
    DSIFileLogger(const Support::quarn_wstring& in_filePath, Support::LogLevel in_logLevel,
                  const std::string& in_logNamespace, std::uint64_t in_maxFileSize,
                  std::uint32_t in_maxFileCount);

    ~DSIFileLogger() override;

    // The default size limit and file count of the settings-based constructor.
    static const std::uint64_t DEFAULT_MAX_FILE_SIZE = 20ULL * 1024ULL * 1024ULL;
    static const std::uint32_t DEFAULT_MAX_FILE_COUNT = 50;

protected:
    void LogLine(Support::LogLevel in_logLevel, const char* in_namespace, const char* in_class,
                 const char* in_function, const char* in_format, va_list in_args) override
        __attribute__((format(printf, 6, 0)));

    // Appends the line's prefix (time, level, thread, namespace::class::function) to
    // io_prefix: text written as it is, never read as a format.
    virtual void CreatePrefix(Support::LogLevel in_logLevel, const char* in_namespace,
                              const char* in_class, const char* in_function,
                              std::string& io_prefix);

    // Writes one line, in_prefix and then the caller's formatted text, to the file; a line the
    // file will not take is dropped.
    void WriteFormattedLine(const std::string& in_prefix, const char* in_format, va_list in_args)
        __attribute__((format(printf, 3, 0)));

private:
    Support::AutoPtr<Support::FileHandler> m_fileHandler;
};

}
}

#endif
